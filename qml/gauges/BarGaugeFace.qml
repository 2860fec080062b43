import QtQuick

// A bar gauge: the fill grows from one edge along the bar's direction, coloured by the value's
// band, with the caption and the value over it.
Rectangle {
    id: face

    property real ratio: 0
    property color fillColor: "#1a5a3a"
    property string direction: "ltr"
    property string caption: ""
    property string valueText: ""
    property string units: ""

    readonly property bool vertical: direction === "ttb" || direction === "btt"
    readonly property real inset: 2

    radius: 4
    color: "#11161a"
    border.color: "#2f383f"
    border.width: 1

    Rectangle {
        objectName: "barFill"
        readonly property real trackWidth: face.width - 2 * face.inset
        readonly property real trackHeight: face.height - 2 * face.inset

        x: face.inset + (face.direction === "rtl" ? trackWidth * (1 - face.ratio) : 0)
        y: face.inset + (face.direction === "btt" ? trackHeight * (1 - face.ratio) : 0)
        width: face.vertical ? trackWidth : trackWidth * face.ratio
        height: face.vertical ? trackHeight * face.ratio : trackHeight
        radius: 3
        color: face.fillColor
        opacity: 0.9
    }

    // Side by side in a wide bar; stacked in a narrow or vertical one.
    readonly property bool stacked: vertical || width < 2.6 * height

    Text {
        objectName: "gaugeCaption"
        x: 8
        y: face.stacked ? 4 : (face.height - height) / 2
        // Beside the value, the caption takes what the value leaves.
        width: face.stacked ? face.width - 16 : Math.max(0, face.width - wideRow.width - 24)
        text: face.caption
        elide: Text.ElideRight
        horizontalAlignment: face.stacked ? Text.AlignHCenter : Text.AlignLeft
        color: "#eef3f5"
        style: Text.Outline
        styleColor: "#0b0f12"
        font.family: "Inter"
        font.pixelSize: Math.max(10, Math.min(13, face.height * 0.3))
        font.weight: Font.DemiBold
    }

    readonly property bool showUnits: units !== "" && valueText !== "--" && valueText !== "No Data"

    // Beside the caption in a wide bar, units after the value.
    Row {
        id: wideRow
        visible: !face.stacked
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Text {
            id: wideValue
            objectName: face.stacked ? "" : "gaugeValue"
            text: face.valueText
            color: "#ffffff"
            style: Text.Outline
            styleColor: "#0b0f12"
            font.family: "JetBrains Mono"
            font.pixelSize: Math.max(12, Math.min(24, face.height * 0.5))
            font.weight: Font.Bold
        }
        Text {
            anchors.baseline: wideValue.baseline
            text: face.units
            visible: face.showUnits
            color: "#c6d0d6"
            style: Text.Outline
            styleColor: "#0b0f12"
            font.family: "Inter"
            font.pixelSize: Math.max(9, Math.min(12, face.height * 0.26))
        }
    }

    // Under the caption in a narrow or vertical bar, shrunk to the bar's width, units below.
    Column {
        visible: face.stacked
        anchors.centerIn: parent
        anchors.verticalCenterOffset: Math.min(8, face.height * 0.08)
        width: face.width - 8

        Text {
            objectName: face.stacked ? "gaugeValue" : ""
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: face.valueText
            color: "#ffffff"
            style: Text.Outline
            styleColor: "#0b0f12"
            font.family: "JetBrains Mono"
            font.pixelSize: Math.max(12, Math.min(28, face.height * 0.3))
            font.weight: Font.Bold
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 8
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: face.units
            visible: face.showUnits
            color: "#c6d0d6"
            style: Text.Outline
            styleColor: "#0b0f12"
            font.family: "Inter"
            font.pixelSize: 11
        }
    }
}
