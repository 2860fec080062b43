import QtQml

// The window's workspace presenter as the workspace views use it: the listed names, the
// window's own workspace, and the four calls, which change the names as the presenter does
// (the window's own workspace cannot be deleted). The calls are recorded in `calls`.
QtObject {
    property var workspaceNames: ["default"]
    property string currentWorkspaceName: "default"
    property var calls: []

    function record(call) {
        calls = calls.concat([call])
    }
    function selectWorkspace(name) {
        record("select " + name)
        if (workspaceNames.indexOf(name) >= 0)
            currentWorkspaceName = name
    }
    function createWorkspace(name) {
        record("create " + name)
        workspaceNames = workspaceNames.concat([name]).sort()
        currentWorkspaceName = name
    }
    function deleteWorkspace(name) {
        record("delete " + name)
        if (name !== currentWorkspaceName)
            workspaceNames = workspaceNames.filter(other => other !== name)
    }
    function renameWorkspace(oldName, newName) {
        record("rename " + oldName + " to " + newName)
        workspaceNames = workspaceNames.map(name => name === oldName ? newName : name).sort()
        if (currentWorkspaceName === oldName)
            currentWorkspaceName = newName
    }
}
