import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The list of the keyboard shortcuts: what each one does and its keys, in the table's order. A
// row whose keys an earlier row already has says so: the earlier row is the one the keys run.
Dialog {
    id: root
    objectName: "shortcutsDialog"

    // The keyboard-shortcuts model.
    property var shortcutModel: null
    // Bumped when the model's rows change, so that the rows look up their keys again.
    property int revision: 0

    // The description of the first row before `row` with the same keys; "" when there is none.
    function takenBy(row, key) {
        if (!shortcutModel || revision < 0)
            return ""
        for (let earlier = 0; earlier < row; ++earlier) {
            if (Number(shortcutModel.getRowRoleData(earlier, "key")) === Number(key))
                return String(shortcutModel.getRowRoleData(earlier, "description"))
        }
        return ""
    }

    Connections {
        target: root.shortcutModel
        ignoreUnknownSignals: true
        function onShortcutsChanged() { root.revision++ }
    }

    title: qsTr("Keyboard Shortcuts")
    modal: true
    focus: true
    parent: Overlay.overlay
    anchors.centerIn: Overlay.overlay
    width: Overlay.overlay ? Math.min(720, Overlay.overlay.width - 40) : 720
    height: Overlay.overlay ? Math.min(760, Overlay.overlay.height - 40) : 760
    padding: 12
    standardButtons: Dialog.Close

    font.family: "Inter"
    font.pixelSize: 13
    palette.window: "#1e1e1e"
    palette.windowText: "#e6e6e6"
    palette.base: "#161616"
    palette.alternateBase: "#232323"
    palette.text: "#e6e6e6"
    palette.button: "#2b2b2b"
    palette.buttonText: "#e6e6e6"
    palette.highlight: "#2e7dd7"
    palette.highlightedText: "#ffffff"
    palette.light: "#3a3a3a"
    palette.midlight: "#303030"
    palette.mid: "#262626"
    palette.dark: "#101010"
    palette.shadow: "#000000"

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Label {
                Layout.fillWidth: true
                text: qsTr("Action")
                color: "#9a9a9a"
                font.bold: true
            }
            Label {
                Layout.preferredWidth: 150
                text: qsTr("Keys")
                color: "#9a9a9a"
                font.bold: true
            }
        }

        ListView {
            id: list
            objectName: "shortcutsList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: root.shortcutModel
            ScrollBar.vertical: ScrollBar {}

            delegate: Rectangle {
                id: row
                objectName: "shortcutRow"
                required property int index
                required property string description
                required property string keyName
                required property var key
                readonly property string shadowedBy: root.takenBy(index, key)

                width: list.width
                implicitHeight: column.implicitHeight + 12
                color: index % 2 === 0 ? "#161616" : "#1c1c1c"

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    spacing: 12

                    ColumnLayout {
                        id: column
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            objectName: "shortcutDescription"
                            Layout.fillWidth: true
                            text: row.description
                            color: row.shadowedBy.length > 0 ? "#9a9a9a" : "#e6e6e6"
                            wrapMode: Text.WordWrap
                        }
                        Label {
                            objectName: "shortcutTakenNote"
                            Layout.fillWidth: true
                            visible: row.shadowedBy.length > 0
                            text: qsTr("Key taken by “%1”: this action does not run.")
                                  .arg(row.shadowedBy)
                            color: "#e8b04f"
                            font.pixelSize: 11
                            wrapMode: Text.WordWrap
                        }
                    }
                    Rectangle {
                        Layout.preferredWidth: 150
                        Layout.alignment: Qt.AlignVCenter
                        implicitHeight: keys.implicitHeight + 6
                        color: "transparent"
                        Rectangle {
                            width: keys.implicitWidth + 14
                            height: parent.height
                            radius: 4
                            color: "#2b2b2b"
                            border.color: row.shadowedBy.length > 0 ? "#e8b04f" : "#3a3a3a"
                            Label {
                                id: keys
                                objectName: "shortcutKeys"
                                anchors.centerIn: parent
                                text: row.keyName
                                color: "#e6e6e6"
                                font.family: "JetBrains Mono"
                                font.strikeout: row.shadowedBy.length > 0
                            }
                        }
                    }
                }
            }
        }
    }
}
