import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.impl 2.15
import QtQuick.Controls.Material 2.15

// The dialog of every screen: the style's title, drawn as plain text. The
// style's own title label reads tags, and a title often holds a name from
// the server or another user.
Dialog {
    id: control

    header: Label {
        objectName: "dialogTitle"
        text: control.title
        textFormat: Text.PlainText
        visible: control.title !== ""
        elide: Label.ElideRight
        padding: 24
        bottomPadding: 0
        font.bold: true
        font.pixelSize: 16
        background: PaddedRectangle {
            radius: 2
            color: control.Material.dialogColor
            bottomPadding: -2
            clip: true
        }
    }
}
