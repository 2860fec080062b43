import QtQml

// The settings presenter's properties that the views read and write, at their defaults.
QtObject {
    property int xAxisMode: 0
    property real circuitSpeedChannelId: 16779148
    property real dragSpeedChannelId: 16777360
    property real dragEventTriggerChannelId: 553716355
    property real plotGridlineDensity: 1.0
    property real vehicleDimensionWidth: 1.93
    property real vehicleDimensionLength: 4.08
    property real vehicleDimensionHeight: 1.32
    property real plotNavigationDebounce: 0.05
    property real plotNavigationInitialSpeed: 0.015
    property real plotNavigationFinalSpeed: 0.5
    property real plotNavigationAcceleration: 0.05
    property real plotNavigationScrollBoostFactor: 20.0
    property real plotNavigationZoomBoostFactor: 20.0
    property int fileSortColumn: 0
    property bool fileSortAscending: true
    property url logPath: "file:///home/engineer/Documents/Torvak/Quintrel/Logs"
    property string rootPath: "/home/engineer/logs"
    property int windowCount: 1
    property bool zoomOnTrackOnly: false
    property url logsPath: "file:///home/engineer/Documents/Torvak/Quintrel/Logs"
    property url pagesPath: "file:///home/engineer/Documents/Torvak/Quintrel/Pages"
}
