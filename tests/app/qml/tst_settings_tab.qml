import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import "qrc:/qml/shell"

// The Settings tab and its pages over the fake core, driven through their
// controls.
Item {
    id: root
    // Tall enough for the whole tab without scrolling.
    width: 400
    height: 1500
    visible: true

    Component {
        id: appComponent
        BrimselApp {
            anchors.fill: parent
            language: appLanguage
        }
    }

    TestCase {
        name: "SettingsTab"
        when: windowShown

        property var baseStatus: null

        // The scenario's status with `change` laid over its top-level keys.
        function statusWith(change) {
            var status = JSON.parse(JSON.stringify(baseStatus))
            for (var key in change)
                status[key] = change[key]
            return { ok: true, result: status }
        }
        function makeApp(replies) {
            var texts = {}
            for (var key in (replies || {}))
                texts[key] = JSON.stringify(replies[key])
            var app = createTemporaryObject(appComponent, root,
                                            { servers: fixture.newRegistry("settings", texts) })
            verify(app)
            tryVerify(function() { return shown(app, "tab2") }, 5000)
            click(app, "tab2")
            tryVerify(function() { return shown(app, "account-user") }, 5000)
            return app
        }
        function named(app, name) { return findChild(app, name) }
        function shown(app, name) {
            var item = findChild(app, name)
            return item !== null && item.visible
        }
        // A control is clicked once it is shown and the frame it appeared in is drawn:
        // a click before lands on whatever lay there.
        function click(app, name) {
            tryVerify(function() { return shown(app, name) && named(app, name).enabled }, 5000,
                      name + " shown")
            // A page still sliding in takes no clicks where it will stand.
            tryVerify(function() { var tab = named(app, "AccountPage"); return !tab || !tab.stack.busy })
            var item = named(app, name)
            waitForRendering(item)
            mouseClick(item)
        }
        function clickRow(app, name) {
            tryVerify(function() { return named(app, name) !== null }, 5000, name)
            click(app, name)
        }
        function lastRequest(command) {
            var all = fixture.requests(command)
            return all.length ? JSON.parse(all[all.length - 1]) : null
        }
        function initTestCase() {
            var request = new XMLHttpRequest()
            request.open("GET", Qt.resolvedUrl("../fake_core/scenarios/settings.json"), false)
            request.send()
            baseStatus = JSON.parse(request.responseText).replies.status.result
        }
        function cleanup() { fixture.release() }

        function test_rowsByStatus() {
            var app = makeApp()
            compare(named(app, "account-user").text, "anna@acme.example")
            compare(named(app, "account-initials").text, "AA")
            compare(named(app, "account-server").text, "drive.acme.example/")
            verify(shown(app, "settings-disconnect"))
            verify(shown(app, "account-org"))
            verify(!shown(app, "account-device-lock"))
            compare(named(app, "account-device").subtitle, "Телефон")
            verify(shown(app, "policy-offline_disabled"))
        }

        function test_signOutAndTheDisconnectDialog() {
            var app = makeApp()
            click(app, "settings-signout")
            tryVerify(function() { return fixture.requestCount("logout") === 1 })
            compare(lastRequest("logout").storage_key, "st-1")

            click(app, "settings-disconnect")
            tryVerify(function() { return shown(app, "disconnect-dialog") && named(app, "disconnect-dialog").opened })
            verify(named(app, "disconnect-text").text.indexOf("drive.acme.example/") > 0)
            click(app, "disconnect-cancel")
            tryVerify(function() { return !named(app, "disconnect-dialog").visible })
            compare(fixture.requestCount("remove_storage"), 0)

            click(app, "settings-disconnect")
            tryVerify(function() { return named(app, "disconnect-dialog").opened })
            keyClick(Qt.Key_Escape)
            tryVerify(function() { return !named(app, "disconnect-dialog").visible })
            compare(fixture.requestCount("remove_storage"), 0)

            click(app, "settings-disconnect")
            tryVerify(function() { return named(app, "disconnect-dialog").opened })
            click(app, "disconnect-confirm")
            tryVerify(function() { return fixture.requestCount("remove_storage") === 1 })
            compare(lastRequest("remove_storage").storage_key, "st-1")
        }

        function test_languagePageSwitchesEveryText() {
            var app = makeApp()
            compare(named(app, "tabLabel2").text, "Settings")
            clickRow(app, "settings-language")
            tryVerify(function() { return shown(app, "language-page") })
            verify(named(app, "language-system").highlighted)
            compare(named(app, "language-system").title, "Same as system")
            fixture.setReply("status", JSON.stringify(statusWith({ ui_language: "ru" })))
            click(app, "language-ru")
            tryVerify(function() { return fixture.requestCount("set_ui_language") === 1 })
            compare(lastRequest("set_ui_language").language, "ru")
            tryVerify(function() { return named(app, "tabLabel2").text === "Настройки" }, 5000)
            tryVerify(function() { return named(app, "language-ru").highlighted })
            verify(!named(app, "language-system").highlighted)
            compare(named(app, "language-system").title, "Как в системе")
            compare(findChild(named(app, "language-page"), "pageTitle").text, "Язык интерфейса")
            fixture.setReply("status", JSON.stringify(statusWith({ ui_language: "" })))
            click(app, "language-system")
            tryVerify(function() { return fixture.requestCount("set_ui_language") === 2 })
            compare(lastRequest("set_ui_language").language, "")
            tryVerify(function() { return named(app, "language-system").highlighted })
            verify(shown(app, "language-page"))
        }

        function test_cacheClearIsOffAtZero() {
            var app = makeApp({ status: statusWith({ cache: { files: 0, limit_bytes: 0, locked: true,
                                                              server_key: true, used_bytes: 0 } }) })
            tryVerify(function() { return named(app, "cache-size").text === "0 B" })
            verify(!named(app, "cache-clear").enabled)
            verify(shown(app, "cache-locked"))
        }

        function test_usageTileWaitsForANumber() {
            var app = makeApp({ me_usage: { ok: true, result: { quota: 1000 } } })
            tryVerify(function() { return fixture.requestCount("me_usage") === 1 })
            wait(100)
            verify(!shown(app, "usage-tile"))
            app.destroy()
            var second = makeApp({ me_usage: { ok: true, result: { used: 950, quota: 1000 } } })
            tryVerify(function() { return shown(second, "usage-tile") })
            verify(shown(second, "usage-bar"))
            compare(String(named(second, "usage-fill").color), "#ff3b30")
            compare(named(second, "usage-value").text, "950 B of 1000 B")
        }

        function test_policyNoticesIconsAndButtons() {
            var app = makeApp()
            var block = named(app, "policy-offline_disabled")
            compare(String(findChild(block, "policy-icon").color), "#ff3b30")
            verify(!findChild(block, "policy-open").visible)
            verify(!findChild(named(app, "policy-app_too_old"), "policy-open").visible)
            compare(String(findChild(named(app, "policy-app_too_old"), "policy-icon").color), "#ff9500")
            var info = named(app, "policy-maintenance")
            compare(String(findChild(info, "policy-icon").color), "#8e8e93")
            verify(findChild(info, "policy-open").visible)
            compare(findChild(info, "policy-open").text, "Open page")
        }

        function test_selfCheckRunsOnlyWhenAsked() {
            var app = makeApp({ doctor: { delay_ms: 300, reply: baseDoctor() } })
            clickRow(app, "account-doctor")
            tryVerify(function() { return shown(app, "doctor-page") })
            wait(100)
            compare(fixture.requestCount("doctor"), 0)
            verify(!shown(app, "doctor-count"))
            click(app, "doctor-run")
            tryVerify(function() { return !named(app, "doctor-run").enabled })
            verify(!named(app, "doctor-send").enabled)
            verify(!named(app, "doctor-support").enabled)
            tryVerify(function() { return named(app, "doctor-run").enabled }, 5000)
            compare(named(app, "doctor-title").text, "Result: Warning")
            compare(named(app, "doctor-count").text, "2 of 5 are fine")
            verify(named(app, "doctor-check-cache") !== null)
            compare(named(app, "doctor-check-cache").subtitle, "Fixed  ·  evict  ·  cache")
            compare(lastRequest("doctor").send, false)
            click(app, "doctor-support")
            tryVerify(function() { return fixture.requestCount("support_report") === 1 })
            var path = lastRequest("support_report").path
            verify(/\/Brimsel-отчёт-\d{4}-\d\d-\d\d-\d{4}\.txt$/.test(path), path)
        }

        function baseDoctor() {
            return { ok: true, result: { overall: "warn", checks: [
                { id: "network", status: "ok", message: "Сервер отвечает", fixed_by: null },
                { id: "cache", status: "fixed", message: "Кеш был больше лимита", fixed_by: "evict" },
                { id: "clock", status: "warn", message: "Часы отстают", fixed_by: null },
                { id: "sync:p1", status: "fail", message: "Папка недоступна", fixed_by: null },
                { id: "disk", status: "skipped", message: "Диск не подключён", fixed_by: null }] } }
        }

        function test_aboutShowsTheContractAndOpensPrivacy() {
            var app = makeApp()
            clickRow(app, "account-about")
            tryVerify(function() { return shown(app, "about-page") })
            compare(named(app, "about-contract").text, "Client protocol 1.27")
            clickRow(app, "about-privacy")
            tryVerify(function() { return shown(app, "privacy-page") })
            tryVerify(function() { return named(app, "privacy-heading") !== null })
        }

        function test_noContractNoProtocolLine() {
            var app = makeApp({ status: statusWith({ contract: "" }) })
            clickRow(app, "account-about")
            tryVerify(function() { return shown(app, "about-page") })
            verify(!shown(app, "about-contract"))
        }
    }
}
