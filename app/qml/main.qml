import QtQuick 2.15
import QtQuick.Controls 2.15
import "shell"

// The main window; `registry`, `appLanguage` and `platformTextScale` come from
// the start-up.
ApplicationWindow {
    id: window
    visible: true
    width: 420
    height: 760
    title: "Brimsel"

    BrimselApp {
        anchors.fill: parent
        servers: registry
        language: appLanguage
        systemTextScale: platformTextScale
    }
}
