import QtQuick
import QtQuick.Controls
import QtTest
import "../../../../qml"

Item {
    id: window

    width: 900
    height: 900

    ShortcutsDialog {
        id: dialog
        shortcutModel: keyboardShortcuts
    }

    TestCase {
        name: "ShortcutsDialog"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
            dialog.open()
            tryCompare(dialog, "opened", true)
        }

        function cleanup() {
            dialog.close()
            tryCompare(dialog, "visible", false)
        }

        function rowItem(list, row) {
            list.positionViewAtIndex(row, ListView.Contain)
            const item = list.itemAtIndex(row)
            verify(item, "row " + row)
            return item
        }

        // Every row of the table, in its order, with its text and its keys; only the second
        // row on the semicolon says that its key is taken, and by which.
        function test_listsEveryShortcut() {
            const list = findChild(dialog.contentItem, "shortcutsList")
            verify(list)
            compare(list.count, 30)
            const taken = "Toggle Visibility of the Selected Active Race Section"
            for (let row = 0; row < list.count; ++row) {
                const item = rowItem(list, row)
                compare(findChild(item, "shortcutDescription").text,
                        keyboardShortcuts.getRowRoleData(row, "description"))
                compare(findChild(item, "shortcutKeys").text,
                        keyboardShortcuts.getRowRoleData(row, "keyName"))
                compare(item.shadowedBy, row === 16 ? taken : "", "row " + row)
                compare(findChild(item, "shortcutTakenNote").visible, row === 16, "row " + row)
            }
            compare(findChild(rowItem(list, 16), "shortcutKeys").text, ";")
            compare(findChild(rowItem(list, 12), "shortcutKeys").text, ";")
            compare(findChild(rowItem(list, 22), "shortcutKeys").text, "Ctrl+Shift+Q")
            verify(findChild(rowItem(list, 16), "shortcutTakenNote").text.indexOf(taken) >= 0)
        }

        function test_closesOnEscape() {
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
        }
    }
}
