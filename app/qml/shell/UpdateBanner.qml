import QtQuick 2.15

// The update banner: follows the updater and shows nothing on this platform.
Item {
    property var updater: null
    implicitWidth: 0
    implicitHeight: 0
}
