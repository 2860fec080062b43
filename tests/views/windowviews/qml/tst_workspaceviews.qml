import QtQuick
import QtQuick.Controls
import QtTest
import "../../../../qml/view"

Item {
    id: window

    width: 800
    height: 800

    Component { id: presenterComponent; StandInWorkspaces {} }
    Component { id: explorerComponent; WorkspaceExplorer { width: 360; height: 420 } }
    Component { id: searchComponent; WorkspaceSearch { width: 360; height: 300 } }
    Component {
        id: workspacesComponent

        Workspaces { anchors.fill: parent }
    }
    Component {
        id: menuBarComponent

        MenuBar { Menu { title: "Help" } }
    }

    TestCase {
        name: "WorkspaceExplorer"
        when: windowShown

        property var workspaces
        property var explorer

        function init() {
            failOnWarning(/.*/)
            workspaces = createTemporaryObject(presenterComponent, window,
                                               { "workspaceNames": ["default", "dry", "wet"] })
            explorer = createTemporaryObject(explorerComponent, window,
                                             { "workspacePresenter": workspaces })
            verify(waitForRendering(explorer))
        }

        function rowOf(name) {
            const list = findChild(explorer, "workspaceList")
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i)
                if (row && row.modelData === name)
                    return row
            }
            return null
        }

        // The buttons act on the window's own workspace until another is picked; that one
        // cannot be deleted here, as the Workspace menu does not offer it either.
        function test_deleteIsNotOfferedForTheWindowsOwnWorkspace() {
            const remove = findChild(explorer, "deleteWorkspaceButton")
            compare(explorer.picked, "default")
            verify(!remove.enabled)
            mouseClick(rowOf("dry"))
            verify(remove.enabled)
            mouseClick(rowOf("default"))
            verify(!remove.enabled)
        }

        function test_pickedWorkspaceThatGoesIsNoLongerActedOn_data() {
            return [
                { tag: "deleted", change: () => workspaces.deleteWorkspace("dry") },
                { tag: "renamed", change: () => workspaces.renameWorkspace("dry", "dry 2") }
            ]
        }

        // Open, Rename and Delete never name a workspace that is no longer listed.
        function test_pickedWorkspaceThatGoesIsNoLongerActedOn(data) {
            mouseClick(rowOf("dry"))
            compare(explorer.picked, "dry")
            data.change()
            verify(workspaces.workspaceNames.indexOf(explorer.picked) >= 0, explorer.picked)
            const open = findChild(explorer, "openWorkspaceButton")
            if (open.enabled)
                mouseClick(open)
            compare(workspaces.calls.filter(call => call.startsWith("select")), [])
        }
    }

    TestCase {
        name: "WorkspaceSearch"
        when: windowShown

        function test_returnOpensTheWorkspaceTyped_data() {
            return [
                { tag: "a name inside a longer one", names: ["Race wet", "wet"], typed: "wet",
                  expected: "wet" },
                { tag: "names differing in case, lower", names: ["Race", "race"], typed: "race",
                  expected: "race" },
                { tag: "names differing in case, upper", names: ["Race", "race"], typed: "Race",
                  expected: "Race" },
                { tag: "no exact name: the first match", names: ["Race wet", "wet"], typed: "we",
                  expected: "Race wet" },
                { tag: "another case only", names: ["Race wet", "wet"], typed: "WET",
                  expected: "wet" }
            ]
        }

        // A name typed in full is the one Return opens, and it leads the list of matches.
        function test_returnOpensTheWorkspaceTyped(data) {
            failOnWarning(/.*/)
            const workspaces = createTemporaryObject(presenterComponent, window,
                                                     { "workspaceNames": data.names,
                                                       "currentWorkspaceName": "default" })
            const search = createTemporaryObject(searchComponent, window,
                                                 { "workspacePresenter": workspaces })
            verify(waitForRendering(search))
            search.start()
            for (const character of data.typed)
                keyClick(character)
            compare(search.matches[0], data.expected)
            keyClick(Qt.Key_Return)
            compare(workspaces.calls, ["select " + data.expected])
        }
    }

    TestCase {
        name: "WorkspaceMenu"
        when: windowShown

        property var workspaces
        property var view
        property var menuBar

        function init() {
            failOnWarning(/.*/)
            workspaces = createTemporaryObject(presenterComponent, window,
                                               { "workspaceNames": ["R&D", "RD", "default"] })
            menuBar = createTemporaryObject(menuBarComponent, window)
            view = createTemporaryObject(workspacesComponent, window,
                                         { "workspacePresenter": workspaces, "menuBar": menuBar })
            verify(view)
        }

        // The entries of the Workspace menu (or its Delete submenu) with this object name.
        function entriesOf(menu, objectName) {
            const found = []
            for (let i = 0; i < menu.count; ++i) {
                const item = menu.itemAt(i)
                if (item && item.objectName === objectName)
                    found.push(item)
            }
            return found
        }

        function test_ampersandInANameIsShown_data() {
            return [
                { tag: "workspace entries", entry: "workspaceMenuItem", submenu: false },
                { tag: "delete entries", entry: "deleteWorkspaceMenuItem", submenu: true }
            ]
        }

        // "R&D" is not shown as "RD" with an underlined D: the two entries differ.
        function test_ampersandInANameIsShown(data) {
            let menu = menuBar.menuAt(0)
            compare(menu.objectName, "workspaceMenu")
            if (data.submenu)
                menu = findChild(view, "deleteWorkspaceMenu")
            const entries = entriesOf(menu, data.entry)
            compare(entries.length, data.submenu ? 2 : 3)
            const widths = entries.map(entry => entry.contentItem.implicitWidth)
            verify(widths[0] > widths[1], widths.join(" "))
        }

        function test_nameWithOuterSpaceIsRefused_data() {
            return [
                { tag: "trailing space beside an existing name", typed: "RD " },
                { tag: "leading space", typed: " dry" },
                { tag: "only spaces", typed: "   " }
            ]
        }

        // A name that would look like another, or like none, is refused in the name dialog.
        function test_nameWithOuterSpaceIsRefused(data) {
            view.askName("create", "")
            const dialog = findChild(view, "workspaceNameDialog")
            const field = findChild(view, "workspaceNameField")
            tryVerify(() => dialog.opened)
            field.text = data.typed
            verify(dialog.problem.length > 0)
            verify(!dialog.standardButton(Dialog.Ok).enabled)
            keyClick(Qt.Key_Return)
            compare(workspaces.calls, [])
            dialog.reject()
            tryVerify(() => !dialog.visible)
        }
    }
}
