import QtQuick 2.15
import QtQuick.Controls.Material 2.15

// The square icon of a file kind: a rounded square in the kind's colour at
// low opacity with the kind's icon in full colour; a folder takes the
// theme's primary colour.
Item {
    id: icon
    property string glyph: "folder"
    property color color: Material.primary
    property real size: 44

    implicitWidth: size
    implicitHeight: size

    Rectangle {
        anchors.fill: parent
        radius: 0.27 * icon.size
        color: icon.color
        opacity: 0.14
    }
    Text {
        anchors.centerIn: parent
        font.family: "Material Icons"
        font.pixelSize: 0.5 * icon.size
        color: icon.color
        text: icon.glyph
    }
}
