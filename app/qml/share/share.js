.pragma library

// The sharing screens' entry points for the other screens. `context` is the
// calling screen: a page on a StackView (or the StackView itself), on whose
// stack the sharing screens are pushed.

// The place a sharing screen opens for.
var ShareTab = { people: "people", links: "links" }

function isStack(item) {
    return item && typeof item.push === "function" && item.depth !== undefined
}

// The StackView that holds `context` (a page's parent chain leads to it), or
// the one a screen names as its `stack`.
function stackOf(context) {
    if (context && isStack(context.stack))
        return context.stack
    for (var item = context; item; item = item.parent) {
        if (isStack(item))
            return item
    }
    return null
}

// A controller's task as a Promise: its answer {ok, value, error} resolves
// with the value or rejects with {error}.
function promise(task) {
    return new Promise(function(resolve, reject) {
        task.then(function(answer) {
            if (answer && answer.ok === false)
                reject({ error: answer.error })
            else
                resolve(answer ? answer.value : undefined)
        })
    })
}

// Pushes the sharing screen of `node` and completes when it is closed.
function openShareDialog(context, appState, node, initial) {
    return new Promise(function(resolve, reject) {
        var stack = stackOf(context)
        if (!stack) {
            reject(new Error("Bad state: no page stack to open the sharing screen on"))
            return
        }
        var component = Qt.createComponent("qrc:/qml/share/ShareDialogPage.qml")
        if (component.status !== 1) {
            reject(new Error(component.errorString()))
            return
        }
        var page = stack.push(component, { appState: appState, node: node,
                                           initial: initial || ShareTab.people })
        if (!page) {
            reject(new Error("Bad state: the sharing screen did not open"))
            return
        }
        page.done.connect(function() { resolve() })
    })
}

// Asks the owner of `node` to share it with someone; completes once the
// dialog is closed and its outcome shown.
function requestReshare(context, appState, node) {
    return new Promise(function(resolve) {
        var component = Qt.createComponent("qrc:/qml/share/ReshareDialog.qml")
        if (component.status !== 1 || !context) {
            resolve()
            return
        }
        var dialog = component.createObject(context, { appState: appState, node: node,
                                                       caller: context })
        // The dialog stays with the calling screen: its outcome message lives
        // on after it closed.
        dialog.finished.connect(function() { resolve() })
        dialog.open()
    })
}
