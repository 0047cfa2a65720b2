import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/shell"

// The language follows the status's ui_language at run time: the texts of the
// screens and of the catalogue change with the status refresh that brings it.
Item {
    id: root
    width: 400
    height: 700
    visible: true

    Component {
        id: appComponent
        BrimselApp {
            anchors.fill: parent
            language: appLanguage
        }
    }

    TestCase {
        name: "Language"
        when: windowShown

        function status(language) {
            return JSON.stringify({ "ok": true, "result": {
                "storages": [{ "key": "k", "logged_in": true }], "ui_language": language } })
        }

        function test_switchedByTheStatusRefresh() {
            var servers = fixture.newRegistry("mock_account", { "status": status("en") })
            var app = createTemporaryObject(appComponent, root, { servers: servers })
            // The tab bar's labels are made anew when retranslated: look each time.
            function tabLabel() {
                var label = findChild(app, "tabLabel0")
                return label ? label.text : ""
            }
            tryVerify(function() { return tabLabel() === "Files" }, 3000)
            compare(appLanguage.l.filesItemsCount(2), "2 items")
            fixture.setReply("status", status("ru"))
            tryVerify(function() { return tabLabel() === "Файлы" }, 5000)
            compare(appLanguage.code, "ru")
            compare(appLanguage.l.filesItemsCount(2), "2 объекта")
            // Empty follows the system's language (English in this test).
            fixture.setReply("status", status(""))
            tryVerify(function() { return tabLabel() === "Files" }, 5000)
            fixture.release()
        }
    }
}
