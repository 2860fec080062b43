.pragma library

// How a floating gauge's stored keys become what it draws. The stored map is shown as it is where
// it is usable; a value a file or an edit left outside what the views can draw (a negative or
// huge size, an opacity above 1, an unknown type or direction, bands that are not a list) is
// clamped or replaced by the defaults below for display only, so that one bad number never hides
// or breaks a gauge. The map itself keeps what it holds.

var defaults = {
    "x": 100,
    "y": 100,
    "gaugeWidth": 260,
    "gaugeHeight": 44,
    "gaugeOpacity": 0.9,
    "minValue": 0,
    "maxValue": 100,
    "gaugeType": "bar",
    "barDirection": "ltr",
    "startAngle": -135,
    "endAngle": 135,
    "steeringOffset": 0
}

var gaugeTypes = ["bar", "radial", "steeringWheel", "force"]
var barDirections = ["ltr", "rtl", "ttb", "btt"]
var gridSteps = [0, 8, 16, 32, 64, 128]

// The fill of a gauge without colour bands, and the colour of a band the dialog adds.
var neutralColor = "#1a5a3a"
var newBandColor = "#aaaaaa"

var maxSide = 1200
// Typed in the dialog: a bar's width and height, and the side of the round kinds.
var minTypedBarSide = 40
var minTypedRoundSide = 80
// Resized by dragging.
var minDraggedBarWidth = 56
var minDraggedBarHeight = 28
var minDraggedRoundSide = 80
// Sides the type switch gives at least.
var radialSwitchSide = 140
var roundSwitchSide = 180
// Beyond any screen: a position past it is a bad number, not a place.
var maxCoordinate = 10000

function clamp(value, low, high) {
    return Math.min(Math.max(value, low), high)
}

// A number the view can use: a finite number, or text that reads as one; `fallback` otherwise.
function finiteNumber(value, fallback) {
    var number = NaN
    if (typeof value === "number")
        number = value
    else if (typeof value === "string" && value.trim() !== "")
        number = Number(value)
    return isFinite(number) ? number : fallback
}

// A true or false setting; anything else counts as `fallback`.
function flag(value, fallback) {
    return typeof value === "boolean" ? value : fallback
}

function gaugeType(value) {
    return gaugeTypes.indexOf(value) >= 0 ? value : defaults.gaugeType
}

function barDirection(value) {
    return barDirections.indexOf(value) >= 0 ? value : defaults.barDirection
}

// Radial, steering-wheel and force gauges are drawn in a square.
function isRound(type) {
    return gaugeType(type) !== "bar"
}

// A raw channel id: a whole number of 32 bits; 0 (no channel) for anything else.
function channelId(value) {
    var id = finiteNumber(value, 0)
    return id >= 0 && id <= 4294967295 && Math.floor(id) === id ? id : 0
}

function opacity(value) {
    return clamp(finiteNumber(value, defaults.gaugeOpacity), 0.1, 1)
}

function coordinate(value, fallback) {
    return clamp(finiteNumber(value, fallback), -maxCoordinate, maxCoordinate)
}

// The drawn size of a gauge of `type`: within what typing or dragging can give that kind.
function size(type, width, height) {
    var w = finiteNumber(width, defaults.gaugeWidth)
    var h = finiteNumber(height, defaults.gaugeHeight)
    if (isRound(type)) {
        var low = Math.min(minTypedRoundSide, minDraggedRoundSide)
        return { "width": clamp(w, low, maxSide), "height": clamp(h, low, maxSide) }
    }
    return { "width": clamp(w, Math.min(minTypedBarSide, minDraggedBarWidth), maxSide),
             "height": clamp(h, Math.min(minTypedBarSide, minDraggedBarHeight), maxSide) }
}

// Everything a gauge item draws from its stored map, each key usable.
function displayed(gauge) {
    var g = gauge || {}
    var type = gaugeType(g.gaugeType)
    var s = size(type, g.gaugeWidth, g.gaugeHeight)
    return {
        "id": finiteNumber(g.id, 0),
        "channelId": channelId(g.channelId),
        "secondaryChannelId": channelId(g.secondaryChannelId),
        "label": typeof g.label === "string" ? g.label : "",
        "minValue": finiteNumber(g.minValue, defaults.minValue),
        "maxValue": finiteNumber(g.maxValue, defaults.maxValue),
        "x": coordinate(g.x, defaults.x),
        "y": coordinate(g.y, defaults.y),
        "width": s.width,
        "height": s.height,
        "opacity": opacity(g.gaugeOpacity),
        "locked": flag(g.locked, false),
        "gaugeType": type,
        "barDirection": barDirection(g.barDirection),
        "startAngle": finiteNumber(g.startAngle, defaults.startAngle),
        "endAngle": finiteNumber(g.endAngle, defaults.endAngle),
        "steeringInvert": flag(g.steeringInvert, false),
        "steeringOffset": finiteNumber(g.steeringOffset, defaults.steeringOffset),
        "forceInvertHorizontal": flag(g.forceInvertHorizontal, false),
        "forceInvertVertical": flag(g.forceInvertVertical, false),
        "colorBands": usableBands(g.colorBands)
    }
}

// Where the value lies between the ends of the scale, 0 to 1; 0 when there is no value or no
// scale.
function fillRatio(value, minValue, maxValue) {
    if (typeof value !== "number" || isNaN(value) || minValue === maxValue)
        return 0
    var ratio = (value - minValue) / (maxValue - minValue)
    return isNaN(ratio) ? 0 : clamp(ratio, 0, 1)
}

// The drawn part of a radial gauge's arc, in degrees with 0 pointing up and positive clockwise:
// from the start towards the end over `ratio` of the sweep, so counter-clockwise when the end
// angle is the smaller one.
function arc(startAngle, endAngle, ratio) {
    return { "start": startAngle, "sweep": (endAngle - startAngle) * ratio,
             "counterClockwise": endAngle < startAngle }
}

// The angle a steering wheel is drawn at, in degrees clockwise.
function steeringAngle(value, invert, offset) {
    if (typeof value !== "number" || !isFinite(value))
        return 0
    return value * (invert ? -1 : 1) + offset
}

// A force gauge's dot and number: each axis as a share of full scale, -1 to 1, mirrored by its
// invert setting; the magnitude of both as a share of full scale.
function force(primary, secondary, maxValue, invertHorizontal, invertVertical) {
    var scale = Math.max(0.001, Math.abs(maxValue))
    var known = typeof primary === "number" && typeof secondary === "number"
                && isFinite(primary) && isFinite(secondary)
    if (!known)
        return { "horizontal": 0, "vertical": 0, "magnitude": NaN, "text": "" }
    var magnitude = Math.sqrt(primary * primary + secondary * secondary) / scale
    return {
        "horizontal": clamp(primary / scale, -1, 1) * (invertHorizontal ? -1 : 1),
        "vertical": clamp(secondary / scale, -1, 1) * (invertVertical ? -1 : 1),
        "magnitude": magnitude,
        "text": magnitude.toFixed(2)
    }
}

function isColor(value) {
    return typeof value === "string" && /^#([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/.test(value)
}

function isList(value) {
    return value !== null && typeof value === "object" && typeof value.length === "number"
}

// The bands that can be drawn, in their stored order: a threshold that is a number and a colour.
function usableBands(bands) {
    var usable = []
    if (!isList(bands))
        return usable
    for (var i = 0; i < bands.length; ++i) {
        var band = bands[i]
        if (!band || typeof band !== "object")
            continue
        var threshold = finiteNumber(band.threshold, NaN)
        if (!isNaN(threshold) && isColor(band.color))
            usable.push({ "threshold": threshold, "color": band.color })
    }
    return usable
}

// The fill colour for `value`: the last band in list order whose threshold the value reaches,
// the first band below every threshold and when there is no value, the neutral colour without
// bands. A force gauge passes its magnitude, NaN when either axis has no value.
function bandColor(value, bands) {
    var usable = usableBands(bands)
    if (usable.length === 0)
        return neutralColor
    var color = usable[0].color
    if (typeof value !== "number" || isNaN(value))
        return color
    for (var i = 0; i < usable.length; ++i) {
        if (usable[i].threshold <= value)
            color = usable[i].color
    }
    return color
}

// The big text of a gauge.
function valueText(logOpen, hasChannel, text) {
    if (!logOpen)
        return "No Data"
    if (!hasChannel || !text)
        return "--"
    return text
}

// The caption: the label, else the channel's name (its id when it has none), else "No Channel".
function caption(label, channelName, channelIdValue) {
    if (label)
        return label
    if (!channelIdValue)
        return "No Channel"
    return channelName ? channelName : String(channelIdValue)
}

function nextGridStep(step) {
    var i = gridSteps.indexOf(step)
    return gridSteps[(i + 1) % gridSteps.length]
}

function gridText(step) {
    return step > 0 ? step + " px" : "Off"
}

function snap(value, step) {
    return step > 0 ? Math.round(value / step) * step : value
}

// The least multiple of `step` at or above `value` (the value itself without a grid).
function snapUp(value, step) {
    return step > 0 ? Math.ceil(value / step) * step : value
}

function snapDown(value, step) {
    return step > 0 ? Math.floor(value / step) * step : value
}

// The smallest size a drag may give a gauge of `type`.
function minDraggedSize(type) {
    return isRound(type) ? { "width": minDraggedRoundSide, "height": minDraggedRoundSide }
                         : { "width": minDraggedBarWidth, "height": minDraggedBarHeight }
}

// A size being dragged to, in whole pixels on the grid, within the drag limits of the kind and,
// where the surface is known (width and height above 0), within the surface from (x, y). The
// round kinds stay square.
function draggedSize(type, width, height, step, x, y, surfaceWidth, surfaceHeight) {
    var low = minDraggedSize(type)
    var roomWidth = surfaceWidth > 0 ? surfaceWidth - x : maxSide
    var roomHeight = surfaceHeight > 0 ? surfaceHeight - y : maxSide
    var fit = function (value, least, room) {
        var high = Math.max(least, Math.min(maxSide, room))
        var snapped = snap(value, step)
        if (snapped < least)
            snapped = snapUp(least, step)
        if (snapped > high)
            snapped = snapDown(high, step)
        return Math.round(clamp(snapped, least, high))
    }
    if (isRound(type)) {
        var side = fit(Math.max(width, height), low.width, Math.min(roomWidth, roomHeight))
        return { "width": side, "height": side }
    }
    return { "width": fit(width, low.width, roomWidth), "height": fit(height, low.height, roomHeight) }
}

// A position being dragged to, on the grid, the whole gauge within the surface where it is known
// (width and height above 0).
function draggedPosition(x, y, width, height, step, surfaceWidth, surfaceHeight) {
    var place = function (value, extent, room) {
        var high = room > 0 ? Math.max(0, room - extent) : maxCoordinate
        var snapped = snap(value, step)
        if (snapped > high)
            snapped = snapDown(high, step)
        return Math.round(clamp(snapped, 0, high))
    }
    return { "x": place(x, width, surfaceWidth), "y": place(y, height, surfaceHeight) }
}

// The keys the "snap all" action sends for one gauge (shown as `d`, see displayed()): position
// and size on the grid within the surface, the round kinds square.
function snappedGeometry(d, step, surfaceWidth, surfaceHeight) {
    var s = draggedSize(d.gaugeType, d.width, d.height, step, 0, 0, surfaceWidth, surfaceHeight)
    var p = draggedPosition(d.x, d.y, s.width, s.height, step, surfaceWidth, surfaceHeight)
    return { "x": p.x, "y": p.y, "gaugeWidth": s.width, "gaugeHeight": s.height }
}

// The keys that switch a gauge of size `width` x `height` to `type`: a radial gauge becomes
// square with a side of at least 140 pixels, a steering wheel or force gauge at least 180; a
// force gauge's scale becomes -2 to 2.
function typeSwitch(type, width, height) {
    var t = gaugeType(type)
    var properties = { "gaugeType": t }
    if (t === "bar")
        return properties
    var least = t === "radial" ? radialSwitchSide : roundSwitchSide
    var w = finiteNumber(width, defaults.gaugeWidth)
    var h = finiteNumber(height, defaults.gaugeHeight)
    var side = Math.round(clamp(Math.max(least, Math.min(w, h)), least, maxSide))
    properties.gaugeWidth = side
    properties.gaugeHeight = side
    if (t === "force") {
        properties.minValue = -2.0
        properties.maxValue = 2.0
    }
    return properties
}

// The band the dialog appends: 10 above the last band's threshold (50 without a band).
function newBand(bands) {
    var list = isList(bands) ? bands : []
    var last = list.length > 0 ? list[list.length - 1] : null
    var threshold = last && typeof last === "object" ? finiteNumber(last.threshold, NaN) : NaN
    return { "threshold": isNaN(threshold) ? 50 : threshold + 10, "color": newBandColor }
}

// Plain copies of the bands, ordered by threshold; equal thresholds keep their order.
function sortedBands(bands) {
    var list = []
    if (isList(bands)) {
        for (var i = 0; i < bands.length; ++i)
            list.push({ "threshold": bands[i].threshold, "color": bands[i].color, "index": i })
    }
    list.sort(function (a, b) {
        var ta = finiteNumber(a.threshold, Infinity)
        var tb = finiteNumber(b.threshold, Infinity)
        return ta !== tb ? (ta < tb ? -1 : 1) : a.index - b.index
    })
    return list.map(function (band) { return { "threshold": band.threshold, "color": band.color } })
}

// The space a gauge area keeps around gauges it shows scaled down.
var fitMargin = 8

// How a gauge area shows gauges (as displayed()) in a pane of `width` x `height`: as they are
// when all of them lie inside it; otherwise scaled down to fit with a margin, centred, and read
// only.
function fit(gauges, width, height) {
    var left = 0, top = 0, right = 0, bottom = 0
    for (var i = 0; i < gauges.length; ++i) {
        var g = gauges[i]
        left = Math.min(left, g.x)
        top = Math.min(top, g.y)
        right = Math.max(right, g.x + g.width)
        bottom = Math.max(bottom, g.y + g.height)
    }
    if (left >= 0 && top >= 0 && right <= width && bottom <= height)
        return { "scale": 1, "dx": 0, "dy": 0, "readOnly": false }
    var extentWidth = right - left
    var extentHeight = bottom - top
    var scale = Math.min(1, (width - 2 * fitMargin) / extentWidth,
                         (height - 2 * fitMargin) / extentHeight)
    if (!(scale > 0))
        scale = 0
    return {
        "scale": scale,
        "dx": (width - extentWidth * scale) / 2 - left * scale,
        "dy": (height - extentHeight * scale) / 2 - top * scale,
        "readOnly": true
    }
}
