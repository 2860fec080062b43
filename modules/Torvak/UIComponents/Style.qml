pragma Singleton
import QtQuick

// The application's colours and opacities. The reference lap and the two overlays differ in
// lightness as well as hue (white, warm red, light blue), so they stay apart for colour-blind
// users and on a washed-out laptop screen.
QtObject {
    readonly property color colorOverlay1: "#f5f5f5"
    readonly property color colorOverlay2: "#ff5a5a"
    readonly property color colorOverlay3: "#4fc3f7"
    readonly property var colorsOverlay: [colorOverlay1, colorOverlay2, colorOverlay3]

    readonly property color colorOnPlot: "#c8c8c8"
    readonly property color colorPlotBackground: "#141414"
    readonly property color colorOnPlotPointer: "#ffd54f"
    readonly property color colorForegroundPressed: "#80a0c0"
    readonly property color colorOnPlotElementHighlight: "#3a5a7a"
    readonly property color colorOnPlotTextHighlight: "#ffffff"
    readonly property var colorsEventMarkerOverlay: ["#e0e0e0", "#ff8a80", "#81d4fa"]

    readonly property real opacityDisabled: 0.4
    readonly property real opacityEnabled: 1.0
}
