import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import "qrc:/qml/share/share.js" as Share

// One state of the sharing screens for a screenshot: the sharing screen of
// the Documents folder, and the side page `show` names opened from it.
Item {
    id: scene
    width: 400
    height: 760
    property var servers: null
    property string ready: ""

    readonly property var folder: ({ id: "f-docs", type: "folder", name: "Документы",
                                     can: { public_link: true } })

    StackView {
        id: stack
        anchors.fill: parent
        initialItem: Page { objectName: "caller" }
    }

    function whenDone(test, then) {
        var timer = Qt.createQmlObject("import QtQuick 2.15; Timer { interval: 50; repeat: true }", scene)
        timer.triggered.connect(function() {
            if (test()) {
                timer.stop()
                timer.destroy()
                then()
            }
        })
        timer.start()
    }

    function open(show, option) {
        Share.openShareDialog(stack.currentItem, servers.appState, folder)
        whenDone(function() {
            var page = stack.currentItem
            return page.objectName === "ShareDialogPage" && !stack.busy && page.controller.sharesLoaded
                   && (page.controller.linksLoaded || !page.controller.linksOn)
        }, function() {
            var dialog = stack.currentItem
            var share = dialog.controller
            if (show === "dialog")
                return finish("ShareDialogPage")
            if (show === "summary") {
                dialog.openSummary()
                return whenDone(function() { return share.summaryLoaded && !stack.busy },
                                function() { finish("SummaryPage") })
            }
            if (show === "history") {
                dialog.openHistory()
                return whenDone(function() { return share.eventsLoaded && !stack.busy },
                                function() { finish("HistoryPage") })
            }
            if (show === "link_create") {
                dialog.openLink(null)
                return whenDone(function() { return !stack.busy }, function() { finish("LinkPage") })
            }
            if (show === "link" || show === "qr") {
                dialog.openLink(share.linkById("k1"))
                return whenDone(function() { return !stack.busy }, function() {
                    if (show === "qr")
                        stack.currentItem.openQr()
                    finish("LinkPage")
                })
            }
            if (show === "add_people") {
                dialog.openAddPeople()
                return whenDone(function() { return !stack.busy && share.departmentsLoaded && share.groupsLoaded },
                                function() {
                    var page = stack.currentItem
                    var backend = page.backend
                    if (option === "people") {
                        share.toggleDepartmentAt("Бухгалтерия")
                        return whenDone(function() { return share.departmentRows.count > 3 },
                                        function() { finish("AddPeoplePage") })
                    }
                    backend.setScope(option)
                    var typed = { groups: "", counterparties: "Ром", ldap: "раз" }[option]
                    if (typed !== "") {
                        page.typeSearch(typed)
                    }
                    whenDone(function() { return backend.body === "rows" }, function() {
                        if (option === "counterparties")
                            return page.run(backend.showRepresentatives(0)).then(function() {
                                finish("AddPeoplePage")
                            })
                        finish("AddPeoplePage")
                    })
                })
            }
        })
    }

    function finish(name) {
        // Let the last answers and frames settle before the picture.
        whenDone(function() { return true }, function() { scene.ready = name })
    }
}
