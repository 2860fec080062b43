.pragma library

// The arithmetic of the track map's view, apart from the scene so that it can be tested
// without one: where the camera stands for a turn and a zoom, the ellipse it travels on when
// zoomed out, what a drag or a wheel step does to turn and zoom, and the sizes of the cars and
// markers.

// The car model's size as the mesh file draws it, metres: width (x), height (y), length (z).
// The car is scaled by the vehicle's dimensions over these, so they must be the mesh's own.
var carMeshSize = Qt.vector3d(1.93, 1.17, 4.08)

// How far the chasing camera stays behind the car, and half of that above it.
var chaseDistance = 40.0
// Framing the track, the camera comes no closer to the scene's origin than this share of the
// ellipse point's distance.
var trackOnlyZoomCap = 0.99
// How many times the track's half extents the zoomed-out ellipse's radii are.
var ellipseScale = 5.0

function clamp(value, low, high) {
    return Math.min(Math.max(value, low), high)
}

function isFiniteVector(v) {
    return v !== undefined && v !== null && isFinite(v.x) && isFinite(v.y) && isFinite(v.z)
}

// `rotation` brought into [0, 360).
function normalisedRotation(rotation) {
    return rotation - Math.floor(rotation / 360) * 360
}

// The point of the zoomed-out ellipse at `rotation` degrees; its height is the centre's.
function zoomedOutPosition(rotation, centre, xRadius, zRadius) {
    const angle = rotation * 2 * Math.PI / 360
    return Qt.vector3d(centre.x + xRadius * Math.cos(angle), centre.y,
                       centre.z + zRadius * Math.sin(angle))
}

// The unit vector of a car's heading in the scene (the heading as the track map gives it:
// 360 minus the compass heading).
function headingVector(heading) {
    const angle = heading * 2 * Math.PI / 360
    return Qt.vector3d(-Math.sin(angle), 0, -Math.cos(angle))
}

// The chasing camera's place: behind the car and above it.
function chasePosition(carPosition, heading) {
    return carPosition.minus(headingVector(heading).times(chaseDistance))
                      .plus(Qt.vector3d(0, chaseDistance / 2, 0))
}

// How far along its way from the ellipse to the car the camera is at `zoom`: steep near 0,
// flat near the largest zoom.
function approach(zoom, zoomMax) {
    return clamp(Math.pow(zoom / zoomMax, 0.2), 0, 1)
}

// The camera for a view state:
//   rotation, zoom, zoomMax, trackOnly (frame the track rather than chase the car), carValid,
//   carPosition, carHeading, ellipseCentre, ellipseXRadius, ellipseZRadius, and placedBefore
//   (whether the camera has followed a car yet).
// Gives { rotation, zoom, placed, position, viewCenter }: the rotation in [0, 360), and where
// the camera stands and looks, or undefined where it stays. `placed`: it follows the reference
// car, with the zoom clamped to [0, zoomMax]. Without a valid reference car the camera stays
// where it is and the zoom is left as it is; so it does when chasing a car whose heading is
// unknown, which would put the camera nowhere. A camera that has never been placed looks at the
// whole track from the zoomed-out ellipse meanwhile, rather than at nothing.
function place(state) {
    const rotation = normalisedRotation(state.rotation)
    const result = { rotation: rotation, zoom: state.zoom, placed: false,
                     position: undefined, viewCenter: undefined }
    const origin = Qt.vector3d(0, 0, 0)
    const ellipsePoint = zoomedOutPosition(rotation, state.ellipseCentre, state.ellipseXRadius,
                                           state.ellipseZRadius)
    const carKnown = state.carValid && isFiniteVector(state.carPosition)
                     && (state.trackOnly || isFinite(state.carHeading))
    if (!carKnown) {
        if (!state.placedBefore && isFiniteVector(ellipsePoint)
                && ellipsePoint.minus(origin).length() > 0) {
            result.position = ellipsePoint
            result.viewCenter = origin
        }
        return result
    }
    const zoom = clamp(state.zoom, 0, state.zoomMax)
    let k = approach(zoom, state.zoomMax)
    result.zoom = zoom
    result.placed = true
    if (state.trackOnly) {
        k = Math.min(k, trackOnlyZoomCap)
        result.viewCenter = origin
        result.position = ellipsePoint.times(1 - k).plus(origin.times(k))
    } else {
        result.viewCenter = origin.times(1 - k).plus(state.carPosition.times(k))
        result.position = ellipsePoint.times(1 - k)
                                      .plus(chasePosition(state.carPosition, state.carHeading).times(k))
    }
    return result
}

// The ellipse the zoomed-out camera travels on, from the track's extents: centred on their
// middle, its radii five times their half sizes and its height the larger radius. z grows to
// the south, so the z radius is negative for a track that spans some latitude; it only turns
// the direction of travel. Extents without a value (no track) give a point at the origin.
function zoomedOutEllipse(smallest, largest) {
    if (!isFiniteVector(smallest) || !isFiniteVector(largest))
        return { xRadius: 0, zRadius: 0, centre: Qt.vector3d(0, 0, 0) }
    const xRadius = (largest.x - smallest.x) / 2
    const zRadius = (largest.z - smallest.z) / 2
    const scaledX = xRadius * ellipseScale
    const scaledZ = zRadius * ellipseScale
    return { xRadius: scaledX, zRadius: scaledZ,
             centre: Qt.vector3d(smallest.x + xRadius, Math.max(scaledX, scaledZ),
                                 smallest.z + zRadius) }
}

// A drag step: moving the mouse left turns the camera one way, up zooms in.
function draggedRotation(startRotation, startX, x) {
    return startRotation + (startX - x) * 0.3
}

function draggedZoom(startZoom, startY, y) {
    return startZoom + (startY - y) * 0.001
}

// One wheel notch (an angle of 120) zooms by 0.05.
function wheeledZoom(zoom, angleDeltaY) {
    return zoom + (angleDeltaY / 120) / 20
}

// 1 fully zoomed out, 0 fully zoomed in.
function boundedZoom(zoom, zoomMax) {
    return (zoomMax - zoom) / zoomMax
}

// Height added above the surface so that ribbons and cars do not fight it for depth; it grows
// as the view zooms out and the depth buffer's resolution over the scene falls.
function zFightingLift(bounded) {
    return 10 * Math.pow(bounded, 10) + 2.0
}

// The markers grow as the view zooms out, and give way to the car models close in.
function markerRadius(bounded, carVisible) {
    return carVisible ? 0 : 3.0 + 20 * Math.pow(bounded, 7)
}

// The car model's scale for a vehicle of the given dimensions (metres).
function carScale(width, height, length) {
    return Qt.vector3d(width / carMeshSize.x, height / carMeshSize.y, length / carMeshSize.z)
}

// The portable text of a key code with its modifier flags (as the keyboard shortcuts keep
// them), for a Shortcut's sequence; "" when there is none.
function keySequenceText(code) {
    if (typeof code !== "number" || !isFinite(code) || code <= 0)
        return ""
    const modifiers = [[0x04000000, "Ctrl+"], [0x08000000, "Alt+"], [0x02000000, "Shift+"],
                       [0x10000000, "Meta+"]]
    let text = ""
    for (const [flag, name] of modifiers) {
        if (code & flag)
            text += name
    }
    const key = code & 0x01ffffff
    if (key >= 0x01000030 && key <= 0x01000052)
        return text + "F" + (key - 0x01000030 + 1)
    const named = { 0x01000010: "Home", 0x01000011: "End", 0x01000016: "PgUp",
                    0x01000017: "PgDown", 0x01000000: "Esc", 0x01000001: "Tab",
                    0x01000004: "Return", 0x01000007: "Del", 0x20: "Space" }
    if (named[key] !== undefined)
        return text + named[key]
    if (key > 0x20 && key < 0x01000000)
        return text + String.fromCharCode(key)
    return ""
}
