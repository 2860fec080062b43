import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvak.UIComponents

// The laps the plots show, one section each: the reference and the two overlays, in their plot
// colours, with their log and their lap or sector. The selected section, the one that cursor
// and lap edits act on, is framed; a click selects another.
Item {
    id: root
    objectName: "logSectionSummary"

    property var logsPresenter: typeof logsDataPresenter !== "undefined" ? logsDataPresenter : null
    readonly property bool logOpen: logsPresenter !== null && logsPresenter.logOpen === true
    readonly property int count: logOpen ? Math.max(0, Math.min(3, logsPresenter.sectionCount))
                                         : 0
    readonly property int selected: logOpen ? logsPresenter.selectedSection : -1
    readonly property var titles: [qsTr("Reference"), qsTr("Overlay 1"), qsTr("Overlay 2")]

    function fileName(section) {
        if (!logOpen)
            return ""
        return [logsPresenter.referenceFileName, logsPresenter.firstOverlayFileName,
                logsPresenter.secondOverlayFileName][section] || ""
    }
    // The sections shown, in order. A lap can take the second overlay while the first stays
    // free, so a section is known by its own log name, not by its place among the first `count`.
    readonly property var shownSections: {
        const sections = []
        for (let section = 0; section < titles.length && sections.length < count; ++section) {
            if (fileName(section) !== "")
                sections.push(section)
        }
        return sections
    }
    function sectorName(section) {
        if (!logOpen)
            return ""
        return [logsPresenter.referenceSectorName, logsPresenter.firstOverlaySectorName,
                logsPresenter.secondOverlaySectorName][section] || ""
    }

    visible: count > 0
    implicitWidth: 260
    implicitHeight: count > 0 ? sections.implicitHeight + 2 * sections.anchors.margins : 0

    ColumnLayout {
        id: sections
        anchors.fill: parent
        anchors.margins: 6
        spacing: 4

        Repeater {
            model: root.shownSections

            Rectangle {
                id: entry
                objectName: "sectionEntry"

                required property int index
                required property int modelData
                readonly property int section: modelData
                readonly property bool selected: section === root.selected
                readonly property color sectionColor: Style.colorsOverlay[section]

                Layout.fillWidth: true
                implicitHeight: texts.implicitHeight + 10
                radius: 3
                color: selected ? "#2a2f36" : (area.containsMouse ? "#222222" : "#1c1c1c")
                border.width: selected ? 1 : 0
                border.color: sectionColor

                Rectangle {
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    anchors.margins: 3
                    width: 4
                    radius: 2
                    color: entry.sectionColor
                }

                ColumnLayout {
                    id: texts
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.leftMargin: 14
                    anchors.rightMargin: 6
                    spacing: 1

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Label {
                            objectName: "sectionTitle"
                            text: root.titles[entry.section]
                            color: entry.sectionColor
                            font.pixelSize: 12
                            font.bold: entry.selected
                        }
                        Label {
                            objectName: "sectionSectorName"
                            text: root.sectorName(entry.section) || "-"
                            color: "#e6e6e6"
                            font.pixelSize: 12
                            elide: Text.ElideRight
                            horizontalAlignment: Text.AlignRight
                            Layout.fillWidth: true
                        }
                    }
                    Label {
                        objectName: "sectionFileName"
                        text: root.fileName(entry.section) || "-"
                        color: "#a8a8a8"
                        font.pixelSize: 11
                        elide: Text.ElideMiddle
                        Layout.fillWidth: true
                    }
                }

                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: root.logsPresenter.selectSection(entry.section)
                }
            }
        }
    }
}
