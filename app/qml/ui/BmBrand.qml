import QtQuick 2.15
import QtQuick.Controls.Material 2.15
import Brimsel 1.0

// The product's own logo in the theme's colours: a cloud on the primary colour.
Rectangle {
    id: logo
    property real size: 48
    width: size
    height: size
    radius: 0.28 * size
    color: Material.primary

    Text {
        anchors.centerIn: parent
        font.family: "Material Icons"
        font.pixelSize: 0.55 * logo.size
        color: BrandMarks.onColor(logo.color)
        text: "cloud"
    }
}
