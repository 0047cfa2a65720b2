import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15

// Every dialog and sheet under app/qml shows what it is given as plain text,
// its title drawn by the style included: each popup component is made with
// markup in every text it takes (titles, messages, entries, fields, a
// prompt's request) and opened, and no text item of it that shows the markup
// may read it as tags (a dialog's footer buttons, which carry the app's own
// words, left out). No screen uses the style's bare Dialog, whose title
// label reads tags: PlainDialog stands in its place.
Item {
    id: root
    width: 480
    height: 800
    visible: true

    readonly property string markup: "отчёт<font color=red size=6><b>СРОЧНО<font color=white>скрыто.txt"

    TestCase {
        name: "DialogTitles"
        when: windowShown

        readonly property var popupTypes: ["Dialog", "PlainDialog", "Drawer", "Popup", "Menu"]

        function rootType(source) {
            var match = /^([A-Z][A-Za-z0-9_.]*)\s*\{/m.exec(source)
            return match ? match[1] : ""
        }
        function baseName(path) {
            return path.replace(/^.*\//, "").replace(/\.qml$/, "")
        }
        // The components whose root is a popup, through components of our own.
        function popupFiles() {
            var files = fixture.qmlFiles()
            var roots = {}
            for (var i = 0; i < files.length; ++i)
                roots[files[i]] = rootType(fixture.qmlSource(files[i]))
            var popups = {}
            for (var t = 0; t < popupTypes.length; ++t)
                popups[popupTypes[t]] = true
            var grew = true
            while (grew) {
                grew = false
                for (var f in roots) {
                    if (popups[roots[f]] && !popups[baseName(f)]) {
                        popups[baseName(f)] = true
                        grew = true
                    }
                }
            }
            var found = []
            for (var g in roots) {
                if (popups[roots[g]])
                    found.push(g)
            }
            return found.sort()
        }
        function markupFor(popup) {
            var m = root.markup
            var given = {}
            for (var key in popup) {
                if (key === "objectName" || key === "state" || key === "buttonName")
                    continue
                if (typeof popup[key] === "string")
                    given[key] = m
            }
            var sets = {
                entries: [{ key: "k", value: "k", label: m, icon: "" }],
                fields: [{ label: m, initial: m }],
                tags: [{ id: "t", name: m, color: "#c00000" }],
                header: { name: m, meta: m, thumb: "" },
                prompt: { active: true, request: { text: m, cancel: m, accept: m, lines: m,
                                                   title: m, message: m },
                          answer: function () {}, dismiss: function () {} },
                node: { id: "n1", name: m, type: "file" },
            }
            for (var s in sets) {
                if (!(s in popup))
                    continue
                var now = popup[s]
                // A property of the popup itself (a dialog's header item) keeps its value.
                if (now && typeof now === "object" && now.objectName !== undefined)
                    continue
                given[s] = sets[s]
            }
            return given
        }
        // The text items under `item` that show the markup.
        // The buttons of a dialog's footer carry the app's own words and are
        // left out.
        function shownTexts(item, out, skip) {
            if (!item || item === skip)
                return out
            if (item.textFormat !== undefined && typeof item.text === "string" &&
                    item.text.indexOf("<b>") >= 0 && item.visible)
                out.push(item)
            var kids = item.children || []
            var seen = false
            for (var i = 0; i < kids.length; ++i) {
                shownTexts(kids[i], out, skip)
                seen = seen || kids[i] === item.contentItem
            }
            if (item.contentItem && item.contentItem !== item && !seen)
                shownTexts(item.contentItem, out, skip)
            return out
        }

        function test_noScreenUsesTheBareDialog() {
            var files = fixture.qmlFiles()
            verify(files.length > 50)
            var bare = []
            for (var i = 0; i < files.length; ++i) {
                if (files[i] === "ui/PlainDialog.qml")
                    continue
                if (/(^|[^A-Za-z0-9_.])Dialog\s*\{/m.test(fixture.qmlSource(files[i])))
                    bare.push(files[i])
            }
            compare(bare, [])
        }

        function test_everyPopupShowsMarkupAsPlainText() {
            var files = popupFiles()
            verify(files.indexOf("files/ChoiceDialog.qml") >= 0)
            verify(files.indexOf("ui/ActionSheet.qml") >= 0)
            var checked = 0
            for (var i = 0; i < files.length; ++i) {
                var component = Qt.createComponent("qrc:/qml/" + files[i])
                compare(component.status, Component.Ready, files[i] + ": " + component.errorString())
                var popup = component.createObject(root, {})
                verify(popup, files[i])
                var given = markupFor(popup)
                for (var key in given)
                    popup[key] = given[key]
                popup.open()
                tryVerify(function() { return popup.opened }, 5000, files[i] + " opened")
                var texts = shownTexts(popup.contentItem.parent, [], popup.footer || null)
                verify(texts.length > 0, files[i] + " shows none of its texts")
                for (var t = 0; t < texts.length; ++t) {
                    compare(texts[t].textFormat, Text.PlainText,
                            files[i] + ": \"" + texts[t].text + "\" read as tags (" + texts[t] + " in " +
                            texts[t].parent + ")")
                }
                popup.close()
                popup.destroy()
                ++checked
            }
            verify(checked >= 8)
        }
    }
}
