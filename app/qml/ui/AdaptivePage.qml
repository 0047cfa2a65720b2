import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import Brimsel 1.0
import "../shell"

// The base of the secondary pages: guarded actions, short messages, the
// choice sheet, the input dialog, pushing a further page and copying. Each
// operation works on this page: once it is closed, messages show nothing.
//
// `guard`, `actions`, `form`, `push` and `copy` give Promises; `guard` never
// rejects. Actions raise their own checks' failures with `stateError`.
Page {
    id: page

    // What a page pushed with `push` gives back when it is closed.
    property var result: null
    readonly property bool shown: visible && !closed
    property bool closed: false
    readonly property color tint: Material.primary
    readonly property bool dark: Material.theme === Material.Dark
    readonly property color secondary: BrandMarks.theme(Material.theme === Material.Dark, null).secondary
    readonly property alias messageText: message.text
    readonly property alias messageShown: message.visible

    signal done(var value)

    StackView.onRemoved: {
        closed = true
        done(result)
    }
    Component.onDestruction: closed = true

    function stateError(text) {
        return new Error("Bad state: " + text)
    }

    // The text form of a failure: an Error's message, a failed call's error
    // text, anything else as text.
    function failureText(failure) {
        if (failure instanceof Error)
            return failure.message
        if (failure && typeof failure === "object" && failure.error !== undefined)
            return String(failure.error)
        return String(failure)
    }

    function guard(action) {
        return new Promise(function(resolve) {
            var ended = function() { resolve() }
            var failed = function(failure) {
                if (page && page.shown)
                    page.say(Toolkit.guardText(page.failureText(failure)))
                resolve()
            }
            try {
                Promise.resolve(action()).then(ended, failed)
            } catch (failure) {
                failed(failure)
            }
        })
    }

    function say(text) {
        if (!page.shown)
            return
        message.show(text)
    }

    function copy(text, shownMessage) {
        clipboard.text = text
        clipboard.selectAll()
        clipboard.copy()
        say(shownMessage)
        return Promise.resolve()
    }

    // entries: [{key, label, destructive}]; gives the chosen key or null.
    function actions(title, entries, text) {
        return new Promise(function(resolve) {
            var sheet = sheetComponent.createObject(page, { title: title, message: text || "",
                                                           entries: entries || [], tint: page.tint,
                                                           dark: page.dark })
            sheet.finished.connect(function(key) {
                resolve(key)
                sheet.destroy()
            })
            sheet.open()
        })
    }

    // fields: [{label, initial, obscure}]; gives the texts or null.
    function form(title, fields, confirmLabel) {
        return new Promise(function(resolve) {
            var dialog = formComponent.createObject(page, { title: title, fields: fields || [],
                                                            confirmLabel: confirmLabel,
                                                            tint: page.tint, dark: page.dark })
            dialog.finished.connect(function(texts) {
                resolve(texts)
                dialog.destroy()
            })
            dialog.open()
        })
    }

    // Pushes `component` on this page's stack; gives what the pushed page
    // returns when it is closed.
    function push(component, properties) {
        return new Promise(function(resolve) {
            var pushed = page.StackView.view.push(component, properties || {})
            if (pushed && pushed.done)
                pushed.done.connect(function(value) { resolve(value) })
            else
                resolve(null)
        })
    }

    Component {
        id: sheetComponent
        ActionSheet {}
    }
    Component {
        id: formComponent
        FormDialog {}
    }

    TextEdit {
        id: clipboard
        visible: false
    }

    Snack {
        id: message
        objectName: "toolkitMessage"
        parent: page.contentItem
    }
}
