import QtQuick 2.15
import QtQuick.Controls 2.15
import Brimsel 1.0
import "../ui"

// Which changes of the node are reported, and where to.
Scaffold {
    id: page
    objectName: "subscriptionPage"
    property var appState: null
    property var node: ({})
    property string back: ""
    readonly property alias controller: subscription

    pageTitle: qsTr("Follow changes")

    SubscriptionController {
        id: subscription
        objectName: "subscriptionController"
        appState: page.appState
        node: page.node
        l: typeof appLanguage !== "undefined" && appLanguage ? appLanguage.l : null
        onMessage: page.say(Toolkit.guardText(text))
    }
    Component.onCompleted: subscription.load()
    StackView.onRemoved: subscription.dispose()

    trailing: Component {
        BusyIndicator {
            visible: subscription.busy
            running: subscription.busy
            implicitWidth: 32
            implicitHeight: 32
        }
    }

    Section {
        objectName: "subscriptionError"
        visible: subscription.hasError
        footer: subscription.errorText
    }

    Item {
        visible: subscription.body === "loading" && !subscription.hasError
        width: parent.width
        height: visible ? page.height * 0.5 : 0
        BusyIndicator {
            anchors.centerIn: parent
            running: parent.visible
        }
    }

    Section {
        key: "sub-events"
        visible: subscription.body === "list"
        header: qsTr("Notify me when")
        footer: qsTr("Turn off all events to unfollow.")
        Repeater {
            model: subscription.events
            ToggleRow {
                key: model.key
                label: model.name
                value: model.on
                change: subscription.busy ? null : function(on) { subscription.setOn(false, index, on) }
            }
        }
    }

    Section {
        key: "sub-channels"
        visible: subscription.body === "list" && subscription.channels.count > 0
        header: qsTr("Send to")
        Repeater {
            model: subscription.channels
            ToggleRow {
                key: model.key
                label: model.name
                value: model.on
                change: subscription.busy ? null : function(on) { subscription.setOn(true, index, on) }
            }
        }
    }
}
