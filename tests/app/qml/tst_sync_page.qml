import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import "qrc:/qml/shell"

// The Sync tab over the fake core's pairs, driven through its controls.
Item {
    id: root
    width: 400
    height: 1400
    visible: true

    Component {
        id: appComponent
        BrimselApp {
            anchors.fill: parent
            language: appLanguage
        }
    }

    TestCase {
        name: "SyncPage"
        when: windowShown

        function makeApp(replies) {
            var texts = {}
            for (var key in (replies || {}))
                texts[key] = JSON.stringify(replies[key])
            var app = createTemporaryObject(appComponent, root,
                                            { servers: fixture.newRegistry("sync_tab", texts) })
            verify(app)
            tryVerify(function() { return findChild(app, "place-personal") !== null }, 5000)
            click(app, "tab1")
            tryVerify(function() { return shown(app, "sync-pair-p1") }, 5000)
            return app
        }
        // Items of the page and of its popups (sheets, dialogs, the picker).
        function named(app, name) {
            return findChild(app, name) || search(app.Overlay.overlay, name)
        }
        // Visual children first, then every child object (a popup's items).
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
        function shown(app, name) {
            var item = named(app, name)
            return item !== null && item.visible
        }
        // A control is clicked once it is shown and the frame it appeared in is drawn.
        function click(app, name) {
            tryVerify(function() { return shown(app, name) && named(app, name).enabled }, 5000,
                      name + " shown")
            waitForRendering(named(app, name))
            // A sheet, dialog or pushed page moves until it has slid in.
            if (/^(action|confirm|pick|ignore)-/.test(name))
                wait(300)
            mouseClick(named(app, name))
        }
        function subtitle(app, name) { return findChild(named(app, name), "tileSubtitle").text }
        function requests(command) {
            return fixture.requests(command).map(function(text) {
                var request = JSON.parse(text)
                delete request.instance
                return request
            })
        }
        function cleanup() { fixture.release() }

        function test_rowsByStateAndTheWaitingRow() {
            var app = makeApp()
            compare(subtitle(app, "sync-pair-p3"), "Syncing: 7 of 7 · 3 files")
            compare(subtitle(app, "sync-pair-p5"), "First comparison with the server… · 0 files")
            verify(subtitle(app, "sync-pair-p2").startsWith("Stopped: needs your review · "))
            verify(shown(app, "sync-offline-waiting"))
            verify(!shown(app, "sync-offline-none"))
            verify(!shown(app, "sync-photos-status"))
            click(app, "sync-offline-wifi")
            tryVerify(function() { return requests("sync_wifi_only_set").length === 1 }, 3000)
            compare(requests("sync_wifi_only_set")[0].on, false)
        }

        function test_theMenuSyncsWithoutWaitAndResumesAHaltedPair() {
            var app = makeApp()
            click(app, "sync-pair-p1")
            verify(shown(app, "action-pause"))
            compare(named(app, "action-ignore").text, "2 exclusions")
            click(app, "action-sync")
            tryVerify(function() { return requests("pair_sync").length === 1 }, 3000)
            compare(JSON.stringify(requests("pair_sync")[0]), JSON.stringify({ cmd: "pair_sync", id: "p1" }))
            click(app, "sync-pair-p2")
            verify(!shown(app, "action-pause"))
            click(app, "action-resume")
            tryVerify(function() { return requests("pair_resume").length === 1 }, 3000)
        }

        function test_addFolderEndsSilentlyForAKeptFolder() {
            var app = makeApp()
            click(app, "sync-offline-add")
            click(app, "pick-place-personal")
            verify(named(app, "pick-keep").enabled)
            click(app, "pick-f-docs-choose")
            tryVerify(function() { return !shown(app, "syncFolderPicker") }, 3000)
            wait(300)
            compare(requests("pair_add").length, 0)
            verify(!shown(app, "syncSnack"))
            // A folder not kept yet becomes a pair.
            click(app, "sync-offline-add")
            click(app, "pick-place-personal")
            click(app, "pick-f-empty-choose")
            tryVerify(function() { return requests("pair_add").length === 1 }, 3000)
            compare(requests("pair_add")[0].remote_root_id, "f-empty")
        }

        function test_thePickerChoosesOnlyWholeFolders() {
            var app = makeApp()
            click(app, "sync-offline-add")
            tryVerify(function() { return shown(app, "pick-place-personal-choose") }, 3000)
            verify(!shown(app, "pick-place-shared-choose"))
            verify(!named(app, "pick-keep").enabled)
            click(app, "pick-place-shared")
            tryVerify(function() { return shown(app, "pick-s-1-choose") }, 3000)
            verify(!named(app, "pick-keep").enabled)
            click(app, "pick-up")
            click(app, "pick-close")
            tryVerify(function() { return !shown(app, "syncFolderPicker") }, 3000)
            compare(requests("pair_add").length, 0)
        }

        function test_exclusionsShowTheRefusalAndKeepTheList() {
            var app = makeApp()
            click(app, "sync-pair-p1")
            click(app, "action-ignore")
            tryVerify(function() { return shown(app, "ignore-*.bak") }, 3000)
            var refusal = "маска «logs/old» — для имени файла или папки, без пути: например *.bak или node_modules"
            fixture.setReply("pair_ignore_set", JSON.stringify({ ok: false, error: refusal }))
            named(app, "ignore-input").text = "logs/old"
            named(app, "ignore-input").textEdited()
            click(app, "ignore-add")
            tryVerify(function() { return shown(app, "ignore-error") }, 3000)
            compare(named(app, "ignore-error").text, refusal)
            verify(shown(app, "ignore-node_modules"))
            compare(named(app, "ignore-input").text, "logs/old")
            compare(JSON.stringify(requests("pair_ignore_set")[0].patterns), '["*.bak","node_modules","logs/old"]')
            verify(named(app, "ignore-builtin").text.indexOf(".DS_Store, ._*, ~$*") > 0)
            click(app, "ignore-back")
            tryVerify(function() { return shown(app, "sync-pair-p1") }, 3000)
        }

        function test_noGalleryAccessShowsTheHintAndOpenSettings() {
            var app = makeApp()
            verify(!shown(app, "sync-photos-settings"))
            click(app, "sync-photos")
            click(app, "action-new")
            tryVerify(function() { return shown(app, "sync-photos-noaccess") }, 3000)
            verify(!shown(app, "sync-photos-now"))
            click(app, "sync-photos-settings")
            tryVerify(function() { return shown(app, "syncSnack") }, 3000)
            compare(named(app, "syncSnack").text,
                    "Нет обработчика метода openSettings на канале ru.hesparo.brimsel/gallery")
        }

        function test_stopKeepingListsTheFirstTenSkippedFiles() {
            var skipped = []
            for (var i = 1; i <= 12; ++i)
                skipped.push("файл " + i + ".exe")
            var app = makeApp({ pair_sync: { ok: true, result: { errors: [], skipped: skipped } },
                                pair_remove: { ok: true, result: {} } })
            click(app, "sync-pair-p1")
            click(app, "action-remove")
            tryVerify(function() { return shown(app, "confirmText") }, 3000)
            verify(named(app, "confirmText").text.startsWith("Remove \"Документы\" from this device?"))
            click(app, "confirm-accept")
            tryVerify(function() { return shown(app, "confirmText")
                                   && named(app, "confirmText").text.indexOf("файл 10.exe") > 0 }, 5000)
            verify(named(app, "confirmText").text.indexOf("файл 11.exe") < 0)
            compare(named(app, "confirm-accept").text, "Delete anyway")
            click(app, "confirm-accept")
            tryVerify(function() { return requests("pair_remove").length === 1 }, 3000)
            compare(requests("pair_sync").length, 1)
        }
    }
}
