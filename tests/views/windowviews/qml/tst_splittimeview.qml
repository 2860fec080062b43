import QtQuick
import QtTest
import "../../../../qml"

Item {
    id: window

    width: 900
    height: 500

    Component { id: logsComponent; StandInLogsPresenter {} }
    Component { id: viewComponent; SplitTimeView { anchors.fill: parent } }

    // The table of three laps of two sectors: 61.000, 61.000 and 60.700 s; the fastest first
    // sector is the second lap's, the fastest second sector the third lap's.
    TestCase {
        name: "SplitTimeView"
        when: windowShown

        property var view
        property var table

        function init() {
            failOnWarning(/.*/)
            const logs = createTemporaryObject(logsComponent, window, {
                "splitTimesTableModel": fixtures.splitTimesTableModel })
            view = createTemporaryObject(viewComponent, window, { "logsPresenter": logs })
            verify(view)
            table = findChild(view, "splitTimesTable")
            verify(waitForItemPolished(table))
        }

        function cell(row, column) {
            const item = table.itemAtCell(Qt.point(column, row))
            verify(item, "cell " + row + ", " + column)
            return item
        }

        function test_headersAndTimesAsTheModelGivesThem() {
            compare(findChild(cell(0, 1), "splitTimeText").text, "Lap 1")
            compare(findChild(cell(1, 0), "splitTimeText").text, "Sector 1")
            compare(findChild(cell(1, 1), "splitTimeText").text, "00:30.000")
            compare(findChild(cell(3, 3), "splitTimeText").text, "01:00.700")
        }

        function test_fastestLapAndSectorsAreMarked() {
            const totals = 3
            for (let lap = 1; lap <= 3; ++lap) {
                compare(cell(totals, lap).bestLap, lap === 3, "lap " + lap)
                compare(findChild(cell(totals, lap), "splitTimeText").font.weight,
                        lap === 3 ? Font.Bold : Font.DemiBold)
            }
            compare([cell(1, 1).fastestSectorTime, cell(1, 2).fastestSectorTime,
                     cell(1, 3).fastestSectorTime], [false, true, false])
            compare([cell(2, 1).fastestSectorTime, cell(2, 2).fastestSectorTime,
                     cell(2, 3).fastestSectorTime], [false, false, true])
        }

        function test_withoutLapsSaysSo() {
            verify(!findChild(view, "noLapsMessage").visible)
            view.logsPresenter = null
            verify(findChild(view, "noLapsMessage").visible)
            verify(!table.visible)
        }
    }
}
