import QtQuick 2.15
import QtQuick.Controls 2.15

// One screen with its wrappers, from the outside in: the text scale limit,
// the app lock, the sign-in request gate, the screen.
Control {
    id: frame

    property var appState: null
    property real textScale: 1.0
    property Component content: null
    property var contentProperties: ({})
    // Drops the screen's pending choice when the app lock takes it away.
    property var dismiss: null
    readonly property Item screen: loader.item

    // Gives the PIN page's code field the keyboard while the lock covers.
    function focusPin() { lock.focusPin() }

    // Material's body text is 14 px; every control inside inherits the scaled size.
    font.pixelSize: Math.round(14 * textScale)
    padding: 0

    contentItem: AppLock {
        id: lock
        appState: frame.appState
        LoginRequestGate {
            anchors.fill: parent
            appState: frame.appState
            pollIntervalMs: 4000
            Loader {
                id: loader
                anchors.fill: parent
                // An app locked at launch builds the screen after the first unlock.
                active: !lock.backend || lock.backend.contentBuilt || !lock.covered
                sourceComponent: frame.content
                onLoaded: {
                    for (var key in frame.contentProperties)
                        item[key] = frame.contentProperties[key]
                }
            }
        }
    }
}
