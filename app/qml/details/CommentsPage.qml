import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import Brimsel 1.0
import "../ui"

// A node's comments, every page loaded before they show; the field below
// adds one, and a tap on one's own comment edits or deletes it.
Scaffold {
    id: page
    objectName: "commentsPage"
    property var appState: null
    property var node: ({})
    property string back: ""
    readonly property alias controller: comments

    pageTitle: qsTr("Comments")
    pullable: true
    refreshing: comments.loading && comments.body !== "loading"
    onPulled: comments.load()

    CommentsController {
        id: comments
        objectName: "commentsController"
        appState: page.appState
        node: page.node
        l: typeof appLanguage !== "undefined" && appLanguage ? appLanguage.l : null
        onMessage: page.say(Toolkit.guardText(text))
    }
    Component.onCompleted: comments.load()
    StackView.onRemoved: comments.dispose()

    // The menu acts on the comment it was opened for, by its id.
    function own(row) {
        if (!comments.mine(row))
            return
        var id = comments.idAt(row)
        page.actions(qsTr("Your comment"), [{ key: "edit", label: qsTr("Edit") },
                                            { key: "delete", label: qsTr("Delete"), destructive: true }])
            .then(function(key) {
                if (key === "delete") {
                    comments.remove(id)
                } else if (key === "edit") {
                    page.form(qsTr("Edit"), [{ label: qsTr("Comment"), initial: comments.commentText(id) }],
                              qsTr("Save")).then(function(texts) {
                        if (texts && texts.length > 0)
                            comments.edit(id, texts[0])
                    })
                }
            })
    }

    function read(row, heading) {
        var reader = readerComponent.createObject(page, { title: heading,
                                                          chunks: comments.chunksOf(comments.idAt(row)) })
        reader.closed.connect(function() { reader.destroy() })
        reader.open()
    }
    Component {
        id: readerComponent
        CommentReader {}
    }

    Section {
        objectName: "commentsError"
        visible: comments.hasError
        footer: comments.errorText
    }

    Item {
        objectName: "commentsLoading"
        visible: comments.body === "loading" && !comments.hasError
        width: parent.width
        height: visible ? page.height * 0.5 : 0
        BusyIndicator {
            anchors.centerIn: parent
            running: parent.visible
        }
    }

    Item {
        visible: comments.body === "empty"
        width: parent.width
        height: visible ? page.height * 0.5 : 0
        Label {
            objectName: "commentsEmpty"
            anchors.centerIn: parent
            width: parent.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: page.secondary
            text: qsTr("No comments yet. Write the first one: the owner will be notified.")
        }
    }

    Section {
        key: "comments-list"
        visible: comments.body === "list"
        header: comments.title
        Repeater {
            model: comments.rows
            Column {
                width: parent ? parent.width : 0
                Tile {
                    key: model.key
                    title: model.title
                    subtitle: model.subtitle
                    tap: model.mine ? function() { page.own(index) } : null
                    leading: Component {
                        Avatar { name: model.avatar }
                    }
                }
                // A long comment shows its beginning; the reader holds it whole.
                Button {
                    objectName: "comment-more-" + comments.idAt(index)
                    visible: model.cut
                    x: 68
                    flat: true
                    text: qsTr("Read in full")
                    onClicked: page.read(index, model.subtitle)
                }
            }
        }
    }

    bottomPart: Component {
        Pane {
            Material.elevation: 4
            padding: 8
            RowLayout {
                width: parent.width
                spacing: 8
                TextArea {
                    id: field
                    objectName: "comment-field"
                    Layout.fillWidth: true
                    Layout.maximumHeight: 5 * font.pixelSize * 1.5 + topPadding + bottomPadding
                    wrapMode: TextEdit.Wrap
                    placeholderText: qsTr("Comment")
                    onTextChanged: if (text !== comments.text) comments.text = text
                    // The field follows the backend, which empties it after a send.
                    Connections {
                        target: comments
                        function onChanged() {
                            if (field.text !== comments.text)
                                field.text = comments.text
                        }
                    }
                }
                ToolButton {
                    objectName: "comment-send"
                    enabled: comments.canSend
                    font.family: "Material Icons"
                    font.pixelSize: 24
                    font.capitalization: Font.MixedCase
                    text: comments.sending ? "" : "send"
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("Send")
                    onClicked: comments.send()
                    BusyIndicator {
                        anchors.centerIn: parent
                        visible: comments.sending
                        running: visible
                        width: 24
                        height: 24
                    }
                }
            }
        }
    }
}
