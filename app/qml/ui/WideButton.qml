import QtQuick 2.15
import QtQuick.Controls 2.15

// A filled button across the full width; without `pressed` it is disabled.
Button {
    id: button
    property string key: ""
    property string label: ""
    property var press: null

    objectName: key
    width: parent ? parent.width - 32 : implicitWidth
    x: 16
    highlighted: true
    enabled: press !== null
    text: label
    onClicked: if (press) press()
}
