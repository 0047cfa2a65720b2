import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import "qrc:/qml/sync"

// The offline favourites row on its own over the fake core.
Item {
    id: root
    width: 400
    height: 300
    visible: true

    Component {
        id: tileComponent
        OfflineFavoritesTile { width: root.width }
    }

    TestCase {
        name: "OfflineFavoritesTile"
        when: windowShown

        function stateOf(replies) {
            var texts = {}
            for (var key in (replies || {}))
                texts[key] = JSON.stringify(replies[key])
            var servers = fixture.newRegistry("sync_tab", texts)
            tryVerify(function() { return servers.appState !== null && servers.appState.hasStatus }, 5000)
            return servers.appState
        }
        function statusWith(changes) {
            // The tile reads only these keys of the status.
            var status = { ok: true, result: { storages: [{ key: "st-1", logged_in: true }], pairs: [],
                                               offline_favorites: false,
                                               offline_favorites_allowed: true } }
            for (var key in changes)
                status.result[key] = changes[key]
            return status
        }
        // The texts are checked in English; the language in force is put back.
        property string saved: ""
        function init() {
            saved = appLanguage.code
            appLanguage.apply("en")
        }
        function cleanup() {
            fixture.release()
            appLanguage.apply(saved)
        }

        function test_thePolicyKeepsTheSwitchOff() {
            var state = stateOf({ status: statusWith({ offline_favorites: true,
                                                       offline_favorites_allowed: false }) })
            var tile = createTemporaryObject(tileComponent, root, { appState: state })
            var toggle = findChild(tile, "offline-favorites-switch")
            tryCompare(findChild(tile, "offline-favorites-subtitle"), "text",
                       "Your organization's policy does not allow storing files on the device.")
            verify(!toggle.checked)
            verify(!toggle.enabled)
        }

        function test_switchingOnSavesAndCounts() {
            var state = stateOf()
            var tile = createTemporaryObject(tileComponent, root, { appState: state })
            var toggle = findChild(tile, "offline-favorites-switch")
            tryVerify(function() { return toggle.enabled })
            verify(!toggle.checked)
            // The status turns on only once the change has been answered.
            fixture.setReply("offline_favorites_set",
                             JSON.stringify({ reply: { ok: true, result: {} }, delay_ms: 300 }))
            waitForRendering(toggle)
            mouseClick(toggle)
            fixture.setReply("status", JSON.stringify(statusWith({ offline_favorites: true })))
            tryCompare(findChild(tile, "offline-favorites-subtitle"), "text",
                       "On this device: 2 files, 2.0 KB. Folders in Favorites are not copied; use Keep on device for them.",
                       5000)
            verify(toggle.checked)
            compare(fixture.requests("offline_favorites_set").length, 1)
            compare(JSON.parse(fixture.requests("offline_favorites_set")[0]).on, true)
            // The duty refreshes after its own polls too; the tile asked at least once.
            verify(fixture.requestCount("offline_favorites_sync") >= 1)
        }
    }
}
