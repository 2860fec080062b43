import QtQuick
import Torvak 1.0
import Torvak.UIComponents 1.0

// A line-plot pane. The container lays the pane out once; the layers stacked over it (axes,
// lines and events of the reference lap and the two overlays, the cursor pane) only paint what
// it hands them. Mouse and Ctrl-key input goes to the gesture machine, the wheel zooms about the
// cursor (with Ctrl it pans), and a channel dropped on the plot is offered to the pane.
LinePlotCpp {
    id: root
    objectName: "linePlot"

    signal showFullScreen()
    signal closeFullScreen()
    signal configurePlot()
    signal channelDroppedOnPlot(int channelId)
    signal channelHighlightToggled(int channelId)
    signal channelHiddenToggled(int channelId)
    signal channelDeleted(int channelId)

    readonly property int responsiveMinWidth: 250
    readonly property int responsiveMinHeight: 150
    property bool maximised: false
    property bool panelMaximised: false
    property bool allowConfigure: true
    property bool hasDragDropHover: false
    property QtObject settings: typeof settingsPresenter !== "undefined" ? settingsPresenter : null

    // The style has no spacing or primary colour of its own yet.
    readonly property int standardSpacing: 4
    readonly property color primaryColor: Style.colorForegroundPressed
    // Reference-lap channel colours, apart from the overlays' red and blue and the cursor's
    // yellow.
    readonly property var channelPalette: ["#66bb6a", "#ffa726", "#ba68c8", "#4db6ac",
                                           "#f06292", "#aed581", "#9575cd", "#ffcc80"]

    readonly property alias inputHandler: inputHandler
    readonly property alias cursorPane: cursorPane
    readonly property alias measurementPanel: measurementPanel

    dataSource: typeof logsDataPresenter !== "undefined" ? logsDataPresenter : null
    gridlineDensity: settings && settings.plotGridlineDensity !== undefined
                     ? settings.plotGridlineDensity : 1.0
    visible: dataSource ? dataSource.logOpen : false

    backgroundColor: Style.colorPlotBackground
    foregroundColor: Style.colorOnPlot
    cursorColor: Style.colorOnPlotPointer
    defaultChannelColors: channelPalette
    overlayColors: [Style.colorOverlay1, Style.colorOverlay2, Style.colorOverlay3]
    raceMilestoneNormalRectangleColor: Style.colorForegroundPressed
    raceMilestoneHighlightRectangleColor: Style.colorOnPlotElementHighlight
    // The boxes are outlines over the plot's background: their labels need a colour of their
    // own to be read.
    raceMilestoneNormalTextColor: Style.colorForegroundPressed
    raceMilestoneHighlightTextColor: Style.colorOnPlotTextHighlight

    function checkWidthAndShedYAxisResponsively() {
        responsiveShowYAxis = width < responsiveMinWidth ? false : showYAxis
    }

    function checkHeightAndShedXAxisResponsively() {
        responsiveShowXAxis = height < responsiveMinHeight ? false : showXAxis
    }

    function checkAxesResponsively() {
        checkWidthAndShedYAxisResponsively()
        checkHeightAndShedXAxisResponsively()
    }

    onShowXAxisChanged: checkAxesResponsively()
    onShowYAxisChanged: checkAxesResponsively()
    onWidthChanged: checkAxesResponsively()
    onHeightChanged: checkAxesResponsively()
    Component.onCompleted: checkAxesResponsively()

    Keys.onPressed: (event) => {
        if (event.key !== Qt.Key_Control)
            return
        inputHandler.keyDownCtrl = true
        inputHandler.raiseUserInputEvent(LinePlotInputHandler.UserInputEvent.CTRL_DOWN, 0, 0)
    }
    Keys.onReleased: (event) => {
        if (event.key !== Qt.Key_Control)
            return
        inputHandler.keyDownCtrl = false
        inputHandler.raiseUserInputEvent(LinePlotInputHandler.UserInputEvent.CTRL_UP, 0, 0)
    }

    LinePlotInputHandler {
        id: inputHandler
        objectName: "inputHandler"
        width: 0
        height: 0
        linePlot: root
        cursorPane: cursorPane
        plotDrawArea: root.plotDrawArea
        plotDrawingInformation: root.plotDrawingInformation
        logsDataPresenter: root.dataSource
        onRaceMilestoneSelect: (mouseX, mouseY) => root.raceMilestoneSelect(mouseX, mouseY)
        onChannelHighlightToggled: (channelId) => root.channelHighlightToggled(channelId)
        onChannelHiddenToggled: (channelId) => root.channelHiddenToggled(channelId)
    }

    MouseArea {
        id: mouseArea
        objectName: "plotMouseArea"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton

        function ctrlOf(mouse) {
            return (mouse.modifiers & Qt.ControlModifier) !== 0
        }

        onEntered: {
            inputHandler.raiseUserInputEvent(LinePlotInputHandler.UserInputEvent.MOUSE_ENTERED,
                                             -1, -1)
            inputHandler.mouseDownLeft = false
            inputHandler.keyDownCtrl = false
        }
        onExited: {
            inputHandler.raiseUserInputEvent(LinePlotInputHandler.UserInputEvent.MOUSE_EXITED,
                                             -1, -1)
            inputHandler.mouseDownLeft = false
            inputHandler.keyDownCtrl = false
        }
        onPressed: (mouse) => {
            root.forceActiveFocus()
            inputHandler.keyDownCtrl = ctrlOf(mouse)
            inputHandler.mouseDownLeft = true
            inputHandler.raiseUserInputEvent(LinePlotInputHandler.UserInputEvent.LEFT_DOWN,
                                             mouse.x, mouse.y)
        }
        onReleased: (mouse) => {
            inputHandler.keyDownCtrl = ctrlOf(mouse)
            inputHandler.mouseDownLeft = false
            inputHandler.raiseUserInputEvent(LinePlotInputHandler.UserInputEvent.LEFT_UP,
                                             mouse.x, mouse.y)
        }
        onPositionChanged: (mouse) => {
            inputHandler.keyDownCtrl = ctrlOf(mouse)
            inputHandler.raiseUserInputEvent(LinePlotInputHandler.UserInputEvent.MOUSE_MOVE,
                                             mouse.x, mouse.y)
        }
        onDoubleClicked: (mouse) => {
            inputHandler.raiseUserInputEvent(
                        LinePlotInputHandler.UserInputEvent.MOUSE_DOUBLE_LEFT_CLICK,
                        mouse.x, mouse.y)
        }
        onWheel: (wheel) => {
            const logs = root.dataSource
            if (!logs)
                return
            const notches = wheel.angleDelta.y / 120
            if (wheel.modifiers & Qt.ControlModifier)
                logs.panVisibleWindowRelative(notches / 10)
            else
                logs.zoomVisibleWindowAboutDataX(Math.pow(1.2, -notches), logs.cursorPosition)
        }

        // Anchors for the buttons and the panel, following the layout.
        Item {
            id: milestonePlaceholder
            visible: false
            x: root.raceMilestoneDrawArea.x
            y: root.raceMilestoneDrawArea.y
            width: root.raceMilestoneDrawArea.width
            height: root.raceMilestoneDrawArea.height
        }
        Item {
            id: plotAreaPlaceholder
            visible: false
            x: root.plotDrawArea.x
            y: root.plotDrawArea.y
            width: root.plotDrawArea.width
            height: root.plotDrawArea.height
        }

        Rectangle {
            anchors.fill: parent
            color: root.backgroundColor
        }

        LinePlotAxes {
            objectName: "axes"
            anchors.fill: parent
            dataSource: root.dataSource
            plotDataArea: root.plotDrawArea
            showXAxis: root.responsiveShowXAxis
            showYAxis: root.responsiveShowYAxis
            plotDrawingInformation: root.plotDrawingInformation
            foregroundColor: root.foregroundColor
            referenceChannel: root.referenceChannel
        }

        Repeater {
            model: 3
            delegate: LinePlotLines {
                required property int index
                objectName: "lines" + index
                visible: hasContent
                anchors.fill: parent
                overlayID: index
                dataSource: root.dataSource
                channelSettings: root.channelSettings
                defaultChannelColors: root.defaultChannelColors
                overlayColors: root.overlayColors
                backgroundColor: root.backgroundColor
                cursorColor: root.cursorColor
                plotDataArea: root.plotDrawArea
                showXAxis: root.responsiveShowXAxis
                showYAxis: root.responsiveShowYAxis
                plotDrawingInformation: root.plotDrawingInformation
                channelStatistics: root.channelStatistics
            }
        }

        Repeater {
            model: 3
            delegate: LinePlotEvents {
                required property int index
                objectName: "events" + index
                visible: hasContent
                anchors.fill: parent
                overlayID: index
                dataSource: root.dataSource
                drawnEventIds: root.drawnEventIds
                defaultChannelColors: root.defaultChannelColors
                overlayColors: Style.colorsEventMarkerOverlay
                plotDataArea: root.plotDrawArea
                showXAxis: root.responsiveShowXAxis
                plotDrawingInformation: root.plotDrawingInformation
            }
        }

        LinePlotCursorPane {
            id: cursorPane
            objectName: "cursorPane"
            anchors.fill: parent
            dataSource: root.dataSource
            channelSettings: root.channelSettings
            defaultChannelColors: root.defaultChannelColors
            overlayColors: root.overlayColors
            backgroundColor: root.backgroundColor
            cursorColor: root.cursorColor
            foregroundColor: root.foregroundColor
            legendFontSizePx: root.legendFontSizePx
            plotDataArea: root.plotDrawArea
            raceMilestoneArea: root.raceMilestoneDrawArea
            milestoneUIElements: root.milestoneUIElements
            raceMilestoneNormalRectangleColor: root.raceMilestoneNormalRectangleColor
            raceMilestoneHighlightRectangleColor: root.raceMilestoneHighlightRectangleColor
            raceMilestoneNormalTextColor: root.raceMilestoneNormalTextColor
            raceMilestoneHighlightTextColor: root.raceMilestoneHighlightTextColor
            configuredChannelColors: root.configuredChannelColors
            configuredChannelDecimalPlaces: root.configuredChannelDecimalPlaces
            plotDrawingInformation: root.plotDrawingInformation
            xZoomFirstX: -1
            xZoomSecondX: -1
        }

        LinePlotMeasurementPanel {
            id: measurementPanel
            objectName: "measurementPanel"
            // Where the user dragged it, relative to its place at the data area's corner.
            property point offset: Qt.point(0, 0)
            x: Math.max(root.standardSpacing,
                        Math.min(root.width - width,
                                 plotAreaPlaceholder.x + 2 * root.standardSpacing + offset.x))
            y: Math.max(root.standardSpacing,
                        Math.min(root.height - height,
                                 plotAreaPlaceholder.y + 2 * root.standardSpacing + offset.y))
            dataSource: root.dataSource
            channelSettings: root.channelSettings
            channelColors: root.configuredChannelColors
            backgroundColor: root.backgroundColor
            foregroundColor: root.foregroundColor
            primaryColor: root.primaryColor
            onChannelHighlightClicked: (channelId) => root.channelHighlightToggled(channelId)
            onChannelHideClicked: (channelId) => root.channelHiddenToggled(channelId)
            onChannelDeleteClicked: (channelId) => root.channelDeleted(channelId)

            Image {
                id: moveHandle
                objectName: "measurementPanelMoveHandle"
                visible: measurementPanel.expanded
                anchors.left: parent.right
                anchors.top: parent.top
                width: 40
                height: 40
                opacity: 0.5
                source: "qrc:/assets/cursor-move.png"
                sourceSize: Qt.size(40, 40)

                // Hovering the handle keeps the panel open while it is dragged.
                HoverHandler {
                    id: moveHover
                }
                DragHandler {
                    id: moveDrag
                    target: null
                    property point startOffset
                    onActiveChanged: {
                        if (active)
                            startOffset = measurementPanel.offset
                    }
                    onTranslationChanged: {
                        if (!active)
                            return
                        const base = Qt.point(plotAreaPlaceholder.x + 2 * root.standardSpacing,
                                             plotAreaPlaceholder.y + 2 * root.standardSpacing)
                        // Kept inside the item, a spacing clear of its top-left corner.
                        const x = Math.max(root.standardSpacing,
                                           Math.min(root.width - measurementPanel.width,
                                                    base.x + startOffset.x + translation.x))
                        const y = Math.max(root.standardSpacing,
                                           Math.min(root.height - measurementPanel.height,
                                                    base.y + startOffset.y + translation.y))
                        measurementPanel.offset = Qt.point(x - base.x, y - base.y)
                    }
                }
            }
            holdOpen: moveHover.hovered || moveDrag.active
        }

        Row {
            anchors.right: plotAreaPlaceholder.right
            anchors.top: plotAreaPlaceholder.top
            anchors.margins: root.standardSpacing
            spacing: root.standardSpacing

            TvToolButton {
                objectName: "configureButton"
                visible: root.allowConfigure
                icon: "qrc:/assets/pencil-outline.png"
                toolTip: qsTr("Set up the plot")
                onActivated: root.configurePlot()
            }
            TvToolButton {
                objectName: "maximiseButton"
                visible: !root.panelMaximised
                icon: root.maximised ? "qrc:/assets/window-restore.png"
                                     : "qrc:/assets/window-maximize.png"
                toolTip: root.maximised ? qsTr("Restore") : qsTr("Maximise")
                onActivated: {
                    root.maximised = !root.maximised
                    if (root.maximised)
                        root.showFullScreen()
                    else
                        root.closeFullScreen()
                }
            }
        }

        Rectangle {
            objectName: "dropHighlight"
            anchors.fill: parent
            visible: root.hasDragDropHover
            color: root.primaryColor
            opacity: 0.3
        }

        DropArea {
            objectName: "channelDropArea"
            anchors.fill: parent
            onEntered: root.hasDragDropHover = true
            onExited: root.hasDragDropHover = false
            onDropped: (drop) => {
                root.hasDragDropHover = false
                const source = drop.source
                if (source && source.draggedChannelID !== undefined) {
                    root.channelDroppedOnPlot(source.draggedChannelID)
                    drop.accept()
                }
            }
        }
    }
}
