import QtQuick
import QtTest
import "../../../../qml/view"

Item {
    id: window

    width: 900
    height: 500

    Component { id: logsComponent; StandInLogsPresenter {} }
    Component { id: viewComponent; DataView { anchors.fill: parent } }

    // The cursor bar over the data view's areas: the cursors as the X axis reads them and the
    // buttons that act on the cursors and the selected section, through the logs presenter.
    TestCase {
        name: "CursorBar"
        when: windowShown

        property var logs
        property var view

        function init() {
            failOnWarning(/.*/)
            logs = createTemporaryObject(logsComponent, window, { "logOpen": true })
            view = createTemporaryObject(viewComponent, window, { "logs": logs })
            verify(view)
            verify(waitForItemPolished(findChild(view, "cursorBar")))
        }

        function button(name) {
            const item = findChild(view, name)
            verify(item, name)
            return item
        }

        // Each button calls its operation once; swapping and moving the secondary cursor need
        // two cursors.
        function test_buttonsCallThePresenter_data() {
            return [
                { tag: "dual cursor", button: "dualCursorButton", dual: false,
                  call: "toggleDualCursorMode" },
                { tag: "back to one cursor", button: "dualCursorButton", dual: true,
                  call: "toggleDualCursorMode" },
                { tag: "swap", button: "swapCursorsButton", dual: true,
                  call: "swapPrimaryAndSecondaryCursors" },
                { tag: "secondary to primary", button: "moveSecondaryCursorButton", dual: true,
                  call: "moveSecondaryCursorToPrimary" },
                { tag: "previous section", button: "previousSectionButton", dual: false,
                  call: "selectPreviousSection" },
                { tag: "next section", button: "nextSectionButton", dual: false,
                  call: "selectNextSection" },
            ]
        }

        function test_buttonsCallThePresenter(data) {
            logs.dualCursorMode = data.dual
            const item = button(data.button)
            verify(item.enabled)
            mouseClick(item)
            compare(logs.calls, [data.call])
        }

        // What can be pressed, with no log, with one cursor and with two; a disabled button
        // calls nothing.
        function test_enabling_data() {
            return [
                { tag: "no log", open: false, dual: false,
                  enabled: [false, false, false, false, false] },
                { tag: "no log, two cursors left from before", open: false, dual: true,
                  enabled: [false, false, false, false, false] },
                { tag: "one cursor", open: true, dual: false,
                  enabled: [true, false, false, true, true] },
                { tag: "two cursors", open: true, dual: true,
                  enabled: [true, true, true, true, true] },
            ]
        }

        function test_enabling(data) {
            logs.logOpen = data.open
            logs.dualCursorMode = data.dual
            const names = ["dualCursorButton", "swapCursorsButton", "moveSecondaryCursorButton",
                           "previousSectionButton", "nextSectionButton"]
            compare(names.map(name => button(name).enabled), data.enabled)
            compare(button("dualCursorButton").checked, data.open && data.dual)
            // The toggle last, as it changes what the others allow.
            for (const name of names.slice().reverse())
                mouseClick(button(name))
            compare(logs.calls.length, data.enabled.filter(on => on).length)
        }

        // The toggle shows the presenter's mode, also when the presenter does not follow it.
        function test_dualToggleFollowsThePresenter() {
            const toggle = button("dualCursorButton")
            mouseClick(toggle)
            verify(toggle.checked)
            verify(findChild(view, "secondaryCursorText").visible)
            logs.dualCursorMode = false
            verify(!toggle.checked)
            verify(!findChild(view, "secondaryCursorText").visible)
        }

        function test_cursorTexts_data() {
            return [
                { tag: "time", mode: 0, scale: 1000000, dual: false, positions: [12345678],
                  primary: "12.346 s" },
                { tag: "distance", mode: 1, scale: 1, dual: false, positions: [1234.5],
                  primary: "1234.50 m" },
                { tag: "two cursors on time", mode: 0, scale: 1000000, dual: true,
                  positions: [2000000, 3250000], primary: "2.000 s", secondary: "3.250 s",
                  difference: "+1.250 s" },
                { tag: "secondary before primary on distance", mode: 1, scale: 1, dual: true,
                  positions: [500, 120.25], primary: "500.00 m", secondary: "120.25 m",
                  difference: "-379.75 m" },
                { tag: "secondary not known yet", mode: 0, scale: 1000000, dual: true,
                  positions: [1000000], primary: "1.000 s", secondary: "-", difference: "-" },
                { tag: "no axis yet", mode: 0, scale: 0, dual: false, positions: [1000000],
                  primary: "-" },
                { tag: "no log", open: false, mode: 0, scale: 1000000, dual: false,
                  positions: [1000000], primary: "-" },
            ]
        }

        function test_cursorTexts(data) {
            logs.logOpen = data.open !== false
            logs.xAxisMode = data.mode
            logs.xAxisScaleFactor = data.scale
            logs.dualCursorMode = data.dual
            logs.cursorPosition = data.positions[0]
            logs.cursorPositions = data.positions
            compare(findChild(view, "primaryCursorText").text, data.primary)
            compare(findChild(view, "secondaryCursorText").visible, data.dual)
            compare(findChild(view, "cursorDifferenceText").visible, data.dual)
            if (!data.dual)
                return
            compare(findChild(view, "secondaryCursorText").text, data.secondary)
            compare(findChild(view, "cursorDifferenceText").text, data.difference)
        }

        function test_selectedSectionIsNamed() {
            const label = findChild(view, "selectedSectionText")
            compare(label.text, "Reference")
            logs.selectedSection = 2
            compare(label.text, "Overlay 2")
        }

        // The areas keep their own geometry below the bar.
        function test_areasFillWhatTheBarLeaves() {
            const bar = findChild(view, "cursorBar")
            const area = findChild(view, "subWindow1")
            verify(bar.height > 0)
            compare(area.mapToItem(view, 0, 0).y, bar.height)
            compare(area.height, view.height - bar.height)
        }
    }
}
