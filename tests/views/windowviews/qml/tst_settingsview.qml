import QtQuick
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
