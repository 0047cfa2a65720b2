import QtQuick 2.15
import QtQuick.Controls.Material 2.15

// A Material Icons symbol of the settings rows, in the theme's primary
// colour unless given another.
Text {
    property real size: 24
    font.family: "Material Icons"
    font.pixelSize: size
    color: Material.primary
}
