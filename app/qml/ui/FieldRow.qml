import QtQuick 2.15
import QtQuick.Controls 2.15

// A text field with its label, inset 16 points at the sides and 6 above and
// below; `edited` gets the whole text after every change.
Item {
    id: row
    property string key: ""
    property string label: ""
    property alias text: input.text
    property int inputMethodHints: Qt.ImhNone
    property var edited: null

    objectName: key
    width: parent ? parent.width : implicitWidth
    implicitHeight: input.implicitHeight + 12

    TextField {
        id: input
        objectName: "fieldInput"
        x: 16
        y: 6
        width: row.width - 32
        placeholderText: row.label
        inputMethodHints: row.inputMethodHints
        onTextEdited: if (row.edited) row.edited(text)
    }
}
