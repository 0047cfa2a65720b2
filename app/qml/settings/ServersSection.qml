import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import Brimsel 1.0
import "../ui"

// The configured servers: switch, add, and remove one from the device after
// a choice and a confirmation. A failed removal goes to `failed(text)`.
Pane {
    id: section
    objectName: "servers"

    property var appState: null
    readonly property var list: appState ? Backends.servers(appState, section) : null
    property string removing: ""

    signal failed(string text)

    Material.elevation: 1
    visible: list !== null

    ColumnLayout {
        width: parent.width
        spacing: 4

        // The inherited body size, which follows the text scale.
        Label { id: metrics; visible: false }

        Label {
            font.weight: Font.Medium
            color: Material.accent
            text: qsTr("Servers")
        }
        Repeater {
            model: section.list
            delegate: ItemDelegate {
                objectName: "server-" + instance
                Layout.fillWidth: true
                highlighted: active
                contentItem: RowLayout {
                    Label {
                        color: active ? Material.accent : BrandMarks.theme(Material.theme === Material.Dark, null).secondary
                        font.family: "Material Icons"
                        text: "cloud"
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label { Layout.fillWidth: true; elide: Text.ElideRight; text: name }
                        Label {
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                            visible: subtitle !== ""
                            opacity: 0.7
                            font.pixelSize: Math.round(metrics.font.pixelSize * 12 / 14)
                            text: subtitle
                            textFormat: Text.PlainText
                        }
                    }
                    Label {
                        visible: active
                        color: Material.accent
                        font.family: "Material Icons"
                        text: "check"
                    }
                }
                onClicked: if (!active) section.list.switchTo(instance)
            }
        }
        ItemDelegate {
            objectName: "servers-add"
            Layout.fillWidth: true
            text: "+  " + qsTr("Add server")
            onClicked: section.list.add()
        }
        ItemDelegate {
            objectName: "servers-remove"
            Layout.fillWidth: true
            visible: section.list !== null && section.list.count >= 2
            Material.foreground: Material.color(Material.Red)
            text: "\u2212  " + qsTr("Remove a server from this device")
            onClicked: chooser.open()
        }
        Label {
            Layout.fillWidth: true
            visible: section.list !== null && section.list.count >= 2
            wrapMode: Text.Wrap
            opacity: 0.7
            font.pixelSize: Math.round(metrics.font.pixelSize * 12 / 14)
            text: qsTr("Each server has its own folders, drive and settings. Switching does not stop syncing the others.")
        }
    }

    Drawer {
        id: chooser
        objectName: "servers-remove-sheet"
        edge: Qt.BottomEdge
        width: parent ? Overlay.overlay.width : 0
        height: Math.min(sheetColumn.implicitHeight + 24, Overlay.overlay ? Overlay.overlay.height * 0.8 : 400)
        parent: Overlay.overlay
        ColumnLayout {
            id: sheetColumn
            width: parent.width
            Label {
                Layout.margins: 16
                font.weight: Font.Medium
                text: qsTr("Remove a server from this device")
            }
            Repeater {
                model: section.list
                delegate: ItemDelegate {
                    objectName: "servers-remove-" + instance
                    Layout.fillWidth: true
                    text: name + (subtitle !== "" ? "\n" + subtitle : "")
                    contentItem: Label {
                        text: parent.text
                        textFormat: Text.PlainText
                        font: parent.font
                        color: parent.Material.foreground
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: {
                        section.removing = instance
                        chooser.close()
                        confirm.open()
                    }
                }
            }
        }
    }

    PlainDialog {
        id: confirm
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min((parent ? parent.width : 400) - 32, 420)
        modal: true
        Label {
            width: confirm.availableWidth
            wrapMode: Text.Wrap
            text: section.list ? section.list.removeQuestion(section.removing) : ""
            textFormat: Text.PlainText
        }
        footer: DialogButtonBox {
            Button {
                flat: true
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "servers-remove-confirm"
                highlighted: true
                Material.accent: Material.color(Material.Red)
                text: qsTr("Remove")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: section.list.remove(section.removing)
    }

    Connections {
        target: section.list
        function onFailed(text) { section.failed(text) }
    }
}
