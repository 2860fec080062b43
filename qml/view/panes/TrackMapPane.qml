import QtQuick
import Torvak.UIComponents
import "../../plots"

// A TrackMap pane: the 3D track map of the opened session, its camera kept in the pane.
//
// Qt 3D lets go of the window it draws into only when the scene's aspect engine is deleted,
// after the Scene3D item is gone; a window deleted first is used after it is freed. So the scene
// lives in a loader that lets it go while the window is still there: as soon as the window
// hides (a window is hidden before it is closed for good) or the pane leaves it (removed,
// another plot type, another tab).
Item {
    id: root

    property var pane: null
    property var logs: null

    readonly property bool windowShown: Window.window !== null && Window.window.visible
    // Qt 3D draws through the window's graphics API; in a window drawn by the software renderer
    // (no OpenGL on the machine, or QT_QUICK_BACKEND=software) a scene would wait forever for a
    // renderer that never comes and freeze the whole window.
    readonly property int graphicsApi: GraphicsInfo.api
    readonly property bool sceneDrawable: graphicsApi === GraphicsInfo.OpenGL
                                          || graphicsApi === GraphicsInfo.Vulkan
                                          || graphicsApi === GraphicsInfo.Metal
                                          || graphicsApi === GraphicsInfo.Direct3D11

    // Shown while the scene is not: the same colour, so that nothing flashes.
    Rectangle {
        anchors.fill: parent
        color: Style.colorPlotBackground
    }

    Text {
        objectName: "trackMapUnavailable"
        anchors.centerIn: parent
        visible: root.graphicsApi !== GraphicsInfo.Unknown && !root.sceneDrawable
        color: Style.colorOnPlot
        text: qsTr("The track map needs OpenGL")
    }

    Loader {
        id: scene
        objectName: "trackMapSceneLoader"
        anchors.fill: parent
        active: root.pane !== null && root.windowShown && root.sceneDrawable
        sourceComponent: TrackMap {
            dataSource: root.logs
            trackMapSettingsPresenter: root.pane
            backgroundColor: Style.colorPlotBackground
            colorOverlay1: Style.colorOverlay1
            colorOverlay2: Style.colorOverlay2
            colorOverlay3: Style.colorOverlay3
            // The page has no pane maximiser to ask: no button that would do nothing.
            panelMaximised: true
        }
    }
}
