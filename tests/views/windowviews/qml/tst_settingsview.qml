import QtQuick
import QtQuick.Controls
import QtTest
import "../../../../qml"

Item {
    id: window

    width: 800
    height: 1400

    Component { id: settingsComponent; StandInSettings {} }
    Component { id: logsComponent; StandInLogsPresenter {} }
    Component { id: viewComponent; SettingsView { anchors.fill: parent } }

    // The logs presenter's channel list: name and raw id of each channel.
    Component {
        id: channelsComponent

        ListModel {
            ListElement { name: "Engine Speed"; channelID: 16777300 }
            ListElement { name: "GPS Speed"; channelID: 16779148 }
        }
    }

    TestCase {
        name: "SettingsView"
        when: windowShown

        property var settings
        property var logs
        property var view

        function init() {
            failOnWarning(/.*/)
            settings = createTemporaryObject(settingsComponent, window)
            logs = createTemporaryObject(logsComponent, window)
            view = createTemporaryObject(viewComponent, window,
                                         { "settings": settings, "logsPresenter": logs })
            verify(view)
            verify(waitForRendering(view))
        }

        function stepKeys(control, key, count) {
            control.forceActiveFocus()
            for (let i = 0; i < count; ++i)
                keyClick(key)
        }

        function test_gridlineDensityStaysWithinItsRange_data() {
            return [
                { tag: "up to the top", start: 1.95, key: Qt.Key_Up, expected: 2.0 },
                { tag: "down to the bottom", start: 0.15, key: Qt.Key_Down, expected: 0.1 },
                { tag: "in steps of 0.05", start: 1.0, key: Qt.Key_Up, steps: 1, expected: 1.05 }
            ]
        }

        function test_gridlineDensityStaysWithinItsRange(data) {
            const spin = findChild(view, "gridlineDensity")
            settings.plotGridlineDensity = data.start
            stepKeys(spin, data.key, data.steps === undefined ? 3 : data.steps)
            fuzzyCompare(settings.plotGridlineDensity, data.expected, 1e-9)
        }

        function test_gridlineDensityResetGivesOne() {
            settings.plotGridlineDensity = 1.65
            const reset = findChild(view, "gridlineDensityReset")
            verify(reset.enabled)
            mouseClick(reset)
            compare(settings.plotGridlineDensity, 1.0)
            verify(!reset.enabled)
        }

        function test_windowCountStaysWithinOneToFour_data() {
            return [
                { tag: "not above four", start: 4, key: Qt.Key_Up, expected: 4 },
                { tag: "not below one", start: 1, key: Qt.Key_Down, expected: 1 },
                { tag: "raised", start: 2, key: Qt.Key_Up, expected: 4 }
            ]
        }

        function test_windowCountStaysWithinOneToFour(data) {
            settings.windowCount = data.start
            stepKeys(findChild(view, "windowCount"), data.key, 3)
            compare(settings.windowCount, data.expected)
        }

        function test_xAxisModeIsWrittenAsChosen() {
            const combo = findChild(view, "xAxisMode")
            combo.forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(settings.xAxisMode, 1)
            settings.xAxisMode = 0
            compare(combo.currentText, "Time")
        }

        // A number typed with a decimal comma is read as the decimal it is; a field left empty
        // or holding no number keeps the setting it showed.
        function test_typedNumberIsReadOrRefused_data() {
            return [
                { tag: "decimal comma", box: "vehicleDimensionLength", start: 4.08, typed: "4,5",
                  expected: 4.5 },
                { tag: "decimal comma, small", box: "vehicleDimensionWidth", start: 1.93,
                  typed: "1,9", expected: 1.9 },
                { tag: "decimal point", box: "vehicleDimensionWidth", start: 1.93, typed: "1.8",
                  expected: 1.8 },
                { tag: "emptied", box: "vehicleDimensionWidth", start: 1.93, typed: "",
                  expected: 1.93 },
                { tag: "emptied, gridlines", box: "gridlineDensity", start: 1.65, typed: "",
                  expected: 1.65 },
                { tag: "only a point", box: "plotNavigationFinalSpeed", start: 0.5, typed: ".",
                  expected: 0.5 }
            ]
        }

        function test_typedNumberIsReadOrRefused(data) {
            const spin = findChild(view, data.box)
            settings[spin.setting] = data.start
            spin.contentItem.forceActiveFocus()
            spin.contentItem.selectAll()
            keyClick(Qt.Key_Delete)
            for (const character of data.typed)
                keyClick(character)
            keyClick(Qt.Key_Tab)
            fuzzyCompare(settings[spin.setting], data.expected, 1e-9)
            compare(Number(spin.contentItem.text), data.expected)
        }

        // The track map list of a newly opened log shows the candidate the logs presenter
        // announces, also when its index is that of the list before.
        function test_trackMapShowsTheAnnouncedCandidate_data() {
            return [
                { tag: "same index", first: ["Ring GP", "Ring Short", "Ring Club"], firstIndex: 1,
                  second: ["Park North", "Park South", "Park Full"], secondIndex: 1,
                  expected: "Park South" },
                { tag: "other index", first: ["Ring GP", "Ring Short"], firstIndex: 1,
                  second: ["Park North", "Park South", "Park Full"], secondIndex: 2,
                  expected: "Park Full" },
                { tag: "first entry", first: ["Ring GP", "Ring Short"], firstIndex: 1,
                  second: ["Park North", "Park South"], secondIndex: 0, expected: "Park North" }
            ]
        }

        function test_trackMapShowsTheAnnouncedCandidate(data) {
            const combo = findChild(view, "trackMap")
            // The order in which the logs presenter announces them: the list, then the index.
            logs.trackMapShortList = data.first
            logs.trackMapShortListIndex = data.firstIndex
            compare(combo.currentText, data.first[data.firstIndex])
            logs.trackMapShortList = data.second
            logs.trackMapShortListIndex = data.secondIndex
            compare(combo.currentIndex, data.secondIndex)
            compare(combo.displayText, data.expected)
        }

        // The text field of a folder setting's row.
        function folderFieldOf(name) {
            const search = item => {
                if (item instanceof TextField)
                    return item
                for (let i = 0; i < item.children.length; ++i) {
                    const found = search(item.children[i])
                    if (found)
                        return found
                }
                return null
            }
            return search(findChild(view, name))
        }

        function folderSettings() {
            return [settings.rootPath, String(settings.logsPath), String(settings.logPath),
                    String(settings.pagesPath), String(logs.rootUrl)]
        }

        // An emptied field or a path that is not a full one changes no setting, shows the folder
        // it had and says why.
        function test_folderFieldRefusesAnEmptyOrPartialPath_data() {
            return [
                { tag: "log browser emptied", field: "rootPath", typed: "" },
                { tag: "open logs emptied", field: "logsPath", typed: "" },
                { tag: "downloads emptied", field: "logPath", typed: "" },
                { tag: "pages emptied", field: "pagesPath", typed: "" },
                { tag: "relative", field: "pagesPath", typed: "pages" },
                { tag: "relative, log browser", field: "rootPath", typed: "logs/2024" },
                { tag: "home shorthand", field: "logPath", typed: "~/logs" }
            ]
        }

        function test_folderFieldRefusesAnEmptyOrPartialPath(data) {
            logs.rootPath = "/home/engineer/logs"
            const before = folderSettings()
            const field = folderFieldOf(data.field)
            const shown = field.text
            verify(shown.length > 0)
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Delete)
            field.insert(0, data.typed)
            keyClick(Qt.Key_Return)
            compare(folderSettings(), before)
            compare(field.text, shown)
            const problem = findChild(findChild(view, data.field), "folderProblem")
            verify(problem.visible && problem.text.length > 0)
        }

        function test_folderFieldStoresATypedFolder_data() {
            return [
                { tag: "spaces", typed: "/home/engineer/race logs",
                  url: "file:///home/engineer/race logs" },
                { tag: "hash and percent", typed: "/data/#3 100%",
                  url: "file:///data/%233 100%25" },
                { tag: "accents", typed: "/data/Nürburgring", url: "file:///data/Nürburgring" }
            ]
        }

        function test_folderFieldStoresATypedFolder(data) {
            const field = folderFieldOf("pagesPath")
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Delete)
            field.insert(0, data.typed)
            keyClick(Qt.Key_Return)
            compare(String(settings.pagesPath), data.url)
            compare(field.text, data.typed)
            verify(!findChild(findChild(view, "pagesPath"), "folderProblem").visible)
        }

        // The chosen channel shows by name, also before a log lists it; a pick writes its id.
        function test_channelChoiceShowsNameAndWritesId() {
            const combo = findChild(view, "circuitSpeedChannel")
            compare(combo.displayText, "16779148")
            logs.channelProps = { "16779148": { "name": "GPS Speed", "units": "km/h" } }
            compare(combo.displayText, "GPS Speed")

            const channels = createTemporaryObject(channelsComponent, window)
            channels.remove(1)
            logs.channelListModel = channels
            compare(combo.currentIndex, -1)
            compare(combo.displayText, "GPS Speed")
            channels.append({ "name": "GPS Speed", "channelID": 16779148 })
            compare(combo.currentIndex, 1)
            combo.forceActiveFocus()
            keyClick(Qt.Key_Up)
            compare(settings.circuitSpeedChannelId, 16777300)
            compare(settings.dragSpeedChannelId, 16777360)
        }
    }
}
