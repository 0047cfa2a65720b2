import QtQuick 2.15
import QtQuick.Window 2.15
import Brimsel 1.0

// The organisation's icon of a storage in a rounded square, or the fallback
// when there is none or its file cannot be read or decoded.
Item {
    id: icon
    property var storage: null
    property real size: 48
    property Component fallback: null
    readonly property string source: BrandMarks.iconSource(storage)
    readonly property bool showsIcon: source !== "" && image.status === Image.Ready

    implicitWidth: size
    implicitHeight: size

    Image {
        id: image
        objectName: "brandImage"
        anchors.fill: parent
        source: icon.source
        sourceSize.width: Math.ceil(icon.size * Screen.devicePixelRatio)
        sourceSize.height: Math.ceil(icon.size * Screen.devicePixelRatio)
        cache: false
        visible: icon.showsIcon
    }
    Loader {
        objectName: "brandFallback"
        anchors.fill: parent
        active: !icon.showsIcon
        sourceComponent: icon.fallback
    }
}
