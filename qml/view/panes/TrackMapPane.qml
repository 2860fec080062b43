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

    // Shown while the scene is not: the same colour, so that nothing flashes.
    Rectangle {
        anchors.fill: parent
        color: Style.colorPlotBackground
    }

    Loader {
        id: scene
        objectName: "trackMapSceneLoader"
        anchors.fill: parent
        active: root.pane !== null && root.windowShown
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
