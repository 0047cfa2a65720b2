import QtQuick 2.15
import QtQuick.Controls 2.15
import Brimsel 1.0
import "../ui"
import "share.js" as Share

// Who has access to the item and how, loaded through the sharing screen's
// controller when the page opens.
Scaffold {
    id: page
    objectName: "SummaryPage"
    pageTitle: qsTr("Summary")

    property var controller: null
    readonly property var summary: controller ? controller.summary : ({})
    readonly property var counts: summary && summary.counts ? summary.counts : ({})
    readonly property var byRole: summary && summary.by_role ? summary.by_role : ({})

    function count(value) {
        return typeof value === "number" ? String(Math.trunc(value)) : "0"
    }

    Component.onCompleted: page.guard(function() { return Share.promise(controller.summaryLoad()) })

    BusyIndicator {
        objectName: "sd-summary-progress"
        visible: controller !== null && !controller.summaryLoaded
        running: visible
        anchors.horizontalCenter: parent.horizontalCenter
    }
    Section {
        visible: controller !== null && controller.summaryLoaded
        header: qsTr("Total")
        Tile {
            key: "sd-unique"
            title: qsTr("unique users with direct access")
            value: page.count(page.summary.unique_users)
        }
    }
    Section {
        visible: controller !== null && controller.summaryLoaded
        header: qsTr("By access type")
        Tile {
            key: "sd-count-users"
            title: qsTr("Individual invitations")
            value: page.count(page.counts.users)
        }
        Tile {
            key: "sd-count-groups"
            title: qsTr("Groups with access")
            value: page.count(page.counts.groups)
        }
        Tile {
            key: "sd-count-links"
            title: qsTr("Active public links")
            value: page.count(page.counts.active_public_links)
        }
        Repeater {
            model: ["viewer", "commenter", "editor"]
            Tile {
                key: "sd-role-count-" + modelData
                visible: typeof page.byRole[modelData] === "number" && page.byRole[modelData] > 0
                title: page.controller ? page.controller.roleTitleOf(modelData) : ""
                value: page.count(page.byRole[modelData])
            }
        }
    }
}
