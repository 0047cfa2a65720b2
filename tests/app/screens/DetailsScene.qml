import QtQuick 2.15
import "qrc:/qml/shell"
import "qrc:/qml/details/details.js" as Details

// The app for `servers` with one detail page opened on the Files tab.
Item {
    id: scene
    width: 400
    height: 700
    property var servers: null

    Loader {
        id: app
        anchors.fill: parent
        active: scene.servers !== null
        sourceComponent: BrimselApp {
            servers: scene.servers
            language: appLanguage
        }
    }

    // The visual item named `name`, or null.
    function find(name) {
        var found = null
        var walk = function(item) {
            for (var i = 0; i < item.children.length && !found; ++i) {
                if (item.children[i].objectName === name)
                    found = item.children[i]
                else
                    walk(item.children[i])
            }
        }
        walk(app)
        return found
    }
    function filesPage() { return find("FilesPage") }
    // Whether the item named `name` is shown.
    function shown(name) {
        var item = find(name)
        return item !== null && item.visible
    }
    // Scrolls the open page's list to its end.
    function scrollToEnd() {
        var list = find("scaffoldList")
        if (list)
            list.contentY = Math.max(0, list.contentHeight - list.height)
    }

    // `which`: "info", "notifications" or a side page's file name.
    function open(which, node) {
        var files = filesPage()
        if (!files)
            return false
        if (which === "info")
            Details.openFileInfo(files.stack, files.appState, node)
        else if (which === "notifications")
            Details.openNotifications(files.stack, files.appState, null)
        else
            files.stack.push("qrc:/qml/details/" + which + ".qml",
                             { appState: files.appState, node: node, back: "" })
        return true
    }
}
