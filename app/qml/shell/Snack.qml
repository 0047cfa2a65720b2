import QtQuick 2.15
import QtQuick.Controls 2.15

// A short message at the bottom of the screen that goes by itself.
Rectangle {
    id: snack
    property real textScale: 1.0
    readonly property alias text: label.text

    // `ms` (optional) is how long it stays; 4 s without it.
    function show(message, ms) {
        hide.interval = ms > 0 ? ms : 4000
        label.text = message
        visible = true
        hide.restart()
    }

    visible: false
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    anchors.margins: 12
    height: label.implicitHeight + 28
    radius: 4
    color: "#323232"
    z: 100

    Label {
        id: label
        anchors.fill: parent
        anchors.margins: 14
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        color: "white"
        font.pixelSize: Math.round(14 * snack.textScale)
    }
    Timer {
        id: hide
        interval: 4000
        onTriggered: snack.visible = false
    }
}
