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

        // The cell of the whole table at `row` and `column`, from the part that shows it.
        function cell(row, column) {
            for (const name of ["lapHeaderRow", "specialLapsHeader", "sectorLabelColumn",
                                "splitTimesGrid", "specialLapsGrid", "totalsLabel", "totalsRow",
                                "specialLapsTotals"]) {
                const part = findChild(view, name)
                verify(part, name)
                if (row < part.firstRow || row >= part.firstRow + part.rowsShown
                        || column < part.firstColumn
                        || column >= part.firstColumn + part.columnsShown)
                    continue
                verify(waitForItemPolished(part))
                const item = part.itemAtCell(Qt.point(column - part.firstColumn,
                                                      row - part.firstRow))
                verify(item, "cell " + row + ", " + column + " in " + name)
                return item
            }
            fail("no part shows cell " + row + ", " + column)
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

        // The fastest lap's total is marked, and the fastest time of each sector, in the
        // sessions given: the earlier lap wins a tie.
        function test_bestLapOfTheSessionIsMarked_data() {
            return [
                { tag: "fastest first", laps: [[29000, 30000], [30000, 31000]], bestLap: 1,
                  fastestSectors: [1, 1] },
                { tag: "a tie goes to the earlier lap",
                  laps: [[30000, 31000], [31000, 30000], [32000, 29000]], bestLap: 1,
                  fastestSectors: [1, 3] },
                { tag: "laps without sectors", laps: [[62000], [61000], [63000]], bestLap: 2,
                  fastestSectors: [2] },
                // A lap short of a sector counts with the sectors it has.
                { tag: "a lap short of a sector",
                  laps: [[20000, 21000, 22000], [19000, 20000], [20500, 20500, 21500]],
                  bestLap: 2, fastestSectors: [2, 2, 3] },
            ]
        }

        function test_bestLapOfTheSessionIsMarked(data) {
            const logs = createTemporaryObject(logsComponent, window, {
                "splitTimesTableModel": fixtures.splitTimes(data.laps) })
            view.logsPresenter = logs
            const model = logs.splitTimesTableModel
            compare(model.lapCount, data.laps.length)
            const totals = model.totalsY
            for (let lap = 1; lap <= data.laps.length; ++lap) {
                compare(cell(totals, lap).bestLap, lap === data.bestLap, "lap " + lap)
                compare(findChild(cell(totals, lap), "splitTimeText").font.weight,
                        lap === data.bestLap ? Font.Bold : Font.DemiBold, "lap " + lap)
                for (let sector = 1; sector <= data.fastestSectors.length; ++sector)
                    compare(cell(sector, lap).fastestSectorTime,
                            data.fastestSectors[sector - 1] === lap,
                            "lap " + lap + ", sector " + sector)
            }
            // The special laps' totals are no lap of the session.
            verify(!cell(totals, model.specialLapsX).bestLap)
            verify(!cell(totals, model.specialLapsX + 1).bestLap)
        }

        // Only the grid of times scrolls: the lap headers and the totals follow it sideways,
        // the sector labels and the special laps up and down, and the headers stay where they
        // are, so every time stays under its lap and beside its sector.
        function test_headersFollowTheGrid_data() {
            return [
                { tag: "sideways", dx: -360, dy: 0 },
                { tag: "down", dx: 0, dy: -360 },
                { tag: "both", dx: -480, dy: -240 },
            ]
        }

        function test_headersFollowTheGrid(data) {
            const laps = []
            for (let lap = 0; lap < 16; ++lap) {
                const sectors = []
                for (let sector = 0; sector < 12; ++sector)
                    sectors.push(9000 + 10 * lap + sector)
                laps.push(sectors)
            }
            const logs = createTemporaryObject(logsComponent, window, {
                "splitTimesTableModel": fixtures.splitTimes(laps) })
            view.logsPresenter = logs
            view.anchors.fill = undefined
            view.width = 700
            view.height = 360
            const grid = findChild(view, "splitTimesGrid")
            const headerRow = findChild(view, "lapHeaderRow")
            const labels = findChild(view, "sectorLabelColumn")
            verify(waitForItemPolished(grid))
            verify(grid.width < grid.contentWidth && grid.height < grid.contentHeight,
                   "the grid is smaller than its laps and sectors")
            const headerTop = headerRow.mapToItem(view, 0, 0).y
            const labelsLeft = labels.mapToItem(view, 0, 0).x

            mouseWheel(grid, grid.width / 2, grid.height / 2, data.dx, data.dy)
            tryVerify(() => !grid.moving, 5000)
            verify(grid.contentX > 0 || data.dx === 0, "scrolled sideways")
            verify(grid.contentY > 0 || data.dy === 0, "scrolled down")
            verify(waitForItemPolished(grid))

            // The first lap and sector whose cells are whole in the grid.
            const column = Math.ceil(grid.contentX / (view.cellWidth + view.cellSpacing)) + 1
            const row = Math.ceil(grid.contentY / (view.rowHeight + view.cellSpacing)) + 1
            const x = cell(row, column).mapToItem(view, 0, 0).x
            const y = cell(row, column).mapToItem(view, 0, 0).y
            compare(cell(0, column).mapToItem(view, 0, 0).x, x, "lap header")
            compare(findChild(cell(0, column), "splitTimeText").text, "Lap " + column)
            compare(cell(logs.splitTimesTableModel.totalsY, column).mapToItem(view, 0, 0).x, x,
                    "lap total")
            compare(cell(row, 0).mapToItem(view, 0, 0).y, y, "sector label")
            compare(findChild(cell(row, 0), "splitTimeText").text, "Sector " + row)
            compare(cell(row, logs.splitTimesTableModel.specialLapsX).mapToItem(view, 0, 0).y, y,
                    "best composite lap")
            compare(headerRow.mapToItem(view, 0, 0).y, headerTop)
            compare(labels.mapToItem(view, 0, 0).x, labelsLeft)
        }

        // However narrow the pane, the title and the legend stay whole and apart, above the
        // table, and every time and header shows whole in its cell. The pane Lap Timing has at
        // the window's smallest size (1250 x 720) shows two laps beside the special laps.
        function test_narrowPane_data() {
            return [
                { tag: "wide", width: 900, lapsShown: 3 },
                { tag: "as at the smallest window", width: 368, lapsShown: 2 },
                { tag: "too narrow for the legend on one line", width: 200, lapsShown: 0 },
            ]
        }

        function test_narrowPane(data) {
            // Three laps of twelve sectors, so that two-digit sector labels are shown too.
            const laps = []
            for (let lap = 0; lap < 3; ++lap) {
                const sectors = []
                for (let sector = 0; sector < 12; ++sector)
                    sectors.push(9000 + 10 * lap + sector)
                laps.push(sectors)
            }
            view.logsPresenter = createTemporaryObject(logsComponent, window, {
                "splitTimesTableModel": fixtures.splitTimes(laps) })
            view.anchors.fill = undefined
            view.width = data.width
            view.height = 500
            const grid = findChild(view, "splitTimesGrid")
            verify(waitForItemPolished(grid))

            const rect = item => {
                const r = item.mapToItem(view, 0, 0, item.width, item.height)
                return { left: r.x, top: r.y, right: r.x + r.width, bottom: r.y + r.height }
            }
            const apart = (a, b) => a.right <= b.left || b.right <= a.left || a.bottom <= b.top
                                    || b.bottom <= a.top
            const title = findChild(view, "splitTimesTitle")
            const legend = findChild(view, "splitTimesLegend")
            verify(!title.truncated, "the title is whole")
            const parts = [title]
            for (let i = 0; i < legend.children.length; ++i)
                parts.push(legend.children[i])
            compare(parts.length, 4)
            for (let i = 0; i < parts.length; ++i) {
                const r = rect(parts[i])
                verify(r.left >= 0 && r.right <= view.width, "item " + i + " inside the pane")
                verify(r.bottom <= rect(table).top, "item " + i + " above the table")
                for (let j = i + 1; j < parts.length; ++j)
                    verify(apart(r, rect(parts[j])), "items " + i + " and " + j + " apart")
            }

            // Whole lap columns beside the special laps.
            const lapsShown = Math.floor((grid.width + view.cellSpacing)
                                         / (view.cellWidth + view.cellSpacing))
            verify(lapsShown >= data.lapsShown, lapsShown + " laps shown")
            const checked = []
            for (const name of ["lapHeaderRow", "specialLapsHeader", "sectorLabelColumn",
                                "splitTimesGrid", "specialLapsGrid", "totalsLabel", "totalsRow",
                                "specialLapsTotals"]) {
                const part = findChild(view, name)
                verify(waitForItemPolished(part))
                for (let row = 0; row < part.rowsShown; ++row) {
                    for (let column = 0; column < part.columnsShown; ++column) {
                        const cell = part.itemAtCell(Qt.point(column, row))
                        if (!cell)
                            continue
                        const text = findChild(cell, "splitTimeText")
                        const where = name + " " + row + ", " + column + ": " + text.text
                        verify(!text.truncated, where)
                        verify(text.contentWidth <= text.width, where)
                        verify(text.contentHeight <= cell.height, where)
                        checked.push(text.text)
                    }
                }
            }
            for (const text of ["Sector 12", "Best\nComposite Lap", "Best\nRolling Lap"])
                verify(checked.includes(text), text)
        }

        // Laps found again in the same log rebuild the one table in place, growing, shrinking
        // and emptying it: every part then shows its window of the new table, each cell the
        // model's text.
        function test_tableRebuiltInPlace() {
            const model = fixtures.splitTimes([[30000, 31000], [29500, 31500]])
            view.logsPresenter = createTemporaryObject(logsComponent, window, {
                "splitTimesTableModel": model })
            const names = ["lapHeaderRow", "specialLapsHeader", "sectorLabelColumn",
                           "splitTimesGrid", "specialLapsGrid", "totalsLabel", "totalsRow",
                           "specialLapsTotals"]
            const sessions = [
                [[30000, 31000, 32000], [29500, 31500, 32500], [30500, 30200, 31000],
                 [30100, 30300, 30900]],
                [[40000]],
                [],
                [[20000, 21000], [20500, 20800]],
            ]
            for (const laps of sessions) {
                fixtures.changeSplitTimes(model, laps)
                compare(model.lapCount, laps.length)
                if (laps.length === 0) {
                    verify(!table.visible)
                    continue
                }
                verify(table.visible)
                for (const name of names) {
                    const part = findChild(view, name)
                    verify(waitForItemPolished(part))
                    compare(part.rows, part.rowsShown, name)
                    compare(part.columns, part.columnsShown, name)
                    for (let row = 0; row < part.rowsShown; ++row) {
                        for (let column = 0; column < part.columnsShown; ++column) {
                            const r = row + part.firstRow
                            const c = column + part.firstColumn
                            const item = part.itemAtCell(Qt.point(column, row))
                            verify(item, name + " " + r + ", " + c)
                            const expected = r === 0 && c === 0
                                    ? "" : model.data(model.index(r, c), Qt.UserRole)
                            compare(findChild(item, "splitTimeText").text, expected,
                                    name + " " + r + ", " + c)
                        }
                    }
                }
            }
        }

        function test_withoutLapsSaysSo() {
            verify(!findChild(view, "noLapsMessage").visible)
            view.logsPresenter = null
            verify(findChild(view, "noLapsMessage").visible)
            verify(!table.visible)
        }
    }
}
