import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import Brimsel 1.0
import "../ui"
import "share.js" as Share

// A public link: made in create mode, looked at and changed in link mode.
// Its backend works on the sharing screen's controller.
Scaffold {
    id: page
    objectName: "LinkPage"
    pageTitle: backend.title

    property var controller: null
    property var link: null
    readonly property alias backend: backend

    LinkPageController {
        id: backend
        objectName: "linkBackend"
        controller: page.controller
        link: page.link || ({})
    }

    function run(task) {
        return page.guard(function() {
            return Share.promise(task).then(function(message) {
                if (message)
                    page.say(message)
            })
        })
    }

    function create() {
        Share.promise(backend.create()).then(function(message) {
            if (message)
                page.say(message)
        }, function(failure) {
            page.say(Toolkit.guardText(String(failure.error)))
        })
    }

    function passwordMenu() {
        var candidate = backend.newPassword()
        var entries = [{ key: "gen", label: qsTr("Generate: ") + candidate },
                       { key: "own", label: qsTr("Enter my own") }]
        if (backend.hasPassword)
            entries.push({ key: "remove", label: qsTr("Remove password"), destructive: true })
        page.actions(backend.hasPassword ? qsTr("Change password") : qsTr("Set password"), entries)
            .then(function(key) {
                if (key === "gen")
                    return page.run(backend.changePassword(candidate))
                if (key === "remove")
                    return page.run(backend.changePassword(null))
                if (key !== "own")
                    return
                return page.form(qsTr("Set password"), [{ label: backend.passwordLabel, obscure: true }],
                                 qsTr("Save and copy")).then(function(texts) {
                    if (!texts || texts[0].trim() === "")
                        return
                    return page.run(backend.changePassword(texts[0].trim()))
                })
            })
    }

    function codeForm() {
        return page.form(qsTr("Access by email code"),
                         [{ label: qsTr("Who may open: addresses or domains like @acme.example"),
                            initial: backend.emailCodeEntries }],
                         qsTr("Turn on")).then(function(texts) {
            if (texts)
                return page.run(backend.setEmailCode(texts[0]))
        })
    }

    function codeMenu() {
        if (!backend.emailCodeOn)
            return codeForm()
        page.actions(qsTr("Email code settings"), [
            { key: "edit", label: qsTr("Edit the list") },
            { key: "off", label: qsTr("Turn off email code"), destructive: true }
        ]).then(function(key) {
            if (key === "off")
                page.run(backend.emailCodeOff())
            else if (key === "edit")
                codeForm()
        })
    }

    function email() {
        page.form(qsTr("Send by email"), [{ label: qsTr("Recipients, comma-separated") },
                                          { label: qsTr("Message (optional)") }],
                  qsTr("Send")).then(function(texts) {
            if (texts)
                page.run(backend.email(texts[0], texts[1]))
        })
    }

    function remove() {
        page.actions(qsTr("Delete link"), [{ key: "delete", label: qsTr("Delete link"), destructive: true }],
                     qsTr("Nobody will be able to open the item with this link anymore.")).then(function(key) {
            if (key !== "delete")
                return
            page.guard(function() {
                return Share.promise(backend.remove()).then(function() { page.StackView.view.pop() })
            })
        })
    }

    function pickDate() {
        page.push(datePicker, { first: backend.firstPickDay(), last: backend.lastPickDay(),
                                initial: backend.initialPickDay() }).then(function(day) {
            if (day)
                backend.pickDay(day)
        })
    }

    function openQr() {
        qr.source = backend.qrSource()
        qr.open()
    }

    function shareLink() {
        var origin = page.mapToGlobal(0, 0)
        var refused = backend.shareUrl(Qt.rect(origin.x, origin.y, page.width, page.height))
        if (refused)
            page.say(refused)
    }

    Component { id: datePicker; DatePickerPage {} }

    bottomPart: Item {
        visible: backend.showCreate
        implicitHeight: visible ? create.implicitHeight + 16 : 0
        WideButton {
            id: create
            key: "sd-create"
            y: 8
            label: backend.createLabel
            press: backend.busy ? null : function() { page.create() }
        }
    }

    Section {
        visible: backend.approvalPending
        Tile {
            key: "sd-approval"
            title: backend.approvalText
            leading: Label {
                font.family: "Material Icons"
                font.pixelSize: 24
                color: "#FB8C00"
                text: "hourglass_empty"
            }
        }
    }

    Section {
        key: "sd-address"
        visible: !backend.createMode
        footer: backend.line
        Tile {
            key: "sd-link-url"
            title: backend.urlText
            subtitle: backend.expired ? qsTr("The recipient sees that the link has expired. You can extend it from today.") : ""
            leading: Label {
                font.family: "Material Icons"
                font.pixelSize: 24
                color: backend.expired ? "#9E9E9E" : page.tint
                text: "link"
            }
        }
        Tile {
            key: "sd-link-copy"
            visible: backend.hasUrl && !backend.expired
            title: qsTr("Copy link")
            accent: true
            tap: function() {
                backend.copyUrl()
                page.say(qsTr("Link copied"))
            }
        }
        Tile {
            key: "sd-link-share"
            visible: backend.hasUrl && !backend.expired
            title: qsTr("Send link")
            accent: true
            tap: function() { page.shareLink() }
        }
        Tile {
            key: "sd-link-qr"
            visible: backend.hasUrl && !backend.expired
            title: qsTr("Link QR code")
            accent: true
            tap: function() { page.openQr() }
        }
        Tile {
            key: "sd-link-email"
            title: qsTr("Send by email")
            accent: true
            tap: function() { page.email() }
        }
    }

    Section {
        key: "sd-access-section"
        header: qsTr("Link allows")
        footer: backend.accessFooter
        Repeater {
            model: backend.accessRows
            CheckRow {
                key: "sd-access-" + model.access
                label: model.title
                selected: model.checked
                enabled: !model.disabled
                tap: model.disabled ? null : function() { page.run(backend.setAccess(model.access)) }
            }
        }
    }

    Section {
        key: "sd-expiry"
        header: backend.expiryHeader
        footer: backend.expiryFooter
        Repeater {
            model: backend.dayRows
            CheckRow {
                key: "sd-days-" + model.days
                label: model.title
                selected: model.checked
                tap: function() { page.run(backend.setDays(model.days)) }
            }
        }
        Tile {
            key: "sd-days-custom"
            visible: backend.showCustomDate
            title: qsTr("Pick a date")
            value: backend.customDateText
            chevron: true
            tap: function() { page.pickDate() }
        }
    }

    Section {
        key: "sd-protection"
        visible: backend.createMode
        header: qsTr("Protection")
        footer: backend.protectionFooter
        ToggleRow {
            key: "sd-password-on"
            label: qsTr("Password")
            value: backend.passwordOn
            change: backend.passwordLocked ? null : function(on) { backend.setPasswordOn(on) }
        }
        FieldRow {
            key: "sd-link-password"
            visible: backend.passwordOn
            label: backend.passwordLabel
            text: backend.password
            edited: function(typed) { backend.password = typed }
        }
        Tile {
            key: "sd-generate"
            visible: backend.passwordOn
            title: qsTr("Generate")
            accent: true
            tap: function() { backend.generate() }
        }
        ToggleRow {
            key: "sd-identity"
            label: qsTr("Require identification (name and email)")
            value: backend.requireIdentity
            change: function(on) { backend.requireIdentity = on }
        }
    }

    Section {
        key: "sd-offers"
        visible: backend.createMode && page.controller && page.controller.offerCount > 0
        header: qsTr("Offer (recipient accepts before download)")
        CheckRow {
            key: "sd-offer-none"
            label: qsTr("No offer")
            selected: backend.offerId === ""
            tap: function() { backend.clearOffer() }
        }
        Repeater {
            model: page.controller ? page.controller.offerRows : null
            CheckRow {
                key: "sd-offer-" + model.id
                label: model.name
                selected: backend.offerId === model.id
                tap: function() { backend.chooseOffer(model.id) }
            }
        }
    }

    Section {
        visible: backend.createMode
        header: qsTr("Label")
        FieldRow {
            key: "sd-link-name"
            label: qsTr("Label (optional), e.g. for the contractor")
            text: backend.label
            edited: function(typed) { backend.label = typed }
        }
    }

    Section {
        visible: backend.askRecipients
        footer: qsTr("Your organization does not allow showing link addresses. The server will email the link to the addresses below.")
        FieldRow {
            key: "sd-link-recipients"
            label: qsTr("Send to, comma-separated addresses")
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            text: backend.recipients
            edited: function(typed) { backend.recipients = typed }
        }
    }

    Section {
        visible: !backend.createMode
        header: qsTr("Protection")
        Tile {
            key: "sd-link-password-menu"
            title: qsTr("Password")
            value: backend.hasPassword ? qsTr("On") : qsTr("Off")
            chevron: true
            tap: function() { page.passwordMenu() }
        }
        Tile {
            key: "sd-link-code-menu"
            title: qsTr("Open by email code")
            value: backend.emailCodeOn ? qsTr("On") : qsTr("Off")
            chevron: true
            tap: function() { page.codeMenu() }
        }
    }

    Section {
        visible: !backend.createMode
        Tile {
            key: "sd-link-delete"
            title: qsTr("Delete link")
            destructive: true
            tap: function() { page.remove() }
        }
    }

    PlainDialog {
        id: qr
        objectName: "sd-qr-dialog"
        property alias source: qrImage.source
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        // On the overlay the dialog does not take the page's theme by itself.
        Material.theme: page.dark ? Material.Dark : Material.Light
        Material.primary: page.tint
        Material.accent: page.tint
        title: qsTr("Link QR code")
        standardButtons: Dialog.Ok
        Image {
            id: qrImage
            objectName: "sd-qr-image"
            width: 220
            height: 220
            smooth: false
            fillMode: Image.PreserveAspectFit
        }
    }
}
