import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts

// The application settings page. Every control shows a setting of the settings presenter and
// writes it back as soon as the user changes it; the presenter stores it at once.
Pane {
    id: root
    objectName: "settingsView"

    property var settings: typeof settingsPresenter !== "undefined" ? settingsPresenter : null
    // The logs presenter lists the channels to choose from and the candidate track maps, and
    // roots the log browser.
    property var logsPresenter: typeof logsDataPresenter !== "undefined" ? logsDataPresenter : null

    readonly property real defaultGridlineDensity: 1.0
    readonly property int maximumWindowCount: 4

    // The name of a channel by its raw id; the decimal id when no open log knows it.
    function channelName(id) {
        const props = logsPresenter ? logsPresenter.channelProps : null
        const entry = props ? props[String(id)] : undefined
        return entry && entry.name ? entry.name : String(id)
    }

    function urlFromPath(path) {
        const escaped = path.split("/").map(part => encodeURIComponent(part).replace(/%3A/gi, ":"))
                            .join("/")
        return path.startsWith("/") ? "file://" + escaped : "file:///" + escaped
    }

    function pathFromUrl(url) {
        const text = String(url)
        if (!text.startsWith("file:"))
            return text
        let path = text.replace(/^file:\/\//, "")
        if (/^\/[A-Za-z]:/.test(path))
            path = path.slice(1)
        return decodeURIComponent(path)
    }

    // The reason a typed folder path is refused, or "" for none. A path that is not a full one
    // would be taken from the root folder: "logs" as /logs.
    function folderPathProblem(path) {
        if (path.length === 0)
            return qsTr("Type a folder or choose one; the folder stays as it was.")
        if (!path.startsWith("/") && !/^[A-Za-z]:[\/\\]/.test(path))
            return qsTr("Type the full path of the folder, from /; the folder stays as it was.")
        return ""
    }

    // The log browser's folder goes through the logs presenter, which roots the browser there
    // at once and stores the folder in the settings.
    function setRootPath(path) {
        if (path.length === 0)
            return
        if (logsPresenter)
            logsPresenter.rootUrl = urlFromPath(path)
        else if (settings)
            settings.rootPath = path
    }

    padding: 0
    implicitWidth: 640
    implicitHeight: 720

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

    // One dialog for every folder setting; each opens it with its own folder and receiver.
    FolderDialog {
        id: folderDialog

        property var apply: null

        function choose(title, folder, apply) {
            folderDialog.title = title
            folderDialog.currentFolder = folder
            folderDialog.apply = apply
            folderDialog.open()
        }

        onAccepted: {
            if (apply)
                apply(selectedFolder)
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: scroll.availableWidth
            spacing: 6

            SectionTitle { text: qsTr("Plots") }
            SettingsGrid {
                FieldLabel { text: qsTr("X Axis Channel") }
                ComboBox {
                    objectName: "xAxisMode"
                    model: [qsTr("Time"), qsTr("Distance")]
                    currentIndex: root.settings ? root.settings.xAxisMode : 0
                    onActivated: index => root.settings.xAxisMode = index
                    Layout.preferredWidth: 220
                }

                FieldLabel { text: qsTr("Gridline density") }
                RowLayout {
                    spacing: 8
                    DecimalSpinBox {
                        objectName: "gridlineDensity"
                        decimals: 2
                        realFrom: 0.1
                        realTo: 2.0
                        realStep: 0.05
                        setting: "plotGridlineDensity"
                    }
                    Button {
                        objectName: "gridlineDensityReset"
                        text: qsTr("Reset")
                        enabled: root.settings !== null && root.settings.plotGridlineDensity
                                                           !== root.defaultGridlineDensity
                        onClicked: root.settings.plotGridlineDensity = root.defaultGridlineDensity
                        Layout.alignment: Qt.AlignLeft
                    }
                }
            }

            SectionTitle { text: qsTr("Channels") }
            SettingsGrid {
                FieldLabel { text: qsTr("Circuit speed channel") }
                ChannelChoice {
                    objectName: "circuitSpeedChannel"
                    model: root.logsPresenter ? root.logsPresenter.channelListModel : null
                    channelId: root.settings ? root.settings.circuitSpeedChannelId : 0
                    onPicked: id => root.settings.circuitSpeedChannelId = id
                }

                FieldLabel { text: qsTr("Drag speed channel") }
                ChannelChoice {
                    objectName: "dragSpeedChannel"
                    model: root.logsPresenter ? root.logsPresenter.channelListModel : null
                    channelId: root.settings ? root.settings.dragSpeedChannelId : 0
                    onPicked: id => root.settings.dragSpeedChannelId = id
                }

                FieldLabel { text: qsTr("Drag event trigger") }
                ChannelChoice {
                    objectName: "dragEventTriggerChannel"
                    model: root.logsPresenter ? root.logsPresenter.eventListModel : null
                    channelId: root.settings ? root.settings.dragEventTriggerChannelId : 0
                    onPicked: id => root.settings.dragEventTriggerChannelId = id
                }
            }

            SectionTitle { text: qsTr("Track and vehicle") }
            SettingsGrid {
                FieldLabel { text: qsTr("Track map") }
                ComboBox {
                    id: trackMap
                    objectName: "trackMap"
                    model: root.logsPresenter ? root.logsPresenter.trackMapShortList : []
                    enabled: count > 0
                    currentIndex: root.logsPresenter ? root.logsPresenter.trackMapShortListIndex
                                                     : -1
                    displayText: count > 0 ? currentText : qsTr("No track for the open log")
                    // A new list puts the box on its first entry without the binding above being
                    // asked again: the announced entry is shown, also when its index is that of
                    // the list before.
                    onModelChanged: currentIndex = Qt.binding(
                                        () => root.logsPresenter
                                              ? root.logsPresenter.trackMapShortListIndex : -1)
                    onActivated: index => root.logsPresenter.trackMapShortListIndex = index
                    Layout.preferredWidth: 260
                }

                FieldLabel { text: qsTr("Zoom on track only") }
                CheckBox {
                    objectName: "zoomOnTrackOnly"
                    checked: root.settings ? root.settings.zoomOnTrackOnly : false
                    onToggled: root.settings.zoomOnTrackOnly = checked
                }

                // Bounds chosen here, wide enough for anything from a kart to a truck: width
                // 0.5 to 3 m, length 1 to 20 m, height 0.3 to 5 m.
                FieldLabel { text: qsTr("Vehicle width") }
                RowLayout {
                    spacing: 8
                    DecimalSpinBox {
                        objectName: "vehicleDimensionWidth"
                        decimals: 2
                        realFrom: 0.5
                        realTo: 3.0
                        realStep: 0.01
                        setting: "vehicleDimensionWidth"
                    }
                    UnitLabel { text: qsTr("m") }
                }

                FieldLabel { text: qsTr("Vehicle length") }
                RowLayout {
                    spacing: 8
                    DecimalSpinBox {
                        objectName: "vehicleDimensionLength"
                        decimals: 2
                        realFrom: 1.0
                        realTo: 20.0
                        realStep: 0.01
                        setting: "vehicleDimensionLength"
                    }
                    UnitLabel { text: qsTr("m") }
                }

                FieldLabel { text: qsTr("Vehicle height") }
                RowLayout {
                    spacing: 8
                    DecimalSpinBox {
                        objectName: "vehicleDimensionHeight"
                        decimals: 2
                        realFrom: 0.3
                        realTo: 5.0
                        realStep: 0.01
                        setting: "vehicleDimensionHeight"
                    }
                    UnitLabel { text: qsTr("m") }
                }
            }

            SectionTitle { text: qsTr("Plot navigation") }
            // Bounds chosen here: a held key starts repeating within a second; speeds and the
            // acceleration go from 0.001 to 5 scroll units per second (ten times the fastest
            // default); the Ctrl boosts multiply by 1 to 100.
            SettingsGrid {
                FieldLabel { text: qsTr("Repeat delay") }
                RowLayout {
                    spacing: 8
                    DecimalSpinBox {
                        objectName: "plotNavigationDebounce"
                        decimals: 2
                        realFrom: 0.0
                        realTo: 1.0
                        realStep: 0.01
                        setting: "plotNavigationDebounce"
                    }
                    UnitLabel { text: qsTr("s") }
                }

                FieldLabel { text: qsTr("Initial speed") }
                RowLayout {
                    spacing: 8
                    DecimalSpinBox {
                        objectName: "plotNavigationInitialSpeed"
                        decimals: 3
                        realFrom: 0.001
                        realTo: 5.0
                        realStep: 0.001
                        setting: "plotNavigationInitialSpeed"
                    }
                    UnitLabel { text: qsTr("units/s") }
                }

                FieldLabel { text: qsTr("Final speed") }
                RowLayout {
                    spacing: 8
                    DecimalSpinBox {
                        objectName: "plotNavigationFinalSpeed"
                        decimals: 3
                        realFrom: 0.001
                        realTo: 5.0
                        realStep: 0.01
                        setting: "plotNavigationFinalSpeed"
                    }
                    UnitLabel { text: qsTr("units/s") }
                }

                FieldLabel { text: qsTr("Acceleration") }
                RowLayout {
                    spacing: 8
                    DecimalSpinBox {
                        objectName: "plotNavigationAcceleration"
                        decimals: 3
                        realFrom: 0.001
                        realTo: 5.0
                        realStep: 0.005
                        setting: "plotNavigationAcceleration"
                    }
                    UnitLabel { text: qsTr("units/s\u00b2") }
                }

                FieldLabel { text: qsTr("Scroll boost with Ctrl") }
                RowLayout {
                    spacing: 8
                    DecimalSpinBox {
                        objectName: "plotNavigationScrollBoostFactor"
                        decimals: 1
                        realFrom: 1.0
                        realTo: 100.0
                        realStep: 1.0
                        setting: "plotNavigationScrollBoostFactor"
                    }
                    UnitLabel { text: "\u00d7" }
                }

                FieldLabel { text: qsTr("Zoom boost with Ctrl") }
                RowLayout {
                    spacing: 8
                    DecimalSpinBox {
                        objectName: "plotNavigationZoomBoostFactor"
                        decimals: 1
                        realFrom: 1.0
                        realTo: 100.0
                        realStep: 1.0
                        setting: "plotNavigationZoomBoostFactor"
                    }
                    UnitLabel { text: "\u00d7" }
                }
            }

            SectionTitle { text: qsTr("Files and folders") }
            SettingsGrid {
                FieldLabel { text: qsTr("Sort logs by") }
                RowLayout {
                    spacing: 8
                    ComboBox {
                        objectName: "fileSortColumn"
                        textRole: "text"
                        valueRole: "column"
                        model: [
                            { text: qsTr("Name"), column: 0 },
                            { text: qsTr("Type"), column: 2 },
                            { text: qsTr("Date modified"), column: 3 }
                        ]
                        currentIndex: count > 0 && root.settings
                                      ? indexOfValue(root.settings.fileSortColumn) : -1
                        onActivated: root.settings.fileSortColumn = currentValue
                        Layout.preferredWidth: 160
                    }
                    CheckBox {
                        objectName: "fileSortAscending"
                        text: qsTr("Ascending")
                        checked: root.settings ? root.settings.fileSortAscending : true
                        onToggled: root.settings.fileSortAscending = checked
                    }
                }

                FieldLabel { text: qsTr("Log browser folder") }
                FolderField {
                    objectName: "rootPath"
                    path: root.logsPresenter ? root.logsPresenter.rootPath
                                             : (root.settings ? root.settings.rootPath : "")
                    dialogTitle: qsTr("Folder of the log browser")
                    onPathEdited: path => root.setRootPath(path)
                }

                FieldLabel { text: qsTr("Open logs from") }
                FolderField {
                    objectName: "logsPath"
                    path: root.settings ? root.pathFromUrl(root.settings.logsPath) : ""
                    dialogTitle: qsTr("Folder to open logs from")
                    onPathEdited: path => root.settings.logsPath = root.urlFromPath(path)
                }

                FieldLabel { text: qsTr("Save downloaded logs to") }
                FolderField {
                    objectName: "logPath"
                    path: root.settings ? root.pathFromUrl(root.settings.logPath) : ""
                    dialogTitle: qsTr("Folder for downloaded logs")
                    onPathEdited: path => root.settings.logPath = root.urlFromPath(path)
                }

                FieldLabel { text: qsTr("Pages folder") }
                FolderField {
                    objectName: "pagesPath"
                    path: root.settings ? root.pathFromUrl(root.settings.pagesPath) : ""
                    dialogTitle: qsTr("Folder for page import and export")
                    onPathEdited: path => root.settings.pagesPath = root.urlFromPath(path)
                }
            }

            SectionTitle { text: qsTr("Windows") }
            SettingsGrid {
                FieldLabel { text: qsTr("Number of windows") }
                RowLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    SpinBox {
                        objectName: "windowCount"
                        from: 1
                        to: root.maximumWindowCount
                        value: root.settings ? root.settings.windowCount : 1
                        onValueModified: root.settings.windowCount = value
                    }
                    UnitLabel {
                        text: qsTr("Raising the number opens windows at once; the next start "
                                   + "opens as many.")
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }
                }
            }

            Item { Layout.preferredHeight: 12 }
        }
    }

    component SectionTitle: Label {
        color: "#2e7dd7"
        font.weight: Font.DemiBold
        font.pixelSize: 14
        Layout.topMargin: 14
        Layout.leftMargin: 16
    }

    component SettingsGrid: GridLayout {
        columns: 2
        columnSpacing: 12
        rowSpacing: 6
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
    }

    component FieldLabel: Label {
        color: "#e6e6e6"
        Layout.preferredWidth: 190
    }

    component UnitLabel: Label {
        color: "#a8a8a8"
    }

    // A SpinBox of decimal numbers: SpinBox counts in integers, so the value is held in units
    // of the last decimal place.
    component DecimalSpinBox: SpinBox {
        id: spin

        // The name of the settings presenter's property that the box shows and writes.
        property string setting
        property int decimals: 2
        property real realFrom: 0
        property real realTo: 1
        property real realStep: 0.1
        readonly property real factor: Math.pow(10, decimals)

        from: Math.round(realFrom * factor)
        to: Math.round(realTo * factor)
        stepSize: Math.max(1, Math.round(realStep * factor))
        value: root.settings ? Math.round(root.settings[setting] * factor) : from
        editable: true
        Layout.preferredWidth: 150

        // A decimal comma is taken for the point, as users of many locales type it; text that
        // holds no digit (an emptied field, a lone point) keeps the value. A number beyond the
        // range is moved to its edge.
        validator: RegularExpressionValidator {
            regularExpression: new RegExp("\\s*[0-9]*([.,][0-9]{0," + spin.decimals + "})?\\s*")
        }
        textFromValue: (number, locale) => (number / spin.factor).toFixed(spin.decimals)
        valueFromText: (text, locale) => {
            const number = Number(text.trim().replace(",", "."))
            return /[0-9]/.test(text) && isFinite(number) ? Math.round(number * spin.factor)
                                                          : spin.value
        }
        onValueModified: root.settings[setting] = value / factor
    }

    // A channel picked by name from a channel list; shows the chosen channel's name also when
    // the list does not hold it (no log open, or a log without it).
    component ChannelChoice: ComboBox {
        property real channelId: 0

        signal picked(real id)

        textRole: "name"
        valueRole: "channelID"
        displayText: root.channelName(channelId)
        currentIndex: model && count > 0 ? indexOfValue(channelId) : -1
        onActivated: picked(currentValue)
        Layout.preferredWidth: 260
    }

    // A folder as an editable path with a folder dialog.
    component FolderField: ColumnLayout {
        id: folderField

        property string path
        property string dialogTitle
        property string problem

        signal pathEdited(string path)

        spacing: 2
        Layout.fillWidth: true

        RowLayout {
            spacing: 6
            Layout.fillWidth: true

            TextField {
                text: folderField.path
                selectByMouse: true
                Layout.fillWidth: true
                Layout.minimumWidth: 200
                onEditingFinished: {
                    const edited = text.trim()
                    folderField.problem = edited === folderField.path
                                          ? "" : root.folderPathProblem(edited)
                    if (folderField.problem.length > 0)
                        text = Qt.binding(() => folderField.path)
                    else if (edited !== folderField.path)
                        folderField.pathEdited(edited)
                }
            }
            Button {
                text: qsTr("Choose\u2026")
                onClicked: folderDialog.choose(folderField.dialogTitle,
                                               root.urlFromPath(folderField.path),
                                               url => {
                                                   folderField.problem = ""
                                                   folderField.pathEdited(root.pathFromUrl(url))
                                               })
            }
        }
        Label {
            objectName: "folderProblem"
            visible: text.length > 0
            text: folderField.problem
            color: "#e89a8f"
            font.pixelSize: 11
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }
}
