import QtQuick 2.15
import QtQuick.Controls 2.15
import Brimsel 1.0
import "../ui"
import "share.js" as Share

// What was done with the item, loaded through the sharing screen's
// controller when the page opens.
Scaffold {
    id: page
    objectName: "HistoryPage"
    pageTitle: qsTr("History")

    property var controller: null

    Component.onCompleted: page.guard(function() { return Share.promise(controller.eventsLoad()) })

    BusyIndicator {
        objectName: "sd-history-progress"
        visible: controller !== null && !controller.eventsLoaded
        running: visible
        anchors.horizontalCenter: parent.horizontalCenter
    }
    Section {
        key: "sd-events"
        visible: controller !== null && controller.eventsLoaded
        footer: controller && controller.eventRows.count === 0
                ? qsTr("Nothing has been done with this item yet.") : ""
        Repeater {
            model: page.controller ? page.controller.eventRows : null
            Tile {
                key: "sd-event-" + index
                title: model.title
                subtitle: model.subtitle
                leading: Label {
                    font.family: "Material Icons"
                    font.pixelSize: 22
                    color: page.secondary
                    text: "history"
                }
            }
        }
    }
}
