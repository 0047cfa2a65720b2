import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// A toolkit page with a title bar (title, back control when a page lies
// below, optional trailing part) over one scrolling column of page parts,
// 16 points of space after the last, and an optional fixed bottom part.
AdaptivePage {
    id: scaffold

    property string pageTitle: ""
    property Component trailing: null
    property Component bottomPart: null
    default property alias parts: column.data

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "back"
                visible: scaffold.StackView.index > 0
                font.family: "Material Icons"
                font.pixelSize: 24
                // Material capitalises button texts, which breaks the ligature.
                font.capitalization: Font.MixedCase
                text: "arrow_back"
                onClicked: scaffold.StackView.view.pop()
            }
            Label {
                objectName: "pageTitle"
                Layout.fillWidth: true
                Layout.leftMargin: scaffold.StackView.index > 0 ? 0 : 16
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                font.pixelSize: 20
                font.weight: Font.Medium
                text: scaffold.pageTitle
            }
            Loader {
                sourceComponent: scaffold.trailing
            }
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 16
        clip: true
        ScrollBar.vertical: ScrollBar {}
        Column {
            id: column
            width: parent.width
        }
    }

    footer: Loader {
        active: scaffold.bottomPart !== null
        sourceComponent: scaffold.bottomPart
    }
}
