import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import Brimsel 1.0
import "../ui"

// The interface language: the system's, Russian or English, the one in
// force marked. The page stays open; its texts switch with the next status.
Scaffold {
    id: page
    objectName: "language-page"
    property var appState: null
    readonly property alias language: language

    pageTitle: qsTr("Interface language")

    LanguageController {
        id: language
        appState: page.appState
        l: typeof appLanguage !== "undefined" && appLanguage ? appLanguage.l : null
        onFailed: page.say(qsTr("Error: ") + text)
    }

    Section {
        key: "language-choices"
        Repeater {
            model: language.choices
            delegate: Tile {
                key: "language-" + (model.code === "" ? "system" : model.code)
                width: parent ? parent.width : 0
                title: model.label
                highlighted: model.selected
                trailing: model.selected ? check : null
                tap: function() { language.chooseNow(model.code) }
            }
        }
    }

    Component {
        id: check
        Glyph {
            objectName: "language-check"
            text: "check"
        }
    }
}
