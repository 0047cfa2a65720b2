import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import "../ui"

// A question with "Cancel" and a filled confirming button in the error
// colour: an optional title, the text under it. Answers true only for the
// confirming button.
PlainDialog {
    id: dialog
    property string heading: ""
    property string text: ""
    property string button: ""
    property string buttonName: "confirm-ok"
    property bool confirmed: false
    readonly property color errorColor: Material.theme === Material.Dark ? "#F2B8B5" : "#B3261E"
    signal finished(bool yes)

    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 320, 420)
    title: heading
    onClosed: finished(confirmed)

    contentItem: Label {
        objectName: "choiceText"
        visible: dialog.text !== ""
        wrapMode: Text.Wrap
        text: dialog.text
        textFormat: Text.PlainText
    }
    footer: DialogButtonBox {
        Button {
            objectName: "confirm-cancel"
            flat: true
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: dialog.buttonName
            highlighted: true
            Material.accent: dialog.errorColor
            text: dialog.button
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
        onAccepted: {
            dialog.confirmed = true
            dialog.close()
        }
        onRejected: dialog.close()
    }
}
