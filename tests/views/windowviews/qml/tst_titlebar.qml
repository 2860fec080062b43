import QtQuick
import QtTest
import "../../../../qml"

Item {
    id: window

    width: 900
    height: 600

    Component {
        id: viewComponent

        // The window as the title bar drives it.
        QtObject {
            property int x: 100
            property int y: 50
            property int visibility: Window.Windowed
            property int minimizeCalls: 0

            function showMinimized() { ++minimizeCalls }
            function showMaximized() { visibility = Window.Maximized }
            function showNormal() { visibility = Window.Windowed }
        }
    }

    Component {
        id: pointerComponent

        QtObject {
            property point position

            function cursorPos() { return position }
        }
    }

    Component {
        id: layoutComponent

        QtObject {
            property bool isPrimaryWindow: false
            property int closeCalls: 0

            function closeWindow() { ++closeCalls }
        }
    }

    Component { id: settingsComponent; StandInSettings {} }
    Component { id: logsComponent; StandInLogsPresenter {} }
    Component { id: titleBarComponent; TitleBar {} }

    Component {
        id: titleBarWithMenuComponent

        TitleBar {
            Rectangle {
                objectName: "menu"

                property int clicks: 0

                width: 120
                height: 24

                MouseArea {
                    anchors.fill: parent
                    onClicked: ++parent.clicks
                }
            }
        }
    }

    TestCase {
        name: "TitleBar"
        when: windowShown

        property var view
        property var pointer
        property var settings
        property var logs
        property var bar

        function init() {
            failOnWarning(/.*/)
            view = createTemporaryObject(viewComponent, window)
            pointer = createTemporaryObject(pointerComponent, window)
            settings = createTemporaryObject(settingsComponent, window)
            logs = createTemporaryObject(logsComponent, window)
            bar = createTemporaryObject(titleBarComponent, window, {
                "y": 40, "width": window.width, "view": view, "pointer": pointer,
                "settings": settings, "logsPresenter": logs })
            verify(bar)
            verify(waitForRendering(bar))
        }

        // The pointer on the desktop over a point of the bar, with the window where the stand-in
        // view says it is.
        function pointerOver(x, y) {
            const inWindow = bar.mapToItem(null, x, y)
            return Qt.point(view.x + inWindow.x, view.y + inWindow.y)
        }

        function test_dragMovesTheWindowOnlyWhenNormal_data() {
            return [
                { tag: "windowed", visibility: Window.Windowed, moves: true },
                { tag: "maximised", visibility: Window.Maximized, moves: false },
                { tag: "full screen", visibility: Window.FullScreen, moves: false }
            ]
        }

        function test_dragMovesTheWindowOnlyWhenNormal(data) {
            view.visibility = data.visibility
            const drag = findChild(bar, "titleDragArea")
            pointer.position = pointerOver(300, 12)
            mousePress(drag, 300, 12)
            for (const step of [[5, 3], [40, -25]]) {
                pointer.position = Qt.point(pointer.position.x + step[0],
                                            pointer.position.y + step[1])
                mouseMove(drag, 300, 12, -1, Qt.LeftButton)
            }
            mouseRelease(drag, 300, 12)
            compare(Qt.point(view.x, view.y), data.moves ? Qt.point(145, 28) : Qt.point(100, 50))

            // After the release the pointer moves the window no more.
            pointer.position = Qt.point(pointer.position.x + 70, pointer.position.y + 70)
            mouseMove(drag, 310, 20)
            compare(Qt.point(view.x, view.y), data.moves ? Qt.point(145, 28) : Qt.point(100, 50))
        }

        function test_doubleClickTogglesMaximised() {
            const drag = findChild(bar, "titleDragArea")
            pointer.position = pointerOver(300, 12)
            mouseDoubleClickSequence(drag, 300, 12)
            compare(view.visibility, Window.Maximized)
            mouseDoubleClickSequence(drag, 300, 12)
            compare(view.visibility, Window.Windowed)
            compare(Qt.point(view.x, view.y), Qt.point(100, 50))
        }

        function test_buttonsDriveTheWindow() {
            mouseClick(findChild(bar, "minimizeButton"))
            compare(view.minimizeCalls, 1)
            mouseClick(findChild(bar, "maximizeButton"))
            compare(view.visibility, Window.Maximized)
            mouseClick(findChild(bar, "maximizeButton"))
            compare(view.visibility, Window.Windowed)
        }

        function test_closeClosesASecondaryWindowThroughItsLayoutPresenter() {
            const layout = createTemporaryObject(layoutComponent, window)
            bar.windowLayout = layout
            verify(!bar.isPrimaryWindow)
            mouseClick(findChild(bar, "closeButton"))
            compare(layout.closeCalls, 1)
        }

        function test_newWindowRaisesTheCountUpToFour() {
            const button = findChild(bar, "newWindowButton")
            settings.windowCount = 3
            mouseClick(button)
            compare(settings.windowCount, 4)
            verify(!button.enabled)
            mouseClick(button)
            compare(settings.windowCount, 4)
        }

        function test_titleNamesTheReferenceLog() {
            const title = findChild(bar, "windowTitle")
            compare(title.text, "Quintrel")
            logs.referenceFileName = "Silverstone 0912.qlo"
            verify(title.text.startsWith("Quintrel"))
            verify(title.text.endsWith("Silverstone 0912.qlo"))
        }

        // What the window puts into the bar takes its own clicks and starts no drag.
        function test_menuTakesItsOwnClicks() {
            const withMenu = createTemporaryObject(titleBarWithMenuComponent, window, {
                "y": 100, "width": window.width, "view": view, "pointer": pointer })
            const menu = findChild(withMenu, "menu")
            verify(waitForRendering(withMenu))
            pointer.position = Qt.point(0, 0)
            mousePress(menu, 10, 10)
            pointer.position = Qt.point(400, 400)
            mouseMove(menu, 20, 10, -1, Qt.LeftButton)
            mouseRelease(menu, 20, 10)
            compare(menu.clicks, 1)
            compare(Qt.point(view.x, view.y), Qt.point(100, 50))
            verify(menu.mapToItem(withMenu, 0, 0).x < findChild(withMenu, "windowTitle")
                   .mapToItem(withMenu, 0, 0).x)
        }
    }
}
