import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The math-channel setup dialog: a page of formulas and a page of user functions.
//
// Edits reach the model four times a second. Recomputing every open log is heavier: it runs
// when the dialog closes, on the "Refresh" button, and once typing has paused for a second,
// never on every key press.
//
// The window that shows the dialog gives it the math-channel presenter, the units and the
// channels to choose from, and refreshes its plots on plotDataRefreshRequested.
Popup {
    id: root

    // The MathChannelsPresenter.
    property var mathChannelsPresenter
    // Unit names for the formulas' "Units".
    property var units: []
    // Channels for "Insert Channel": a model with the roles "name" and "variableName".
    property var channelModel: null
    // How long typing must pause before the open logs are recomputed.
    property int refreshDelayMs: 1000

    readonly property var formulasPresenter: mathChannelsPresenter ? mathChannelsPresenter.formulasPresenter
                                                                   : null
    readonly property var functionsPresenter: mathChannelsPresenter ? mathChannelsPresenter.functionsPresenter
                                                                    : null

    // The compiled math channels have been asked to be recomputed: plots reload their data.
    signal plotDataRefreshRequested

    // Sends the edits on both pages to the model.
    function flush() {
        formulaPage.flush()
        functionPage.flush()
    }

    // Compiles, then recomputes every open log: the compile is queued first, so the
    // recomputation uses its result.
    function buildAndRefresh() {
        refreshTimer.stop()
        if (!mathChannelsPresenter)
            return
        mathChannelsPresenter.compileMathChannels()
        mathChannelsPresenter.computeMathChannels()
        plotDataRefreshRequested()
        console.log("Math channels data refreshed")
    }

    function scheduleRefresh() {
        refreshTimer.restart()
    }

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 40, 1100) : 1100
    height: parent ? Math.min(parent.height - 40, 760) : 760
    padding: 12

    onAboutToHide: {
        flush()
        buildAndRefresh()
    }

    Timer {
        objectName: "sendTimer"
        interval: 250
        repeat: true
        running: root.visible
        onTriggered: root.flush()
    }

    Timer {
        id: refreshTimer

        objectName: "refreshTimer"
        interval: root.refreshDelayMs
        onTriggered: root.buildAndRefresh()
    }

    contentItem: ColumnLayout {
        spacing: 8

        RowLayout {
            Layout.fillWidth: true

            TabBar {
                id: pages

                objectName: "pages"
                currentIndex: root.mathChannelsPresenter ? root.mathChannelsPresenter.currentTabIndex : 0
                onCurrentIndexChanged: {
                    if (root.mathChannelsPresenter)
                        root.mathChannelsPresenter.set_currentTabIndex(currentIndex)
                }

                MarkedTabButton {
                    objectName: "channelsTab"
                    text: qsTr("Channels")
                    marked: root.formulasPresenter ? root.formulasPresenter.errors : false
                }
                MarkedTabButton {
                    objectName: "functionsTab"
                    text: qsTr("Functions")
                    marked: root.functionsPresenter ? root.functionsPresenter.errors : false
                }
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "refreshButton"
                text: qsTr("Refresh")
                onClicked: {
                    root.flush()
                    root.buildAndRefresh()
                }
            }
            Button {
                text: qsTr("Close")
                onClicked: root.close()
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: pages.currentIndex

            FormulaPage {
                id: formulaPage

                presenter: root.formulasPresenter
                units: root.units
                channelModel: root.channelModel
                onEdited: root.scheduleRefresh()
            }
            FunctionPage {
                id: functionPage

                presenter: root.functionsPresenter
                onEdited: root.scheduleRefresh()
            }
        }
    }
}
