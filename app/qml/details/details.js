.pragma library

// The entry points of the detail pages, for the screens that open them. Each
// pushes its page on `stack` (a StackView) and gives a Promise that resolves
// when the page is closed.

function pushed(stack, url, properties) {
    return new Promise(function(resolve) {
        var page = stack.push(url, properties)
        if (page && page.done)
            page.done.connect(function() { resolve() })
        else
            resolve()
    })
}

// The file information page of `node` (a node map as the caller has it).
function openFileInfo(stack, appState, node, back) {
    return pushed(stack, "qrc:/qml/details/FileInfoPage.qml",
                  { appState: appState, node: node, back: back || "" })
}

// The notifications page; `openNode` gets a copy of the node map of a
// notification that names one, after the page has closed.
function openNotifications(stack, appState, openNode, back) {
    return pushed(stack, "qrc:/qml/details/NotificationsPage.qml",
                  { appState: appState, openNode: openNode || null, back: back || "" })
}
