import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The log explorer: every open log with its laps. The user picks the reference lap and the two
// compared laps, hides laps, shifts a lap along the X axis and closes logs. Every edit goes to
// the presenter as a write of the row's role; the rows change when the model answers.
Item {
    id: root

    // The log explorer presenter; the application's root context names it.
    property var presenter: typeof logsSummaryPresenter !== "undefined" ? logsSummaryPresenter
                                                                         : null
    // The logs presenter: it holds the display section the user has selected (0 reference,
    // 1 and 2 the compared laps), which a click on a lap shown in the plots selects.
    property var logsPresenter: typeof logsDataPresenter !== "undefined" ? logsDataPresenter
                                                                        : null
    readonly property int selectedSection: logsPresenter ? logsPresenter.selectedSection : -1

    implicitWidth: 380
    implicitHeight: 480
    // Light text on the dark explorer, as the other panels of the window set it.
    palette.windowText: "#e6e6e6"
    palette.text: "#e6e6e6"
    palette.buttonText: "#e6e6e6"
    palette.button: "#3a3a3a"
    palette.base: "#161616"
    palette.highlight: "#2e7dd7"
    palette.highlightedText: "#ffffff"

    ListView {
        id: logList
        objectName: "logList"
        anchors.fill: parent
        clip: true
        model: root.presenter ? root.presenter.logsListModel : null

        delegate: Column {
            id: logRow
            objectName: "logDelegate"

            required property var model
            required property string name
            required property string pathAndFilename
            required property bool expanded
            required property var lapModel

            width: ListView.view.width

            RowLayout {
                width: parent.width

                ToolButton {
                    objectName: "expandLog"
                    text: logRow.expanded ? "\u25be" : "\u25b8"
                    onClicked: logRow.model.expanded = !logRow.expanded
                }
                Label {
                    objectName: "logName"
                    text: logRow.name
                    elide: Text.ElideMiddle
                    font.bold: true
                    Layout.fillWidth: true
                }
                ToolButton {
                    objectName: "closeLog"
                    text: "\u2715"
                    onClicked: root.presenter.removeLog(logRow.pathAndFilename)
                }
            }

            Repeater {
                model: logRow.expanded ? logRow.lapModel : null

                delegate: Rectangle {
                    id: lapRow
                    objectName: "lapDelegate"

                    required property var model
                    required property string name
                    required property string time
                    required property bool reference
                    required property int overlayIndex
                    required property bool lapVisible
                    required property bool best
                    required property bool inOut
                    required property bool expanded
                    required property double offsetX
                    required property double minimumOffsetX
                    required property double maximumOffsetX

                    // -1 for a lap the plots do not show: no selection names it.
                    readonly property int section: root.presenter
                        ? root.presenter.sectionIndexFromReferenceAndMarkerIndex(reference, overlayIndex)
                        : -1
                    readonly property bool highlighted: section >= 0
                                                        && section === root.selectedSection

                    width: logRow.width
                    height: lapColumn.implicitHeight
                    color: highlighted ? "#2a3a4a" : "transparent"

                    // The row's buttons take their own clicks; a click elsewhere on a lap the
                    // plots show selects its section for the section shortcuts.
                    TapHandler {
                        onTapped: {
                            if (lapRow.section >= 0 && root.logsPresenter)
                                root.logsPresenter.selectedSection = lapRow.section
                        }
                    }

                    Column {
                        id: lapColumn
                        width: parent.width

                        RowLayout {
                            width: parent.width
                            spacing: 4

                            // Plain texts rather than labels: a label is a control with a
                            // palette and more of its own to make, for every lap of every log.
                            Text {
                                text: lapRow.best ? "\u2605" : ""
                                color: root.palette.windowText
                                Layout.preferredWidth: 16
                            }
                            Text {
                                objectName: "lapName"
                                text: lapRow.name
                                color: root.palette.windowText
                                Layout.fillWidth: true
                            }
                            Text {
                                objectName: "lapTime"
                                text: lapRow.time
                                color: root.palette.windowText
                            }
                            Text {
                                objectName: "lapOffset"
                                // The reference lap's offset is its start less itself, a few
                                // nanoseconds off 0: what rounds to nothing is no offset.
                                readonly property string rounded: lapRow.offsetX.toFixed(3)
                                text: Number(rounded) !== 0 ? rounded : ""
                                color: root.palette.windowText
                            }
                            LapToggle {
                                objectName: "referenceButton"
                                text: "R"
                                visible: !lapRow.inOut
                                enabled: !lapRow.reference
                                checked: lapRow.reference
                                onClicked: lapRow.model.reference = true
                            }
                            LapToggle {
                                objectName: "marker1Button"
                                text: "1"
                                visible: !lapRow.inOut
                                // The reference lap is never an overlay too: the model
                                // ignores the request, so the button would click into nothing.
                                enabled: !lapRow.reference
                                checked: lapRow.overlayIndex === 1
                                onClicked: lapRow.model.overlayIndex = lapRow.overlayIndex === 1 ? 0 : 1
                            }
                            LapToggle {
                                objectName: "marker2Button"
                                text: "2"
                                visible: !lapRow.inOut
                                enabled: !lapRow.reference
                                checked: lapRow.overlayIndex === 2
                                onClicked: lapRow.model.overlayIndex = lapRow.overlayIndex === 2 ? 0 : 2
                            }
                            LapToggle {
                                objectName: "visibleButton"
                                text: lapRow.lapVisible ? "\u25c9" : "\u25cb"
                                onClicked: lapRow.model.lapVisible = !lapRow.lapVisible
                            }
                            LapToggle {
                                objectName: "offsetEditorButton"
                                text: "\u21d4"
                                checked: lapRow.expanded
                                onClicked: lapRow.model.expanded = !lapRow.expanded
                            }
                        }

                        // Made only while open: a row of controls per lap costs the open of
                        // a session more than the rest of the lap list together.
                        Loader {
                            active: lapRow.expanded
                            width: parent.width

                            sourceComponent: RowLayout {
                                objectName: "offsetEditor"

                                TextField {
                                    objectName: "offsetField"
                                    // To the millisecond or millimetre, as beside the lap: the
                                    // stored offset carries a double's every digit, and the
                                    // reference lap's a few nanoseconds of noise.
                                    readonly property string shown: {
                                        const rounded = lapRow.offsetX.toFixed(3)
                                        return Number(rounded) !== 0 ? rounded : "0.000"
                                    }
                                    text: shown
                                    Layout.preferredWidth: 80
                                    // Leaving the field untouched is no edit: sending the
                                    // shown digits would move the lap by the part cut off.
                                    onEditingFinished: {
                                        if (text !== shown)
                                            lapRow.model.offsetX = text
                                    }
                                }
                                Button {
                                    objectName: "offsetReset"
                                    text: qsTr("Reset")
                                    onClicked: lapRow.model.offsetX = 0
                                }
                                Slider {
                                    objectName: "offsetSlider"
                                    from: lapRow.minimumOffsetX
                                    to: lapRow.maximumOffsetX
                                    value: lapRow.offsetX
                                    Layout.fillWidth: true
                                    onMoved: lapRow.model.offsetX = value
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
