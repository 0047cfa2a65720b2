import QtQuick 2.15
import QtQuick.Controls 2.15
import "qrc:/qml/ui"

// Every part of the page toolkit on one page, for the toolkit's tests and
// the screenshots. `storage` gives the brand icon its storage map.
Scaffold {
    id: gallery
    objectName: "gallery"
    pageTitle: t("Toolkit", "Инструменты")

    property var storage: null
    property bool notify: false
    property string typed: ""
    property var toggled: []
    property int taps: 0
    // The gallery's own texts in the language in force (they are not the app's).
    property string language: typeof appLanguage !== "undefined" && appLanguage ? appLanguage.code : "en"

    function t(english, russian) {
        return language === "ru" ? russian : english
    }

    trailing: ToolButton {
        objectName: "galleryTrailing"
        font.family: "Material Icons"
        font.pixelSize: 24
        font.capitalization: Font.MixedCase
        text: "more_vert"
    }

    Section {
        key: "marks"
        header: t("Avatars and marks", "Аватары и знаки")
        Tile {
            title: t("Avatars", "Аватары")
            trailing: Row {
                spacing: 8
                Avatar { objectName: "avatarPlain"; name: "bob" }
                Avatar { objectName: "avatarGroup"; name: "Team"; group: true }
                Avatar { objectName: "avatarAmber"; name: "Guest"; group: true; amber: true }
                Avatar { objectName: "avatarBlank"; name: "   " }
            }
        }
        Tile {
            title: t("File kinds", "Виды файлов")
            trailing: Row {
                spacing: 4
                FileTypeIcon { objectName: "kindGz"; name: "archive.tar.gz" }
                FileTypeIcon { objectName: "kindPptx"; name: "slides.pptx" }
                FileTypeIcon { objectName: "kindBlend"; name: "model.blend" }
                FileTypeIcon { objectName: "kindNone"; name: "README" }
            }
        }
        Tile {
            title: t("Brand icon and logo", "Значок и логотип")
            trailing: Row {
                spacing: 8
                BrandIcon {
                    objectName: "brandIcon"
                    storage: gallery.storage
                    size: 40
                    fallback: BmBrand { size: 40 }
                }
                BmBrand { size: 40 }
            }
        }
    }

    Section {
        key: "rows"
        header: t("Rows", "Строки")
        footer: t("A footer under the card.", "Подпись под карточкой.")
        Tile {
            key: "plain"
            title: t("Plain row", "Обычная строка")
            subtitle: t("With a subtitle", "С подзаголовком")
            tap: function() { gallery.taps++ }
        }
        Tile {
            key: "valued"
            title: t("Value and chevron", "Значение и стрелка")
            value: "1.5 MB"
            chevron: true
            tap: function() { gallery.taps++ }
        }
        Tile {
            key: "accent"
            title: t("Accent row", "Акцентная строка")
            accent: true
        }
        Tile {
            key: "destructive"
            title: t("Destructive row", "Опасная строка")
            destructive: true
            accent: true
            subtitle: ""
        }
        Tile {
            key: "withTrailing"
            title: t("Trailing part", "Своя концовка")
            value: "hidden"
            chevron: true
            leading: Avatar { name: "  анна петрова " }
            trailing: Label { objectName: "ownTrailing"; text: "★" }
        }
    }

    Section {
        key: "choices"
        header: t("Choices", "Выбор")
        CheckRow {
            key: "checkOn"
            label: t("Selected", "Выбрано")
            selected: true
        }
        CheckRow {
            key: "checkOff"
            label: t("Not selected", "Не выбрано")
        }
        ToggleRow {
            key: "toggle"
            label: t("Notify me", "Уведомлять")
            value: gallery.notify
            change: function(on) {
                gallery.toggled = gallery.toggled.concat([on])
                gallery.notify = on
            }
        }
        ToggleRow {
            key: "toggleOff"
            label: t("Disabled switch", "Выключатель недоступен")
        }
    }

    Section {
        key: "empty"
        header: t("No rows", "Без строк")
        footer: t("Only the header and this footer.", "Только заголовок и эта подпись.")
    }

    FieldRow {
        key: "field"
        label: t("Name", "Имя")
        edited: function(text) { gallery.typed = text }
    }
    WideButton {
        key: "search-more"
        label: t("Show more", "Показать ещё")
        press: function() { gallery.taps++ }
    }
    Item { width: 1; height: 8 }
    WideButton {
        key: "disabledButton"
        label: t("Disabled", "Недоступно")
    }

}
