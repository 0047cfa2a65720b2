import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Brimsel 1.0

// The sign-in page while no storage is signed in: the server's address, the
// login and the password.
Page {
    id: page
    objectName: "loginPage"

    property var appState: null

    LoginController {
        id: controller
        appState: page.appState
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 8

        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            font.bold: true
            text: "Brimsel"
        }
        TextField {
            id: address
            objectName: "address"
            Layout.fillWidth: true
            placeholderText: qsTr("Server address")
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
        }
        TextField {
            id: login
            objectName: "login"
            Layout.fillWidth: true
            placeholderText: qsTr("Login")
            inputMethodHints: Qt.ImhNoAutoUppercase
        }
        TextField {
            id: password
            objectName: "password"
            Layout.fillWidth: true
            placeholderText: qsTr("Password")
            echoMode: TextInput.Password
        }
        Button {
            objectName: "signIn"
            Layout.fillWidth: true
            enabled: !controller.loading && address.text.trim() !== "" && login.text !== ""
            highlighted: true
            text: qsTr("Sign in")
            onClicked: controller.signIn(address.text, login.text, password.text)
        }
        Label {
            objectName: "failure"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            visible: controller.failure !== ""
            color: "#B3261E"
            text: controller.failure
        }
    }
}
