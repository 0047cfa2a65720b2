import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../ui"

// The confirmation a backend's prompt asks for ({text, cancel, accept}):
// answered true by the accept button; any other way of closing dismisses it.
PlainDialog {
    id: dialog
    objectName: "confirmDialog"
    property var prompt: null
    readonly property var request: prompt && prompt.active ? prompt.request : ({})

    modal: true
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 320, 480)
    padding: 20

    contentItem: Label {
        objectName: "confirmText"
        wrapMode: Text.Wrap
        text: dialog.request.text || ""
        textFormat: Text.PlainText
    }
    footer: DialogButtonBox {
        Button {
            objectName: "confirm-cancel"
            flat: true
            text: dialog.request.cancel || ""
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "confirm-accept"
            flat: true
            font.weight: Font.Bold
            text: dialog.request.accept || ""
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
    onAccepted: if (prompt && prompt.active) prompt.answer(true)
    onClosed: if (prompt && prompt.active) prompt.dismiss()

    Connections {
        target: dialog.prompt
        function onAsked() { dialog.open() }
        function onActiveChanged() { if (!dialog.prompt.active) dialog.close() }
    }
}
