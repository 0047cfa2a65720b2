import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtTest 1.15
import "qrc:/qml/share/share.js" as Share

// The sharing screen's side pages over the fake core: the link page in both
// modes, adding people, the summary and the history.
Item {
    id: root
    width: 400
    height: 760
    visible: true

    Component {
        id: stackComponent
        StackView {
            anchors.fill: parent
            initialItem: Page { objectName: "caller" }
        }
    }

    TestCase {
        name: "SharePages"
        when: windowShown

        readonly property var folder: ({ id: "f-docs", type: "folder", name: "Документы",
                                         can: { public_link: true } })
        property var stack: null

        function dialog(replies) {
            var servers = fixture.newRegistry("browser_drive")
            fixture.addScenario("share_folder")
            for (var key in (replies || {}))
                fixture.setReply(key, JSON.stringify(replies[key]))
            stack = createTemporaryObject(stackComponent, root)
            Share.openShareDialog(stack.currentItem, servers.appState, folder)
            tryVerify(function() {
                var page = stack.currentItem
                return page.objectName === "ShareDialogPage" && !stack.busy && page.controller.sharesLoaded
                       && (page.controller.linksLoaded || !page.controller.linksOn)
                       && page.controller.accessCount === 4
            }, 5000)
            return stack.currentItem
        }
        function pushed(name) {
            tryVerify(function() { return stack.currentItem.objectName === name && !stack.busy }, 5000)
            return stack.currentItem
        }
        function named(item, name) { return findChild(item, name) }
        function shown(item, name) {
            var found = findChild(item, name)
            return found !== null && found.visible
        }
        // Scrolls the page's list so that the control is on screen.
        function reveal(target) {
            for (var up = target.parent; up; up = up.parent) {
                if (up.contentY !== undefined && up.contentHeight !== undefined) {
                    var at = target.mapToItem(up.contentItem, 0, 0).y
                    up.contentY = Math.max(0, Math.min(at - 40, up.contentHeight - up.height))
                    return
                }
            }
        }
        function click(item, name) {
            tryVerify(function() { return shown(item, name) && named(item, name).enabled }, 5000,
                      name + " shown")
            reveal(named(item, name))
            waitForRendering(named(item, name))
            mouseClick(named(item, name))
        }
        function sheetOf(page) {
            var sheet = null
            tryVerify(function() { sheet = named(page, "actionSheet"); return sheet !== null && sheet.opened }, 3000)
            return sheet
        }
        function cleanup() { fixture.release() }

        function test_createModeWithPasswordAndDate() {
            var share = dialog()
            share.openLink(null)
            var page = pushed("LinkPage")
            verify(page.backend.createMode)
            verify(!shown(page, "sd-link-password"))
            click(page, "sd-password-on")
            tryVerify(function() { return shown(page, "sd-link-password") }, 2000)
            compare(page.backend.password.length, 16)
            click(page, "sd-days-custom")
            var picker = pushed("DatePickerPage")
            click(picker, "date-ok")
            page = pushed("LinkPage")
            verify(page.backend.customDateText !== "")
            compare(named(page, "sd-days-7").selected, false)
            click(page, "sd-create")
            tryVerify(function() { return !page.backend.createMode }, 3000)
            var sent = JSON.parse(fixture.requests("link_create")[0])
            verify(/T\d\d:00:00\.000Z$/.test(sent.expires_at), sent.expires_at)
            compare(sent.password.length, 16)
            verify(sent.expires_in_days === undefined)
            tryVerify(function() { return page.messageShown }, 2000)
            verify(page.messageText.indexOf(". ") > 0)
        }

        function test_approvalPendingHidesTheButton() {
            var share = dialog({ "link_create": { ok: true, result: { status: "pending_approval",
                                                                      approver_email: "boss@acme.example" } } })
            share.openLink(null)
            var page = pushed("LinkPage")
            click(page, "sd-create")
            tryVerify(function() { return shown(page, "sd-approval") }, 3000)
            verify(!shown(page, "sd-create"))
            verify(page.backend.createMode)
            verify(page.backend.approvalText.indexOf("boss@acme.example") >= 0)
        }

        function test_deletingTheLinkClosesThePage() {
            var share = dialog()
            click(share, "sd-link-k1")
            var page = pushed("LinkPage")
            verify(!page.backend.createMode)
            verify(shown(page, "sd-link-qr"))
            click(page, "sd-link-delete")
            var sheet = sheetOf(page)
            fixture.setReply("links_list", JSON.stringify({ ok: true, result: { items: [] } }))
            mouseClick(named(sheet.contentItem, "action-delete"))
            pushed("ShareDialogPage")
            compare(JSON.parse(fixture.requests("link_delete")[0]).link_id, "k1")
            tryVerify(function() { return named(share, "sd-link-k1") === null }, 3000)
        }

        // A link whose address is no web address is not handed out, and the
        // page says why instead of doing nothing.
        function test_aLinkRefusedForItsSchemeSaysWhy() {
            var share = dialog({ "links_list": { ok: true, result: { items: [
                { id: "k9", access: "download", url: "file:///etc/passwd", is_expired: false } ] } } })
            click(share, "sd-link-k9")
            var page = pushed("LinkPage")
            click(page, "sd-link-share")
            tryVerify(function() { return page.messageShown }, 2000)
            verify(page.messageText === "The link was not sent: its address is not a web address"
                   || page.messageText === "Ссылка не отправлена: её адрес — не веб-адрес",
                   page.messageText)
        }

        // The QR dialog's button is in the app's colour, not the toolkit's accent.
        function test_qrDialogTakesThePageColour() {
            var share = dialog()
            click(share, "sd-link-k1")
            var page = pushed("LinkPage")
            click(page, "sd-link-qr")
            var qr = named(page, "sd-qr-dialog")
            tryVerify(function() { return qr.opened }, 3000)
            var ok = qr.standardButton(Dialog.Ok)
            verify(ok !== null)
            verify(Qt.colorEqual(ok.Material.accent, page.tint), String(ok.Material.accent))
            verify(!Qt.colorEqual(ok.Material.accent, Material.color(Material.Pink)))
            qr.close()
        }

        // Nothing was copied, so nothing says so.
        function test_createdWithoutAnAddress() {
            var share = dialog({ "link_create": { ok: true, result: { id: "k9", access: "download" } } })
            share.openLink(null)
            var page = pushed("LinkPage")
            click(page, "sd-create")
            tryVerify(function() { return !page.backend.createMode }, 3000)
            tryVerify(function() { return page.messageShown }, 2000)
            verify(page.messageText === "Link created" || page.messageText === "Ссылка создана", page.messageText)
            verify(!shown(page, "sd-link-copy"))
            verify(!shown(page, "sd-link-qr"))
            compare(named(page, "sd-link-url").title, page.backend.urlText)
            verify(!page.backend.hasUrl)
        }

        function test_passwordMenuSetsAGeneratedPassword() {
            var share = dialog()
            click(share, "sd-link-k3")
            var page = pushed("LinkPage")
            click(page, "sd-link-password-menu")
            var sheet = sheetOf(page)
            compare(sheet.entries.length, 2)
            var offered = sheet.entries[0].label
            mouseClick(named(sheet.contentItem, "action-gen"))
            tryVerify(function() { return fixture.requestCount("link_update") === 1 }, 3000)
            var sent = JSON.parse(fixture.requests("link_update")[0])
            compare(sent.link_id, "k3")
            compare(sent.password.length, 16)
            verify(offered.indexOf(sent.password) > 0)
        }

        function test_expiredLinkHasNoAddressRows() {
            var share = dialog()
            click(share, "sd-link-k2")
            var page = pushed("LinkPage")
            verify(!shown(page, "sd-link-copy"))
            verify(!shown(page, "sd-link-share"))
            verify(!shown(page, "sd-link-qr"))
            verify(shown(page, "sd-link-email"))
            verify(page.backend.expired)
        }

        function test_emailCodeForm() {
            var share = dialog()
            click(share, "sd-link-k1")
            var page = pushed("LinkPage")
            click(page, "sd-link-code-menu")
            var form = null
            tryVerify(function() { form = named(page, "formDialog"); return form !== null && form.opened }, 3000)
            named(form.contentItem, "formField0").text = "acme.example, boss@other.example"
            waitForRendering(form.contentItem)
            wait(300)
            mouseClick(named(form.footer, "formConfirm"))
            tryVerify(function() { return fixture.requestCount("link_email_code") === 1 }, 3000)
            compare(JSON.parse(fixture.requests("link_email_code")[0]).allowed,
                    ["@acme.example", "boss@other.example"])
        }

        function test_addPeopleGrantsAndReportsFailures() {
            var share = dialog({ "share_add|recipient_id=u-orlov": { ok: false, error: "нет учётной записи" } })
            click(share, "sd-add-people")
            var page = pushed("AddPeoplePage")
            compare(page.backend.scopes.length, 4)
            verify(shown(page, "sd-scope-ldap"))
            tryVerify(function() { return shown(page, "sd-dep-Бухгалтерия") }, 3000)
            click(page, "sd-dep-Бухгалтерия")
            tryVerify(function() { return shown(page, "sd-dep-more-Бухгалтерия") }, 3000)
            click(page, "sd-dep-member-Бухгалтерия-u-ivanova")
            page.typeSearch("Игорь")
            tryVerify(function() { return shown(page, "sd-found-u-orlov") }, 3000)
            verify(named(page, "sd-found-u-ivanova").visible)
            click(page, "sd-found-u-orlov")
            compare(page.backend.count, 2)
            click(page, "sd-role-editor")
            click(page, "sd-grant")
            tryVerify(function() { return page.messageShown }, 3000)
            compare(page.messageText, "Игорь Орлов: нет учётной записи")
            compare(stack.currentItem, page)
            compare(page.backend.count, 1)
            var sent = fixture.requests("share_add").map(function(t) { return JSON.parse(t) })
            compare(sent.length, 2)
            compare(sent[0].role, "editor")
        }

        function test_addPeopleClosesWhenAllAreGranted() {
            var share = dialog()
            click(share, "sd-add-people")
            var page = pushed("AddPeoplePage")
            click(page, "sd-scope-groups")
            tryVerify(function() { return shown(page, "sd-group-g-law") }, 3000)
            verify(!named(page, "sd-group-g-sales"), "a group with access is not offered")
            click(page, "sd-group-g-law")
            click(page, "sd-grant")
            pushed("ShareDialogPage")
            tryVerify(function() { return share.messageShown }, 3000)
        }

        function test_summaryAndHistory() {
            var share = dialog({ "access_summary": { ok: true, result: { unique_users: 3, by_role: { commenter: 0, editor: 2 } } } })
            click(share, "sd-summary")
            var summary = pushed("SummaryPage")
            tryVerify(function() { return named(summary, "sd-unique").value === "3" }, 3000)
            compare(named(summary, "sd-count-users").value, "0")
            verify(!named(summary, "sd-role-count-commenter").visible)
            verify(named(summary, "sd-role-count-editor").visible)
            stack.pop()
            pushed("ShareDialogPage")
            click(share, "sd-history")
            var history = pushed("HistoryPage")
            tryVerify(function() { return named(history, "sd-event-2") !== null }, 3000)
            verify(named(history, "sd-event-0").title.indexOf(": Пётр Петров") > 0)
            compare(named(history, "sd-event-2").subtitle, " · Пётр")
        }
    }
}
