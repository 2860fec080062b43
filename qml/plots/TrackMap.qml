import QtQuick
import QtQuick.Scene3D 2.15
import Qt3D.Core 2.15
import Qt3D.Render 2.15
import Qt3D.Input 2.15
import Qt3D.Extras 2.15
import Torvak 1.0
import "TrackMapCamera.js" as Camera

// The track-map pane: the track surface in 3D, the visible part of the reference lap and of the
// two overlay laps as translucent ribbons on it, and the cars at the cursors, drawn as models
// close in and as markers further out. The camera chases the reference car or frames the whole
// track (the application setting zoomOnTrackOnly); dragging turns and zooms it, the wheel zooms,
// and the pane keeps turn and zoom.
TrackMapCpp {
    id: root
    objectName: "trackMap"

    property real sceneScaleFactor: 1.0
    // The colours of the reference lap and of the first and second overlay laps. The host gives
    // them (the pane from the application's style), so every view draws a lap in one colour.
    property color colorOverlay1
    property color colorOverlay2
    property color colorOverlay3

    signal showFullScreen()
    signal closeFullScreen()
    property bool maximised: false
    property bool panelMaximised: false

    property real cameraZoomMax: 2.0
    property real cameraZoom: cameraZoomMax * 0.45 + 0.123
    readonly property real boundedZoom: Camera.boundedZoom(cameraZoom, cameraZoomMax)
    readonly property bool carVisible: boundedZoom < 0.3
    property real cameraRotation: 270.0
    readonly property real zFightingLift: Camera.zFightingLift(boundedZoom)
    readonly property real zFightingLiftReference: zFightingLift * 1.3 + 0.2
    readonly property real zFightingLiftMarker1: zFightingLift * 1.2
    readonly property real zFightingLiftMarker2: zFightingLift * 1.0
    property real zoomedOutEllipseXRadius: 0.0
    property real zoomedOutEllipseZRadius: 0.0
    property vector3d zoomedOutEllipseCentre: Qt.vector3d(0, 0, 0)
    // Whether the camera has followed the reference car yet.
    property bool cameraFollowedCar: false

    // The application settings: the vehicle's dimensions and whether the camera frames the
    // track (true) or chases the reference car (false).
    property QtObject settings: typeof settingsPresenter !== "undefined" ? settingsPresenter : null
    property bool zoomOnTrackOnly: settings ? settings.zoomOnTrackOnly : false

    // Black: the track's dark grey hardly stands out from the plots' dark grey background.
    backgroundColor: "black"
    dataSource: typeof logsDataPresenter !== "undefined" ? logsDataPresenter : null
    vehicleDimensionWidth: settings ? settings.vehicleDimensionWidth : 1.8
    vehicleDimensionLength: settings ? settings.vehicleDimensionLength : 4.5
    vehicleDimensionHeight: settings ? settings.vehicleDimensionHeight : 1.5

    function setZoomOnTrackOnly(trackOnly) {
        if (settings)
            settings.zoomOnTrackOnly = trackOnly
        else
            zoomOnTrackOnly = trackOnly
    }

    function maintainCamera() {
        const placed = Camera.place({
            rotation: cameraRotation, zoom: cameraZoom, zoomMax: cameraZoomMax,
            trackOnly: zoomOnTrackOnly, carValid: carReferenceValid,
            carPosition: carPositionReference, carHeading: carHeadingReference,
            ellipseCentre: zoomedOutEllipseCentre, ellipseXRadius: zoomedOutEllipseXRadius,
            ellipseZRadius: zoomedOutEllipseZRadius, placedBefore: cameraFollowedCar
        })
        cameraRotation = placed.rotation
        if (placed.placed) {
            cameraZoom = placed.zoom
            cameraFollowedCar = true
        }
        if (placed.position !== undefined) {
            camera.position = placed.position
            camera.viewCenter = placed.viewCenter
        }
    }

    function recomputeZoomedOutEllipse() {
        const ellipse = Camera.zoomedOutEllipse(smallestCartesianExtents, largestCartesianExtents)
        zoomedOutEllipseXRadius = ellipse.xRadius
        zoomedOutEllipseZRadius = ellipse.zRadius
        zoomedOutEllipseCentre = ellipse.centre
        maintainCamera()
    }

    function readPaneCamera() {
        if (!trackMapSettingsPresenter)
            return
        cameraRotation = trackMapSettingsPresenter.trackMapCameraRotation
        cameraZoom = trackMapSettingsPresenter.trackMapCameraZoom
    }

    function storePaneCamera() {
        if (!trackMapSettingsPresenter)
            return
        trackMapSettingsPresenter.trackMapCameraRotation = cameraRotation
        trackMapSettingsPresenter.trackMapCameraZoom = cameraZoom
    }

    Component.onCompleted: {
        readPaneCamera()
        recomputeZoomedOutEllipse()
    }
    onTrackMapSettingsPresenterChanged: {
        readPaneCamera()
        maintainCamera()
    }
    onSmallestCartesianExtentsChanged: recomputeZoomedOutEllipse()
    onLargestCartesianExtentsChanged: recomputeZoomedOutEllipse()
    onCarPositionReferenceChanged: maintainCamera()
    onCarHeadingReferenceChanged: maintainCamera()
    onCarReferenceValidChanged: maintainCamera()
    onZoomOnTrackOnlyChanged: maintainCamera()

    Connections {
        target: root.settings
        ignoreUnknownSignals: true
        function onZoomOnTrackOnlyChanged() {
            root.zoomOnTrackOnly = root.settings.zoomOnTrackOnly
        }
    }

    // Blends its colour over what is drawn beneath and leaves the picture's alpha as it is. The
    // material's own blending writes its alpha into the picture too, and the scene, laid over
    // the pane's background like any item, then lets the background through wherever it
    // stands: a half-translucent ribbon came out at a quarter of its colour over half the track,
    // darker than the bare track beside it.
    component TranslucentPhong: PhongAlphaMaterial {
        sourceAlphaArg: BlendEquationArguments.Zero
        destinationAlphaArg: BlendEquationArguments.One
    }

    // One car: its model, shown close in.
    component CarModel: Entity {
        id: car
        property vector3d position
        property real heading
        property real lift
        property bool valid
        property bool carVisible
        property color colour
        property bool translucent
        property vector3d carScale
        property var mesh

        enabled: car.carVisible && car.valid
        components: [carTransform, car.mesh, car.translucent ? alphaMaterial : material]

        Transform {
            id: carTransform
            rotationX: 0
            rotationY: car.heading + 180
            translation: car.position.plus(Qt.vector3d(0, 2.0 + car.lift, 0))
            scale3D: car.carScale
        }
        PhongMaterial {
            id: material
            diffuse: car.colour
            shininess: 0.0
        }
        TranslucentPhong {
            id: alphaMaterial
            diffuse: car.colour
        }
    }

    // One car's marker: a sphere that grows as the view zooms out, gone once the models show.
    component CarMarker: Entity {
        id: marker
        property vector3d position
        property real lift
        property bool valid
        property real markerRadius
        property real sceneScale
        property color colour
        property bool translucent

        enabled: marker.valid
        components: [markerTransform, sphere, marker.translucent ? alphaMaterial : material]

        Transform {
            id: markerTransform
            translation: marker.position.plus(Qt.vector3d(0, 2.0 + marker.lift, 0))
            scale: marker.sceneScale
        }
        SphereMesh {
            id: sphere
            rings: 10
            slices: 10
            generateTangents: true
            radius: marker.markerRadius
        }
        PhongMaterial {
            id: material
            diffuse: marker.colour
            shininess: 0.0
        }
        TranslucentPhong {
            id: alphaMaterial
            diffuse: marker.colour
            shininess: 0.0
        }
    }

    // The visible run of one lap, a translucent ribbon as wide as the car.
    component CarPathRibbon: Entity {
        id: ribbonEntity
        property var path
        property real pathWidth
        property real lift
        property real sceneScale
        property color colour

        // Nothing to draw until the lap has a visible run (see TrackGeometry::triangleCount).
        enabled: ribbonGeometry.triangleCount > 0
        components: [ribbonTransform, ribbon, ribbonMaterial]

        Transform {
            id: ribbonTransform
            translation: Qt.vector3d(0, ribbonEntity.lift, 0)
            scale: ribbonEntity.sceneScale
        }
        GeometryRenderer {
            id: ribbon
            primitiveType: GeometryRenderer.Triangles
            geometry: Car3DPath {
                id: ribbonGeometry
                cartesianCarPath: ribbonEntity.path
                pathWidth: ribbonEntity.pathWidth
            }
        }
        TranslucentPhong {
            id: ribbonMaterial
            diffuse: ribbonEntity.colour
            alpha: 0.5
        }
    }

    Rectangle {
        anchors.fill: parent
        color: root.backgroundColor
    }

    Scene3D {
        id: scene
        objectName: "trackMapScene"
        anchors.fill: parent
        aspects: ["logic"]
        cameraAspectRatioMode: Scene3D.AutomaticAspectRatio
        Component.onCompleted: root.maintainCamera()

        Entity {
            id: sceneRoot

            Camera {
                id: camera
                projectionType: CameraLens.PerspectiveProjection
                fieldOfView: 45
                aspectRatio: 16 / 9
                nearPlane: 0.1
                farPlane: 10000.0
                upVector: Qt.vector3d(0, 1, 0)
            }

            components: [
                RenderSettings {
                    renderPolicy: RenderSettings.OnDemand
                    activeFrameGraph: ForwardRenderer {
                        clearColor: root.backgroundColor
                        camera: camera
                        showDebugOverlay: false
                    }
                },
                InputSettings {}
            ]

            // Directional lights light the whole scene from wherever their entity is; one set
            // of them serves every entity.
            Entity {
                components: [
                    DirectionalLight { worldDirection: Qt.vector3d(0, -90, 0); intensity: 0.6 },
                    DirectionalLight { worldDirection: Qt.vector3d(0, 90, 0); intensity: 1.0 },
                    DirectionalLight { worldDirection: Qt.vector3d(90, 0, 0); intensity: 0.2 },
                    DirectionalLight { worldDirection: Qt.vector3d(-90, 0, 0); intensity: 0.2 },
                    DirectionalLight { worldDirection: Qt.vector3d(0, 0, 90); intensity: 0.2 },
                    DirectionalLight { worldDirection: Qt.vector3d(0, 0, -90); intensity: 0.2 }
                ]
            }

            Mesh {
                id: carMesh
                source: "qrc:/assets/low-poly-sportscar.obj"
            }

            Entity {
                id: track
                // Nothing to draw for a track without a surface.
                enabled: surface.triangleCount > 0
                components: [
                    Transform { scale: root.sceneScaleFactor },
                    GeometryRenderer {
                        primitiveType: GeometryRenderer.Triangles
                        geometry: Track3DSurface {
                            id: surface
                            trackMapQObject: root
                        }
                    },
                    // A grey that the light from above leaves well apart from the dark plot
                    // background, so the circuit reads from afar, and dark enough that the
                    // laps' ribbons stand out on it.
                    PhongMaterial {
                        diffuse: Qt.rgba(0.4, 0.4, 0.4, 1.0)
                        shininess: 0.0
                    }
                ]
            }

            CarPathRibbon {
                path: root.cartesianCarPathReference
                pathWidth: root.vehicleDimensionWidth
                lift: root.zFightingLiftReference
                sceneScale: root.sceneScaleFactor
                colour: root.colorOverlay1
            }
            CarPathRibbon {
                path: root.cartesianCarPathMarker1
                pathWidth: root.vehicleDimensionWidth
                lift: root.zFightingLiftMarker1
                sceneScale: root.sceneScaleFactor
                colour: root.colorOverlay2
            }
            CarPathRibbon {
                path: root.cartesianCarPathMarker2
                pathWidth: root.vehicleDimensionWidth
                lift: root.zFightingLiftMarker2
                sceneScale: root.sceneScaleFactor
                colour: root.colorOverlay3
            }

            CarModel {
                objectName: "referenceCar"
                mesh: carMesh
                carVisible: root.carVisible
                valid: root.carReferenceValid
                position: root.carPositionReference
                heading: root.carHeadingReference
                lift: root.zFightingLiftReference
                carScale: Camera.carScale(root.vehicleDimensionWidth, root.vehicleDimensionHeight,
                                       root.vehicleDimensionLength)
                colour: root.colorOverlay1
            }
            CarModel {
                objectName: "referenceCursor2Car"
                mesh: carMesh
                carVisible: root.carVisible
                valid: root.carReferenceCursor2Valid
                position: root.carPositionCursor2Reference
                heading: root.carHeadingCursor2Reference
                lift: root.zFightingLiftReference
                carScale: Camera.carScale(root.vehicleDimensionWidth, root.vehicleDimensionHeight,
                                       root.vehicleDimensionLength)
                colour: root.colorOverlay1
                translucent: true
            }
            CarModel {
                objectName: "marker1Car"
                mesh: carMesh
                carVisible: root.carVisible
                valid: root.carMarker1Valid
                position: root.carPositionMarker1
                heading: root.carHeadingMarker1
                lift: root.zFightingLiftMarker1
                carScale: Camera.carScale(root.vehicleDimensionWidth, root.vehicleDimensionHeight,
                                       root.vehicleDimensionLength)
                colour: root.colorOverlay2
            }
            CarModel {
                objectName: "marker2Car"
                mesh: carMesh
                carVisible: root.carVisible
                valid: root.carMarker2Valid
                position: root.carPositionMarker2
                heading: root.carHeadingMarker2
                lift: root.zFightingLiftMarker2
                carScale: Camera.carScale(root.vehicleDimensionWidth, root.vehicleDimensionHeight,
                                       root.vehicleDimensionLength)
                colour: root.colorOverlay3
            }

            CarMarker {
                objectName: "referenceMarker"
                valid: root.carReferenceValid
                position: root.carPositionReference
                lift: root.zFightingLiftReference
                markerRadius: Camera.markerRadius(root.boundedZoom, root.carVisible)
                sceneScale: root.sceneScaleFactor
                colour: root.colorOverlay1
            }
            CarMarker {
                objectName: "referenceCursor2Marker"
                valid: root.carReferenceCursor2Valid
                position: root.carPositionCursor2Reference
                lift: root.zFightingLiftReference
                markerRadius: Camera.markerRadius(root.boundedZoom, root.carVisible)
                sceneScale: root.sceneScaleFactor
                colour: root.colorOverlay1
                translucent: true
            }
            CarMarker {
                objectName: "marker1Marker"
                valid: root.carMarker1Valid
                position: root.carPositionMarker1
                lift: root.zFightingLiftMarker1
                markerRadius: Camera.markerRadius(root.boundedZoom, root.carVisible)
                sceneScale: root.sceneScaleFactor
                colour: root.colorOverlay2
            }
            CarMarker {
                objectName: "marker2Marker"
                valid: root.carMarker2Valid
                position: root.carPositionMarker2
                lift: root.zFightingLiftMarker2
                markerRadius: Camera.markerRadius(root.boundedZoom, root.carVisible)
                sceneScale: root.sceneScaleFactor
                colour: root.colorOverlay3
            }
        }
    }

    MouseArea {
        id: mouse
        objectName: "trackMapMouseArea"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton

        property real dragStartX: NaN
        property real dragStartY: NaN
        property real dragStartZoom: NaN
        property real dragStartRotation: NaN

        function startDrag(x, y) {
            dragStartX = x
            dragStartY = y
            dragStartZoom = root.cameraZoom
            dragStartRotation = root.cameraRotation
        }

        onPressed: (event) => startDrag(event.x, event.y)
        onPositionChanged: (event) => {
            if (!(event.buttons & Qt.LeftButton))
                return
            if (isNaN(dragStartX))
                startDrag(event.x, event.y)
            root.cameraRotation = Camera.draggedRotation(dragStartRotation, dragStartX, event.x)
            dragStartRotation = root.cameraRotation
            dragStartX = event.x
            root.cameraZoom = Camera.draggedZoom(dragStartZoom, dragStartY, event.y)
            dragStartZoom = root.cameraZoom
            dragStartY = event.y
            root.maintainCamera()
        }
        onReleased: (event) => {
            if (event.buttons & Qt.LeftButton)
                return
            root.storePaneCamera()
            dragStartX = NaN
            dragStartY = NaN
            dragStartZoom = NaN
            dragStartRotation = NaN
        }
        onWheel: (wheel) => {
            root.cameraZoom = Camera.wheeledZoom(root.cameraZoom, wheel.angleDelta.y)
            root.maintainCamera()
            root.storePaneCamera()
        }

        TrackMapToolButton {
            objectName: "maximiseButton"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 6
            visible: !root.panelMaximised
            icon: root.maximised ? "qrc:/assets/window-restore.png"
                                 : "qrc:/assets/window-maximize.png"
            toolTip: root.maximised ? qsTr("Restore") : qsTr("Maximise")
            onActivated: {
                const wasMaximised = root.maximised
                root.maximised = !root.maximised
                if (wasMaximised)
                    root.closeFullScreen()
                else
                    root.showFullScreen()
            }
        }

        Row {
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 6
            spacing: 4

            TrackMapToolButton {
                objectName: "carFocusButton"
                icon: "qrc:/assets/button-racecar.png"
                toolTip: qsTr("Follow the reference car")
                selected: !root.zoomOnTrackOnly
                onActivated: {
                    root.setZoomOnTrackOnly(false)
                    root.maintainCamera()
                }
            }
            TrackMapToolButton {
                objectName: "trackFocusButton"
                icon: "qrc:/assets/button-track.png"
                toolTip: qsTr("Show the whole track")
                selected: root.zoomOnTrackOnly
                onActivated: {
                    root.setZoomOnTrackOnly(true)
                    root.maintainCamera()
                }
            }
        }
    }
}
