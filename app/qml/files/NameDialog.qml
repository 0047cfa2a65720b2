import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import "../ui"

// The name dialog: a title, one focused field holding the initial text, and
// "Cancel" and the confirming button; Enter confirms too. Answers the text
// as typed, or null.
PlainDialog {
    id: dialog
    property string initial: ""
    property string field: ""
    property string button: ""
    property var answer: null
    signal finished(var text)

    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 320, 420)
    onOpened: {
        nameField.forceActiveFocus()
        nameField.selectAll()
    }
    onClosed: finished(answer)

    contentItem: ColumnLayout {
        Label {
            font.pixelSize: 12
            color: dialog.Material.accent
            text: dialog.field
            textFormat: Text.PlainText
        }
        TextField {
            id: nameField
            objectName: "name-field"
            Layout.fillWidth: true
            text: dialog.initial
            onAccepted: {
                dialog.answer = text
                dialog.close()
            }
        }
    }
    footer: DialogButtonBox {
        Button {
            objectName: "name-cancel"
            flat: true
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "name-ok"
            highlighted: true
            text: dialog.button
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
        onAccepted: {
            dialog.answer = nameField.text
            dialog.close()
        }
        onRejected: dialog.close()
    }
}
