import QtQuick
import QtTest
import "qrc:/qml/plots/TrackMapCamera.js" as Camera

TestCase {
    name: "TrackMapCamera"

    readonly property vector3d origin: Qt.vector3d(0, 0, 0)

    // A view state: chasing the reference car at (100, 2, -50), facing east, on the ellipse of
    // an 800 m by 200 m track.
    function viewState(changes) {
        const state = {
            rotation: 270, zoom: 1, zoomMax: 2, trackOnly: false, carValid: true,
            carPosition: Qt.vector3d(100, 2, -50), carHeading: 270,
            ellipseCentre: Qt.vector3d(0, 2000, 0), ellipseXRadius: 2000, ellipseZRadius: -500,
            placedBefore: true
        }
        for (const key in changes)
            state[key] = changes[key]
        return state
    }

    function fuzzyVector(actual, expected, message) {
        verify(actual !== undefined, message + ": no vector")
        verify(actual.minus(expected).length() < 1e-6,
               message + ": " + actual + " instead of " + expected)
    }

    function test_rotation_data() {
        return [
            { tag: "725", rotation: 725, expected: 5 },
            { tag: "-10", rotation: -10, expected: 350 },
            { tag: "360", rotation: 360, expected: 0 },
            { tag: "270", rotation: 270, expected: 270 }
        ]
    }
    function test_rotation(data) {
        compare(Camera.place(viewState({ rotation: data.rotation })).rotation, data.expected)
        // Brought into range even when the camera stays.
        compare(Camera.place(viewState({ rotation: data.rotation, carValid: false })).rotation,
                data.expected)
    }

    // Zoom 0 stands on the zoomed-out ellipse looking at the scene's origin, in either mode.
    function test_zoomedOut_data() {
        return [ { tag: "chasing", trackOnly: false }, { tag: "framing", trackOnly: true } ]
    }
    function test_zoomedOut(data) {
        const placed = Camera.place(viewState({ zoom: 0, rotation: 90, trackOnly: data.trackOnly }))
        verify(placed.placed)
        fuzzyVector(placed.position, Qt.vector3d(0, 2000, -500), "position")
        fuzzyVector(placed.viewCenter, origin, "view centre")
    }

    // Zoom 2.0 chasing: 40 behind the car and 20 above it, looking at the car, for any heading.
    function test_chase_data() {
        return [
            { tag: "east", heading: 270, behind: Qt.vector3d(-40, 20, 0) },
            { tag: "north", heading: 360, behind: Qt.vector3d(0, 20, 40) },
            { tag: "south-west", heading: 135,
              behind: Qt.vector3d(40 * Math.SQRT1_2, 20, -40 * Math.SQRT1_2) }
        ]
    }
    function test_chase(data) {
        const car = Qt.vector3d(100, 2, -50)
        const placed = Camera.place(viewState({ zoom: 2, carHeading: data.heading }))
        fuzzyVector(placed.position, car.plus(data.behind), "position")
        fuzzyVector(placed.viewCenter, car, "view centre")
    }

    // Framing the track fully zoomed in, the camera stops at a hundredth of the ellipse point's
    // distance from the origin, still looking at it.
    function test_trackOnlyCap() {
        const placed = Camera.place(viewState({ zoom: 2, trackOnly: true, rotation: 0 }))
        fuzzyVector(placed.position, Qt.vector3d(20, 20, 0), "position")
        fuzzyVector(placed.viewCenter, origin, "view centre")
    }

    function test_zoomClamped() {
        compare(Camera.place(viewState({ zoom: 3 })).zoom, 2)
        compare(Camera.place(viewState({ zoom: -1 })).zoom, 0)
    }

    // Without a valid reference car the camera stays and the zoom is kept as it is; so it does
    // for a car whose heading is unknown while chasing it. Framing the track needs no heading.
    function test_cameraStays_data() {
        return [
            { tag: "no car", carValid: false, heading: 270, trackOnly: false, placed: false },
            { tag: "unknown heading", carValid: true, heading: NaN, trackOnly: false,
              placed: false },
            { tag: "unknown heading, framing", carValid: true, heading: NaN, trackOnly: true,
              placed: true }
        ]
    }
    function test_cameraStays(data) {
        const placed = Camera.place(viewState({ zoom: 5, carValid: data.carValid,
                                                carHeading: data.heading,
                                                trackOnly: data.trackOnly }))
        compare(placed.placed, data.placed)
        if (!data.placed) {
            compare(placed.zoom, 5)
            compare(placed.position, undefined)
            compare(placed.viewCenter, undefined)
            return
        }
        verify(Camera.isFiniteVector(placed.position))
        verify(Camera.isFiniteVector(placed.viewCenter))
    }

    // Before it has ever followed a car, the camera frames the track rather than look at
    // nothing; without extents it stays.
    function test_firstFraming() {
        const framed = Camera.place(viewState({ carValid: false, placedBefore: false,
                                                rotation: 0 }))
        verify(!framed.placed)
        compare(framed.zoom, 1)
        fuzzyVector(framed.position, Qt.vector3d(2000, 2000, 0), "position")
        fuzzyVector(framed.viewCenter, origin, "view centre")
        const nothing = Camera.place(viewState({ carValid: false, placedBefore: false,
                                                 ellipseCentre: origin, ellipseXRadius: 0,
                                                 ellipseZRadius: 0 }))
        compare(nothing.position, undefined)
    }

    // Five times the half extents around their middle; the height is the larger radius, and
    // z grows to the south, so the z radius is negative.
    function test_ellipse() {
        const ellipse = Camera.zoomedOutEllipse(Qt.vector3d(-400, -3, 100),
                                                Qt.vector3d(400, 7, -120))
        compare(ellipse.xRadius, 2000)
        compare(ellipse.zRadius, -550)
        fuzzyVector(ellipse.centre, Qt.vector3d(0, 2000, -10), "centre")
        const none = Camera.zoomedOutEllipse(Qt.vector3d(NaN, NaN, NaN), Qt.vector3d(NaN, NaN, NaN))
        compare(none.xRadius, 0)
        fuzzyVector(none.centre, origin, "centre without extents")
    }

    function test_dragAndWheel() {
        compare(Camera.draggedRotation(270, 100, 90), 273)
        fuzzyCompare(Camera.draggedZoom(1, 200, 100), 1.1, 1e-12)
        fuzzyCompare(Camera.wheeledZoom(1, 120), 1.05, 1e-12)
        fuzzyCompare(Camera.wheeledZoom(1, -240), 0.9, 1e-12)
    }

    // Fully zoomed out the markers are 23 across and the lifts 15.8, 14.4 and 12; close in
    // the markers give way to the car models.
    function test_markersAndLifts() {
        compare(Camera.boundedZoom(0, 2), 1)
        compare(Camera.markerRadius(1, false), 23)
        compare(Camera.markerRadius(0.2, true), 0)
        const lift = Camera.zFightingLift(1)
        compare(lift, 12)
        fuzzyCompare(lift * 1.3 + 0.2, 15.8, 1e-9)
        fuzzyCompare(lift * 1.2, 14.4, 1e-9)
        compare(Camera.zFightingLift(0), 2)
    }

    // The car is scaled by the vehicle's dimensions over the mesh's own size, so the size the
    // library holds must be the mesh's: read the shipped mesh and measure it. It rests on
    // y = 0.
    function test_carMeshSize() {
        const request = new XMLHttpRequest()
        request.open("GET", "qrc:/assets/low-poly-sportscar.obj")
        request.send()
        tryVerify(() => request.readyState === XMLHttpRequest.DONE, 5000)
        const low = [Infinity, Infinity, Infinity]
        const high = [-Infinity, -Infinity, -Infinity]
        let vertices = 0
        for (const line of request.responseText.split("\n")) {
            const fields = line.trim().split(/\s+/)
            if (fields[0] !== "v")
                continue
            ++vertices
            for (let k = 0; k < 3; ++k) {
                low[k] = Math.min(low[k], Number(fields[k + 1]))
                high[k] = Math.max(high[k], Number(fields[k + 1]))
            }
        }
        verify(vertices > 8)
        fuzzyCompare(high[0] - low[0], Camera.carMeshSize.x, 1e-3)
        fuzzyCompare(high[1] - low[1], Camera.carMeshSize.y, 1e-3)
        fuzzyCompare(high[2] - low[2], Camera.carMeshSize.z, 1e-3)
        fuzzyCompare(low[1], 0, 1e-6)
        const scale = Camera.carScale(1.93, 1.17, 4.08)
        fuzzyVector(scale, Qt.vector3d(1, 1, 1), "the mesh's own size")
    }

    function test_keySequenceText_data() {
        return [
            { tag: "F10", code: 0x01000039, text: "F10" },
            { tag: "Ctrl+D", code: 0x04000000 | 0x44, text: "Ctrl+D" },
            { tag: "Page Up", code: 0x01000016, text: "PgUp" },
            { tag: "none", code: 0, text: "" },
            { tag: "not a number", code: undefined, text: "" }
        ]
    }
    function test_keySequenceText(data) {
        compare(Camera.keySequenceText(data.code), data.text)
    }
}
