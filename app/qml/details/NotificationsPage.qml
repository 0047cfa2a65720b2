import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import Brimsel 1.0
import "../ui"

// The server's notifications: one row each, opening marks it read; a
// decision is pointed to the web version, a node goes to `openNode` after
// the page has closed.
Scaffold {
    id: page
    objectName: "notificationsPage"
    property var appState: null
    property var openNode: null
    property string back: ""
    readonly property alias controller: notifications

    pageTitle: qsTr("Notifications")

    NotificationsController {
        id: notifications
        objectName: "notificationsController"
        appState: page.appState
        l: typeof appLanguage !== "undefined" && appLanguage ? appLanguage.l : null
        onMessage: page.say(Toolkit.guardText(text))
        onWebSheet: {
            var entries = server !== "" ? [{ key: "web", label: qsTr("Open web version") }] : []
            page.actions(title, entries, text).then(function(key) {
                if (key === "web")
                    notifications.openWeb(server)
            })
        }
        onNodeRequested: {
            if (!page.shown)
                return
            var handler = page.openNode
            var view = page.StackView.view
            if (view)
                view.pop()
            if (handler)
                handler(node)
        }
    }
    StackView.onRemoved: notifications.dispose()

    trailing: Component {
        ToolButton {
            objectName: "notifications-read-all"
            visible: notifications.showReadAll
            text: qsTr("Mark all read")
            onClicked: notifications.readAll()
        }
    }

    Item {
        objectName: "notificationsLoading"
        visible: notifications.body === "loading"
        width: parent.width
        height: visible ? page.height * 0.6 : 0
        BusyIndicator {
            anchors.centerIn: parent
            running: parent.visible
        }
    }

    Item {
        visible: notifications.body === "empty"
        width: parent.width
        height: visible ? page.height * 0.6 : 0
        Label {
            objectName: "notificationsEmpty"
            anchors.centerIn: parent
            width: parent.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: page.secondary
            text: qsTr("Nothing yet. Comments on your files, mentions, tasks and folders shared with you will appear here.")
        }
    }

    Section {
        key: "notificationsList"
        visible: notifications.body === "list"
        footer: qsTr("The same notifications as the bell in the web version.")
        Repeater {
            model: notifications.rows
            Tile {
                key: model.key
                title: model.title
                subtitle: model.subtitle
                accent: model.unread
                tap: function() { notifications.open(index) }
                leading: Component {
                    Item {
                        implicitWidth: 28
                        implicitHeight: 28
                        Text {
                            anchors.centerIn: parent
                            font.family: "Material Icons"
                            font.pixelSize: 24
                            color: model.unread ? page.tint : page.secondary
                            text: model.icon
                        }
                        Rectangle {
                            objectName: "unreadDot"
                            visible: model.unread
                            width: 9
                            height: 9
                            radius: 4.5
                            x: parent.width - 7
                            y: -1
                            color: page.tint
                        }
                    }
                }
            }
        }
    }
}
