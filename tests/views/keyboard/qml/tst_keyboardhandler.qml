import QtQuick
import QtQuick.Controls
import QtTest
import "../../../../qml"

Item {
    id: window

    width: 800
    height: 600

    CallRecorder { id: recorder }
    StandInLogs { id: logs; recorder: recorder }
    StandInLogsSummary { id: logsSummary; recorder: recorder }
    StandInLayout { id: layout; recorder: recorder }
    StandInSettings { id: settings; recorder: recorder }

    // Wired as the main window wires it: its root hands on the keys its items leave.
    Rectangle {
        id: mainRoot
        anchors.fill: parent
        color: "black"
        focus: true
        Keys.onPressed: (event) => handler.keyPressed(event)
        Keys.onReleased: (event) => handler.keyReleased(event)

        // A plot: it takes the focus when clicked and leaves the keys it does not use, as the
        // line plot does with everything but Control.
        Rectangle {
            id: plot
            width: 300
            height: 200
            color: "#333333"
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Control)
                    event.accepted = true
            }
            MouseArea {
                anchors.fill: parent
                onPressed: plot.forceActiveFocus()
            }
        }
        TextField {
            id: field
            x: 400
            width: 200
        }
        // Other places a user types: a number box and a multi-line editor such as the formula
        // editor, and a picker that takes typed text.
        SpinBox {
            id: numberBox
            y: 250
            editable: true
            from: -1000
            to: 1000
        }
        TextArea {
            id: editor
            x: 200
            y: 250
            width: 200
            height: 100
        }
        ComboBox {
            id: typedPicker
            x: 450
            y: 250
            editable: true
            model: ["speed", "gear"]
        }
    }

    KeyboardHandler {
        id: handler
        shortcutModel: keyboardShortcuts
        logs: logs
        logsSummary: logsSummary
        settings: settings
        layout: layout
        focusHome: mainRoot
        onFileManagerToggleRequested: recorder.record("window", "toggleFileManager", [])
        onMathChannelSetupRequested: recorder.record("window", "showMathChannelSetup", [])
        onPageSearchRequested: recorder.record("window", "showPageSearch", [])
        onWorkspaceSearchRequested: recorder.record("window", "showWorkspaceSearch", [])
    }

    SignalSpy {
        id: activated
        target: handler
        signalName: "shortcutActivated"
    }

    // A setup dialog that takes the focus, and one that leaves it where it was.
    Popup {
        id: focusedDialog
        modal: true
        focus: true
        width: 200
        height: 100
        TextField { objectName: "dialogField"; width: 150 }
    }
    Popup {
        id: unfocusedDialog
        modal: true
        width: 200
        height: 100
    }

    TestCase {
        name: "KeyboardHandler"
        when: windowShown

        readonly property int ctrl: Qt.ControlModifier
        readonly property int shift: Qt.ShiftModifier

        function init() {
            failOnWarning(/.*/)
            reset()
        }

        function reset() {
            handler.stopNavigation()
            settings.xAxisMode = 0
            settings.viewMeasurementsDrawerClosed = false
            settings.zoomOnTrackOnly = false
            settings.plotNavigationDebounce = 0.05
            settings.plotNavigationInitialSpeed = 0.015
            settings.plotNavigationFinalSpeed = 0.5
            settings.plotNavigationAcceleration = 0.05
            settings.plotNavigationScrollBoostFactor = 20
            settings.plotNavigationZoomBoostFactor = 20
            logs.selectedSection = 1
            logs.dualCursorMode = false
            logs.cursorPosition = 30000000
            logs.cursorPositions = [30000000]
            field.text = ""
            mainRoot.forceActiveFocus()
            recorder.clear()
            activated.clear()
        }

        function cleanup() {
            focusedDialog.close()
            unfocusedDialog.close()
            tryCompare(focusedDialog, "visible", false)
            tryCompare(unfocusedDialog, "visible", false)
        }

        // The keys are Qt's codes for the table's keys, written out here rather than read from
        // the model, so that a key changed in the table shows. The visible window is 100 s wide,
        // so an offset step (a five-hundredth of it) is 0.2 s, a fast one 20 times that.
        function test_shortcutRunsItsAction_data() {
            return [
                { tag: "toggleFileManagementDraw", key: Qt.Key_F7,
                  calls: ["window.toggleFileManager()"] },
                { tag: "toggleMeasurementsDraw", key: Qt.Key_F8,
                  calls: ["settings.viewMeasurementsDrawerClosed=true"] },
                { tag: "showMathChannelSetup", key: Qt.Key_F6,
                  calls: ["window.showMathChannelSetup()"] },
                { tag: "toggleDistanceTime", key: Qt.Key_F9, calls: ["settings.xAxisMode=1"] },
                { tag: "toggleTrackMapMode", key: Qt.Key_F10,
                  calls: ["settings.zoomOnTrackOnly=true"] },
                { tag: "toggleDualCursorMode", key: Qt.Key_D,
                  calls: ["logs.toggleDualCursorMode()"] },
                { tag: "switchPrimarySecondaryCursor", key: Qt.Key_S,
                  calls: ["logs.swapPrimaryAndSecondaryCursors()"] },
                { tag: "moveSecondaryCursorToPrimary", key: Qt.Key_B,
                  calls: ["logs.moveSecondaryCursorToPrimary()"] },
                { tag: "selectPreviousPage", key: Qt.Key_PageUp,
                  calls: ["layout.selectPreviousPage()"] },
                { tag: "selectNextPage", key: Qt.Key_PageDown, calls: ["layout.selectNextPage()"] },
                { tag: "selectNextActiveSection", key: Qt.Key_BracketRight,
                  calls: ["logs.selectNextSection()"] },
                { tag: "selectPreviousActiveSection", key: Qt.Key_BracketLeft,
                  calls: ["logs.selectPreviousSection()"] },
                { tag: "toggleVisibilityOfSelectedActiveRaceSection", key: Qt.Key_Semicolon,
                  calls: ["logsSummary.toggleSectionVisibility(1)"] },
                { tag: "reduceOffsetOfSelectedActiveSection", key: Qt.Key_Comma,
                  calls: ["logsSummary.adjustOffsetOfIndexedSection(1,-0.2)"] },
                { tag: "increaseOffsetOfSelectedActiveSection", key: Qt.Key_Period,
                  calls: ["logsSummary.adjustOffsetOfIndexedSection(1,0.2)"] },
                { tag: "setOffsetOfSelectedActiveSectionToCursor", key: Qt.Key_Apostrophe,
                  calls: ["logsSummary.adjustOffsetOfIndexedSection(1,-30)"] },
                { tag: "selectPreviousSubwindow", key: Qt.Key_PageUp, modifiers: ctrl,
                  calls: ["layout.selectPreviousSubwindow()"] },
                { tag: "selectNextSubwindow", key: Qt.Key_PageDown, modifiers: ctrl,
                  calls: ["layout.selectNextSubwindow()"] },
                { tag: "showPageSearch", key: Qt.Key_P, modifiers: ctrl,
                  calls: ["window.showPageSearch()"] },
                { tag: "showWorkspaceSearch", key: Qt.Key_W, modifiers: ctrl,
                  calls: ["window.showWorkspaceSearch()"] },
                { tag: "closeSelectedPage", key: Qt.Key_Q, modifiers: ctrl,
                  calls: ["layout.closeSelectedPage()"] },
                { tag: "closeAllPages", key: Qt.Key_Q, modifiers: ctrl | shift,
                  calls: ["layout.closeAllPages()"] },
                { tag: "setWorkspaceLayout1", key: Qt.Key_1, modifiers: ctrl,
                  calls: ["layout.set_layoutMode(1)"] },
                { tag: "setWorkspaceLayout2", key: Qt.Key_2, modifiers: ctrl,
                  calls: ["layout.set_layoutMode(2)"] },
                { tag: "setWorkspaceLayout3", key: Qt.Key_3, modifiers: ctrl,
                  calls: ["layout.set_layoutMode(3)"] },
                { tag: "setWorkspaceLayout4", key: Qt.Key_4, modifiers: ctrl,
                  calls: ["layout.set_layoutMode(4)"] },
                { tag: "toggleWorkspaceAuxPage", key: Qt.Key_QuoteLeft, modifiers: ctrl,
                  calls: ["layout.set_auxPageVisible(true)"] },
                { tag: "reduceOffsetOfSelectedActiveSectionFast", key: Qt.Key_Comma,
                  modifiers: ctrl, calls: ["logsSummary.adjustOffsetOfIndexedSection(1,-4)"] },
                { tag: "increaseOffsetOfSelectedActiveSectionFast", key: Qt.Key_Period,
                  modifiers: ctrl, calls: ["logsSummary.adjustOffsetOfIndexedSection(1,4)"] }
            ]
        }

        // Once with the window's root holding the focus, once after a click into a plot.
        function test_shortcutRunsItsAction(data) {
            for (const where of ["window", "plot"]) {
                reset()
                if (where === "plot") {
                    mouseClick(plot)
                    verify(plot.activeFocus)
                }
                keyClick(data.key, data.modifiers === undefined ? Qt.NoModifier : data.modifiers)
                compare(recorder.calls, data.calls, where)
                compare(activated.count, 1, where)
                compare(activated.signalArguments[0][0], data.tag, where)
            }
        }

        // Every row of the table has an action, and every row but the one whose key an earlier
        // row takes is reached by a key in the table above.
        function test_everyShortcutHasAnAction() {
            const tested = test_shortcutRunsItsAction_data().map(row => row.tag)
            compare(keyboardShortcuts.rowCount(), 30)
            for (let row = 0; row < keyboardShortcuts.rowCount(); ++row) {
                const name = keyboardShortcuts.getRowRoleData(row, "name")
                compare(typeof handler.actions[name], "function", name)
                verify(tested.indexOf(name) >= 0 || name === "toggleCurrentSectionVisibility",
                       name)
            }
        }

        // The semicolon is the key of two rows: the first row's action runs, once, every time.
        function test_sharedKeyRunsTheFirstRowOnly() {
            for (let press = 0; press < 3; ++press) {
                recorder.clear()
                activated.clear()
                keyClick(Qt.Key_Semicolon)
                compare(recorder.calls, ["logsSummary.toggleSectionVisibility(1)"])
                compare(activated.count, 1)
                compare(activated.signalArguments[0][0],
                        "toggleVisibilityOfSelectedActiveRaceSection")
            }
        }

        // The held modifiers are part of the key, except for the two plot-navigation function
        // keys, which go by their key code alone.
        function test_modifiers_data() {
            return [
                { tag: "Ctrl+D", key: Qt.Key_D, modifiers: ctrl, calls: [] },
                { tag: "Shift+D", key: Qt.Key_D, modifiers: shift, calls: [] },
                { tag: "Alt+Page Down", key: Qt.Key_PageDown, modifiers: Qt.AltModifier,
                  calls: [] },
                { tag: "Shift+Q", key: Qt.Key_Q, modifiers: shift, calls: [] },
                { tag: "Ctrl+F8", key: Qt.Key_F8, modifiers: ctrl, calls: [] },
                { tag: "Ctrl+F9", key: Qt.Key_F9, modifiers: ctrl, calls: ["settings.xAxisMode=1"] },
                { tag: "Ctrl+Shift+F10", key: Qt.Key_F10, modifiers: ctrl | shift,
                  calls: ["settings.zoomOnTrackOnly=true"] }
            ]
        }

        function test_modifiers(data) {
            keyClick(data.key, data.modifiers)
            compare(recorder.calls, data.calls)
        }

        function test_toggles_data() {
            return [
                { tag: "distance and back", key: Qt.Key_F9,
                  calls: ["settings.xAxisMode=1", "settings.xAxisMode=0"] },
                { tag: "measurements closed and open", key: Qt.Key_F8,
                  calls: ["settings.viewMeasurementsDrawerClosed=true",
                          "settings.viewMeasurementsDrawerClosed=false"] },
                { tag: "track only and back", key: Qt.Key_F10,
                  calls: ["settings.zoomOnTrackOnly=true", "settings.zoomOnTrackOnly=false"] }
            ]
        }

        function test_toggles(data) {
            keyClick(data.key)
            keyClick(data.key)
            compare(recorder.calls, data.calls)
        }

        // The reference section's shift scrolls the window with it; with two cursors the shift
        // is the distance from the primary cursor to the secondary one.
        function test_offsetToCursor_data() {
            return [
                { tag: "one cursor, overlay", section: 2, dual: false, positions: [30000000],
                  calls: ["logsSummary.adjustOffsetOfIndexedSection(2,-30)"] },
                { tag: "one cursor, reference", section: 0, dual: false, positions: [30000000],
                  calls: ["logsSummary.adjustOffsetOfIndexedSectionAndScroll(0,-30)"] },
                { tag: "two cursors, overlay", section: 1, dual: true,
                  positions: [30000000, 25500000],
                  calls: ["logsSummary.adjustOffsetOfIndexedSection(1,-4.5)"] },
                { tag: "two cursors, reference", section: 0, dual: true,
                  positions: [30000000, 32000000],
                  calls: ["logsSummary.adjustOffsetOfIndexedSectionAndScroll(0,2)"] }
            ]
        }

        function test_offsetToCursor(data) {
            logs.selectedSection = data.section
            logs.dualCursorMode = data.dual
            logs.cursorPositions = data.positions
            keyClick(Qt.Key_Apostrophe)
            compare(recorder.calls, data.calls)
        }

        // Typing into a text field runs nothing, whatever the key.
        function test_textFieldTakesTheKeys() {
            field.forceActiveFocus()
            keyClick(Qt.Key_D)
            keyClick(Qt.Key_S)
            keyClick(Qt.Key_Semicolon)
            keyClick(Qt.Key_BracketRight)
            keyClick(Qt.Key_F7)
            keyClick(Qt.Key_F9)
            keyClick(Qt.Key_PageDown)
            keyClick(Qt.Key_Q, ctrl)
            keyClick(Qt.Key_2, ctrl)
            keyPress(Qt.Key_Left)
            keyRelease(Qt.Key_Left)
            keyClick(Qt.Key_Up)
            compare(field.text, "ds;]")
            compare(recorder.calls, [])
            compare(activated.count, 0)

            mouseClick(plot)
            keyClick(Qt.Key_D)
            compare(recorder.calls, ["logs.toggleDualCursorMode()"])
        }

        // The same for every other kind of text entry: what it does not use itself runs nothing.
        function test_textEntriesTakeTheKeys_data() {
            return [
                { tag: "number box", entry: numberBox, text: () => numberBox.contentItem.text,
                  typed: "12" },
                { tag: "multi-line editor", entry: editor, text: () => editor.text,
                  typed: "ds;]12" },
                { tag: "picker with typed text", entry: typedPicker,
                  text: () => typedPicker.editText, typed: "ds;]12" }
            ]
        }

        function test_textEntriesTakeTheKeys(data) {
            if (data.entry === editor)
                editor.text = ""
            // As a click into its text puts the focus there.
            const typing = data.entry === editor ? editor : data.entry.contentItem
            typing.forceActiveFocus()
            verify(typing.activeFocus)
            if (typing !== editor)
                typing.selectAll()
            for (const key of [Qt.Key_D, Qt.Key_S, Qt.Key_Semicolon, Qt.Key_BracketRight,
                               Qt.Key_1, Qt.Key_2])
                keyClick(key)
            compare(data.text(), data.typed)
            // Keys that type nothing: the entry may use some of them, but no shortcut runs.
            for (const key of [Qt.Key_F6, Qt.Key_F7, Qt.Key_F9, Qt.Key_PageDown, Qt.Key_PageUp])
                keyClick(key)
            keyClick(Qt.Key_Q, ctrl)
            keyClick(Qt.Key_Q, ctrl | shift)
            keyClick(Qt.Key_2, ctrl)
            keyClick(Qt.Key_QuoteLeft, ctrl)
            keyClick(Qt.Key_Period, ctrl)
            keyPress(Qt.Key_Left, shift)
            keyRelease(Qt.Key_Left, shift)
            compare(recorder.calls, [])
            compare(activated.count, 0)
        }

        // Nothing runs under a modal dialog, whether it took the focus or not; once it closes,
        // the keys work again, even though the focus fell to no item.
        function test_modalDialogStopsTheKeys_data() {
            return [
                { tag: "dialog with the focus", dialog: focusedDialog },
                { tag: "dialog without the focus", dialog: unfocusedDialog }
            ]
        }

        function test_modalDialogStopsTheKeys(data) {
            mouseClick(plot)
            data.dialog.open()
            tryCompare(data.dialog, "opened", true)
            keyClick(Qt.Key_D)
            keyClick(Qt.Key_F8)
            keyPress(Qt.Key_Right)
            keyRelease(Qt.Key_Right)
            compare(recorder.calls, [])
            data.dialog.close()
            tryCompare(data.dialog, "visible", false)
            tryVerify(() => mainRoot.activeFocus || plot.activeFocus)
            keyClick(Qt.Key_D)
            compare(recorder.calls, ["logs.toggleDualCursorMode()"])
        }

        // The first press of a navigation key takes one step; released at once, no more.
        function test_firstPress_data() {
            return [
                { tag: "Left", key: Qt.Key_Left, calls: ["logs.moveCursorPixelLeft()"] },
                { tag: "Right", key: Qt.Key_Right, calls: ["logs.moveCursorPixelRight()"] },
                { tag: "Ctrl+Right", key: Qt.Key_Right, modifiers: ctrl,
                  calls: ["logs.moveCursorPixelRight()"] },
                { tag: "Shift+Left", key: Qt.Key_Left, modifiers: shift,
                  calls: ["logs.panVisibleWindowRelative(-0.05)"] },
                { tag: "Shift+Right", key: Qt.Key_Right, modifiers: shift,
                  calls: ["logs.panVisibleWindowRelative(0.05)"] },
                { tag: "Up", key: Qt.Key_Up,
                  calls: ["logs.zoomVisibleWindowAboutDataX(0.909091,30000000)"] },
                { tag: "Down", key: Qt.Key_Down,
                  calls: ["logs.zoomVisibleWindowAboutDataX(1.1,30000000)"] }
            ]
        }

        function test_firstPress(data) {
            const modifiers = data.modifiers === undefined ? Qt.NoModifier : data.modifiers
            keyPress(data.key, modifiers)
            keyRelease(data.key, modifiers)
            compare(recorder.calls, data.calls)
            wait(100)
            compare(recorder.calls, data.calls)
        }

        // While held, a key keeps moving in its direction until it is released.
        function test_heldKey_data() {
            return [
                { tag: "Right", key: Qt.Key_Right, first: "logs.moveCursorPixelRight()",
                  call: "logs.moveCursorRelativePanOnExtremeties", sign: 1 },
                { tag: "Left", key: Qt.Key_Left, first: "logs.moveCursorPixelLeft()",
                  call: "logs.moveCursorRelativePanOnExtremeties", sign: -1 },
                { tag: "Shift+Left", key: Qt.Key_Left, modifiers: shift,
                  first: "logs.panVisibleWindowRelative(-0.05)",
                  call: "logs.panVisibleWindowRelative", sign: -1 }
            ]
        }

        function test_heldKey(data) {
            settings.plotNavigationDebounce = 0
            settings.plotNavigationInitialSpeed = 1
            const modifiers = data.modifiers === undefined ? Qt.NoModifier : data.modifiers
            keyPress(data.key, modifiers)
            tryVerify(() => recorder.calls.length >= 3, 5000)
            keyRelease(data.key, modifiers)
            const calls = recorder.calls.slice()
            compare(calls[0], data.first)
            for (const call of calls.slice(1)) {
                verify(call.startsWith(data.call + "("), call)
                const amount = Number(call.substring(data.call.length + 1, call.length - 1))
                verify(amount * data.sign > 0, call)
            }
            wait(100)
            compare(recorder.calls.length, calls.length)
        }

        // Nothing during the debounce time, then from the initial speed up to the final one.
        function test_navigationSpeed_data() {
            return [
                { tag: "at the press", held: 0, speed: 0 },
                { tag: "within the debounce", held: 0.049, speed: 0 },
                { tag: "at the end of the debounce", held: 0.05, speed: 0.015 },
                { tag: "a second later", held: 1.05, speed: 0.065 },
                { tag: "ten seconds later", held: 10.05, speed: 0.5 },
                { tag: "long held", held: 100, speed: 0.5 }
            ]
        }

        function test_navigationSpeed(data) {
            fuzzyCompare(handler.navigationSpeed(data.held), data.speed, 1e-9)
        }

        // Control speeds scrolling and zooming up by their own factors.
        function test_boost_data() {
            return [
                { tag: "cursor", action: "cursor", boosted: true, factor: 20 },
                { tag: "pan", action: "pan", boosted: true, factor: 20 },
                { tag: "zoom", action: "zoom", boosted: true, factor: 5 },
                { tag: "without Control", action: "zoom", boosted: false, factor: 1 }
            ]
        }

        function test_boost(data) {
            settings.plotNavigationZoomBoostFactor = 5
            compare(handler.boostFactor(data.action, data.boosted), data.factor)
        }
    }
}
