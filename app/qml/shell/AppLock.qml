import QtQuick 2.15

// The app lock around every screen; it covers nothing until the app PIN exists.
Item {
    property var appState: null
    default property alias content: holder.data

    Item {
        id: holder
        anchors.fill: parent
    }
}
