import QtQuick
import QtTest
import Torvak.UIComponents
import "../../../../qml"

Item {
    id: window

    width: 300
    height: 400

    Component {
        id: logsComponent
        StandInLogsPresenter {
            logOpen: true
            referenceFileName: "reference.qlo"
            firstOverlayFileName: "overlay.qlo"
            secondOverlayFileName: "other.qlo"
            referenceSectorName: "Lap 3"
            firstOverlaySectorName: "Lap 5"
            secondOverlaySectorName: "Sector 2"
        }
    }
    Component { id: summaryComponent; LogSectionSummary { width: 300 } }

    // The reference and the overlays the plots show, each in its plot colour; a click selects.
    TestCase {
        name: "LogSectionSummary"
        when: windowShown

        property var logs
        property var summary

        function init() {
            failOnWarning(/.*/)
            logs = createTemporaryObject(logsComponent, window)
            summary = createTemporaryObject(summaryComponent, window, { "logsPresenter": logs })
            verify(summary)
        }

        // The entries of the summary, in section order.
        function entries() {
            const found = []
            const visit = item => {
                for (let i = 0; i < item.children.length; ++i) {
                    const child = item.children[i]
                    if (child.objectName === "sectionEntry")
                        found.push(child)
                    visit(child)
                }
            }
            visit(summary)
            return found.sort((a, b) => a.index - b.index)
        }

        // Only the sections the presenter counts are shown, with their logs and laps.
        function test_showsTheCountedSections_data() {
            return [
                { tag: "no log", open: false, count: 3, shown: 0 },
                { tag: "none", open: true, count: 0, shown: 0 },
                { tag: "reference", open: true, count: 1, shown: 1 },
                { tag: "reference and both overlays", open: true, count: 3, shown: 3 },
            ]
        }

        function test_showsTheCountedSections(data) {
            logs.logOpen = data.open
            logs.sectionCount = data.count
            const shown = entries()
            compare(shown.length, data.shown)
            compare(summary.visible, data.shown > 0)
            compare(summary.implicitHeight > 0, data.shown > 0)
            const files = ["reference.qlo", "overlay.qlo", "other.qlo"]
            const laps = ["Lap 3", "Lap 5", "Sector 2"]
            for (let i = 0; i < shown.length; ++i) {
                compare(findChild(shown[i], "sectionFileName").text, files[i])
                compare(findChild(shown[i], "sectionSectorName").text, laps[i])
                compare(Qt.colorEqual(findChild(shown[i], "sectionTitle").color,
                                      Style.colorsOverlay[i]), true, "colour of section " + i)
            }
        }

        // A lap can take the second overlay while the first stays free: the summary names the
        // sections that are shown, not the first `sectionCount` of them.
        function test_namesTheSectionsShownWithAGap_data() {
            return [
                { tag: "reference and first overlay", free: 2, titles: ["Reference", "Overlay 1"],
                  files: ["reference.qlo", "overlay.qlo"] },
                { tag: "reference and second overlay", free: 1,
                  titles: ["Reference", "Overlay 2"], files: ["reference.qlo", "other.qlo"] },
            ]
        }

        function test_namesTheSectionsShownWithAGap(data) {
            if (data.free === 1) {
                logs.firstOverlayFileName = ""
                logs.firstOverlaySectorName = ""
            } else {
                logs.secondOverlayFileName = ""
                logs.secondOverlaySectorName = ""
            }
            logs.sectionCount = 2
            const shown = entries().filter(entry => entry.visible)
            compare(shown.map(entry => findChild(entry, "sectionTitle").text), data.titles)
            compare(shown.map(entry => findChild(entry, "sectionFileName").text), data.files)
        }

        function test_clickSelects_data() {
            return [
                { tag: "first overlay", click: 1 },
                { tag: "second overlay", click: 2 },
                { tag: "reference", click: 0 },
            ]
        }

        function test_clickSelects(data) {
            logs.sectionCount = 3
            logs.selectedSection = data.click === 0 ? 2 : 0
            const entry = entries()[data.click]
            tryVerify(() => entry.width > 0 && entry.height > 0, 1000, "laid out")
            mouseClick(entry)
            compare(logs.calls, ["selectSection(" + data.click + ")"])
            compare(entries().map(entry => entry.selected),
                    [0, 1, 2].map(section => section === data.click))
        }
    }
}
