import QtQuick 2.15
import QtQuick.Controls 2.15
import "../ui"

// Asks whether to trust an organisation certificate, showing its fingerprint;
// answers the prompt true only for "Trust".
PlainDialog {
    id: dialog
    objectName: "net-ca-dialog"

    property var prompt: null

    anchors.centerIn: parent
    width: Math.min((parent ? parent.width : 400) - 32, 440)
    modal: true
    title: qsTr("Trust this certificate?")

    TextEdit {
        width: dialog.availableWidth
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        font.family: "monospace"
        color: dialog.palette.text
        text: qsTr("SHA-256 fingerprint:\n%1\n\nCheck it with your IT department. The app will trust servers whose certificates are issued by this authority.")
              .arg(dialog.prompt && dialog.prompt.active ? dialog.prompt.request.lines : "")
    }
    footer: DialogButtonBox {
        Button {
            flat: true
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "net-ca-trust"
            highlighted: true
            text: qsTr("Trust")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
    onAccepted: if (prompt) prompt.answer(true)
    onRejected: if (prompt) prompt.dismiss()
    onClosed: if (prompt && prompt.active) prompt.dismiss()

    Connections {
        target: dialog.prompt
        function onAsked() { dialog.open() }
    }
}
