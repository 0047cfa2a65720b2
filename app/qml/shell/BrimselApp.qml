import QtQuick 2.15

// The root: one MaterialRoot for the registry's live app state, built anew
// whenever that state is replaced, so a new active instance replaces every
// page, dialog stack and page state below.
Item {
    id: root

    property var servers: null
    property var language: null
    property real systemTextScale: 1.0
    readonly property var liveState: servers ? servers.appState : null
    property Item current: null

    function rebuild() {
        // A language change re-evaluates every binding and so signals the
        // same state again: the pages stay while the state does.
        if (current && liveState && current.appState === liveState)
            return
        if (current) {
            current.visible = false
            current.destroy()
        }
        current = liveState ? rootComponent.createObject(root, {
            appState: liveState,
            language: root.language,
            systemTextScale: Qt.binding(function() { return root.systemTextScale })
        }) : null
    }

    onLiveStateChanged: rebuild()
    Component.onCompleted: rebuild()

    Component {
        id: rootComponent
        MaterialRoot {
            anchors.fill: parent
        }
    }
}
