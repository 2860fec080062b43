import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Torvak 1.0
import Torvak.UIComponents
import "view"

// One application window: the title bar with the menu, the open logs and their laps beside the
// window's layout of tabbed pages, the dialogs the menu opens, and the toasts. Every view is
// loaded on its own, so a view that fails to load is reported and leaves the rest working.
Rectangle {
    id: root
    objectName: "mainWindow"

    // The window's style object; the window loads its stored values into it.
    property var styleObject: null

    readonly property bool hasLogs: typeof logsDataPresenter !== "undefined" && logsDataPresenter !== null
    readonly property var logs: hasLogs ? logsDataPresenter : null
    // The drag markers are placed by distance travelled: without distance data they would land
    // nowhere.
    readonly property bool dragMarkersEnabled: logs !== null && !logs.noDistanceData
    readonly property string dragMarkersSuffix: logs !== null && logs.noDistanceData
                                                ? qsTr(" (no distance data)") : ""
    readonly property var settings: typeof settingsPresenter !== "undefined" ? settingsPresenter : null
    readonly property var layout: typeof layoutPresenter !== "undefined" ? layoutPresenter : null
    readonly property bool isPrimaryWindow: layout === null || layout.isPrimaryWindow
    property bool pageExplorerShown: false
    readonly property bool measurementsShown: settings !== null
                                              && !settings.viewMeasurementsDrawerClosed
    property bool fileManagerShown: true
    // The window's printer of pages.
    readonly property var printer: typeof printPresenter !== "undefined" ? printPresenter : null
    // The tab list of the selected subwindow and the page it shows.
    readonly property var selectedPages: layout !== null && layout.pagesPresenters
                                         ? layout.pagesPresenters[layout.selectedSubWindowIndex]
                                         : null
    readonly property var currentPage: selectedPages ? selectedPages.currentPage : null
    // The files of the PDF exports under way, in the order they complete.
    property var pendingExports: []

    color: "black"

    // The keys that the item with the focus leaves are the window's shortcuts and plot keys.
    Keys.onPressed: (event) => {
        if (keyboardHandlerLoader.item)
            keyboardHandlerLoader.item.keyPressed(event)
    }
    Keys.onReleased: (event) => {
        if (keyboardHandlerLoader.item)
            keyboardHandlerLoader.item.keyReleased(event)
    }

    function openLogDialog(replace) {
        if (!fileDialogLoader.item)
            return
        fileDialogLoader.item.replaceOpenLogs = replace
        fileDialogLoader.item.open()
    }

    // The unit names the channel manager knows, for the math channels' units.
    function unitNames() {
        const names = []
        const model = logs ? logs.units : null
        if (!model)
            return names
        for (let row = 0; row < model.rowCount(); ++row)
            names.push(model.data(model.index(row, 0)))
        return names
    }

    // The item a subwindow draws its page into, the page's panes without the tabs; null when the
    // data view has not loaded.
    function pageItem(subWindowIndex) {
        const find = (item, name) => {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.objectName === name)
                    return child
                const found = find(child, name)
                if (found)
                    return found
            }
            return null
        }
        const area = dataViewLoader.item ? find(dataViewLoader.item, "subWindow" + subWindowIndex)
                                         : null
        return area ? find(area, "pageArea") : null
    }

    // Writes the page of the selected subwindow to a one-page PDF file; a toast tells how it went.
    function exportPageToPdf(url) {
        const item = layout ? pageItem(layout.selectedSubWindowIndex) : null
        if (!printer || !item)
            return
        let text = url.toString()
        if (!/\.pdf$/i.test(text))
            text += ".pdf"
        const file = text.startsWith("file://") ? decodeURIComponent(text.substring(7)) : text
        pendingExports = pendingExports.concat([file])
        printer.printToPdf(item, text)
    }

    function showPageSearch() {
        pageExplorerShown = true
        if (pageExplorerLoader.item)
            pageExplorerLoader.item.focusSearch()
    }

    function openDropped(urls) {
        if (!logs)
            return
        for (let i = 0; i < urls.length; ++i)
            logs.openFile(urls[i].toString())
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Loader {
            id: titleBarLoader
            objectName: "titleBarLoader"
            Layout.fillWidth: true
            source: "TitleBar.qml"
            onLoaded: {
                item.isPrimaryWindow = Qt.binding(() => root.isPrimaryWindow)
                menuBar.parent = item.menuContainer
            }
        }

        MenuBar {
            id: menuBar
            objectName: "menuBar"
            // Stands in the title bar once it has loaded; alone on top if it did not.
            visible: true
            palette.button: "#2b2b2b"
            palette.buttonText: "#e6e6e6"
            palette.window: "#232323"
            palette.windowText: "#e6e6e6"
            palette.base: "#232323"
            palette.text: "#e6e6e6"
            palette.highlight: "#2e7dd7"
            palette.highlightedText: "#ffffff"
            palette.mid: "#3a3a3a"
            palette.light: "#3a3a3a"
            background: Rectangle {
                implicitHeight: 28
                color: "transparent"
            }

            WindowMenu {
                title: qsTr("&File")
                Action {
                    objectName: "openAction"
                    text: qsTr("&Open Log...")
                    shortcut: "Ctrl+O"
                    onTriggered: root.openLogDialog(false)
                }
                Action {
                    objectName: "replaceAction"
                    text: qsTr("&Replace Logs...")
                    onTriggered: root.openLogDialog(true)
                }
                Action {
                    objectName: "closeLogsAction"
                    text: qsTr("&Close Logs")
                    enabled: root.logs !== null && root.logs.logOpen
                    onTriggered: root.logs.closeFile()
                }
                MenuSeparator {}
                Action {
                    objectName: "importTrackAction"
                    text: qsTr("Import &Track...")
                    onTriggered: trackDialog.open()
                }
                Action {
                    objectName: "exportPdfAction"
                    text: qsTr("&Export Page to PDF...")
                    enabled: root.printer !== null && root.currentPage !== null
                    onTriggered: pdfDialog.open()
                }
                MenuSeparator {}
                // No key of its own: Ctrl+Q closes the selected page.
                Action {
                    text: qsTr("&Quit")
                    onTriggered: Qt.quit()
                }
            }
            WindowMenu {
                title: qsTr("&View")
                ActionGroup { id: axisGroup }
                Action {
                    objectName: "timeAxisAction"
                    text: qsTr("&Time Axis")
                    checkable: true
                    ActionGroup.group: axisGroup
                    checked: root.settings !== null && root.settings.xAxisMode === 0
                    onTriggered: root.settings.xAxisMode = 0
                }
                Action {
                    objectName: "distanceAxisAction"
                    text: qsTr("&Distance Axis")
                    checkable: true
                    ActionGroup.group: axisGroup
                    checked: root.settings !== null && root.settings.xAxisMode === 1
                    onTriggered: root.settings.xAxisMode = 1
                }
                MenuSeparator {}
                ActionGroup { id: modeGroup }
                // The analysis modes of the open-logs model: 0 and 1 follow the log's channels
                // (asked for as 4), 2 and 3 are the user's choice; once chosen, the automatic
                // mode must stay reachable.
                Action {
                    objectName: "autoModeAction"
                    text: qsTr("&Automatic Analysis Mode")
                          + (root.logs === null ? ""
                             : root.logs.circuitOrDragMode === 0 ? qsTr(" (circuit)")
                             : root.logs.circuitOrDragMode === 1 ? qsTr(" (drag race)") : "")
                    checkable: true
                    ActionGroup.group: modeGroup
                    checked: root.logs !== null && (root.logs.circuitOrDragMode === 0
                                                    || root.logs.circuitOrDragMode === 1)
                    onTriggered: root.logs.switchCircuitOrDragMode(4)
                }
                Action {
                    objectName: "circuitModeAction"
                    text: qsTr("&Circuit Analysis")
                    checkable: true
                    ActionGroup.group: modeGroup
                    checked: root.logs !== null && root.logs.circuitOrDragMode === 2
                    onTriggered: root.logs.switchCircuitOrDragMode(2)
                }
                Action {
                    objectName: "dragModeAction"
                    text: qsTr("D&rag Race Analysis")
                    checkable: true
                    ActionGroup.group: modeGroup
                    checked: root.logs !== null && root.logs.circuitOrDragMode === 3
                    onTriggered: root.logs.switchCircuitOrDragMode(3)
                }
                MenuSeparator {}
                Action {
                    objectName: "addFloatingGaugeAction"
                    text: qsTr("Add Floating Gauge")
                    enabled: root.layout !== null
                    onTriggered: root.layout.floatingGaugesPresenter.addGauge()
                }
                Action {
                    readonly property string shortcutName: "toggleMeasurementsDraw"
                    objectName: "measurementsPanelAction"
                    text: qsTr("&Measurements Panel")
                    checkable: true
                    checked: root.measurementsShown
                    enabled: root.settings !== null
                    onTriggered: {
                        root.settings.viewMeasurementsDrawerClosed = root.measurementsShown
                        checked = Qt.binding(() => root.measurementsShown)
                    }
                }
                MenuSeparator {}
                Action {
                    objectName: "newWindowAction"
                    text: qsTr("&New Window")
                    enabled: root.settings !== null && root.settings.windowCount < 4
                    onTriggered: root.settings.windowCount = root.settings.windowCount + 1
                }
            }
            LayoutMenu {
                objectName: "layoutMenu"
                layoutPresenter: root.layout
                explorerShown: root.pageExplorerShown
                onExplorerToggled: root.pageExplorerShown = !root.pageExplorerShown
            }
            PagesMenu {
                objectName: "pagesMenu"
                layoutPresenter: root.layout
                explorer: pageExplorerLoader.item
                onSearchRequested: root.showPageSearch()
            }
            WindowMenu {
                title: qsTr("&Tools")
                Action {
                    id: mathChannelsAction
                    readonly property string shortcutName: "showMathChannelSetup"
                    objectName: "mathChannelsAction"
                    text: qsTr("&Math Channels...")
                    onTriggered: {
                        mathChannelsLoader.active = true
                        if (!mathChannelsLoader.item)
                            return
                        mathChannelsLoader.item.units = root.unitNames()
                        mathChannelsLoader.item.open()
                    }
                }
                Action {
                    objectName: "settingsAction"
                    text: qsTr("&Settings...")
                    onTriggered: settingsPopup.open()
                }
                MenuSeparator {}
                Action {
                    objectName: "dragMarkersAtCursorAction"
                    text: qsTr("Generate drag distance markers from cursor")
                          + root.dragMarkersSuffix
                    enabled: root.dragMarkersEnabled
                    onTriggered: root.logs.generateDragRaceEventsAtCursor()
                }
                Action {
                    objectName: "dragMarkersFromTriggerAction"
                    text: qsTr("Generate drag distance markers from trigger channel")
                          + root.dragMarkersSuffix
                    enabled: root.dragMarkersEnabled
                    onTriggered: root.logs.generateDragRaceEventsFromTriggerChannel()
                }
                Action {
                    objectName: "clearDragMarkersAction"
                    text: qsTr("Clear drag distance markers on selected section")
                          + root.dragMarkersSuffix
                    enabled: root.dragMarkersEnabled
                    onTriggered: root.logs.clearDragRaceEventsFromSelectedSection()
                }
            }
            Menu {
                title: qsTr("&Help")
                Action {
                    objectName: "shortcutsAction"
                    text: qsTr("&Keyboard Shortcuts...")
                    onTriggered: if (shortcutsDialogLoader.item) shortcutsDialogLoader.item.open()
                }
                Action {
                    objectName: "aboutAction"
                    text: qsTr("&About Quintrel")
                    onTriggered: aboutDialog.open()
                }
            }
        }

        // The page area: the open logs and their laps beside the window's layout.
        SplitView {
            id: pageArea
            objectName: "pageArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            orientation: Qt.Horizontal

            Rectangle {
                objectName: "fileManager"
                visible: root.fileManagerShown
                SplitView.preferredWidth: 400
                SplitView.minimumWidth: 260
                color: "#161616"

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 0

                    Label {
                        text: qsTr("Logs")
                        color: "#e6e6e6"
                        font.pixelSize: 15
                        font.bold: true
                        leftPadding: 10
                        topPadding: 8
                        bottomPadding: 6
                    }
                    Loader {
                        id: explorerLoader
                        objectName: "explorerLoader"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        source: "LogExplorer.qml"
                        onLoaded: item.logsPresenter = Qt.binding(() => root.logs)
                    }
                    // The sections the plots show under the logs, and which one is selected.
                    Loader {
                        id: sectionSummaryLoader
                        objectName: "sectionSummaryLoader"
                        Layout.fillWidth: true
                        Layout.preferredHeight: item ? item.implicitHeight : 0
                        source: "LogSectionSummary.qml"
                        onLoaded: item.logsPresenter = Qt.binding(() => root.logs)
                    }
                    Label {
                        objectName: "noLogsHint"
                        visible: root.logs === null || !root.logs.logOpen
                        Layout.fillWidth: true
                        Layout.margins: 12
                        wrapMode: Text.WordWrap
                        color: "#9a9a9a"
                        text: qsTr("No log is open. Use File > Open Log... (Ctrl+O) or drop log files on the window.")
                    }
                }
            }

            // The window's layout: its switches over the data view of tabbed pages, with the
            // page explorer beside it when it is shown.
            ColumnLayout {
                SplitView.fillWidth: true
                spacing: 0

                Loader {
                    id: layoutToolBarLoader
                    objectName: "layoutToolBarLoader"
                    Layout.fillWidth: true
                    source: "view/LayoutToolBar.qml"
                    onLoaded: {
                        item.layoutPresenter = Qt.binding(() => root.layout)
                        item.explorerShown = Qt.binding(() => root.pageExplorerShown)
                        item.explorerToggled.connect(() => root.pageExplorerShown = !root.pageExplorerShown)
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    spacing: 0

                    Loader {
                        id: dataViewLoader
                        objectName: "dataViewLoader"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        source: "view/DataView.qml"
                        onLoaded: {
                            item.layoutPresenter = Qt.binding(() => root.layout)
                            item.logs = Qt.binding(() => root.logs)
                        }

                        // The window's floating gauges over the data view's pages, where the
                        // gauges' positions count from; the logs list, the page explorer and
                        // the measurements panel stay clear of them.
                        Loader {
                            id: floatingGaugeLayerLoader
                            objectName: "floatingGaugeLayerLoader"
                            anchors.fill: parent
                            z: 100
                            source: "view/FloatingGaugeLayer.qml"
                            onLoaded: {
                                item.gaugesPresenter = Qt.binding(
                                    () => root.layout ? root.layout.floatingGaugesPresenter : null)
                                item.logs = Qt.binding(() => root.logs)
                            }
                        }
                    }
                    Loader {
                        id: pageExplorerLoader
                        objectName: "pageExplorerLoader"
                        visible: root.pageExplorerShown
                        Layout.preferredWidth: 260
                        Layout.fillHeight: true
                        source: "view/PageExplorer.qml"
                        onLoaded: {
                            item.layoutPresenter = Qt.binding(() => root.layout)
                            item.settings = Qt.binding(() => root.settings)
                        }
                    }
                }
                // The preview strip: the layout's preview channel over the whole session with
                // its laps; its bar is the visible window every plot follows.
                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 80
                    Loader {
                        id: previewLoader
                        objectName: "previewLoader"
                        anchors.fill: parent
                        anchors.rightMargin: 1
                        anchors.bottomMargin: 1
                        source: "plots/PreviewPlot.qml"
                    }
                }
            }

            // The values of every channel at the cursor, at the right of the page area; made
            // only while it is shown, so a hidden panel follows no cursor move.
            Loader {
                id: measurementsLoader
                objectName: "measurementsLoader"
                visible: root.measurementsShown
                active: root.measurementsShown
                SplitView.preferredWidth: root.settings
                                          ? Math.max(220, root.settings.viewMeasurementsDrawerWidth)
                                          : 220
                SplitView.minimumWidth: 220
                source: "MeasurementsPanel.qml"
                onLoaded: item.logsPresenter = Qt.binding(() => root.logs)
            }
        }
    }

    // The width the user gives the measurements panel is kept for the next start.
    Connections {
        target: pageArea
        function onResizingChanged() {
            if (!pageArea.resizing && root.measurementsShown)
                root.settings.viewMeasurementsDrawerWidth = measurementsLoader.width
        }
    }

    // Log files dropped anywhere on the window open.
    DropArea {
        anchors.fill: parent
        keys: ["text/uri-list"]
        onDropped: (drop) => {
            if (drop.hasUrls) {
                root.openDropped(drop.urls)
                drop.accept()
            }
        }
    }

    // While a log opens or the logs close the window takes no clicks at once, but shows its
    // veil and progress only once the work has lasted a moment: a quick open does not flash,
    // and its frames are not drawn while the open needs the processors. The guard is always
    // there and only starts taking buttons: an item enabled or shown draws a frame, and that
    // frame, drawn as the open begins, takes the processors from the decoding of the log.
    // Hover is taken only under the veil.
    MouseArea {
        objectName: "loadingInputGuard"
        anchors.fill: parent
        z: 500
        acceptedButtons: loadingOverlay.working ? Qt.AllButtons : Qt.NoButton
        hoverEnabled: loadingOverlay.shown
    }
    Rectangle {
        id: loadingOverlay
        objectName: "loadingOverlay"
        readonly property bool working: root.logs !== null && root.logs.loadingOrClosing
        property bool shown: false
        onWorkingChanged: if (!working) shown = false
        Timer {
            interval: 250
            running: loadingOverlay.working && !loadingOverlay.shown
            onTriggered: loadingOverlay.shown = true
        }
        anchors.fill: parent
        visible: working && shown
        color: "#a0000000"
        z: 501
        Column {
            anchors.centerIn: parent
            spacing: 10
            Label {
                objectName: "loadingText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Opening log...")
                color: "#e6e6e6"
                font.pixelSize: 17
            }
            ProgressBar {
                objectName: "loadingProgress"
                width: 320
                from: 0
                to: 1
                // Read only while shown: a hidden bar that moves still has frames drawn.
                value: loadingOverlay.visible ? root.logs.loadingProgress : 0
            }
        }
    }

    Loader {
        id: fileDialogLoader
        objectName: "fileDialogLoader"
        anchors.fill: parent
        source: "LogFilesSelection.qml"
    }

    Popup {
        id: settingsPopup
        objectName: "settingsPopup"
        modal: true
        focus: true
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 960)
        height: parent.height - 80
        padding: 0
        Loader {
            id: settingsLoader
            objectName: "settingsLoader"
            anchors.fill: parent
            source: "SettingsView.qml"
        }
    }

    Loader {
        id: mathChannelsLoader
        objectName: "mathChannelsLoader"
        anchors.fill: parent
        // Made when opened and let go when closed: while made, its lists follow every change
        // of the formulas, and an open re-announces them all.
        active: false
        source: "mathchannels/MathChannelsSetup.qml"
        onLoaded: {
            item.mathChannelsPresenter = root.logs ? root.logs.mathChannelsPresenter : null
            item.channelModel = root.logs ? root.logs.channelListModel : null
            item.plotDataRefreshRequested.connect(() => { if (root.logs) root.logs.refreshAllPlotData() })
            item.closed.connect(() => Qt.callLater(() => mathChannelsLoader.active = false))
        }
    }

    SaveFileDialog {
        id: pdfDialog
        objectName: "pdfDialog"
        title: qsTr("Export Page to PDF")
        nameFilters: [qsTr("PDF files (*.pdf)")]
        defaultSuffix: "pdf"
        onChosen: file => root.exportPageToPdf(file)
    }

    Connections {
        target: root.printer
        function onPrintComplete(success) {
            const file = root.pendingExports.length > 0 ? root.pendingExports[0] : ""
            root.pendingExports = root.pendingExports.slice(1)
            if (success)
                ToastManager.show(qsTr("Page exported to %1").arg(file), ToastManager.Success)
            else
                ToastManager.show(qsTr("Could not export the page to %1.").arg(file),
                                  ToastManager.Error)
        }
    }

    FileDialog {
        id: trackDialog
        objectName: "trackDialog"
        title: qsTr("Import Track")
        nameFilters: [qsTr("Track files (*.geojson *.json)"), qsTr("All files (*)")]
        onAccepted: if (root.logs) root.logs.importTrackFile(selectedFile)
    }

    Dialog {
        id: aboutDialog
        objectName: "aboutDialog"
        anchors.centerIn: parent
        modal: true
        title: qsTr("About Quintrel")
        standardButtons: Dialog.Close
        Column {
            spacing: 8
            Label {
                text: Qt.application.name
                font.pixelSize: 24
            }
            Label {
                objectName: "versionText"
                text: qsTr("Version %1").arg(Qt.application.version)
            }
            Label {
                text: qsTr("Opens, plots and compares the logs of engine control units, dashes and loggers.")
                wrapMode: Text.WordWrap
                width: 380
            }
        }
    }

    // The window's workspaces: the Workspace menu in the menu bar, the workspace explorer and
    // search, and their dialogs.
    Loader {
        id: workspacesLoader
        objectName: "workspacesLoader"
        anchors.fill: parent
        source: "view/Workspaces.qml"
        onLoaded: {
            item.workspacePresenter = typeof workspacePresenter !== "undefined" ? workspacePresenter
                                                                               : null
            item.menuBar = menuBar
        }
    }

    // The window's keyboard shortcuts and plot navigation keys.
    Loader {
        id: keyboardHandlerLoader
        objectName: "keyboardHandlerLoader"
        source: "KeyboardHandler.qml"
        onLoaded: {
            item.shortcutModel = typeof keyboardShortcuts !== "undefined" ? keyboardShortcuts : null
            item.logsSummary = typeof logsSummaryPresenter !== "undefined" ? logsSummaryPresenter
                                                                           : null
            item.logs = Qt.binding(() => root.logs)
            item.settings = Qt.binding(() => root.settings)
            item.layout = Qt.binding(() => root.layout)
            item.focusHome = root
            item.fileManagerToggleRequested.connect(() => root.fileManagerShown = !root.fileManagerShown)
            item.mathChannelSetupRequested.connect(() => mathChannelsAction.trigger())
            item.pageSearchRequested.connect(() => root.showPageSearch())
            item.workspaceSearchRequested.connect(() => {
                if (workspacesLoader.item)
                    workspacesLoader.item.showSearch()
            })
        }
    }

    Loader {
        id: shortcutsDialogLoader
        objectName: "shortcutsDialogLoader"
        anchors.fill: parent
        source: "ShortcutsDialog.qml"
        onLoaded: item.shortcutModel = typeof keyboardShortcuts !== "undefined" ? keyboardShortcuts
                                                                                : null
    }

    // Toasts of the whole application, over everything else in the window: the dialogs live in
    // the window's overlay, above the window's content, so the toasts go there too; otherwise a
    // message raised while a dialog is open would be hidden behind it. Until the window exists
    // there is no overlay.
    ToastOverlay {
        objectName: "toastOverlay"
        parent: Overlay.overlay ? Overlay.overlay : root
        anchors.fill: parent
        z: 1000
    }
}
