import QtQuick 2.15
import QtQuick.Controls 2.15

// The tab's page until its screen is built.
Page {
    objectName: "SyncPage"
    property var appState: null

    Label {
        anchors.centerIn: parent
        text: qsTr("Sync")
    }
}
