import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import "qrc:/qml/ui"
import "../gallery"

// The page toolkit on its gallery page, inside a stack like the app's.
Item {
    id: root
    width: 420
    height: 1400  // the whole gallery in view, so every row takes clicks
    visible: true

    StackView {
        id: stack
        anchors.fill: parent
    }

    Component {
        id: galleryComponent
        ToolkitGallery {}
    }
    Component {
        id: brandIconComponent
        BrandIcon {
            size: 40
            fallback: BmBrand { size: 40 }
        }
    }
    Component {
        id: plainPage
        AdaptivePage {
            objectName: "plainPage"
        }
    }

    TestCase {
        name: "Toolkit"
        when: windowShown

        property var gallery: null

        function init() {
            stack.clear()
            gallery = stack.push(galleryComponent, {}, StackView.Immediate)
            waitForRendering(stack)
        }

        function named(name) {
            return findChild(gallery, name)
        }

        // Runs a promise to its end and gives {value} (or null when it hangs).
        function settle(promise) {
            var outcome = null
            promise.then(function(value) { outcome = { value: value } })
            tryVerify(function() { return outcome !== null }, 3000)
            return outcome.value
        }

        function test_guardRemovesOnlyTheFirstStateMarker_data() {
            return [
                { tag: "state error", failure: function() { throw gallery.stateError("введите имя") },
                  shown: "введите имя" },
                { tag: "after other words", failure: function() { throw new Error("Сбой: Bad state: a Bad state: b") },
                  shown: "Сбой: a Bad state: b" },
                { tag: "rejected call", failure: function() {
                    return Promise.reject({ ok: false, error: "сервер недоступен", code: "network" }) },
                  shown: "сервер недоступен" },
                { tag: "rejected text", failure: function() { return Promise.reject("Bad state: нет папки") },
                  shown: "нет папки" },
            ]
        }

        function test_guardRemovesOnlyTheFirstStateMarker(data) {
            settle(gallery.guard(data.failure))
            verify(gallery.messageShown)
            compare(gallery.messageText, data.shown)
        }

        function test_guardOfASuccessShowsNothing() {
            settle(gallery.guard(function() { return Promise.resolve(5) }))
            verify(!gallery.messageShown)
        }

        function test_sayReplacesTheMessage() {
            gallery.say("первое")
            gallery.say("второе")
            compare(gallery.messageText, "второе")
            verify(gallery.messageShown)
        }

        function test_aFailureAfterThePageClosedShowsNothing() {
            var page = stack.push(plainPage, {}, StackView.Immediate)
            var fail = null
            var ended = false
            page.guard(function() {
                return new Promise(function(resolve, reject) { fail = reject })
            }).then(function() { ended = true })
            stack.pop(StackView.Immediate)
            verify(page.closed === undefined || page.closed)
            fail(new Error("поздно"))
            tryVerify(function() { return ended }, 3000)
            verify(!gallery.messageShown)
        }

        function test_actionsGiveTheChosenKey() {
            var chosen = "unset"
            gallery.actions("Файл", [{ key: "rename", label: "Переименовать" },
                                     { key: "delete", label: "Удалить", destructive: true }],
                            "report.pdf").then(function(key) { chosen = key })
            var sheet = findChild(gallery, "actionSheet")
            tryVerify(function() { return sheet && sheet.opened }, 3000)
            var row = findChild(sheet.contentItem, "action-delete")
            verify(row)
            mouseClick(row)
            tryVerify(function() { return chosen === "delete" }, 3000)
        }

        function test_actionsClosedOtherwiseGiveNone_data() {
            return [ { tag: "with entries", entries: [{ key: "a", label: "A" }] },
                     { tag: "empty list", entries: [] } ]
        }

        function test_actionsClosedOtherwiseGiveNone(data) {
            var chosen = "unset"
            gallery.actions("Заголовок", data.entries).then(function(key) { chosen = key })
            var sheet = findChild(gallery, "actionSheet")
            tryVerify(function() { return sheet && sheet.opened }, 3000)
            sheet.close()
            tryVerify(function() { return chosen === null }, 3000)
        }

        function openForm(fields) {
            var result = { texts: "unset" }
            gallery.form("Ссылка", fields, "Создать").then(function(texts) { result.texts = texts })
            var dialog = findChild(gallery, "formDialog")
            tryVerify(function() { return dialog && dialog.opened }, 3000)
            return { dialog: dialog, result: result }
        }

        function test_formGivesTextsAndKeepsPasswordsAsTyped() {
            var open = openForm([{ label: "Имя", initial: "  Docs  " },
                                 { label: "Пароль", obscure: true },
                                 { label: "Пусто" }])
            var password = findChild(open.dialog.contentItem, "formField1")
            compare(password.echoMode, TextInput.Password)
            password.text = " s3cret "
            verify(findChild(open.dialog.contentItem, "formField0").activeFocus)
            mouseClick(findChild(open.dialog.footer, "formConfirm"))
            tryVerify(function() { return open.result.texts !== "unset" }, 3000)
            compare(open.result.texts.length, 3)
            compare(open.result.texts[0], "Docs")
            compare(open.result.texts[1], " s3cret ")
            compare(open.result.texts[2], "")
        }

        function test_formCancelledGivesNone() {
            var open = openForm([{ label: "Имя" }])
            mouseClick(findChild(open.dialog.footer, "formCancel"))
            tryVerify(function() { return open.result.texts === null }, 3000)
        }

        function test_tileRules() {
            var trailing = named("withTrailing")
            verify(findChild(trailing, "ownTrailing").visible)
            verify(!findChild(trailing, "tileValueRow").visible)
            compare(findChild(named("destructive"), "tileTitle").color, "#ff3b30")
            verify(!findChild(named("destructive"), "tileSubtitle").visible)
            compare(findChild(named("accent"), "tileTitle").color, gallery.tint)
            verify(findChild(named("valued"), "tileChevron").visible)
            compare(findChild(named("valued"), "tileValue").text, "1.5 MB")
            verify(findChild(named("plain"), "tileSubtitle").visible)
            mouseClick(named("plain"))
            compare(gallery.taps, 1)
        }

        function test_sectionWithoutRowsHasNoCard() {
            var empty = named("empty")
            verify(!findChild(empty, "sectionCard").visible)
            verify(findChild(empty, "sectionHeader").visible)
            verify(findChild(empty, "sectionFooter").visible)
            verify(findChild(named("rows"), "sectionCard").visible)
        }

        function test_checkMarksLineUp() {
            var on = findChild(named("checkOn"), "checkMark")
            var off = findChild(named("checkOff"), "checkMark")
            compare(on.width, 24)
            compare(off.width, 24)
            verify(on.children[0].visible)
            verify(!off.children[0].visible)
        }

        function test_toggleCallsWithTheNewValue() {
            var toggle = named("toggle")
            var control = findChild(toggle, "toggleSwitch")
            mouseClick(control)
            compare(gallery.toggled, [true])
            tryCompare(control, "checked", true)
            mouseClick(control)
            compare(gallery.toggled, [true, false])
            verify(!findChild(named("toggleOff"), "toggleSwitch").enabled)
        }

        function test_buttonWithoutPressIsDisabled() {
            verify(named("search-more").enabled)
            mouseClick(named("search-more"))
            compare(gallery.taps, 1)
            verify(named("disabledButton") !== null)
            verify(!named("disabledButton").enabled)
        }

        function test_avatars() {
            compare(findChild(named("withTrailing"), "avatarInitials").text, "А")
            var amber = named("avatarAmber")
            compare(amber.color, "#ff9500")
            verify(findChild(amber, "avatarIcon").visible)
            verify(!findChild(amber, "avatarInitials").visible)
            compare(named("avatarGroup").color, "#5856d6")
            var blank = named("avatarBlank")
            compare(findChild(blank, "avatarInitials").text, "")
            compare(blank.color, gallery.tint)
            compare(blank.width, 34)
        }

        function test_fileTypeBands() {
            compare(findChild(named("kindGz"), "bandText").text, "GZ")
            compare(findChild(named("kindPptx"), "bandText").text, "PPTX")
            compare(findChild(named("kindBlend"), "bandText").text, "BLEN")
            verify(!findChild(named("kindNone"), "band").visible)
            compare(findChild(named("kindGz"), "kindIcon").color, "#8e8e93")
            compare(findChild(named("kindPptx"), "kindIcon").color, "#ff9500")
        }

        function test_pushGivesWhatThePageReturns() {
            var back = "unset"
            gallery.push(plainPage).then(function(value) { back = value })
            var page = stack.currentItem
            compare(page.objectName, "plainPage")
            page.result = "выбрано"
            stack.pop(StackView.Immediate)
            tryVerify(function() { return back === "выбрано" }, 3000)
        }

        function test_brandIconFallsBackWithoutAFile() {
            var icon = named("brandIcon")
            verify(!icon.showsIcon)
            verify(findChild(icon, "brandFallback").item !== null)
            gallery.storage = { "branding_icon": "/nonexistent/brand.png", "branding_icon_mtime": 5 }
            verify(icon.source !== "")
            tryVerify(function() { return findChild(icon, "brandFallback").item !== null }, 3000)
            verify(!icon.showsIcon)
        }

        function test_brandIconReadsAgainOnlyForANewStamp() {
            var icon = named("brandIcon")
            var path = fixture.filePath("brand-" + Date.now() + ".png")
            gallery.storage = { "branding_icon": path, "branding_icon_mtime": 5 }
            tryVerify(function() { return findChild(icon, "brandFallback").item !== null }, 3000)
            // The file appears, but under the same stamp the failed read stands,
            // also for an icon drawn afresh.
            verify(fixture.writeImage(path, "#F57C00"))
            var fresh = createTemporaryObject(brandIconComponent, root,
                                              { storage: { "branding_icon": path, "branding_icon_mtime": 5 } })
            tryVerify(function() { return findChild(fresh, "brandFallback").item !== null }, 3000)
            wait(100)
            verify(!fresh.showsIcon)
            // The core reports a new stamp: read again, the icon shows.
            gallery.storage = { "branding_icon": path, "branding_icon_mtime": 6 }
            tryVerify(function() { return icon.showsIcon }, 3000)
            verify(findChild(icon, "brandFallback").item === null)
        }
    }
}
