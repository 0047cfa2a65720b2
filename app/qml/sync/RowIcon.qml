import QtQuick 2.15
import QtQuick.Controls.Material 2.15

// The icon of a Sync tab row in its tone: "green", "primary", "grey" or "orange".
Text {
    property string glyph: ""
    property string tone: "primary"
    font.family: "Material Icons"
    font.pixelSize: 24
    color: ({ green: "#2E7D32", grey: "#757575", orange: "#EF6C00" })[tone] || Material.primary
    text: glyph
}
