import QtQuick 2.15
import QtQuick.Controls 2.15
import Brimsel 1.0
import "../ui"

// Who viewed the node, how often and when last.
Scaffold {
    id: page
    objectName: "nodeViewsPage"
    property var appState: null
    property var node: ({})
    property string back: ""
    readonly property alias controller: views

    pageTitle: qsTr("Viewed by")

    NodeViewsController {
        id: views
        objectName: "viewsController"
        appState: page.appState
        node: page.node
        l: typeof appLanguage !== "undefined" && appLanguage ? appLanguage.l : null
    }
    Component.onCompleted: views.load()
    StackView.onRemoved: views.dispose()

    Section {
        objectName: "viewsError"
        visible: views.hasError
        footer: views.errorText
    }

    Item {
        visible: views.body === "loading" && !views.hasError
        width: parent.width
        height: visible ? page.height * 0.5 : 0
        BusyIndicator {
            anchors.centerIn: parent
            running: parent.visible
        }
    }

    Section {
        key: "views-list"
        visible: views.body === "list"
        footer: views.footer
        Repeater {
            model: views.rows
            Tile {
                key: model.key
                title: model.name
                subtitle: model.subtitle
                leading: Component {
                    Avatar { name: model.name }
                }
            }
        }
    }
}
