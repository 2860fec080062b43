import QtQuick
import QtTest

// The strip is 1010 pixels wide: its plot area runs from x 5 to 1005, 10 pixels a second of the
// 100-second log.
Item {
    id: window
    width: 1200
    height: 200

    Loader {
        id: loader
        x: 0
        y: 0
        width: 1010
        height: 80
        source: "qrc:/qml/plots/PreviewPlot.qml"
    }

    TestCase {
        name: "PreviewPlot"
        when: windowShown

        property var strip: loader.item
        readonly property real second: 1e6
        readonly property int middleY: 60

        function mouseAreaOf() {
            return findChild(strip, "previewMouseArea")
        }

        // The window 40 s to 60 s: the bar from 405 to 605.
        function init() {
            verify(strip, "the strip did not load")
            // A test that failed mid-drag leaves no drag behind.
            strip.selectionBeingAdjusted = false
            strip.dragState = 0
            strip.dragItem = 0
            fixture.setWindow(40 * second, 60 * second)
            compare(strip.selectionBarX, 405)
            compare(strip.selectionBarWidth, 200)
        }

        function dragFrom(x, to, step) {
            mousePress(strip, x, middleY, Qt.LeftButton)
            const direction = to > x ? 1 : -1
            for (let p = x + direction * step; direction * (to - p) >= 0; p += direction * step)
                mouseMove(strip, p, middleY, -1, Qt.LeftButton)
        }

        function test_bindings() {
            compare(strip.channelId, 1)
            verify(strip.showLaps)
            verify(findChild(strip, "selectionBar").visible)
            verify(strip.raceMilestoneDrawArea.height > 0)
        }

        function test_pointerShape_data() {
            return [
                { tag: "left edge, outside", x: 397, shape: Qt.SizeHorCursor },
                { tag: "left edge, inside", x: 414, shape: Qt.SizeHorCursor },
                { tag: "middle", x: 500, shape: Qt.SizeAllCursor },
                { tag: "right edge", x: 612, shape: Qt.SizeHorCursor },
                { tag: "left of the bar", x: 300, shape: Qt.ArrowCursor },
                { tag: "right of the bar", x: 700, shape: Qt.ArrowCursor },
            ]
        }

        function test_pointerShape(data) {
            // The first move into the strip only enters it.
            mouseMove(strip, data.x + 1, middleY)
            mouseMove(strip, data.x, middleY)
            compare(mouseAreaOf().cursorShape, data.shape)
        }

        // The left edge stretches the window until the bar would be 15 pixels or narrower;
        // there it stops, keeping the last width, and the right end stays.
        function test_leftEdgeStopsAt15Pixels() {
            dragFrom(405, 700, 5)
            verify(strip.selectionBeingAdjusted)
            compare(strip.selectionBarWidth, 20)
            compare(strip.selectionBarX, 585)
            compare(fixture.right(), 60 * second)
            fuzzyCompare(fixture.left(), 58 * second, 1)
            mouseRelease(strip, 700, middleY, Qt.LeftButton)
            verify(!strip.selectionBeingAdjusted)
            fuzzyCompare(strip.selectionBarX, 585, 1e-6)
            fuzzyCompare(strip.selectionBarWidth, 20, 1e-6)
        }

        function test_leftEdgeWidens() {
            dragFrom(405, 205, 10)
            mouseRelease(strip, 205, middleY, Qt.LeftButton)
            fuzzyCompare(fixture.left(), 20 * second, 1)
            compare(fixture.right(), 60 * second)
        }

        // The right edge likewise, with the left end staying.
        function test_rightEdge() {
            dragFrom(605, 805, 10)
            mouseRelease(strip, 805, middleY, Qt.LeftButton)
            compare(fixture.left(), 40 * second)
            fuzzyCompare(fixture.right(), 80 * second, 1)
            dragFrom(805, 300, 5)
            mouseRelease(strip, 300, middleY, Qt.LeftButton)
            compare(fixture.left(), 40 * second)
            fuzzyCompare(fixture.right(), 42 * second, 1)
        }

        // Dragged past either end of the data, the window keeps its width and stays at that end.
        function test_middlePastTheEnds() {
            dragFrom(500, 1150, 10)
            fuzzyCompare(fixture.right(), 100 * second, 1)
            fuzzyCompare(fixture.left(), 80 * second, 1)
            for (let p = 1140; p >= -200; p -= 20)
                mouseMove(strip, p, middleY, -1, Qt.LeftButton)
            fuzzyCompare(fixture.left(), 0, 1)
            fuzzyCompare(fixture.right(), 20 * second, 1)
            mouseRelease(strip, -200, middleY, Qt.LeftButton)
            fuzzyCompare(strip.selectionBarX, 5, 1e-6)
            fuzzyCompare(strip.selectionBarWidth, 200, 1e-6)
        }

        // A window that is not a whole number of pixels wide moves without growing or
        // shrinking, drag after drag.
        function test_middleKeepsAWidthOfPartPixels() {
            fixture.setWindow(40.05 * second, 60 * second)
            fuzzyCompare(strip.selectionBarWidth, 199.5, 1e-6)
            dragFrom(500, 550, 10)
            mouseRelease(strip, 550, middleY, Qt.LeftButton)
            fuzzyCompare(fixture.right() - fixture.left(), 19.95 * second, 1)
            fuzzyCompare(fixture.left(), 45.05 * second, 1)
            dragFrom(560, 460, 10)
            mouseRelease(strip, 460, middleY, Qt.LeftButton)
            fuzzyCompare(fixture.right() - fixture.left(), 19.95 * second, 1)
            fuzzyCompare(fixture.left(), 35.05 * second, 1)
        }

        // The model's answers during a drag repaint the strip but leave the bar under the
        // pointer.
        function test_barStaysUnderThePointer() {
            dragFrom(500, 600, 10)
            fixture.answer()
            compare(strip.selectionBarX, 505)
            mouseMove(strip, 650, middleY, -1, Qt.LeftButton)
            fixture.answer()
            compare(strip.selectionBarX, 555)
            fuzzyCompare(fixture.left(), 55 * second, 1)
            mouseRelease(strip, 650, middleY, Qt.LeftButton)
        }

        // A press on a lap outside the bar shows the lap; inside the bar it grabs the bar; a
        // double click shows the lap wherever the bar is.
        function test_lapSelection() {
            const y = strip.raceMilestoneDrawArea.y + strip.raceMilestoneDrawArea.height / 2
            mouseClick(strip, 900, y, Qt.LeftButton)
            compare(fixture.left(), 70 * second)
            compare(fixture.right(), 100 * second)

            fixture.setWindow(40 * second, 60 * second)
            mouseClick(strip, 500, y, Qt.LeftButton)
            compare(fixture.left(), 40 * second)
            compare(fixture.right(), 60 * second)
            mouseDoubleClickSequence(strip, 500, y, Qt.LeftButton)
            compare(fixture.left(), 30 * second)
            compare(fixture.right(), 70 * second)
        }
    }
}
