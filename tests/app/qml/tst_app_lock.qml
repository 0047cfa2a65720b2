import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import "qrc:/qml/shell"

// The app lock over the whole app: pop-ups, pickers and pushed screens open
// when it engages (at a relock and at its first engagement) are closed with
// their pending choice, take no click while it covers the app, and every
// screen shares one lock and one sign-in request gate.
Item {
    id: root
    width: 400
    height: 1000
    visible: true

    Component {
        id: appComponent
        BrimselApp {
            anchors.fill: parent
            language: appLanguage
        }
    }
    // A screen pushed over the whole app that acts when its button is clicked.
    Component {
        id: pushedComponent
        Page {
            objectName: "pushedPage"
            property var act: null
            Button {
                objectName: "pushed-act"
                anchors.centerIn: parent
                text: "Act"
                onClicked: parent.act()
            }
        }
    }

    TestCase {
        name: "AppLock"
        when: windowShown

        property var app: null

        // `locked`: the first status asks for the app lock (a code "1357" is
        // stored); otherwise the lock is off until `engage`.
        function makeApp(locked) {
            var replies = { status: fixture.lockStatus("sync_tab", locked) }
            app = createTemporaryObject(appComponent, root,
                                        { servers: fixture.newRegistry("sync_tab", replies) })
            verify(app)
            fixture.setSecret("bm_app_pin", fixture.pinRecord("1357", 0))
            if (locked)
                unlock()
            tryVerify(function() { return shown("place-personal") }, 10000)
        }
        function materialRoot() { return findChild(app, "materialRoot") }
        function named(name) { return findChild(app, name) || search(app.Overlay.overlay, name) }
        function search(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            var lists = [item.children || [], item.contentItem ? [item.contentItem] : [],
                         item.data || []]
            for (var l = 0; l < lists.length; ++l) {
                for (var i = 0; i < lists[l].length; ++i) {
                    if (lists[l][i] === item)
                        continue
                    var found = search(lists[l][i], name)
                    if (found)
                        return found
                }
            }
            return null
        }
        // Shown on screen: visible along its whole chain of parents.
        function shown(name) {
            var item = named(name)
            return item !== null && item.visible
        }
        function click(name) {
            tryVerify(function() { return shown(name) && named(name).enabled }, 10000, name + " shown")
            waitForRendering(named(name), 500)
            if (/^(entry|pick|delete)-/.test(name))
                wait(300)
            mouseClick(named(name))
        }
        function unlock() {
            tryVerify(function() { return shown("pin-field") && named("pin-ok").text === "Unlock" },
                      10000, "the PIN page in unlock mode")
            var field = named("pin-field")
            field.forceActiveFocus()
            keyClick(Qt.Key_1); keyClick(Qt.Key_3); keyClick(Qt.Key_5); keyClick(Qt.Key_7)
            click("pin-ok")
            tryVerify(function() { return !shown("pin-field") }, 10000, "unlocked")
        }
        // 31 seconds away from the active state.
        function relock() {
            fixture.setLifecycle("inactive")
            fixture.advanceClock(31000)
            fixture.setLifecycle("resumed")
            tryVerify(function() { return shown("pin-field") }, 10000, "locked again")
        }
        // The organisation turns the lock on; the next status covers the app.
        function engage() {
            fixture.setReply("status", fixture.lockStatus("sync_tab", true))
            tryVerify(function() { return shown("pin-field") }, 10000, "locked")
        }
        function prompts() { return findChild(app, "filesPrompts") }
        // The middle of `item`, to be clicked once the PIN page lies there.
        function spot(item) { return item.mapToItem(root, item.width / 2, item.height / 2) }
        function clickAt(at) { mouseClick(root, at.x, at.y) }
        function cleanup() {
            fixture.setLifecycle("resumed")
            fixture.release()
        }

        function test_popupsCloseWithTheirChoice_data() {
            return [
                { tag: "relock", locked: true },
                { tag: "first engagement", locked: false },
            ]
        }
        function test_popupsCloseWithTheirChoice(data) {
            makeApp(data.locked)
            // The Files tab's item sheet.
            click("place-personal")
            click("more-f-docs")
            tryVerify(function() { return prompts().shown && prompts().shown.opened }, 10000)
            var sheet = prompts().shown
            var copyLink = findChild(sheet.contentItem, "entry-copy_link")
            verify(copyLink)
            waitForRendering(copyLink, 500)
            var linkCalls = fixture.requestCount("link_policy")
            var at = spot(copyLink)

            if (data.locked)
                relock()
            else
                engage()
            clickAt(at)
            tryVerify(function() { return !sheet || !sheet.visible }, 10000, "the sheet closed")
            compare(prompts().shown, null)
            compare(prompts().controller.prompt.active, false)
            wait(300)
            compare(fixture.requestCount("link_policy"), linkCalls)
            unlock()
            compare(prompts().shown, null)
            compare(fixture.requestCount("link_policy"), linkCalls)
        }

        function test_theSyncPickerAddsNoPair_data() {
            return [
                { tag: "relock", locked: true },
                { tag: "first engagement", locked: false },
            ]
        }
        function test_theSyncPickerAddsNoPair(data) {
            makeApp(data.locked)
            click("tab1")
            click("sync-offline-add")
            click("pick-place-personal")
            tryVerify(function() { return shown("pick-f-empty-choose") }, 10000)
            var choose = named("pick-f-empty-choose")
            waitForRendering(choose, 500)
            wait(300)
            var at = spot(choose)

            if (data.locked)
                relock()
            else
                engage()
            clickAt(at)
            tryVerify(function() { return !shown("syncPickerPopup") }, 10000, "the picker closed")
            wait(300)
            compare(fixture.requestCount("pair_add"), 0)
            unlock()
            verify(!shown("syncPickerPopup"))
            compare(fixture.requestCount("pair_add"), 0)
        }

        function test_aDialogTakesNoClickUnderTheLock() {
            makeApp(true)
            click("place-personal")
            click("more-f-docs")
            tryVerify(function() { return prompts().shown && prompts().shown.opened }, 10000)
            click("entry-delete")
            tryVerify(function() {
                return prompts().shown && prompts().shown.objectName === "deleteDialog" &&
                       prompts().shown.opened }, 10000)
            var ok = findChild(prompts().shown.footer, "delete-ok")
            waitForRendering(ok, 500)
            wait(300)
            var at = spot(ok)
            relock()
            clickAt(at)
            // A dialog opened while locked closes at once.
            var later = Qt.createQmlObject('import QtQuick.Controls 2.15; Dialog { modal: true }',
                                           findChild(app, "SyncPage") || app)
            later.open()
            tryVerify(function() { return !later.visible }, 10000, "a dialog opened under the lock")
            later.destroy()
            wait(300)
            compare(fixture.requestCount("delete_node"), 0)
            compare(prompts().shown, null)
            unlock()
            compare(fixture.requestCount("delete_node"), 0)
        }

        function test_aPushedScreenGoesAndSharesTheLockAndTheGate() {
            makeApp(true)
            var dismissed = 0
            var acts = 0
            var frame = materialRoot().pushScreen(pushedComponent, { act: function () { ++acts } },
                                                  function () { ++dismissed })
            verify(frame)
            tryVerify(function() { return shown("pushed-act") }, 10000)
            var pushedLock = findChild(frame, "app-lock")
            var homeLock = findChild(materialRoot().stack.get(0), "app-lock")
            verify(pushedLock.backend !== null)
            verify(pushedLock.backend === homeLock.backend)
            verify(findChild(frame, "login-requests").backend ===
                   findChild(materialRoot().stack.get(0), "login-requests").backend)
            var act = named("pushed-act")
            waitForRendering(act, 500)
            var at = spot(act)

            relock()
            compare(dismissed, 1)
            compare(materialRoot().stack.depth, 1)
            tryVerify(function() { return !materialRoot().stack.busy }, 10000)
            clickAt(at)
            compare(acts, 0)
            // Nothing is pushed while the lock covers the app.
            compare(materialRoot().pushScreen(pushedComponent, {}, function () { ++dismissed }), null)
            compare(dismissed, 2)
            // The code typed on the one PIN page opens the whole app.
            unlock()
            verify(shown("place-personal"))
        }

        // The share host's folder picker laid over the app: a relock takes it
        // away as no answer (the shared files wait), and the code typed next
        // goes to the PIN page without a click.
        function test_aRelockOverTheSharePickerTakesTheTypedCode() {
            makeApp(true)
            var picker = null
            var dismissed = null
            var seen = function (page) {
                picker = page
                page.finished.connect(function () { dismissed = page.dismissed })
            }
            folderPicks.requested.connect(seen)
            folderPicks.open(materialRoot().appState, { id: "", name: "note.txt" }, "upload")
            tryVerify(function() { return picker !== null && materialRoot().stack.depth === 2 &&
                                          !materialRoot().stack.busy }, 10000, "the picker shown")
            folderPicks.requested.disconnect(seen)

            relock()
            tryVerify(function() { return materialRoot().stack.depth === 1 &&
                                          !materialRoot().stack.busy }, 10000, "the picker gone")
            compare(dismissed, true)
            keyClick(Qt.Key_1); keyClick(Qt.Key_3); keyClick(Qt.Key_5); keyClick(Qt.Key_7)
            keyClick(Qt.Key_Return)
            tryVerify(function() { return !shown("pin-field") }, 10000, "unlocked by the typed code")
            verify(shown("place-personal"))
        }

        function test_aLockedLaunchBuildsTheScreensAfterTheUnlock() {
            var replies = { status: fixture.lockStatus("sync_tab", true) }
            app = createTemporaryObject(appComponent, root,
                                        { servers: fixture.newRegistry("sync_tab", replies) })
            fixture.setSecret("bm_app_pin", fixture.pinRecord("1357", 0))
            tryVerify(function() { return shown("pin-field") }, 10000)
            wait(500)
            compare(findChild(app, "tabs"), null)
            compare(fixture.requestCount("places"), 0)
            unlock()
            tryVerify(function() { return shown("place-personal") }, 10000)
        }
    }
}
