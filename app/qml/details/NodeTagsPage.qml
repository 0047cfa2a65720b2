import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import Brimsel 1.0
import "../ui"

// The organisation's tags with a mark on those the node carries; "New tag"
// creates one and puts it on the node.
Scaffold {
    id: page
    objectName: "nodeTagsPage"
    property var appState: null
    property var node: ({})
    property string back: ""
    readonly property alias controller: tags

    pageTitle: qsTr("Tags")

    NodeTagsController {
        id: tags
        objectName: "tagsController"
        appState: page.appState
        node: page.node
        l: typeof appLanguage !== "undefined" && appLanguage ? appLanguage.l : null
        onMessage: page.say(Toolkit.guardText(text))
    }
    Component.onCompleted: tags.load()
    StackView.onRemoved: tags.dispose()

    trailing: Component {
        BusyIndicator {
            visible: tags.busy
            running: tags.busy
            implicitWidth: 32
            implicitHeight: 32
        }
    }

    function create() {
        if (tags.busy)
            return
        page.form(qsTr("New tag"), [{ label: qsTr("Tag name") }], qsTr("Create")).then(function(texts) {
            if (texts && texts.length > 0 && !page.closed)
                tags.create(texts[0])
        })
    }

    Section {
        objectName: "tagsError"
        visible: tags.hasError
        footer: tags.errorText
    }

    Item {
        visible: tags.body === "loading" && !tags.hasError
        width: parent.width
        height: visible ? page.height * 0.5 : 0
        BusyIndicator {
            anchors.centerIn: parent
            running: parent.visible
        }
    }

    Section {
        key: "tags-list"
        visible: tags.body === "list"
        footer: tags.footer
        Repeater {
            model: tags.rows
            Tile {
                key: model.key
                title: model.name
                tap: function() { if (!tags.busy) tags.toggle(index) }
                leading: Component {
                    Rectangle {
                        width: 14
                        height: 14
                        radius: 7
                        color: model.color
                    }
                }
                trailing: Component {
                    Rectangle {
                        objectName: "tagMark"
                        property bool checked: model.checked
                        width: 22
                        height: 22
                        radius: 11
                        color: checked ? page.tint : "transparent"
                        border.width: checked ? 0 : 2
                        border.color: "#C7C7CC"
                        Text {
                            anchors.centerIn: parent
                            visible: parent.checked
                            font.family: "Material Icons"
                            font.pixelSize: 16
                            color: "white"
                            text: "check"
                        }
                    }
                }
            }
        }
    }

    Section {
        visible: tags.body === "list"
        Tile {
            key: "tags-new"
            title: qsTr("New tag")
            accent: true
            tap: function() { page.create() }
            leading: Component {
                Text {
                    font.family: "Material Icons"
                    font.pixelSize: 22
                    color: page.tint
                    text: "add_circle_outline"
                }
            }
        }
    }
}
