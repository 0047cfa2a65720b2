import QtQuick 2.15
import QtQuick.Controls 2.15

// An icon button of a title bar, with its tooltip when it has one.
ToolButton {
    property string glyph: ""
    property string tip: ""
    font.family: "Material Icons"
    font.pixelSize: 24
    // Material capitalises button texts, which breaks the ligature.
    font.capitalization: Font.MixedCase
    text: glyph
    ToolTip.visible: tip !== "" && hovered
    ToolTip.text: tip
}
