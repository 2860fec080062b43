import QtQuick
import QtQuick.Dialogs
import QtQuick.Window
import QtTest
import "../../../../qml/view"

Item {
    id: window

    width: 800
    height: 600

    Component {
        id: dataViewComponent
        DataView {
            width: 800
            height: 600
        }
    }

    Component {
        id: subWindowComponent
        SubWindowView {
            width: 700
            height: 500
        }
    }

    TestCase {
        name: "DataView"
        when: windowShown

        property var layout: null

        function init() {
            layout = fixtures.freshLayout()
        }

        // Each divider, dragged, writes its share of the area it divides (the view's width, or
        // the height under the cursor bar, less the divider); past the far end, the share stops
        // where the other part keeps 80 pixels.
        function test_splitterWritesItsRatio_data() {
            const columns = (800 - 6)
            return [
                { tag: "columns", splitter: "horisontalSplitter", property: "horisontalSplitRatio",
                  mode: 3, aux: false, dx: 159, dy: 0, expected: (0.5 * columns + 159) / columns },
                { tag: "columns, far past the end", splitter: "horisontalSplitter",
                  property: "horisontalSplitRatio", mode: 3, aux: false, dx: 700, dy: 0,
                  expected: 1 - 80 / columns },
                { tag: "left column", splitter: "leftSplitter", property: "doubleDeckerPlotsSplitRatio",
                  mode: 2, aux: false, dx: 0, dy: -120, expected: rows => (0.5 * rows - 120) / rows },
                { tag: "right column", splitter: "rightSplitter",
                  property: "rhsDoubleDeckerPlotsSplitRatio", mode: 4, aux: false, dx: 0, dy: 90,
                  expected: rows => (0.5 * rows + 90) / rows },
                { tag: "aux page", splitter: "auxPageSplitter", property: "auxPageSplitRatio",
                  mode: 1, aux: true, dx: 0, dy: -100, expected: rows => (0.5 * rows - 100) / rows },
            ]
        }

        function test_splitterWritesItsRatio(data) {
            layout.set_layoutMode(data.mode)
            layout.set_auxPageVisible(data.aux)
            const view = createTemporaryObject(dataViewComponent, window, { layoutPresenter: layout })
            verify(view)
            const splitter = findChild(view, data.splitter)
            verify(splitter)
            verify(splitter.visible)
            // In the view's coordinates, as a hand moves: the divider moves on under it.
            const start = splitter.mapToItem(view, splitter.width / 2, splitter.height / 2)
            mousePress(view, start.x, start.y)
            for (let step = 1; step <= 10; ++step)
                mouseMove(view, start.x + data.dx * step / 10, start.y + data.dy * step / 10)
            mouseRelease(view, start.x + data.dx, start.y + data.dy)
            const rows = view.height - findChild(view, "cursorBar").height - 6
            const expected = typeof data.expected === "function" ? data.expected(rows)
                                                                 : data.expected
            verify(Math.abs(layout[data.property] - expected) < 0.01,
                   data.property + " is " + layout[data.property] + ", not " + expected)
        }

        // Hidden areas and dividers follow the number of panes.
        function test_areasFollowTheMode() {
            const view = createTemporaryObject(dataViewComponent, window, { layoutPresenter: layout })
            layout.set_layoutMode(1)
            verify(findChild(view, "subWindow1").visible)
            verify(!findChild(view, "subWindow2").visible)
            verify(!findChild(view, "horisontalSplitter").visible)
            compare(findChild(view, "subWindow1").width, 800)
            layout.set_layoutMode(4)
            for (let i = 1; i <= 4; ++i)
                verify(findChild(view, "subWindow" + i).visible)
            verify(!findChild(view, "subWindow0").visible)
        }
    }

    TestCase {
        name: "TabBar"
        when: windowShown

        property var layout: null
        property var pages: null

        function init() {
            layout = fixtures.freshLayout()
            pages = layout.pagesPresenters[1]
            for (const name of ["A", "B", "C"])
                layout.addPageByShortNameToCurrentPageView(name)
        }

        // Closing a tab from its cross follows the neighbour rule, and the highlight follows.
        function test_closeFollowsTheNeighbourRule_data() {
            return [
                { tag: "the current middle tab", selected: 1, closed: 1, names: ["A", "C"],
                  current: "A", index: 0 },
                { tag: "the current first tab", selected: 0, closed: 0, names: ["B", "C"],
                  current: "B", index: 0 },
                { tag: "a tab before the current one", selected: 2, closed: 0, names: ["B", "C"],
                  current: "C", index: 1 },
            ]
        }

        function test_closeFollowsTheNeighbourRule(data) {
            const view = createTemporaryObject(subWindowComponent, window,
                                               { layoutPresenter: layout, pages: pages, index: 1 })
            pages.set_selectedPageIndex(data.selected)
            const tab = findChild(view, "tab" + data.closed)
            verify(tab)
            mouseClick(findChild(tab, "closeTab"))
            compare(pages.tabNames, data.names)
            compare(pages.currentPage.name, data.current)
            compare(pages.selectedPageIndex, data.index)
            tryVerify(() => findChild(view, "tab" + data.index) !== null
                             && findChild(view, "tab" + data.index).current)
        }

        function test_clickSelectsATab() {
            const view = createTemporaryObject(subWindowComponent, window,
                                               { layoutPresenter: layout, pages: pages, index: 1 })
            mouseClick(findChild(view, "tab0"), 10, 10)
            compare(pages.selectedPageIndex, 0)
            compare(pages.currentPage.name, "A")
        }
    }

    TestCase {
        name: "PaneOverlay"
        when: windowShown

        property var layout: null
        property var page: null

        function init() {
            layout = fixtures.freshLayout()
            layout.addPageByShortNameToCurrentPageView("A")
            page = layout.pagesPresenters[1].currentPage
            layout.set_layoutEditing(true)
        }

        function rootPaneFile() {
            return fixtures.pageFile("A").rootPresenter
        }

        // The overlay splits a pane and removes it again, and the page file follows each step.
        function test_splitAndRemove() {
            const view = createTemporaryObject(subWindowComponent, window,
                                               { layoutPresenter: layout, pages: layout.pagesPresenters[1],
                                                 index: 1 })
            const root = findChild(view, "rootPane")
            const down = findChild(root, "splitDownButton")
            verify(down && down.visible)
            // A pane alone on its page cannot be removed.
            verify(!findChild(root, "removePaneButton").visible)
            mouseClick(down)
            verify(page.rootPlot.hasChildren)
            compare(page.rootPlot.splitDirection, 0)
            compare(rootPaneFile().hasChildren, true)
            compare(rootPaneFile().child1.channelSettings.length, 1)

            // The new pane, below, becomes a lap matrix.
            const second = findChild(root, "secondChild")
            tryVerify(() => second.item !== null && findChild(second.item, "plotTypeChoice") !== null)
            findChild(second.item, "plotTypeChoice").activated(5)
            compare(page.rootPlot.secondChild.plotType, 5)
            compare(rootPaneFile().child2.plotType, 5)

            // Removed again: the other pane is the page's whole tree.
            const remove = findChild(second.item, "removePaneButton")
            verify(remove.visible)
            mouseClick(remove)
            tryVerify(() => !page.rootPlot.hasChildren)
            compare(rootPaneFile().hasChildren, false)
            compare(rootPaneFile().plotType, 0)
            compare(rootPaneFile().channelSettings.length, 1)
        }

        // Taking hold of a pane's divider and letting go without moving it leaves the share the
        // page holds, also where the view shows it otherwise (each part keeps 80 pixels, or the
        // area is too small for that and is halved): a window of another size shows it again.
        function test_dividerClickKeepsTheRatio_data() {
            return [
                { tag: "shown shortened", height: 500, ratio: 0.95 },
                { tag: "area too small", height: 170, ratio: 0.3 },
            ]
        }

        function test_dividerClickKeepsTheRatio(data) {
            page.rootPlot.addDown()
            page.rootPlot.set_splitRatio(data.ratio)
            const view = createTemporaryObject(subWindowComponent, window,
                                               { layoutPresenter: layout, pages: layout.pagesPresenters[1],
                                                 index: 1, height: data.height })
            const divider = findChild(findChild(view, "rootPane"), "paneSplitter")
            verify(divider && divider.visible)
            mouseClick(divider)
            compare(page.rootPlot.splitRatio, data.ratio)
            compare(rootPaneFile().splitRatio, data.ratio)
        }

        // A drag that the window takes away (another window comes to the front while the
        // divider is held) leaves the pane where it was dragged to, as letting go would; the
        // view never shows a share that the page does not hold.
        function test_dividerDragCutShortKeepsTheRatio() {
            page.rootPlot.addDown()
            const view = createTemporaryObject(subWindowComponent, window,
                                               { layoutPresenter: layout, pages: layout.pagesPresenters[1],
                                                 index: 1 })
            const root = findChild(view, "rootPane")
            const divider = findChild(root, "paneSplitter")
            verify(divider && divider.visible)
            const start = divider.mapToItem(view, divider.width / 2, divider.height / 2)
            mousePress(view, start.x, start.y)
            for (let step = 1; step <= 5; ++step)
                mouseMove(view, start.x, start.y + 20 * step)
            verify(root.dragRatio > 0.5)
            const other = createTemporaryObject(otherWindowComponent, window)
            other.requestActivate()
            tryVerify(() => !divider.dragging)
            mouseRelease(view, start.x, start.y + 100)
            verify(page.rootPlot.splitRatio > 0.5, "the pane's share is " + page.rootPlot.splitRatio)
            compare(root.ratio, page.rootPlot.splitRatio)
            compare(rootPaneFile().splitRatio, page.rootPlot.splitRatio)
        }

        // The plot-type choice names the types in the order of their numbers.
        function test_plotTypeChoiceNamesTheTypes() {
            const view = createTemporaryObject(subWindowComponent, window,
                                               { layoutPresenter: layout, pages: layout.pagesPresenters[1],
                                                 index: 1 })
            const choice = findChild(findChild(view, "rootPane"), "plotTypeChoice")
            verify(choice)
            compare(choice.model, ["Line Plot", "Scatter Plot", "Track Map", "Lap Timing",
                                   "Gauge Area", "Lap Matrix"])
            choice.activated(4)
            compare(page.rootPlot.plotType, 4)
            compare(choice.currentText, "Gauge Area")
        }

        // Not editing: no controls over the plots.
        function test_overlayOnlyWhileEditing() {
            const view = createTemporaryObject(subWindowComponent, window,
                                               { layoutPresenter: layout, pages: layout.pagesPresenters[1],
                                                 index: 1 })
            const overlay = findChild(view, "paneEditOverlay")
            verify(overlay.visible)
            layout.set_layoutEditing(false)
            verify(!overlay.visible)
        }
    }

    Component {
        id: otherWindowComponent
        Window {
            width: 100
            height: 100
            visible: true
        }
    }

    Component {
        id: toolBarComponent
        LayoutToolBar {
            width: 700
        }
    }

    // The toolbar's switches show the layout as it is after every click, also a click on the
    // switch of what the layout already is.
    TestCase {
        name: "LayoutToolBar"
        when: windowShown

        function test_switchesShowTheLayout_data() {
            return [
                { tag: "the mode shown", button: "layoutMode3", mode: 3 },
                { tag: "another mode", button: "layoutMode2", mode: 2 },
                { tag: "one pane", button: "layoutMode1", mode: 1 },
            ]
        }

        function test_switchesShowTheLayout(data) {
            const layout = fixtures.freshLayout()
            compare(layout.layoutMode, 3)
            const bar = createTemporaryObject(toolBarComponent, window, { layoutPresenter: layout })
            mouseClick(findChild(bar, data.button))
            compare(layout.layoutMode, data.mode)
            for (let mode = 1; mode <= 4; ++mode)
                compare(findChild(bar, "layoutMode" + mode).checked, mode === data.mode,
                        "the switch of " + mode + " panes")
            // Set elsewhere (the menu, a key), the switches follow.
            layout.set_layoutMode(4)
            for (let mode = 1; mode <= 4; ++mode)
                compare(findChild(bar, "layoutMode" + mode).checked, mode === 4)
        }
    }

    Component {
        id: pagesMenuComponent
        PagesMenu {}
    }

    // The Pages menu acts on the page the selected subwindow shows. A page file with a dot in
    // its name ("A.v2.qlp") is named like the page of "A.qlp"; the menu's operations still
    // reach its own file.
    TestCase {
        name: "PagesMenu"
        when: windowShown

        function trigger(menu, objectName) {
            for (let i = 0; i < menu.count; ++i) {
                const action = menu.actionAt(i)
                if (action && action.objectName === objectName) {
                    verify(action.enabled, objectName + " is disabled")
                    action.trigger()
                    return
                }
            }
            fail("no " + objectName)
        }

        function test_actsOnTheShownPagesFile_data() {
            return [
                { tag: "delete", action: "deletePageAction", remaining: ["A", "B", "C"] },
                { tag: "rename", action: "renamePageAction", remaining: ["A", "B", "C", "Rear"] },
            ]
        }

        function test_actsOnTheShownPagesFile(data) {
            const layout = fixtures.freshLayout(["A.v2"])
            layout.addPageToCurrentPageView(fixtures.pagePath("A.v2"))
            compare(layout.pagesPresenters[1].tabNames, ["A"])
            // The explorer's operations, without their dialogs.
            const explorer = {
                askDelete: name => layout.deletePageFile(name),
                askRename: name => layout.renamePage(name, "Rear"),
            }
            const menu = createTemporaryObject(pagesMenuComponent, window,
                                               { layoutPresenter: layout, explorer: explorer })
            trigger(menu, data.action)
            compare(fixtures.pageNames(), data.remaining)
        }
    }

    Component {
        id: explorerComponent
        PageExplorer {
            width: 300
            height: 500
        }
    }

    TestCase {
        name: "PageExplorer"
        when: windowShown

        property var layout: null

        function init() {
            layout = fixtures.freshLayout()
        }

        function test_listsThePagesAndOpensOne() {
            const explorer = createTemporaryObject(explorerComponent, window, { layoutPresenter: layout })
            const files = findChild(explorer, "pageFiles")
            tryCompare(files, "count", 3)
            tryVerify(() => files.itemAtIndex(1) !== null)
            mouseClick(files.itemAtIndex(1))
            compare(layout.pagesPresenters[1].tabNames, ["B"])
        }

        // The search opens the first page whose name holds the text, into the selected subwindow.
        function test_searchOpensAPage() {
            const explorer = createTemporaryObject(explorerComponent, window, { layoutPresenter: layout })
            layout.set_selectedSubWindowIndex(2)
            const search = findChild(explorer, "pageSearch")
            search.forceActiveFocus()
            keyClick(Qt.Key_C)
            verify(findChild(explorer, "pageSearchResults").visible)
            keyClick(Qt.Key_Return)
            compare(layout.pagesPresenters[2].tabNames, ["C"])
            compare(layout.pagesPresenters[1].tabNames, [])
        }

        function fileUrl(path) {
            return "file://" + path.split("/").map(encodeURIComponent).join("/")
        }

        // A page exported under a name typed without the extension is a page file that the
        // import dialog lists; a name with spaces, letters outside ASCII and URL characters
        // reaches the files as typed, both ways.
        function test_exportAndImportThroughTheDialogs_data() {
            return [
                { tag: "no extension typed", typed: "Shared A", file: "Shared A.qlp" },
                { tag: "extension typed", typed: "Shared A.qlp", file: "Shared A.qlp" },
                { tag: "URL characters", typed: "Brëmsen #2 50%.qlp", file: "Brëmsen #2 50%.qlp" },
            ]
        }

        // An export onto a file of the same name asks first, and "No" leaves the file as it
        // was and goes back to the dialog; a new name is written without a question.
        function test_exportAsksBeforeReplacing() {
            const explorer = createTemporaryObject(explorerComponent, window, { layoutPresenter: layout })
            const folder = fixtures.outsideFolder()
            const target = folder + "/Kept.qlp"
            verify(fixtures.writeText(target, "kept"))
            explorer.chosenPage = "A"
            const exportDialog = findChild(explorer, "exportPageDialog")
            const question = findChild(exportDialog, "replaceFileQuestion")
            verify(question)

            exportDialog.selectedFile = fileUrl(target)
            exportDialog.accepted()
            tryVerify(() => question.visible, 5000, "no question before replacing")
            compare(question.text, "\"Kept.qlp\" already exists.")
            question.buttonClicked(MessageDialog.No, MessageDialog.NoRole)
            question.close()
            tryVerify(() => exportDialog.visible, 5000, "not back to the dialog after No")
            compare(fixtures.fileText(target), "kept")
            exportDialog.close()

            exportDialog.accepted()
            tryVerify(() => question.visible, 5000)
            question.buttonClicked(MessageDialog.Yes, MessageDialog.YesRole)
            question.close()
            tryVerify(() => fixtures.fileText(target) !== "kept", 5000, "not replaced after Yes")
            verify(fixtures.fileText(target).startsWith("{"))

            // A name no file has yet: written at once.
            exportDialog.selectedFile = fileUrl(folder + "/New.qlp")
            exportDialog.accepted()
            tryVerify(() => fixtures.fileExists(folder + "/New.qlp"), 5000)
            verify(!question.visible)
        }

        function test_exportAndImportThroughTheDialogs(data) {
            const explorer = createTemporaryObject(explorerComponent, window, { layoutPresenter: layout })
            const folder = fixtures.outsideFolder()
            explorer.chosenPage = "A"
            const exportDialog = findChild(explorer, "exportPageDialog")
            exportDialog.selectedFile = fileUrl(folder + "/" + data.typed)
            exportDialog.accepted()
            tryVerify(() => fixtures.fileExists(folder + "/" + data.file), 5000,
                      data.file + " was not written")

            layout.deletePageFile("A")
            const importDialog = findChild(explorer, "importPageDialog")
            importDialog.selectedFile = fileUrl(folder + "/" + data.file)
            importDialog.accepted()
            const name = data.file.substring(0, data.file.indexOf("."))
            compare(fixtures.pageNames().sort(), ["B", "C", name].sort())
            layout.addPageByShortNameToCurrentPageView(name)
            compare(layout.pagesPresenters[1].tabNames, [name])
        }
    }
}
