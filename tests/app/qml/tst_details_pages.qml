import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import "qrc:/qml/shell"
import "qrc:/qml/details/details.js" as Details

// The side pages of the file information over the fake core: comments,
// tags, views and the subscription, opened from their rows.
Item {
    id: root
    width: 400
    height: 760
    visible: true

    Component {
        id: appComponent
        BrimselApp {
            anchors.fill: parent
            language: appLanguage
        }
    }

    TestCase {
        name: "DetailsPages"
        when: windowShown

        function makeApp(replies) {
            var texts = {}
            for (var key in (replies || {}))
                texts[key] = JSON.stringify(replies[key])
            var app = createTemporaryObject(appComponent, root,
                                            { servers: fixture.newRegistry("details", texts) })
            verify(app)
            tryVerify(function() { return findChild(app, "place-personal") !== null }, 5000)
            return app
        }
        function named(app, name) { return findChild(app, name) }
        function shown(app, name) {
            var item = findChild(app, name)
            return item !== null && item.visible
        }
        // Scrolls the page's list so that the control lies in the window.
        function reveal(item) {
            for (var p = item.parent; p; p = p.parent) {
                if (p.contentY !== undefined && p.contentItem !== undefined) {
                    var y = item.mapToItem(p.contentItem, 0, 0).y
                    if (y + item.height > p.contentY + p.height || y < p.contentY)
                        p.contentY = Math.max(0, Math.min(y - 80, p.contentHeight - p.height))
                    return
                }
            }
        }
        // A control is clicked once it is shown and the frame it appeared in is drawn.
        function click(app, name) {
            tryVerify(function() { return shown(app, name) && named(app, name).enabled }, 5000,
                      name + " shown")
            // Nor while a page slides in: the control is not yet where it is drawn.
            tryVerify(function() { return !filesPage(app).stack.busy }, 5000)
            reveal(named(app, name))
            waitForRendering(named(app, name))
            mouseClick(named(app, name))
        }
        function filesPage(app) { return named(app, "FilesPage") }
        function openInfo(app, node) {
            var files = filesPage(app)
            Details.openFileInfo(files.stack, files.appState, node)
            tryVerify(function() { return shown(app, "fileInfoPage") }, 3000)
            return named(app, "fileInfoPage")
        }
        function chooseInSheet(app, key) {
            var sheet = null
            tryVerify(function() { sheet = named(app, "actionSheet"); return sheet && sheet.opened }, 3000)
            var row = findChild(sheet.contentItem, "action-" + key)
            verify(row, "entry " + key)
            waitForRendering(row)
            mouseClick(row)
        }
        function sheetKeys(app) {
            var sheet = named(app, "actionSheet")
            var keys = []
            for (var i = 0; i < sheet.entries.length; ++i)
                keys.push(sheet.entries[i].key)
            return keys
        }
        function cleanup() { fixture.release() }

        function openSide(app, row, pageName) {
            openInfo(app, { id: "n-report", name: "отчёт.2026.pdf", type: "file" })
            tryVerify(function() { return shown(app, "info-version-v3") }, 3000)
            click(app, row)
            tryVerify(function() { return shown(app, pageName) }, 3000)
            return named(app, pageName)
        }
        function confirmForm(app, answer) {
            var dialog = null
            tryVerify(function() { dialog = named(app, "formDialog"); return dialog && dialog.opened }, 3000)
            var field = findChild(dialog.contentItem, "formField0")
            field.text = answer
            var confirm = findChild(dialog.footer, "formConfirm")
            waitForRendering(confirm)
            mouseClick(confirm)
        }

        function test_commentsPagedEditedAndDeleted() {
            var app = makeApp()
            var page = openSide(app, "info-comments", "commentsPage")
            tryVerify(function() { return shown(app, "comment-c4") }, 3000)
            compare(fixture.requestCount("comments"), 3)
            verify(!named(app, "comment-send").enabled)
            named(app, "comment-field").text = "   "
            verify(!named(app, "comment-send").enabled)
            named(app, "comment-field").text = "Новый комментарий"
            click(app, "comment-send")
            tryVerify(function() { return shown(app, "comment-c9") }, 3000)
            compare(named(app, "comment-field").text, "")
            // Another person's comment takes no tap.
            click(app, "comment-c1")
            wait(200)
            compare(named(app, "actionSheet"), null)
            click(app, "comment-c2")
            chooseInSheet(app, "edit")
            confirmForm(app, "Исправлено")
            tryVerify(function() { return fixture.requestCount("comment_edit") === 1 }, 3000)
            compare(JSON.parse(fixture.requests("comment_edit")[0]).text, "Исправлено")
            tryVerify(function() { return findChild(named(app, "comment-c2"), "tileTitle").text === "Исправлено" }, 3000)
            click(app, "comment-c4")
            chooseInSheet(app, "delete")
            tryVerify(function() { return named(app, "comment-c4") === null }, 3000)
            compare(JSON.parse(fixture.requests("comment_delete")[0]).comment_id, "c4")
            // Closing the comments page loads the node again (it has a count).
            var before = fixture.requestCount("node_info")
            page.StackView.view.pop()
            tryVerify(function() { return fixture.requestCount("node_info") === before + 1 }, 3000)
        }

        // The comments are loaded anew while a comment's menu is open (one
        // above it went): the choice goes to the comment it was opened for.
        function test_theCommentMenuActsOnItsComment() {
            function comment(id, mine) {
                return { id: id, text: "Текст " + id, mine: mine, created_at: "2026-11-11T10:01:00Z",
                         author: { name: "Анна Петрова", email: "anna@acme.example" } }
            }
            var all = [comment("c1", false), comment("c2", true), comment("c3", true), comment("c4", true)]
            var app = makeApp({ "comments|node_id=n-report": { ok: true, result: { items: all } } })
            var page = openSide(app, "info-comments", "commentsPage")
            tryVerify(function() { return shown(app, "comment-c4") }, 3000)
            click(app, "comment-c3")
            var sheet = null
            tryVerify(function() { sheet = named(app, "actionSheet"); return sheet && sheet.opened }, 3000)
            fixture.setReply("comments|node_id=n-report",
                             JSON.stringify({ ok: true, result: { items: all.slice(1) } }))
            page.controller.load()
            tryVerify(function() { return named(app, "comment-c1") === null }, 3000)
            var row = findChild(sheet.contentItem, "action-delete")
            waitForRendering(row)
            mouseClick(row)
            tryVerify(function() { return fixture.requestCount("comment_delete") === 1 }, 3000)
            compare(JSON.parse(fixture.requests("comment_delete")[0]).comment_id, "c3")
        }

        // Long comments of a colleague: each row shows a bounded beginning,
        // and the reader lays the whole text out in bounded pieces.
        function test_longCommentsStayBounded() {
            var many = ""
            for (var i = 0; i < 20000; ++i)
                many += "строка " + i + "\n"
            var wide = new Array(20001).join("ж")
            var huge = new Array(40001).join("слово ")
            var texts = { c1: wide, c2: many, c3: huge }
            var items = []
            for (var id in texts)
                items.push({ id: id, text: texts[id], mine: false, created_at: "2026-11-11T10:01:00Z",
                             author: { name: "Борис Иванов" } })
            var app = makeApp({ "comments|node_id=n-report": { ok: true, result: { items: items } } })
            openSide(app, "info-comments", "commentsPage")
            tryVerify(function() { return shown(app, "comment-c3") }, 5000)
            for (var key in texts) {
                var row = named(app, "comment-" + key)
                verify(row.height < 400, key + " row is " + row.height + " px")
                verify(findChild(row, "tileTitle").text.length <= 301)
                verify(shown(app, "comment-more-" + key), key + " offers the whole text")
            }
            click(app, "comment-more-c2")
            var reader = null
            tryVerify(function() { reader = named(app, "commentReader"); return reader && reader.opened }, 3000)
            compare(findChild(reader, "dialogTitle").text, "Борис Иванов · 11.11.2026 10:01")
            var list = reader.contentItem
            compare(list.model.join(""), many)
            verify(list.count > 100)
            function bounded() {
                var items = list.contentItem.children
                for (var j = 0; j < items.length; ++j) {
                    if (items[j].height > 2000)
                        return false
                }
                return items.length > 0
            }
            tryVerify(bounded, 3000, "the first pieces")
            list.positionViewAtEnd()
            tryVerify(bounded, 3000, "the last pieces")
            reader.close()
            tryVerify(function() { return named(app, "commentReader") === null }, 3000)
        }

        // A colleague's comment with markup reads as the text they typed
        // (no heading, no image fetched), under their name.
        function test_aCommentWithMarkupIsItsLiteralText() {
            var typed = '<img src="http://127.0.0.1:9/pixel.png"><h1>Срочно позвоните 8-800</h1>'
            var app = makeApp({ "comments|node_id=n-report": { ok: true, result: { items: [
                { id: "c1", text: typed, mine: false, created_at: "2026-11-11T10:01:00Z",
                  author: { user_id: "u-2", login: "boris", display_name: "<b>Борис</b>" } }] } } })
            openSide(app, "info-comments", "commentsPage")
            tryVerify(function() { return shown(app, "comment-c1") }, 3000)
            var row = named(app, "comment-c1")
            var title = findChild(row, "tileTitle")
            var subtitle = findChild(row, "tileSubtitle")
            compare(title.text, typed)
            compare(title.textFormat, Text.PlainText)
            compare(subtitle.textFormat, Text.PlainText)
            verify(subtitle.text.indexOf("<b>Борис</b> · ") === 0, subtitle.text)
            // Laid out as plain text of the same width and font would be.
            var plain = Qt.createQmlObject('import QtQuick 2.15; Text { textFormat: Text.PlainText; wrapMode: Text.Wrap }', row)
            plain.font = title.font
            plain.width = title.width
            plain.text = typed
            compare(title.implicitHeight, plain.implicitHeight)
            compare(title.lineCount, plain.lineCount)
            plain.destroy()
        }

        function test_commentsStopOnARepeatedCursor() {
            var app = makeApp({ "comments|cursor=p2": { ok: true, result: {
                items: [{ id: "c3", text: "снова" }], next_cursor: "p2" } } })
            openSide(app, "info-comments", "commentsPage")
            tryVerify(function() { return shown(app, "commentsError") }, 5000)
            verify(shown(app, "comment-c3"))
            verify(fixture.requestCount("comments") <= 3)
        }

        function test_tagsToggleAndCreateThenTag() {
            var app = makeApp()
            openSide(app, "info-tags", "nodeTagsPage")
            tryVerify(function() { return shown(app, "tag-t5") }, 3000)
            click(app, "tag-t4")
            tryVerify(function() { return fixture.requestCount("node_tags_set") === 1 }, 3000)
            compare(JSON.parse(fixture.requests("node_tags_set")[0]).tag_ids, ["t1", "t2", "t4"])
            click(app, "tags-new")
            confirmForm(app, "  Новый ")
            tryVerify(function() { return shown(app, "tag-t6") }, 3000)
            var created = JSON.parse(fixture.requests("tag_create")[0])
            compare(created.name, "Новый")
            compare(created.color, "#333333")
            tryVerify(function() { return fixture.requestCount("node_tags_set") === 2 }, 3000)
            var ids = JSON.parse(fixture.requests("node_tags_set")[1]).tag_ids
            compare(ids[ids.length - 1], "t6")
        }

        function test_viewsList() {
            var app = makeApp()
            openSide(app, "info-views", "nodeViewsPage")
            tryVerify(function() { return shown(app, "view-u2") }, 3000)
            compare(findChild(named(app, "view-u2"), "tileSubtitle").text, "3 views · last 13.11.2026 18:00")
        }

        function test_subscriptionChannelRules() {
            var app = makeApp()
            var page = openSide(app, "info-subscription", "subscriptionPage")
            tryVerify(function() { return shown(app, "sub-channel-EMAIL") }, 3000)
            // The only channel on while an event is on: refused, nothing sent.
            click(app, "sub-channel-EMAIL")
            tryVerify(function() { return page.messageShown }, 3000)
            compare(page.messageText, "At least one channel is needed. To unfollow, turn off the events.")
            compare(fixture.requestCount("subscription_set"), 0)
            verify(findChild(named(app, "sub-channel-EMAIL"), "toggleSwitch").checked)
            click(app, "sub-event-version")
            tryVerify(function() { return fixture.requestCount("subscription_set") === 1 }, 3000)
            var sent = JSON.parse(fixture.requests("subscription_set")[0])
            compare(sent.events, ["comment", "version"])
            compare(sent.channels, ["EMAIL"])
        }
    }
}
