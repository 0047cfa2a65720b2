import QtQuick 2.15
import QtQuick.Controls.Material 2.15
import "../ui"

// Shows the choice sheet a backend's prompt asks for ({title, message,
// entries}) and answers it with the chosen key, or dismisses it.
Item {
    id: host
    property var prompt: null
    property var sheet: null

    Component {
        id: sheetComponent
        ActionSheet {}
    }
    Connections {
        target: host.prompt
        function onAsked(request) {
            var sheet = sheetComponent.createObject(host.parent, {
                title: request.title, message: request.message || "", entries: request.entries,
                tint: host.Material.primary,
                dark: host.Material.theme === Material.Dark })
            var asked = host.prompt
            host.sheet = sheet
            sheet.finished.connect(function(key) {
                // Only the sheet of the open question answers it.
                if (host.sheet === sheet && asked && asked.active) {
                    if (key === null || key === undefined)
                        asked.dismiss()
                    else
                        asked.answer(key)
                }
                if (host.sheet === sheet)
                    host.sheet = null
                sheet.destroy()
            })
            sheet.open()
        }
        // A question settled elsewhere (or dismissed by a newer one) closes its sheet.
        function onActiveChanged() {
            if (!host.prompt.active && host.sheet)
                host.sheet.close()
        }
    }
}
