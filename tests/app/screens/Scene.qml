import QtQuick 2.15
import "qrc:/qml/shell"
import "qrc:/qml/cover"

// One screen state for a screenshot: the app for `servers`, or the cover.
Item {
    id: scene
    width: 400
    height: 700
    property var servers: null
    property bool cover: false

    Loader {
        anchors.fill: parent
        active: scene.cover
        sourceComponent: AuroraCover {}
    }
    Loader {
        anchors.fill: parent
        active: !scene.cover && scene.servers !== null
        sourceComponent: BrimselApp {
            servers: scene.servers
            language: appLanguage
        }
    }
}
