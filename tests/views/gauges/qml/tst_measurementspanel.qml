import QtQuick
import QtQuick.Controls
import QtTest
import "../../../../qml"

// The measurements panel over the application's cursor-value list: the channels with their
// values per lap, narrowed by the search field, following the cursor, under the cursor's lap,
// sector and session texts.
Item {
    id: window

    width: 520
    height: 600

    Component {
        id: logsComponent
        QtObject {
            property bool logOpen: true
            property bool dualCursorMode: false
            property var channelValueListModel: fixtures.channelValueListModel
            property string cursorPositionLapName: "Lap 3"
            property real cursorPositionLapTime: 61234000
            property real cursorPositionLapDistance: 1520.4
            property string cursorPositionSectorName: "Sector 2"
            property real cursorPositionSectorTime: 5009000
            property real cursorPositionSectorDistance: 310
            property real cursorPositionSessionTime: 842500000
            property real cursorPositionSessionDistance: 15402
        }
    }
    Component {
        id: panelComponent
        MeasurementsPanel { anchors.fill: parent }
    }

    TestCase {
        name: "MeasurementsPanel"
        when: windowShown

        property var logs
        property var panel

        function init() {
            failOnWarning(/.*/)
            fixtures.moveCursor(0)
            logs = createTemporaryObject(logsComponent, window)
            panel = createTemporaryObject(panelComponent, window,
                                          { "logsPresenter": logs })
        }

        // Each shown row as "name: value | value [delta]".
        function rows() {
            const list = findChild(panel, "measurementsList")
            verify(waitForItemPolished(list))
            const texts = []
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i)
                verify(row, "row " + i)
                const values = []
                const layout = row.children[0]
                for (let c = 0; c < layout.children.length; ++c) {
                    if (layout.children[c].objectName === "measurementValue")
                        values.push(layout.children[c].text)
                }
                let text = findChild(row, "measurementName").text + ": " + values.join(" | ")
                const delta = findChild(row, "measurementDelta")
                if (delta.visible)
                    text += " " + delta.text
                texts.push(text)
            }
            return texts
        }

        function test_listsTheChannelsAtTheCursor() {
            compare(rows(), ["Ground Speed: 187.3 | 183.5", "Gear: 6 | 6",
                             "Steering Angle: -2.5 | -1.0", "Brake Pressure Front: 0.00 | 0.00"])
            // The cursor moves: the rows follow; a lap without a value shows nothing.
            fixtures.moveCursor(1)
            compare(rows()[0], "Ground Speed: 92.0 | ")
            compare(rows()[3], "Brake Pressure Front: 62.50 | 58.00")
        }

        // Long values stay inside their columns, so two laps' values never run together.
        function test_longValuesKeepApart() {
            fixtures.moveCursor(2)
            compare(rows()[0], "Ground Speed: -12345678.5 | 12345678.3")
            const row = findChild(panel, "measurementsList").itemAtIndex(0)
            const layout = row.children[0]
            let values = 0
            for (let c = 0; c < layout.children.length; ++c) {
                const value = layout.children[c]
                if (value.objectName !== "measurementValue")
                    continue
                ++values
                verify(value.contentWidth <= value.width,
                       value.text + ": " + value.contentWidth + " > " + value.width)
            }
            compare(values, 2)
        }

        function test_deltaInDualCursorMode() {
            logs.dualCursorMode = true
            compare(rows()[0], "Ground Speed: 187.3 | 183.5 \u0394 3.8")
        }

        function test_searchNarrows() {
            const search = findChild(panel, "measurementsSearch")
            search.text = "bra"
            tryCompare(findChild(panel, "measurementsList"), "count", 1, 2000)
            compare(rows(), ["Brake Pressure Front: 0.00 | 0.00"])
            // Narrowed, the list still follows the cursor.
            fixtures.moveCursor(1)
            compare(rows(), ["Brake Pressure Front: 62.50 | 58.00"])
            search.text = ""
            tryCompare(findChild(panel, "measurementsList"), "count", 4, 2000)
        }

        // Times arrive in microseconds and show in seconds, distances in metres; a name or a
        // value the cursor does not have shows as "-".
        function test_cursorTexts_data() {
            return [
                { tag: "mid-lap",
                  given: { cursorPositionLapName: "Lap 3", cursorPositionLapTime: 61234000,
                           cursorPositionLapDistance: 1520.4,
                           cursorPositionSectorName: "Sector 2",
                           cursorPositionSectorTime: 5009000,
                           cursorPositionSectorDistance: 310,
                           cursorPositionSessionTime: 842500000,
                           cursorPositionSessionDistance: 15402.456 },
                  shown: { lapName: "Lap 3", lapTime: "61.234 s", lapDistance: "1520.40 m",
                           sectorName: "Sector 2", sectorTime: "5.009 s",
                           sectorDistance: "310.00 m", sessionTime: "842.500 s",
                           sessionDistance: "15402.46 m" } },
                { tag: "outside any lap",
                  given: { cursorPositionLapName: "", cursorPositionLapTime: NaN,
                           cursorPositionLapDistance: NaN, cursorPositionSectorName: "",
                           cursorPositionSectorTime: NaN, cursorPositionSectorDistance: NaN,
                           cursorPositionSessionTime: 0, cursorPositionSessionDistance: 0 },
                  shown: { lapName: "-", lapTime: "-", lapDistance: "-", sectorName: "-",
                           sectorTime: "-", sectorDistance: "-", sessionTime: "0.000 s",
                           sessionDistance: "0.00 m" } },
                { tag: "rounded to the shown places",
                  given: { cursorPositionLapTime: 999999.6, cursorPositionLapDistance: 0.004,
                           cursorPositionSectorTime: -250000,
                           cursorPositionSectorDistance: 99.996,
                           cursorPositionSessionTime: Infinity,
                           cursorPositionSessionDistance: 1e6 },
                  shown: { lapTime: "1.000 s", lapDistance: "0.00 m", sectorTime: "-0.250 s",
                           sectorDistance: "100.00 m", sessionTime: "-",
                           sessionDistance: "1000000.00 m" } }
            ]
        }

        function test_cursorTexts(data) {
            for (const property in data.given)
                logs[property] = data.given[property]
            for (const name in data.shown)
                compare(findChild(panel, name).text, data.shown[name], name)
        }

        function test_withoutALog() {
            logs.logOpen = false
            verify(findChild(panel, "noLogMessage").visible)
            verify(!findChild(panel, "cursorInformation").visible)
            compare(findChild(panel, "measurementsList").count, 0)
        }
    }
}
