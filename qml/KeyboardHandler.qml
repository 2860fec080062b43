import QtQuick
import QtQuick.Controls

// The window's keyboard: the named shortcuts of the keyboard-shortcuts model and the plot
// navigation keys. The window hands it every key that the item with the focus leaves (a plot
// leaves them all), through keyPressed and keyReleased.
//
// A shortcut matches when the key code or-ed with the held modifiers equals the model's entry
// for its name; the rows are tried in the model's order and the first match wins, so two rows
// that share a key never both run. Nothing runs while a text field has the focus or a modal
// dialog is open: typing a "d" into a search field is not a request for the dual cursor.
//
// Plot navigation: Left and Right move the primary cursor, one pixel on the first press and
// then, while the key is held, by a growing part of the visible window; with Shift they pan the
// window instead. Up zooms in and Down zooms out about the cursor. While a key is held, the
// speed starts after the settings' debounce time at their initial speed and accelerates to
// their final speed; Control multiplies it by the scroll or zoom boost factor.
Item {
    id: handler
    objectName: "keyboardHandler"

    // The keyboard-shortcuts model: its rows give the order, its `shortcuts` map the keys.
    property var shortcutModel: null
    property var logs: null
    // The log explorer's presenter: the offsets and the visibility of sections.
    property var logsSummary: null
    property var settings: null
    property var layout: null
    // Takes the focus back when it falls to no item at all, as it does when a dialog closes;
    // the keys would otherwise go nowhere until the user clicks into the window.
    property Item focusHome: null

    signal fileManagerToggleRequested()
    signal mathChannelSetupRequested()
    signal pageSearchRequested()
    signal workspaceSearchRequested()
    // After a shortcut's action ran.
    signal shortcutActivated(string name)

    // Shortcuts of the plot navigation, matched by their key code whatever modifiers are held.
    readonly property var keyCodeOnlyNames: ["toggleDistanceTime", "toggleTrackMapMode"]
    readonly property int modifierMask: Qt.ShiftModifier | Qt.ControlModifier | Qt.AltModifier
                                        | Qt.MetaModifier
    // The shortcut names in the model's row order.
    property var shortcutNames: []

    // The navigation key being held (0 for none), what it does, and its timing in ms.
    property int heldKey: 0
    property string heldAction: ""
    property int heldDirection: 0
    property bool heldBoosted: false
    property real heldSince: 0
    property real lastStep: 0

    // What one press of an offset key moves the selected section by, as a part of the visible
    // window; the Control variants move it by the scroll boost factor more.
    readonly property real offsetStepOfVisible: 0.002
    // The first press of a pan or zoom key: a twentieth of the window, and a zoom by 10 %.
    readonly property real firstPanStep: 0.05
    readonly property real firstZoomStep: 0.1

    readonly property var actions: ({
        toggleFileManagementDraw: () => handler.fileManagerToggleRequested(),
        toggleMeasurementsDraw: () => {
            if (handler.settings)
                handler.settings.viewMeasurementsDrawerClosed
                        = !handler.settings.viewMeasurementsDrawerClosed
        },
        showMathChannelSetup: () => handler.mathChannelSetupRequested(),
        toggleDistanceTime: () => {
            if (handler.settings)
                handler.settings.xAxisMode = handler.settings.xAxisMode === 1 ? 0 : 1
        },
        toggleTrackMapMode: () => {
            if (handler.settings)
                handler.settings.zoomOnTrackOnly = !handler.settings.zoomOnTrackOnly
        },
        toggleDualCursorMode: () => { if (handler.logs) handler.logs.toggleDualCursorMode() },
        switchPrimarySecondaryCursor: () => {
            if (handler.logs)
                handler.logs.swapPrimaryAndSecondaryCursors()
        },
        moveSecondaryCursorToPrimary: () => {
            if (handler.logs)
                handler.logs.moveSecondaryCursorToPrimary()
        },
        selectPreviousPage: () => { if (handler.layout) handler.layout.selectPreviousPage() },
        selectNextPage: () => { if (handler.layout) handler.layout.selectNextPage() },
        selectNextActiveSection: () => { if (handler.logs) handler.logs.selectNextSection() },
        selectPreviousActiveSection: () => {
            if (handler.logs)
                handler.logs.selectPreviousSection()
        },
        toggleVisibilityOfSelectedActiveRaceSection: () => handler.toggleSelectedSection(),
        reduceOffsetOfSelectedActiveSection: () => handler.offsetSelectedSection(-1, false),
        increaseOffsetOfSelectedActiveSection: () => handler.offsetSelectedSection(1, false),
        setOffsetOfSelectedActiveSectionToCursor: () => handler.offsetSelectedSectionToCursor(),
        toggleCurrentSectionVisibility: () => handler.toggleSelectedSection(),
        selectPreviousSubwindow: () => {
            if (handler.layout)
                handler.layout.selectPreviousSubwindow()
        },
        selectNextSubwindow: () => { if (handler.layout) handler.layout.selectNextSubwindow() },
        showPageSearch: () => handler.pageSearchRequested(),
        showWorkspaceSearch: () => handler.workspaceSearchRequested(),
        closeSelectedPage: () => { if (handler.layout) handler.layout.closeSelectedPage() },
        closeAllPages: () => { if (handler.layout) handler.layout.closeAllPages() },
        setWorkspaceLayout1: () => handler.setLayoutMode(1),
        setWorkspaceLayout2: () => handler.setLayoutMode(2),
        setWorkspaceLayout3: () => handler.setLayoutMode(3),
        setWorkspaceLayout4: () => handler.setLayoutMode(4),
        toggleWorkspaceAuxPage: () => {
            if (handler.layout)
                handler.layout.set_auxPageVisible(!handler.layout.auxPageVisible)
        },
        reduceOffsetOfSelectedActiveSectionFast: () => handler.offsetSelectedSection(-1, true),
        increaseOffsetOfSelectedActiveSectionFast: () => handler.offsetSelectedSection(1, true)
    })

    function readShortcutNames() {
        const names = []
        const model = shortcutModel
        if (model) {
            for (let row = 0; row < model.rowCount(); ++row)
                names.push(String(model.getRowRoleData(row, "name")))
        }
        shortcutNames = names
    }

    onShortcutModelChanged: readShortcutNames()
    Connections {
        target: handler.shortcutModel
        ignoreUnknownSignals: true
        function onShortcutsChanged() { handler.readShortcutNames() }
    }

    // The first shortcut, in row order, whose key the event gives; "" for none.
    function matchingShortcut(key, modifiers) {
        const map = shortcutModel ? shortcutModel.shortcuts : null
        if (!map)
            return ""
        const combined = key | (modifiers & modifierMask)
        for (const name of shortcutNames) {
            const entry = map[name]
            if (entry === undefined || actions[name] === undefined)
                continue
            if (Number(entry) === (keyCodeOnlyNames.indexOf(name) >= 0 ? key : combined))
                return name
        }
        return ""
    }

    // A text field has the focus, or a modal dialog is open (it leaves a dimmer over the
    // window, beside its own item, in the overlay). The window's toasts live in the overlay too,
    // and block nothing.
    function keysBlocked() {
        const focusItem = handler.Window.activeFocusItem
        if (focusItem && "inputMethodComposing" in focusItem)
            return true
        const overlay = handler.Overlay.overlay
        if (!overlay)
            return false
        const layers = overlay.children
        for (let i = 0; i < layers.length; ++i) {
            if (layers[i].visible && !("header" in layers[i])
                    && layers[i].objectName !== "toastOverlay")
                return true
        }
        return false
    }

    function keyPressed(event) {
        if (keysBlocked())
            return
        if (event.isAutoRepeat && event.key === heldKey) {
            heldBoosted = (event.modifiers & Qt.ControlModifier) !== 0
            event.accepted = true
            return
        }
        const name = matchingShortcut(event.key, event.modifiers)
        if (name.length > 0) {
            event.accepted = true
            if (!event.isAutoRepeat) {
                actions[name]()
                shortcutActivated(name)
            }
            return
        }
        if (startNavigation(event.key, event.modifiers))
            event.accepted = true
    }

    function keyReleased(event) {
        if (event.isAutoRepeat || event.key !== heldKey)
            return
        stopNavigation()
        event.accepted = true
    }

    function toggleSelectedSection() {
        if (logs && logsSummary)
            logsSummary.toggleSectionVisibility(logs.selectedSection)
    }

    function setLayoutMode(mode) {
        if (layout)
            layout.set_layoutMode(mode)
    }

    // Offsets are in the axis's displayed unit (seconds or metres): x divided by the scale.
    function offsetSelectedSection(direction, fast) {
        if (!logs || !logsSummary)
            return
        const scale = logs.xAxisScaleFactor
        const width = logs.navigationRightX - logs.navigationLeftX
        if (!(scale > 0) || !(width > 0))
            return
        const boost = fast && settings ? settings.plotNavigationScrollBoostFactor : 1
        logsSummary.adjustOffsetOfIndexedSection(logs.selectedSection,
                                                 direction * width / scale * offsetStepOfVisible
                                                 * boost)
    }

    // With one cursor the section's lap is shifted so that the point under the cursor becomes
    // its origin; with two, by the distance between them, so that what is under the primary
    // cursor comes under the secondary one. The reference section's shift scrolls the window
    // with it.
    function offsetSelectedSectionToCursor() {
        if (!logs || !logsSummary)
            return
        const scale = logs.xAxisScaleFactor
        if (!(scale > 0))
            return
        const positions = logs.cursorPositions
        const delta = logs.dualCursorMode && positions && positions.length > 1
                ? (positions[1] - positions[0]) / scale
                : -logs.cursorPosition / scale
        if (!isFinite(delta))
            return
        const section = logs.selectedSection
        if (section === 0)
            logsSummary.adjustOffsetOfIndexedSectionAndScroll(section, delta)
        else
            logsSummary.adjustOffsetOfIndexedSection(section, delta)
    }

    // The speed of a held navigation key, in parts of the visible window per second, `held`
    // seconds after its first press: nothing during the debounce time, then from the initial
    // speed up to the final one.
    function navigationSpeed(held) {
        if (!settings || held < settings.plotNavigationDebounce)
            return 0
        const speed = settings.plotNavigationInitialSpeed
                + settings.plotNavigationAcceleration * (held - settings.plotNavigationDebounce)
        return Math.min(speed, settings.plotNavigationFinalSpeed)
    }

    function boostFactor(action, boosted) {
        if (!boosted || !settings)
            return 1
        return action === "zoom" ? settings.plotNavigationZoomBoostFactor
                                 : settings.plotNavigationScrollBoostFactor
    }

    function startNavigation(key, modifiers) {
        const shift = (modifiers & Qt.ShiftModifier) !== 0
        let action = ""
        let direction = 0
        if (key === Qt.Key_Left || key === Qt.Key_Right) {
            action = shift ? "pan" : "cursor"
            direction = key === Qt.Key_Left ? -1 : 1
        } else if (key === Qt.Key_Up || key === Qt.Key_Down) {
            action = "zoom"
            direction = key === Qt.Key_Up ? -1 : 1
        } else {
            return false
        }
        heldKey = key
        heldAction = action
        heldDirection = direction
        heldBoosted = (modifiers & Qt.ControlModifier) !== 0
        heldSince = Date.now()
        lastStep = heldSince
        firstStep()
        navigationTimer.start()
        return true
    }

    function stopNavigation() {
        navigationTimer.stop()
        heldKey = 0
        heldAction = ""
    }

    function firstStep() {
        if (!logs)
            return
        if (heldAction === "cursor") {
            if (heldDirection < 0)
                logs.moveCursorPixelLeft()
            else
                logs.moveCursorPixelRight()
        } else if (heldAction === "pan") {
            logs.panVisibleWindowRelative(heldDirection * firstPanStep
                                          * boostFactor("pan", heldBoosted))
        } else {
            zoom(firstZoomStep)
        }
    }

    // Zooms in (direction -1) or out by `amount`, a part of the window's width.
    function zoom(amount) {
        const factor = heldDirection < 0 ? 1 / (1 + amount) : 1 + amount
        logs.zoomVisibleWindowAboutDataX(factor, logs.cursorPosition)
    }

    function navigationStep() {
        const now = Date.now()
        const seconds = (now - lastStep) / 1000
        lastStep = now
        const amount = navigationSpeed((now - heldSince) / 1000) * seconds
                * boostFactor(heldAction, heldBoosted)
        if (!logs || !(amount > 0))
            return
        if (heldAction === "cursor")
            logs.moveCursorRelativePanOnExtremeties(heldDirection * amount)
        else if (heldAction === "pan")
            logs.panVisibleWindowRelative(heldDirection * amount)
        else
            zoom(Math.min(amount, 1))
    }

    Timer {
        id: navigationTimer
        interval: 16
        repeat: true
        onTriggered: handler.navigationStep()
    }

    // A key released while the window had no focus would leave the key held for ever.
    Connections {
        target: handler.Window.window
        ignoreUnknownSignals: true
        function onActiveChanged() {
            if (handler.Window.window.active)
                Qt.callLater(handler.returnFocus)
            else
                handler.stopNavigation()
        }
        function onActiveFocusItemChanged() {
            // The release of a held key would go to where the focus went.
            handler.stopNavigation()
            const window = handler.Window.window
            if (handler.focusHome && window && window.activeFocusItem === window.contentItem)
                Qt.callLater(handler.returnFocus)
        }
    }

    // The window may have shown before the handler was there to take the focus.
    Component.onCompleted: Qt.callLater(handler.returnFocus)
    onFocusHomeChanged: Qt.callLater(handler.returnFocus)

    function returnFocus() {
        const window = handler.Window.window
        if (focusHome && window && window.activeFocusItem === window.contentItem)
            focusHome.forceActiveFocus()
    }
}
