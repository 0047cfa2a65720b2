import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// A choice row: the label and a check mark in the tint when selected, or an
// empty space as wide as the mark, so the labels of a list line up.
Tile {
    id: row
    property string label: ""
    property bool selected: false
    title: label
    trailing: Item {
        objectName: "checkMark"
        implicitWidth: 24
        implicitHeight: 24
        Label {
            anchors.centerIn: parent
            visible: row.selected
            font.family: "Material Icons"
            font.pixelSize: 24
            color: row.tint
            text: "check"
        }
    }
}
