import QtQuick 2.15
import QtQuick.Controls 2.15
import "../ui"

// One comment read whole: its text laid out piece by piece in a list, so
// that no drawn item grows past what the renderer holds however long the
// comment is.
PlainDialog {
    id: reader
    objectName: "commentReader"

    property var chunks: []

    modal: true
    anchors.centerIn: parent
    width: parent ? parent.width - 24 : 360
    height: parent ? parent.height - 48 : 600
    standardButtons: Dialog.Close

    contentItem: ListView {
        objectName: "commentChunks"
        clip: true
        model: reader.chunks
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator {}
        delegate: Label {
            width: ListView.view.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: modelData
        }
    }
}
