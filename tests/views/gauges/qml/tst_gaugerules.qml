import QtQuick
import QtTest
import "../../../../qml/gauges/GaugeRules.js" as Rules

// The display rules of the floating gauges as one table: each row calls one rule with its
// arguments and names the parts of the result that matter. "NaN" stands for a number that is not
// one.
TestCase {
    name: "GaugeRules"

    readonly property var defaultBands: [{ "threshold": 0, "color": "#00f06a" },
                                         { "threshold": 60, "color": "#ffb300" },
                                         { "threshold": 80, "color": "#ff3b30" }]
    readonly property var unsortedBands: [{ "threshold": 0, "color": "#111111" },
                                          { "threshold": 80, "color": "#333333" },
                                          { "threshold": 60, "color": "#222222" }]

    function row(tag, rule, args, expected) {
        return { "tag": tag, "rule": rule, "args": args, "expected": expected }
    }

    function test_rules_data() {
        return [
            // How full a bar or an arc is.
            row("fill: in range", "fillRatio", [50, 0, 100], 0.5),
            row("fill: NaN", "fillRatio", [NaN, 0, 100], 0),
            row("fill: no value", "fillRatio", [undefined, 0, 100], 0),
            row("fill: equal limits", "fillRatio", [10, 10, 10], 0),
            row("fill: below the scale", "fillRatio", [-10, 0, 100], 0),
            row("fill: above the scale", "fillRatio", [150, 0, 100], 1),
            row("fill: reversed scale", "fillRatio", [25, 100, 0], 0.75),
            row("fill: negative scale", "fillRatio", [-1, -2, 2], 0.25),
            // The radial arc.
            row("arc: clockwise", "arc", [-135, 135, 0.5],
                { "start": -135, "sweep": 135, "counterClockwise": false }),
            row("arc: counter-clockwise when the end is smaller", "arc", [90, -90, 0.25],
                { "start": 90, "sweep": -45, "counterClockwise": true }),
            row("arc: empty", "arc", [-135, 135, 0], { "sweep": 0 }),
            // The steering wheel.
            row("steering: as read", "steeringAngle", [90, false, 0], 90),
            row("steering: inverted", "steeringAngle", [90, true, 0], -90),
            row("steering: inverted, then offset", "steeringAngle", [90, true, 10], -80),
            row("steering: offset", "steeringAngle", [-45, false, -5], -50),
            row("steering: NaN", "steeringAngle", [NaN, true, 10], 0),
            // The force circle.
            row("force: one axis", "force", [1, 0, 2, false, false],
                { "horizontal": 0.5, "vertical": 0, "magnitude": 0.5, "text": "0.50" }),
            row("force: magnitude of both", "force", [1.2, 1.6, 2, false, false],
                { "horizontal": 0.6, "vertical": 0.8, "magnitude": 1, "text": "1.00" }),
            row("force: axes clamped, magnitude not", "force", [3, -4, 2, false, false],
                { "horizontal": 1, "vertical": -1, "magnitude": 2.5, "text": "2.50" }),
            row("force: inverted axes", "force", [1, 1, 2, true, true],
                { "horizontal": -0.5, "vertical": -0.5, "text": "0.71" }),
            row("force: inverted horizontal only", "force", [-1, 1, 2, true, false],
                { "horizontal": 0.5, "vertical": 0.5 }),
            row("force: full scale is a magnitude", "force", [1, 0, -2, false, false],
                { "horizontal": 0.5, "text": "0.50" }),
            row("force: full scale at least 0.001", "force", [0.0005, 0, 0, false, false],
                { "horizontal": 0.5, "text": "0.50" }),
            row("force: NaN", "force", [NaN, 1, 2, false, false],
                { "horizontal": 0, "vertical": 0, "magnitude": "NaN", "text": "" }),
            // Colour bands.
            row("colour: no bands", "bandColor", [50, []], "#1a5a3a"),
            row("colour: bands not a list", "bandColor", [50, "red"], "#1a5a3a"),
            row("colour: NaN takes the first band", "bandColor", [NaN, defaultBands], "#00f06a"),
            row("colour: below every threshold", "bandColor", [-5, defaultBands], "#00f06a"),
            row("colour: at a threshold", "bandColor", [60, defaultBands], "#ffb300"),
            row("colour: above the last", "bandColor", [85, defaultBands], "#ff3b30"),
            row("colour: last match in list order wins", "bandColor", [90, unsortedBands],
                "#222222"),
            row("colour: between, unsorted", "bandColor", [70, unsortedBands], "#222222"),
            row("colour: unusable band left out", "bandColor",
                [NaN, [{ "threshold": "x", "color": "#123456" },
                       { "threshold": 0, "color": "#00ff00" }]], "#00ff00"),
            row("colour: force magnitude NaN", "bandColor",
                [Rules.force(NaN, 0.5, 2, false, false).magnitude, defaultBands], "#00f06a"),
            // Texts.
            row("text: no log", "valueText", [false, true, "187.3"], "No Data"),
            row("text: no channel", "valueText", [true, false, "187.3"], "--"),
            row("text: empty", "valueText", [true, true, ""], "--"),
            row("text: value", "valueText", [true, true, "187.3"], "187.3"),
            row("caption: label", "caption", ["Speed", "Ground Speed", 101], "Speed"),
            row("caption: channel name", "caption", ["", "Ground Speed", 101], "Ground Speed"),
            row("caption: no channel", "caption", ["", "", 0], "No Channel"),
            row("caption: channel without a name", "caption", ["", "", 105], "105"),
            // The snapping grid.
            row("grid: off to 8", "nextGridStep", [0], 8),
            row("grid: 8 to 16", "nextGridStep", [8], 16),
            row("grid: 16 to 32", "nextGridStep", [16], 32),
            row("grid: 32 to 64", "nextGridStep", [32], 64),
            row("grid: 64 to 128", "nextGridStep", [64], 128),
            row("grid: 128 to off", "nextGridStep", [128], 0),
            row("grid: unknown step to off", "nextGridStep", [5], 0),
            // Type switches.
            row("switch: bar to radial", "typeSwitch", ["radial", 260, 44],
                { "gaugeType": "radial", "gaugeWidth": 140, "gaugeHeight": 140 }),
            row("switch: large bar to radial", "typeSwitch", ["radial", 300, 200],
                { "gaugeWidth": 200, "gaugeHeight": 200 }),
            row("switch: to steering wheel", "typeSwitch", ["steeringWheel", 260, 44],
                { "gaugeType": "steeringWheel", "gaugeWidth": 180, "gaugeHeight": 180 }),
            row("switch: radial to force", "typeSwitch", ["force", 140, 140],
                { "gaugeType": "force", "gaugeWidth": 180, "gaugeHeight": 180,
                  "minValue": -2, "maxValue": 2 }),
            row("switch: to bar keeps the size", "typeSwitch", ["bar", 180, 180],
                { "gaugeType": "bar", "gaugeWidth": undefined, "minValue": undefined }),
            row("switch: unknown type is a bar", "typeSwitch", ["dial", 180, 180],
                { "gaugeType": "bar" }),
            row("switch: at most 1200", "typeSwitch", ["radial", 5000, 5000],
                { "gaugeWidth": 1200, "gaugeHeight": 1200 }),
            // The band the dialog adds.
            row("new band: after the last", "newBand", [defaultBands],
                { "threshold": 90, "color": "#aaaaaa" }),
            row("new band: after the last in list order", "newBand", [unsortedBands],
                { "threshold": 70 }),
            row("new band: none yet", "newBand", [[]], { "threshold": 50, "color": "#aaaaaa" }),
            row("new band: no list", "newBand", [undefined], { "threshold": 50 }),
            row("new band: negative threshold", "newBand", [[{ "threshold": -5, "color": "#000000" }]],
                { "threshold": 5 }),
            row("sorted bands: by threshold, equals in order", "sortedBands",
                [[{ "threshold": 60, "color": "#bbbbbb" }, { "threshold": 0, "color": "#aaaaaa" },
                  { "threshold": 60, "color": "#cccccc" }]],
                [{ "threshold": 0, "color": "#aaaaaa" }, { "threshold": 60, "color": "#bbbbbb" },
                 { "threshold": 60, "color": "#cccccc" }]),
            // Stored values the views cannot draw, shown within limits.
            row("display: sizes of a bar", "displayed", [{ "gaugeWidth": -50, "gaugeHeight": 1e9 }],
                { "width": 40, "height": 1200, "gaugeType": "bar" }),
            row("display: a dragged bar's height", "displayed", [{ "gaugeHeight": 28 }],
                { "width": 260, "height": 28 }),
            row("display: sizes of a round kind", "displayed",
                [{ "gaugeType": "force", "gaugeWidth": 10, "gaugeHeight": "wide" }],
                { "width": 80, "height": 80, "gaugeType": "force" }),
            row("display: opacity above 1", "displayed", [{ "gaugeOpacity": 3 }], { "opacity": 1 }),
            row("display: opacity below 0.1", "displayed", [{ "gaugeOpacity": -1 }],
                { "opacity": 0.1 }),
            row("display: opacity not a number", "displayed", [{ "gaugeOpacity": "x" }],
                { "opacity": 0.9 }),
            row("display: unknown type and direction", "displayed",
                [{ "gaugeType": "dial", "barDirection": "up" }],
                { "gaugeType": "bar", "barDirection": "ltr" }),
            row("display: positions", "displayed", [{ "x": "left", "y": 1e12 }],
                { "x": 100, "y": 10000 }),
            row("display: numbers as text", "displayed",
                [{ "x": "40", "minValue": "-5", "maxValue": true }],
                { "x": 40, "minValue": -5, "maxValue": 100 }),
            row("display: bands not a list", "displayed", [{ "colorBands": "red" }],
                { "colorBands": [] }),
            row("display: unusable bands left out", "displayed",
                [{ "colorBands": [{ "threshold": 5, "color": "green" }, 7,
                                  { "threshold": 10, "color": "#00ff00" }] }],
                { "colorBands": [{ "threshold": 10, "color": "#00ff00" }] }),
            row("display: channel ids", "displayed",
                [{ "channelId": -3, "secondaryChannelId": 1.5 }],
                { "channelId": 0, "secondaryChannelId": 0 }),
            row("display: angles and flags", "displayed",
                [{ "startAngle": "a", "endAngle": 90, "locked": "yes", "steeringInvert": true }],
                { "startAngle": -135, "endAngle": 90, "locked": false, "steeringInvert": true }),
            // Dragging and resizing within limits.
            row("resize: bar at least 56 x 28", "draggedSize", ["bar", 10, 5, 0, 0, 0, 0, 0],
                { "width": 56, "height": 28 }),
            row("resize: round kinds square", "draggedSize", ["radial", 100, 150, 0, 0, 0, 0, 0],
                { "width": 150, "height": 150 }),
            row("resize: round kinds at least 80", "draggedSize",
                ["steeringWheel", 30, 60, 0, 0, 0, 0, 0], { "width": 80, "height": 80 }),
            row("resize: on the grid", "draggedSize", ["bar", 203, 45, 16, 0, 0, 0, 0],
                { "width": 208, "height": 48 }),
            row("resize: grid above the least", "draggedSize", ["bar", 40, 20, 32, 0, 0, 0, 0],
                { "width": 64, "height": 32 }),
            row("resize: within the surface", "draggedSize", ["bar", 500, 50, 0, 300, 0, 600, 400],
                { "width": 300, "height": 50 }),
            row("resize: at most 1200", "draggedSize", ["force", 2000, 1500, 0, 0, 0, 0, 0],
                { "width": 1200, "height": 1200 }),
            row("resize: whole pixels", "draggedSize", ["bar", 100.6, 40.2, 0, 0, 0, 0, 0],
                { "width": 101, "height": 40 }),
            row("drag: not past the left", "draggedPosition", [-20, 30, 100, 40, 0, 500, 300],
                { "x": 0, "y": 30 }),
            row("drag: not past the right", "draggedPosition", [470, 290, 100, 40, 0, 500, 300],
                { "x": 400, "y": 260 }),
            row("drag: on the grid", "draggedPosition", [37, 70, 100, 40, 32, 500, 300],
                { "x": 32, "y": 64 }),
            row("drag: on the grid inside the edge", "draggedPosition",
                [410, 0, 100, 40, 32, 500, 300], { "x": 384, "y": 0 }),
            row("drag: surface unknown", "draggedPosition", [2000, 3000, 100, 40, 0, 0, 0],
                { "x": 2000, "y": 3000 }),
            row("snap all: round kind square on the grid", "snappedGeometry",
                [{ "x": 37, "y": 70, "width": 100, "height": 150, "gaugeType": "radial" }, 32,
                 1000, 800], { "x": 32, "y": 64, "gaugeWidth": 160, "gaugeHeight": 160 }),
            row("snap all: inside the pane", "snappedGeometry",
                [{ "x": 900, "y": 10, "width": 260, "height": 44, "gaugeType": "bar" }, 8,
                 800, 600], { "x": 536, "y": 8, "gaugeWidth": 264, "gaugeHeight": 48 }),
            // The scaled read-only look of a gauge area.
            row("fit: inside", "fit", [[{ "x": 0, "y": 0, "width": 100, "height": 50 }], 200, 100],
                { "scale": 1, "dx": 0, "dy": 0, "readOnly": false }),
            row("fit: too wide", "fit", [[{ "x": 0, "y": 0, "width": 400, "height": 50 }], 200, 100],
                { "scale": 0.46, "dx": 8, "dy": 38.5, "readOnly": true }),
            row("fit: left of the pane", "fit",
                [[{ "x": -100, "y": 0, "width": 100, "height": 50 }], 200, 100],
                { "scale": 1, "dx": 150, "dy": 25, "readOnly": true }),
            row("fit: no gauges", "fit", [[], 200, 100], { "scale": 1, "readOnly": false })
        ]
    }

    function test_rules(data) {
        const actual = Rules[data.rule].apply(null, data.args)
        const expected = data.expected
        if (expected === null || typeof expected !== "object" || Array.isArray(expected)) {
            check(actual, expected, data.rule)
            return
        }
        for (const key in expected)
            check(actual[key], expected[key], data.rule + "." + key)
    }

    function check(actual, expected, what) {
        if (expected === "NaN")
            verify(typeof actual === "number" && isNaN(actual), what + " is " + actual)
        else if (typeof expected === "number")
            fuzzyCompare(actual, expected, 1e-9, what)
        else
            compare(actual, expected, what)
    }
}
