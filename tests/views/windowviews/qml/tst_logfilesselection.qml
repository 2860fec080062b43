import QtQuick
import QtTest
import "../../../../qml"

Item {
    id: window

    width: 1000
    height: 700

    Component { id: settingsComponent; StandInSettings {} }
    Component { id: logsComponent; StandInLogsPresenter {} }
    Component { id: dialogComponent; LogFilesSelection {} }

    // The dialog over the application's file browser model, listing a folder with the
    // sub-folder "sessions" and the logs "alpha.qlo" (2020) and "beta.qlo" (2018).
    TestCase {
        name: "LogFilesSelection"
        when: windowShown

        property var settings
        property var logs
        property var dialog
        property var list

        function init() {
            failOnWarning(/.*/)
            settings = createTemporaryObject(settingsComponent, window)
            logs = createTemporaryObject(logsComponent, window, {
                "fileSystemModel": fixtures.fileSystemModel,
                "fileSystemRootIndex": fixtures.fileSystemRootIndex,
                "rootPath": fixtures.folder })
            dialog = createTemporaryObject(dialogComponent, window,
                                           { "settings": settings, "logsPresenter": logs })
            verify(dialog)
            dialog.open()
            tryCompare(dialog, "opened", true)
            list = findChild(dialog, "fileList")
            tryCompare(list, "count", 3)
            verify(waitForItemPolished(list))
        }

        function cleanup() {
            // The next test starts from the order the browser was listed in.
            fixtures.fileSystemModel.sort(0, Qt.AscendingOrder)
        }

        function row(fileName) {
            const rows = list.contentItem.children
            for (let i = 0; i < rows.length; ++i) {
                if (rows[i].objectName === "fileRow" && rows[i].fileName === fileName)
                    return rows[i]
            }
            fail("no row of " + fileName)
        }

        function test_rowsShowNameTypeAndDate() {
            compare(row("sessions").isFolder, true)
            compare(row("alpha.qlo").isFolder, false)
            compare(row("alpha.qlo").typeText, "qlo File")
            compare(row("sessions").typeText, "Folder")
            compare(row("alpha.qlo").dateModified.getUTCFullYear(), 2020)
        }

        function test_doubleClickOnALogOpensItAndCloses() {
            mouseDoubleClickSequence(row("beta.qlo"), 40, 10)
            compare(logs.openedFiles, [fixtures.folder + "/beta.qlo"])
            tryCompare(dialog, "visible", false)
        }

        function test_doubleClickOnAFolderEntersIt() {
            mouseDoubleClickSequence(row("sessions"), 40, 10)
            compare(logs.openedFiles, [])
            compare(logs.rootUrl, Qt.resolvedUrl("file://" + fixtures.folder + "/sessions"))
            verify(dialog.opened)
        }

        function test_openButtonOpensTheSelectedLog() {
            const open = findChild(dialog, "openButton")
            verify(!open.enabled)
            mouseClick(row("sessions"), 40, 10)
            verify(!open.enabled)
            mouseClick(row("alpha.qlo"), 40, 10)
            verify(open.enabled)
            mouseClick(open)
            compare(logs.openedFiles, [fixtures.folder + "/alpha.qlo"])
            tryCompare(dialog, "visible", false)
        }

        function test_cancelOpensNothing() {
            mouseClick(row("alpha.qlo"), 40, 10)
            mouseClick(findChild(dialog, "cancelButton"))
            tryCompare(dialog, "visible", false)
            compare(logs.openedFiles, [])
        }

        function test_upGoesToTheParentFolder() {
            mouseClick(findChild(dialog, "upButton"))
            const parent = fixtures.folder.slice(0, fixtures.folder.lastIndexOf("/"))
            compare(logs.rootUrl, Qt.resolvedUrl("file://" + parent))
        }

        // A folder the presenter does not move to (here: it stays where it was, as for a folder
        // that is not there) leaves the field naming the folder that is listed, not the text
        // that was typed.
        function test_typedFolderThatIsNotEnteredShowsTheListedFolder() {
            const field = findChild(dialog, "folderField")
            field.forceActiveFocus()
            field.selectAll()
            const typed = fixtures.folder + "/nowhere"
            for (let i = 0; i < typed.length; ++i)
                keyClick(typed[i])
            compare(field.text, typed)
            keyClick(Qt.Key_Return)
            compare(logs.rootUrl, Qt.resolvedUrl("file://" + typed))
            compare(field.text, fixtures.folder)
            compare(list.count, 3)
        }

        // The list has the keys when the dialog opens: the arrows move the selection along the
        // rows and Return opens the selected log.
        function test_keyboardSelectsAndOpensALog() {
            tryVerify(() => list.activeFocus)
            keyClick(Qt.Key_Down)
            compare(dialog.selectedPath, fixtures.folder + "/alpha.qlo")
            keyClick(Qt.Key_Down)
            compare(dialog.selectedPath, fixtures.folder + "/beta.qlo")
            keyClick(Qt.Key_Up)
            keyClick(Qt.Key_Return)
            compare(logs.openedFiles, [fixtures.folder + "/alpha.qlo"])
            tryCompare(dialog, "visible", false)
        }

        // A click on a column sorts by it ascending, a second click descending; the setting
        // keeps the choice and the list follows it, keeping the selected log selected.
        function test_headersSortAndStoreTheOrder() {
            mouseClick(row("alpha.qlo"), 40, 10)
            verify(row("alpha.qlo").index < row("beta.qlo").index)
            mouseClick(findChild(dialog, "sortByDate"))
            compare([settings.fileSortColumn, settings.fileSortAscending], [3, true])
            verify(row("beta.qlo").index < row("alpha.qlo").index)
            compare(dialog.selectedPath, fixtures.folder + "/alpha.qlo")
            mouseClick(findChild(dialog, "sortByDate"))
            compare([settings.fileSortColumn, settings.fileSortAscending], [3, false])
            verify(row("alpha.qlo").index < row("beta.qlo").index)
            mouseClick(findChild(dialog, "sortByType"))
            compare([settings.fileSortColumn, settings.fileSortAscending], [2, true])
        }
    }
}
