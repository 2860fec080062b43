import QtQuick
import QtQuick.Controls

// What a pane shows for a plot type whose view the program does not have yet: its type and the
// channels it plots, so that a page is recognisable and can be edited all the same.
Rectangle {
    id: placeholder

    property var pane: null
    property var logs: null

    readonly property var typeNames: [qsTr("Line Plot"), qsTr("Scatter Plot"), qsTr("Track Map"),
                                      qsTr("Lap Timing"), qsTr("Gauge Area"), qsTr("Lap Matrix")]
    // The names of the pane's channels, again whenever its channel settings change.
    readonly property var channelNames: {
        const names = []
        if (!pane || pane.channelSettings === undefined)
            return names
        for (let i = 0; i < pane.channelSettingsCount(); ++i)
            names.push(channelName(pane.getChannelSetting(i, "channelID")))
        return names
    }

    function channelName(id) {
        const props = logs && logs.channelProps ? logs.channelProps[String(id >>> 0)] : undefined
        return props && props.name ? props.name : "0x" + (id >>> 0).toString(16).toUpperCase()
    }

    color: "#141414"
    border.color: "#262626"

    Column {
        anchors.centerIn: parent
        width: parent.width - 24
        spacing: 4
        Label {
            objectName: "plotTypeName"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: placeholder.pane ? (placeholder.typeNames[placeholder.pane.plotType] || qsTr("Plot"))
                                   : ""
            color: "#9a9a9a"
            font.pixelSize: 15
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            color: "#6a6a6a"
            text: placeholder.channelNames.length === 0 ? qsTr("No channels")
                                                        : placeholder.channelNames.join(", ")
        }
    }
}
