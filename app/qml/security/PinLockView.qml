import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import "../ui"

// The PIN page over its backend: creates the app code (twice) or checks it.
// The typed code, the wait and the count live in the backend.
Page {
    id: view
    objectName: "pin-page"

    property var pin: null
    property string pageTitle: ""
    property string message: ""

    readonly property string mode: pin ? pin.mode : "loading"
    readonly property bool creating: mode === "create"

    // The code field takes the keyboard (as it does when the page opens).
    function takeFocus() { field.forceActiveFocus() }

    // The inherited body size, which follows the text scale.
    Label { id: metrics; visible: false }

    // The backend's texts follow the interface language.
    function takeLanguage() {
        if (pin && typeof appLanguage !== "undefined")
            pin.l = appLanguage.l
    }
    onPinChanged: takeLanguage()
    Component.onCompleted: takeLanguage()
    Connections {
        target: typeof appLanguage !== "undefined" ? appLanguage : null
        function onChanged() { view.takeLanguage() }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: view.mode === "loading"
        visible: running
    }

    Flickable {
        anchors.fill: parent
        visible: view.mode !== "loading"
        contentHeight: column.height + 48
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(view.width - 48, 420)
            x: (view.width - width) / 2
            y: 24
            spacing: 12

            Label {
                Layout.alignment: Qt.AlignHCenter
                font.pixelSize: Math.round(metrics.font.pixelSize * 48 / 14)
                color: Material.accent
                font.family: "Material Icons"
                text: "lock"
            }
            Label {
                textFormat: Text.PlainText
                objectName: "pin-title"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: Math.round(metrics.font.pixelSize * 22 / 14)
                font.weight: Font.Medium
                text: view.creating
                      ? (view.pin && view.pin.repeating ? qsTr("Repeat the code") : qsTr("Create a Brimsel code"))
                      : (view.pageTitle !== "" ? view.pageTitle : qsTr("Brimsel is locked"))
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                opacity: 0.75
                text: view.creating
                      ? qsTr("Your organization requires confirming access to Brimsel. Aurora does not let apps check the phone passcode, so Brimsel has its own code: 4 to 8 digits. It is asked at launch and after 30 seconds in the background.")
                      : (view.message !== "" ? view.message : qsTr("Enter the Brimsel code."))
            }
            TextField {
                id: field
                objectName: "pin-field"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 220
                horizontalAlignment: Text.AlignHCenter
                visible: view.mode !== "damaged"
                enabled: view.pin && !view.pin.busy
                focus: true
                echoMode: TextInput.Password
                passwordCharacter: "\u2022"
                maximumLength: 8
                validator: RegularExpressionValidator { regularExpression: /[0-9]{0,8}/ }
                inputMethodHints: Qt.ImhDigitsOnly
                placeholderText: qsTr("Code")
                text: view.pin ? view.pin.entry : ""
                onTextEdited: if (view.pin) view.pin.entry = text
                // The keyboard's Enter does what the button does, and only when it may.
                onAccepted: if (view.pin) view.pin.submit()
                Component.onCompleted: forceActiveFocus()
            }
            Label {
                objectName: "pin-error"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: view.pin && view.pin.error !== ""
                color: Material.color(Material.Red)
                text: view.pin ? view.pin.error : ""
                textFormat: Text.PlainText
            }
            Label {
                objectName: "pin-wait"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                visible: view.pin && view.pin.waitSeconds > 0
                text: view.pin ? qsTr("Next attempt in %1 s.").arg(view.pin.waitSeconds) : ""
                textFormat: Text.PlainText
            }
            Button {
                objectName: "pin-ok"
                Layout.alignment: Qt.AlignHCenter
                visible: view.mode !== "damaged" && !(view.pin && view.pin.busy)
                highlighted: true
                enabled: view.pin && view.pin.canSubmit
                text: view.creating ? qsTr("Next") : qsTr("Unlock")
                onClicked: view.pin.submit()
            }
            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                running: view.pin && view.pin.busy
                visible: running
            }
            Button {
                objectName: "pin-forgot"
                Layout.alignment: Qt.AlignHCenter
                flat: true
                visible: view.mode === "unlock" || view.mode === "damaged"
                enabled: view.pin && view.pin.canForget
                text: qsTr("Forgot the code?")
                onClicked: resetDialog.open()
            }
        }
    }

    PlainDialog {
        id: resetDialog
        objectName: "pin-forgot-dialog"
        anchors.centerIn: parent
        width: Math.min(view.width - 48, 420)
        modal: true
        title: qsTr("Reset the code?")
        Label {
            width: resetDialog.availableWidth
            wrapMode: Text.Wrap
            text: qsTr("Brimsel will sign out on this phone. Then sign in again and create a new code. Files on the server stay.")
        }
        footer: DialogButtonBox {
            Button {
                flat: true
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "pin-forgot-yes"
                highlighted: true
                text: qsTr("Sign out and reset")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: view.pin.reset()
    }
}
