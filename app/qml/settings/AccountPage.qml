import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import Brimsel 1.0
import "../shell"
import "../sync"
import "../ui"

// The Settings tab: the signed-in user and server with sign-out and
// disconnect, the servers, the organisation, storage use, the device, the
// policy's notices, the language, the cache, offline favourites, the network,
// self-check and About, each page pushed on the tab's own stack.
Page {
    id: page
    objectName: "AccountPage"
    property var appState: null
    readonly property alias stack: stack
    readonly property alias account: account
    readonly property var catalogue: typeof appLanguage !== "undefined" && appLanguage ? appLanguage.l : null
    readonly property string languageCode: typeof appLanguage !== "undefined" && appLanguage ? appLanguage.code : "ru"

    AccountController {
        id: account
        appState: page.appState
        l: page.catalogue
        onFailed: page.showError(text)
    }

    function showError(text) {
        snack.show(qsTr("Error: ") + text)
    }

    // The system back gesture closes a pushed page first.
    Shortcut {
        sequences: ["Esc", "Back"]
        enabled: page.visible && stack.depth > 1
        onActivated: stack.pop()
    }

    function open(component) {
        return stack.push(component, { appState: page.appState })
    }
    // A page by name ("language", "doctor", "about", "privacy", "network"),
    // as the tour and the screenshots open them.
    function openPage(name) {
        return open({ language: languagePage, doctor: doctorPage, about: aboutPage,
                      privacy: privacyPage, network: networkPage }[name])
    }

    Component { id: languagePage; LanguagePage {} }
    Component { id: doctorPage; DoctorPage {} }
    Component { id: aboutPage; AboutPage {} }
    Component { id: privacyPage; PrivacyPage { property var appState: null } }
    Component {
        id: networkPage
        Page {
            objectName: "network-screen"
            property var appState: null
            header: AppBar {
                RowLayout {
                    anchors.fill: parent
                    ToolButton {
                        objectName: "back"
                        font.family: "Material Icons"
                        font.pixelSize: 24
                        font.capitalization: Font.MixedCase
                        text: "arrow_back"
                        onClicked: stack.pop()
                    }
                    Label {
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        font.pixelSize: 20
                        font.weight: Font.Medium
                        text: qsTr("Network and transfer")
                    }
                }
            }
            NetworkPage {
                anchors.fill: parent
                appState: page.appState
            }
        }
    }

    StackView {
        id: stack
        anchors.fill: parent
        initialItem: tab
    }

    Snack {
        id: snack
        objectName: "settingsSnack"
    }

    PlainDialog {
        id: disconnectDialog
        objectName: "disconnect-dialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 400)
        modal: true
        padding: 20
        contentItem: Label {
            objectName: "disconnect-text"
            wrapMode: Text.Wrap
            text: account.disconnectText
            textFormat: Text.PlainText
        }
        footer: DialogButtonBox {
            Button {
                objectName: "disconnect-cancel"
                flat: true
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "disconnect-confirm"
                highlighted: true
                Material.accent: Material.color(Material.Red)
                text: qsTr("Disconnect server")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: account.disconnectNow()
    }

    Component {
        id: tab
        Scaffold {
            objectName: "settings-tab"
            pageTitle: qsTr("Settings")

            Section {
                key: "account-user-section"
                Pane {
                    objectName: "account-user-card"
                    width: parent.width
                    padding: 16
                    background: null
                    contentItem: RowLayout {
                        spacing: 12
                        Rectangle {
                            Layout.preferredWidth: 48
                            Layout.preferredHeight: 48
                            radius: 24
                            color: Material.primary
                            Text {
                                objectName: "account-initials"
                                anchors.centerIn: parent
                                color: "white"
                                font.bold: true
                                font.pixelSize: 18
                                text: account.initials
                                textFormat: Text.PlainText
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                opacity: 0.7
                                font.pixelSize: 13
                                text: qsTr("Signed in as")
                            }
                            Label {
                                objectName: "account-user"
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: 17
                                font.weight: Font.Medium
                                text: account.userText
                                textFormat: Text.PlainText
                            }
                            Label {
                                objectName: "account-server"
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                                opacity: 0.7
                                font.pixelSize: 12
                                text: account.serverText
                                textFormat: Text.PlainText
                            }
                        }
                    }
                }
            }

            Flow {
                x: 16
                width: parent.width - 32
                spacing: 8
                topPadding: 8
                Button {
                    objectName: "settings-signout"
                    flat: false
                    Material.background: "transparent"
                    font.capitalization: Font.MixedCase
                    text: "\u2192  " + qsTr("Sign out")
                    onClicked: account.signOutNow()
                }
                Button {
                    objectName: "settings-disconnect"
                    visible: account.hasStorage
                    flat: true
                    font.capitalization: Font.MixedCase
                    Material.foreground: Material.color(Material.Red)
                    text: qsTr("Disconnect server")
                    onClicked: disconnectDialog.open()
                }
            }

            Item { width: 1; height: 8 }
            ServersSection {
                x: 12
                width: parent.width - 24
                appState: page.appState
                onFailed: page.showError(text)
            }

            Section {
                key: "account-org-section"
                visible: account.showOrganisation
                Tile {
                    key: "account-org"
                    leading: Component {
                        BrandIcon {
                            size: 40
                            storage: account.storage
                            fallback: Component { BmBrand { size: 40 } }
                        }
                    }
                    title: qsTr("Organization")
                    subtitle: account.organisationTitle
                }
            }

            UsageTile {
                appState: page.appState
            }

            Section {
                key: "account-device-section"
                Tile {
                    key: "account-device"
                    leading: Component { Glyph { text: "smartphone" } }
                    title: qsTr("Device")
                    subtitle: account.deviceName
                }
                Rectangle { visible: account.lockRequired; width: parent.width; height: 1; color: Material.dividerColor }
                Tile {
                    key: "account-device-lock"
                    visible: account.lockRequired
                    leading: Component { Glyph { text: "lock" } }
                    title: qsTr("Policy requires the Brimsel code to open the app")
                }
            }

            MaterialPolicyNotices {
                x: 12
                width: parent.width - 24
                appState: page.appState
            }

            Section {
                key: "account-language-section"
                Tile {
                    key: "settings-language"
                    leading: Component { Glyph { text: "language" } }
                    title: qsTr("Interface language")
                    subtitle: account.languageLabel
                    chevron: true
                    tap: function() { page.open(languagePage) }
                }
            }

            Section {
                key: "account-storage-section"
                CacheTile {
                    appState: page.appState
                    onMessage: snack.show(text)
                }
                Rectangle { width: parent.width; height: 1; color: Material.dividerColor }
                OfflineFavoritesTile {
                    appState: page.appState
                }
                Rectangle { width: parent.width; height: 1; color: Material.dividerColor }
                Tile {
                    key: "settings-network"
                    leading: Component { Glyph { text: "network_check" } }
                    title: qsTr("Network and transfer")
                    subtitle: qsTr("Proxy, organisation certificates and transfer speed for this server.")
                    chevron: true
                    tap: function() { page.open(networkPage) }
                }
            }

            Section {
                key: "account-doctor-section"
                Tile {
                    key: "account-doctor"
                    leading: Component { Glyph { text: "health_and_safety" } }
                    title: qsTr("Self-check")
                    subtitle: qsTr("Network, certificate, sign-in, policy and disk")
                    chevron: true
                    tap: function() { page.open(doctorPage) }
                }
            }

            Section {
                key: "account-about-section"
                Tile {
                    key: "account-about"
                    leading: Component { Glyph { text: "info" } }
                    title: qsTr("About")
                    subtitle: aboutTexts.notice
                    chevron: true
                    tap: function() { page.open(aboutPage) }
                }
            }

            Label {
                objectName: "account-build"
                width: parent.width
                topPadding: 16
                horizontalAlignment: Text.AlignHCenter
                opacity: 0.7
                font.pixelSize: 12
                text: typeof appLabels !== "undefined" && appLabels ? appLabels.build(page.languageCode) : ""
                textFormat: Text.PlainText
            }
        }
    }

    AboutController { id: aboutTexts }
}
