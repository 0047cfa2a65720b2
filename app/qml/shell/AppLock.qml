import QtQuick 2.15
import Brimsel 1.0
import "../security"

// The app lock around every screen: while the organisation asks for the app
// code and the app is locked, the PIN page covers the screen. The screen stays
// alive underneath, hidden and out of focus, so it keeps its state.
Item {
    id: lock
    objectName: "app-lock"

    property var appState: null
    default property alias content: holder.data
    readonly property var backend: appState ? Backends.appLock(appState) : null
    readonly property bool covered: backend !== null && backend.locked

    Item {
        id: holder
        objectName: "app-lock-child"
        anchors.fill: parent
        visible: !lock.covered
        enabled: !lock.covered
    }

    function focusPin() {
        if (pinLoader.item)
            pinLoader.item.takeFocus()
    }

    Loader {
        id: pinLoader
        objectName: "pin-overlay-" + (lock.backend ? lock.backend.generation : 0)
        anchors.fill: parent
        active: lock.covered && lock.backend.pin !== null
        sourceComponent: PinLockView {
            pin: lock.backend.pin
        }
    }
}
