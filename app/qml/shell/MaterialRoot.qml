import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import Brimsel 1.0
import "../files"

// The top level for one app state: theme, language and the wrappers of every
// screen (text scale limit, app lock, sign-in request gate).
Item {
    id: root
    objectName: "materialRoot"

    property var appState: null
    property var language: null
    property real systemTextScale: 1.0
    // Larger system text scales are shown at 2.0.
    readonly property real textScale: Math.min(systemTextScale, 2.0)
    readonly property alias stack: stack

    // Light and dark alike take the brand colour of the first storage; the
    // platform's setting chooses between them.
    readonly property bool dark: Material.theme === Material.Dark
    readonly property var theme: BrandMarks.theme(dark, appState ? appState.storages : null)

    Material.theme: Material.System
    Material.primary: theme.primary
    Material.accent: theme.accent

    function applyLanguage() {
        if (language && appState)
            language.apply(appState.locale)
    }

    // Shows a failure as a short message at the bottom, while the screen of
    // `context` is still shown; `failure` is its text form.
    function showError(context, failure) {
        if (!context || !context.visible)
            return
        snack.show(qsTr("Error: ") + failure)
    }

    // Pushes a screen wrapped like the home screen; `dismiss` drops its
    // pending choice when the app lock takes it away. Nothing is pushed while
    // the lock covers the app.
    function pushScreen(component, properties, dismiss) {
        if (locked) {
            if (dismiss)
                dismiss()
            return null
        }
        return stack.push(frameComponent, { content: component, contentProperties: properties || {},
                                            dismiss: dismiss || null })
    }

    // The app lock covers everything: when it engages, the screens pushed over
    // the whole app (pickers) go with their pending choice, and no pop-up
    // stays open or opens until the code is given.
    readonly property var lock: appState ? Backends.appLock(appState) : null
    readonly property bool locked: lock !== null && lock.locked
    onLockedChanged: {
        if (!locked || stack.depth < 2)
            return
        var dismissals = []
        for (var i = stack.depth - 1; i > 0; --i) {
            if (stack.get(i) && stack.get(i).dismiss)
                dismissals.push(stack.get(i).dismiss)
        }
        // Animated: an immediate pop leaves the home screen where the push
        // had moved it. The frames going are covered by the lock meanwhile.
        stack.pop(null)
        for (var d = 0; d < dismissals.length; ++d)
            dismissals[d]()
        if (!stack.busy)
            focusPin()
    }
    // The PIN page of the frame left on top takes the keyboard: the one of
    // the frame that went had it, and its focus went with it.
    function focusPin() {
        if (locked && stack.currentItem && stack.currentItem.focusPin)
            stack.currentItem.focusPin()
    }
    Connections {
        target: stack
        function onBusyChanged() {
            if (!stack.busy)
                root.focusPin()
        }
    }
    PopupShield {
        overlay: root.Overlay.overlay
        active: root.locked
    }

    Connections {
        target: root.appState
        function onStatusChanged() { root.applyLanguage() }
    }
    Component.onCompleted: applyLanguage()

    // Messages of the share host (what reached the server, unreadable items).
    Connections {
        target: typeof shareInHost !== "undefined" ? shareInHost : null
        function onMessage(text) { snack.show(text) }
    }

    // A folder picker asked for by code (the share host's upload) covers the
    // whole app until it finishes.
    Connections {
        target: typeof folderPicks !== "undefined" ? folderPicks : null
        function onRequested(picker) {
            // The lock's dismissal is no answer: what waits for the folder
            // (shared files) keeps it and asks again after the unlock.
            var frame = root.pushScreen(pickerComponent, { picker: picker },
                                        function () { picker.dismiss() })
            if (frame && frame.screen)
                frame.screen.forceActiveFocus()
            picker.finished.connect(function () {
                if (frame && stack.currentItem === frame)
                    stack.pop()
            })
        }
    }
    Component {
        id: pickerComponent
        FolderPickerPage {}
    }

    Component {
        id: frameComponent
        ScreenFrame {
            appState: root.appState
            textScale: root.textScale
        }
    }

    Component {
        id: shellComponent
        Shell {
            appState: root.appState
        }
    }

    StackView {
        id: stack
        anchors.fill: parent
        Component.onCompleted: push(frameComponent, { content: shellComponent })
    }

    Snack {
        id: snack
        objectName: "snack"
        textScale: root.textScale
    }
}
