import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import Brimsel 1.0
import "share.js" as Share
import "../ui"

// The request to the owner to share an item with someone. Confirming with a
// blank address sends nothing; otherwise the outcome is shown on the calling
// screen while it is still shown. `finished` comes once all is done.
PlainDialog {
    id: dialog
    objectName: "reshareDialog"

    property var appState: null
    property var node: ({})
    property var caller: null
    property string role: "viewer"
    property bool sending: false

    signal finished()

    title: qsTr("Request access from owner")
    modal: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 24 : 420)

    ShareController {
        id: controller
        appState: dialog.appState
        node: dialog.node
    }

    ColumnLayout {
        width: parent.width
        spacing: 8
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.pixelSize: 13
            text: qsTr("The owner gets the request and, if approved, shares the original.")
        }
        TextField {
            id: email
            objectName: "reshare-email"
            Layout.fillWidth: true
            placeholderText: qsTr("Recipient email")
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        }
        RowLayout {
            spacing: 8
            Repeater {
                model: [{ role: "viewer", label: qsTr("Viewer") }, { role: "editor", label: qsTr("Editor") }]
                Button {
                    objectName: "reshare-role-" + modelData.role
                    checkable: true
                    checked: dialog.role === modelData.role
                    highlighted: checked
                    flat: !checked
                    text: modelData.label
                    onClicked: {
                        dialog.role = modelData.role
                        checked = Qt.binding(function() { return dialog.role === modelData.role })
                    }
                }
            }
        }
        TextArea {
            id: comment
            objectName: "reshare-comment"
            Layout.fillWidth: true
            Layout.maximumHeight: 96
            wrapMode: TextEdit.Wrap
            placeholderText: qsTr("Comment to the owner (optional)")
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "reshare-cancel"
            flat: true
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "reshare-send"
            highlighted: true
            text: qsTr("Send request")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }

    onRejected: finished()
    onAccepted: {
        var address = email.text.trim()
        if (address === "") {
            finished()
            return
        }
        sending = true
        Share.promise(controller.askOwner(comment.text, address, dialog.role)).then(function(reply) {
            dialog.tell(reply && reply.owner_notified === false
                        ? qsTr("Request saved, but the owner email was not sent")
                        : qsTr("Request sent to the owner"))
        }, function(failure) {
            dialog.tell(Toolkit.guardText(String(failure.error)))
        })
    }

    function tell(text) {
        var screen = dialog.caller
        if (screen && screen.visible !== false && screen.closed !== true) {
            if (typeof screen.say === "function") {
                screen.say(text)
            } else {
                var snack = Qt.createComponent("qrc:/qml/shell/Snack.qml")
                                .createObject(screen, { objectName: "reshareMessage", parent: screen })
                snack.show(text)
            }
        }
        sending = false
        finished()
    }
}
