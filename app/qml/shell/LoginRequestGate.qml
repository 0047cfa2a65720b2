import QtQuick 2.15

// The gate for sign-in requests to approve, inside the app lock; it shows the
// screen as it is until the requests are offered.
Item {
    property var appState: null
    property int pollIntervalMs: 4000
    default property alias content: holder.data

    Item {
        id: holder
        anchors.fill: parent
    }
}
