import QtQuick 2.15
import QtQuick.Dialogs 1.3

// The platform's file picker for an organisation certificate, made while the
// prompt asks: every file is offered; the chosen path answers the prompt,
// closing dismisses it.
Item {
    id: picker

    property var prompt: null

    Loader {
        active: picker.prompt !== null && picker.prompt.active
        sourceComponent: FileDialog {
            title: qsTr("Add certificate")
            selectMultiple: false
            Component.onCompleted: open()
            onAccepted: {
                var url = fileUrl.toString()
                picker.prompt.answer(url.indexOf("file://") === 0 ? decodeURIComponent(url.substring(7)) : url)
            }
            onRejected: picker.prompt.dismiss()
        }
    }
}
