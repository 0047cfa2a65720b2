import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "../shell"

// The Settings tab: the server list and the network page; the rest of the
// tab's screens join it later.
Page {
    id: account
    objectName: "AccountPage"
    property var appState: null

    Flickable {
        anchors.fill: parent
        contentHeight: column.height + 32
        clip: true
        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: account.width - 32
            spacing: 12
            ServersSection {
                Layout.fillWidth: true
                appState: account.appState
                onFailed: snack.show(qsTr("Error: ") + text)
            }
            Button {
                objectName: "settings-network"
                Layout.fillWidth: true
                flat: true
                text: qsTr("Network and transfer")
                onClicked: networkLoader.active = true
            }
        }
    }

    Loader {
        id: networkLoader
        anchors.fill: parent
        active: false
        sourceComponent: Page {
            header: ToolBar {
                RowLayout {
                    anchors.fill: parent
                    ToolButton {
                        objectName: "network-back"
                        text: "\u2190"
                        onClicked: networkLoader.active = false
                    }
                    Label {
                        Layout.fillWidth: true
                        font.weight: Font.Medium
                        text: qsTr("Network and transfer")
                    }
                }
            }
            NetworkPage {
                anchors.fill: parent
                appState: account.appState
            }
        }
    }

    Snack {
        id: snack
    }
}
