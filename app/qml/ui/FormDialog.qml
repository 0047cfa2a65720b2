import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import Brimsel 1.0

// The input dialog of `form`: one field per form field, Cancel and the
// confirm button. Confirming gives the texts (obscured ones exactly as
// typed, the others trimmed); any other way of closing gives null.
PlainDialog {
    id: dialog
    objectName: "formDialog"

    property var fields: []
    property string confirmLabel: ""
    property var texts: null

    signal finished(var texts)
    // A popup made at run time does not take the page's theme by itself.
    property color tint: Material.primary
    property bool dark: false
    Material.theme: dark ? Material.Dark : Material.Light
    Material.primary: tint
    Material.accent: tint

    modal: true
    anchors.centerIn: parent
    width: Math.min(420 + leftPadding + rightPadding, parent ? parent.width - 24 : 420)
    onClosed: finished(texts)
    Component.onCompleted: {
        if (inputs.count > 0)
            inputs.itemAt(0).forceActiveFocus()
    }

    ColumnLayout {
        width: parent.width
        Repeater {
            id: inputs
            model: dialog.fields
            TextField {
                objectName: "formField" + index
                Layout.fillWidth: true
                placeholderText: modelData.label
                text: modelData.initial || ""
                echoMode: modelData.obscure ? TextInput.Password : TextInput.Normal
                passwordCharacter: "•"
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "formCancel"
            flat: true
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "formConfirm"
            highlighted: true
            text: dialog.confirmLabel
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
    onAccepted: {
        var typed = []
        for (var i = 0; i < inputs.count; ++i)
            typed.push(inputs.itemAt(i).text)
        texts = Toolkit.formTexts(typed, dialog.fields)
    }
}
