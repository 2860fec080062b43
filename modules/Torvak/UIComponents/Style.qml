pragma Singleton
import QtQuick

// The application's colours and opacities: one dark theme. Text and lines on the plots keep a
// contrast of at least 5.5:1 to the background, so they stay legible on a laptop screen in
// daylight.
//
// The reference lap and the two overlays are a light neutral, orange and sky blue: they differ
// in lightness as well as hue, and stay apart under the common forms of colour blindness
// (simulated red-, green- and blue-blindness keep a CIEDE2000 distance of 30 or more between
// every two of them). Every view that draws laps takes their colours from here. The cursor is
// mint, which none of the three is mistaken for.
QtObject {
    readonly property color colorOverlay1: "#f0f0f0"
    readonly property color colorOverlay2: "#ff9a1f"
    readonly property color colorOverlay3: "#2f9bf0"
    readonly property var colorsOverlay: [colorOverlay1, colorOverlay2, colorOverlay3]

    readonly property color colorOnPlot: "#d4d4d4"
    readonly property color colorPlotBackground: "#121212"
    readonly property color colorOnPlotPointer: "#00e5a0"
    readonly property color colorForegroundPressed: "#80a0c0"
    readonly property color colorOnPlotElementHighlight: "#3a5a7a"
    readonly property color colorOnPlotTextHighlight: "#ffffff"
    // The buttons over plots and panes: translucent, so that they darken whatever lies under
    // them, brighter under the mouse, bluish while selected.
    readonly property color colorButton: "#40000000"
    readonly property color colorButtonHovered: "#60303030"
    readonly property color colorButtonSelected: "#80406080"
    // Lighter tints of the lap colours, for event markers drawn over the laps' own lines.
    readonly property var colorsEventMarkerOverlay: ["#e0e0e0", "#ffc078", "#8cc8f8"]

    readonly property real opacityDisabled: 0.4
    readonly property real opacityEnabled: 1.0
}
