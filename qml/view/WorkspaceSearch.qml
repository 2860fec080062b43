import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A search over the workspace names: typing narrows the list, Return switches the window to the
// first match (or the one picked with the arrow keys), Escape leaves.
Rectangle {
    id: search

    property var workspacePresenter: null
    readonly property var workspaces: workspacePresenter
    // A name typed in full leads, so that Return opens it and not a longer name that holds it;
    // typed in its own case it goes before a name that differs only in case.
    readonly property var matches: {
        const names = workspaces ? workspaces.workspaceNames : []
        const text = field.text.trim()
        const lower = text.toLowerCase()
        const rank = name => name === text ? 0 : name.toLowerCase() === lower ? 1 : 2
        return names.filter(name => name.toLowerCase().indexOf(lower) >= 0)
                    .map((name, index) => ({ name: name, index: index }))
                    .sort((a, b) => rank(a.name) - rank(b.name) || a.index - b.index)
                    .map(match => match.name)
    }

    signal done()

    function start() {
        field.text = ""
        results.currentIndex = 0
        field.forceActiveFocus()
    }
    function choose(name) {
        if (workspaces && name !== undefined && name.length > 0)
            workspaces.selectWorkspace(name)
        done()
    }

    color: "#1b1b1b"
    border.color: "#3a3a3a"
    implicitWidth: 360
    implicitHeight: 300

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6

        TextField {
            id: field
            objectName: "workspaceSearchField"
            Layout.fillWidth: true
            placeholderText: qsTr("Search workspaces")
            onTextChanged: results.currentIndex = 0
            onAccepted: search.choose(search.matches[Math.max(0, results.currentIndex)])
            Keys.onDownPressed: results.incrementCurrentIndex()
            Keys.onUpPressed: results.decrementCurrentIndex()
            Keys.onEscapePressed: search.done()
        }

        ListView {
            id: results
            objectName: "workspaceSearchResults"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: search.matches
            delegate: ItemDelegate {
                id: result
                required property string modelData
                required property int index
                width: results.width
                highlighted: index === results.currentIndex
                onClicked: search.choose(modelData)
                contentItem: Label {
                    text: result.modelData
                    elide: Text.ElideRight
                    color: "#e6e6e6"
                    font.bold: result.modelData === (search.workspaces
                                                     ? search.workspaces.currentWorkspaceName : "")
                }
                background: Rectangle {
                    color: result.highlighted ? "#2e7dd7" : result.hovered ? "#2a2a2a" : "transparent"
                }
            }
        }

        Label {
            visible: search.matches.length === 0
            text: qsTr("No workspace matches.")
            color: "#9a9a9a"
        }
    }
}
