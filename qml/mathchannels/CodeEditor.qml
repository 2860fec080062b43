import QtQuick
import QtQuick.Controls

// The code of a formula or function: a plain text editor with line numbers and a red marker
// on every line a diagnostic points at.
//
// The editor keeps what the user types until it is sent: it takes a new `code` from the
// presenter only while it holds no unsent typing, so that an announcement of the model that
// crosses the user's typing does not throw keystrokes away. The model announces every text it
// was sent, so while sends are on their way an announcement may carry an older one: such an
// echo is recognised and never replaces newer text or moves the cursor. So is an announcement,
// made before the first of those sends reached the model, of the text the model held then. The
// presenter's own
// copy changes at once when a text is handed over, ahead of the model's announcements of
// earlier texts, so that immediate change confirms nothing and is not taken as an echo.
Rectangle {
    id: editor

    // The presenter's code.
    property string code
    // Which formula or function the code belongs to. The model's echo of a send changes
    // nothing in the presenter, so sends are only known to be answered when the item changes:
    // the texts sent for one item say nothing about the code of the next.
    property var itemKey
    onItemKeyChanged: pendingSends = []
    // 0-based lines with diagnostics.
    property var errorLines: []
    readonly property alias text: area.text
    readonly property alias cursorPosition: area.cursorPosition
    readonly property alias textArea: area
    // The text the presenter holds, as far as this editor knows.
    property string sentText
    readonly property bool hasUnsentText: area.text !== sentText

    // The user changed the text.
    signal edited

    // Texts handed to the presenter whose announcement has not come back yet, oldest first.
    property var pendingSends: []
    // What the presenter held before the oldest of the pending sends.
    property string textBeforeSends

    // True while the text is being handed to the presenter.
    property bool handingOver: false

    // Marks the editor's text as handed to the presenter.
    function markSent() {
        if (pendingSends.length === 0)
            textBeforeSends = sentText
        sentText = area.text
        pendingSends = pendingSends.concat([area.text])
    }

    // Hands the editor's text to the presenter through `setCode`.
    function handOver(setCode) {
        markSent()
        handingOver = true
        try {
            setCode(area.text)
        } finally {
            handingOver = false
        }
    }

    // Shows `newCode` with the cursor at `position`.
    function replace(newCode, position) {
        pendingSends = []
        sentText = newCode
        area.text = newCode
        area.cursorPosition = Math.max(0, Math.min(position, newCode.length))
    }

    onCodeChanged: {
        if (handingOver)
            return
        const echo = pendingSends.indexOf(code)
        if (echo >= 0) {
            // The model holds that text now; what was sent after it is on its way.
            pendingSends = pendingSends.slice(echo + 1)
            return
        }
        // Announced before the sends arrived: they are still to come back.
        if (pendingSends.length > 0 && code === textBeforeSends)
            return
        pendingSends = []
        const adopt = area.text === sentText
        sentText = code
        if (adopt && area.text !== code) {
            const position = area.cursorPosition
            area.text = code
            area.cursorPosition = Math.min(position, code.length)
        }
    }
    Component.onCompleted: {
        sentText = code
        area.text = code
    }

    color: "#1e1e1e"
    border.color: area.activeFocus ? "#5c9ded" : "#444444"
    radius: 3
    clip: true

    FontMetrics {
        id: metrics

        font: area.font
    }
    // The height of one line as the text area lays it out.
    readonly property real lineHeight: area.lineCount > 0 ? area.contentHeight / area.lineCount
                                                          : metrics.height

    Flickable {
        id: flick

        anchors.fill: parent
        anchors.margins: 1
        contentWidth: gutter.width + area.implicitWidth
        contentHeight: Math.max(area.implicitHeight, height)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        ScrollBar.horizontal: ScrollBar {}

        Rectangle {
            id: gutter

            width: 48
            height: flick.contentHeight
            color: "#262626"

            Repeater {
                model: Math.max(1, area.lineCount)

                delegate: Item {
                    required property int index
                    readonly property bool faulty: editor.errorLines.indexOf(index) >= 0

                    objectName: "line" + index
                    x: 0
                    y: area.topPadding + index * editor.lineHeight
                    width: gutter.width
                    height: editor.lineHeight

                    Rectangle {
                        anchors.fill: parent
                        color: "#5a1d1d"
                        visible: parent.faulty
                    }
                    Text {
                        objectName: "errorMarker"
                        anchors.left: parent.left
                        anchors.leftMargin: 3
                        anchors.verticalCenter: parent.verticalCenter
                        visible: parent.faulty
                        text: "\ue002"
                        color: "#FF0000"
                        font.family: "Material Icons"
                        font.pixelSize: Math.min(14, editor.lineHeight)
                    }
                    Text {
                        anchors.right: parent.right
                        anchors.rightMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        text: index + 1
                        color: parent.faulty ? "#ff8a80" : "#808080"
                        font: area.font
                    }
                }
            }
        }

        TextArea.flickable: null

        TextArea {
            id: area

            objectName: "codeArea"
            x: gutter.width
            width: Math.max(implicitWidth, flick.width - gutter.width)
            height: flick.contentHeight
            font.family: "JetBrains Mono"
            font.pixelSize: 13
            color: "#e6e6e6"
            selectByMouse: true
            wrapMode: TextEdit.NoWrap
            background: null
            onTextChanged: {
                if (text !== editor.sentText)
                    editor.edited()
            }
        }
    }
}
