import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import Brimsel 1.0
import "../gallery"

// The toolkit gallery in one theme: light or dark, with the brand colour of
// the first of `storages` (none: the default seed), and the brand icon of
// that storage.
Item {
    id: scene
    width: 400
    height: 700
    property bool dark: false
    property var storages: []
    readonly property var theme: BrandMarks.theme(dark, storages)
    readonly property var gallery: stack.currentItem

    Material.theme: dark ? Material.Dark : Material.Light
    Material.primary: theme.primary
    Material.accent: theme.accent

    function openSheet(russian) {
        gallery.actions(russian ? "Отчёт.pdf" : "Report.pdf",
                        [{ key: "open", label: russian ? "Открыть" : "Open" },
                         { key: "rename", label: russian ? "Переименовать" : "Rename" },
                         { key: "delete", label: russian ? "Удалить" : "Delete", destructive: true }],
                        russian ? "Изменён сегодня" : "Changed today")
    }

    function openForm(russian) {
        gallery.form(russian ? "Новая ссылка" : "New link",
                     [{ label: russian ? "Название" : "Name", initial: russian ? "Отчёт" : "Report" },
                      { label: russian ? "Пароль" : "Password", initial: "secret", obscure: true }],
                     russian ? "Создать" : "Create")
    }

    Rectangle {
        anchors.fill: parent
        color: scene.Material.backgroundColor
    }
    StackView {
        id: stack
        anchors.fill: parent
        initialItem: ToolkitGallery {
            storage: scene.storages.length > 0 ? scene.storages[0] : null
        }
    }
}
