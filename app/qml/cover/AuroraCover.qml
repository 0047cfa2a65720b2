import QtQuick 2.15

// The cover: the small picture the platform shows for the running app.
Rectangle {
    objectName: "auroraCover"
    color: "#101418"
    implicitWidth: 234
    implicitHeight: 374

    Column {
        anchors.centerIn: parent
        spacing: 12

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 44 + 2 * 14
            height: width
            radius: 18
            color: "#2F6FED"
            Text {
                anchors.centerIn: parent
                font.family: "Material Icons"
                font.pixelSize: 44
                color: "white"
                text: "cloud"
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Brimsel"
            color: "white"
            font.pixelSize: 18
            font.weight: Font.DemiBold
            LayoutMirroring.enabled: false
        }
    }
}
