import QtQml

// The settings the keyboard handler reads and writes, at their defaults; writes are recorded.
QtObject {
    property var recorder: null
    property int xAxisMode: 0
    property bool viewMeasurementsDrawerClosed: false
    property bool zoomOnTrackOnly: false
    property real plotNavigationDebounce: 0.05
    property real plotNavigationInitialSpeed: 0.015
    property real plotNavigationFinalSpeed: 0.5
    property real plotNavigationAcceleration: 0.05
    property real plotNavigationScrollBoostFactor: 20.0
    property real plotNavigationZoomBoostFactor: 20.0

    onXAxisModeChanged: recorder.recordWrite("settings", "xAxisMode", xAxisMode)
    onViewMeasurementsDrawerClosedChanged: recorder.recordWrite("settings",
                                                                "viewMeasurementsDrawerClosed",
                                                                viewMeasurementsDrawerClosed)
    onZoomOnTrackOnlyChanged: recorder.recordWrite("settings", "zoomOnTrackOnly", zoomOnTrackOnly)
}
