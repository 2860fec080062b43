import QtQuick
import QtQuick.Shapes

// A radial gauge: an arc from the start angle towards the end angle, filled over the value's
// share of the sweep in the value's band colour, with the value in the middle.
Item {
    id: face

    property real ratio: 0
    property real startAngle: -135
    property real endAngle: 135
    property color fillColor: "#1a5a3a"
    property string caption: ""
    property string valueText: ""
    property string units: ""

    readonly property real side: Math.min(width, height)
    readonly property real stroke: Math.max(4, side * 0.09)
    readonly property real radius: side / 2 - stroke / 2 - 4
    // Shapes measure from 3 o'clock; the gauge's angles from 12 o'clock, both clockwise.
    readonly property real qtStart: startAngle - 90
    readonly property real fullSweep: endAngle - startAngle

    Rectangle {
        anchors.centerIn: parent
        width: face.side
        height: face.side
        radius: face.side / 2
        color: "#11161a"
        border.color: "#2f383f"
    }

    Shape {
        anchors.fill: parent

        ShapePath {
            strokeColor: "#2b343a"
            strokeWidth: face.stroke
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: face.width / 2
                centerY: face.height / 2
                radiusX: face.radius
                radiusY: face.radius
                startAngle: face.qtStart
                sweepAngle: face.fullSweep
            }
        }
        ShapePath {
            objectName: "valueArc"
            strokeColor: face.ratio > 0 ? face.fillColor : "transparent"
            strokeWidth: face.stroke
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                objectName: "valueArcPath"
                centerX: face.width / 2
                centerY: face.height / 2
                radiusX: face.radius
                radiusY: face.radius
                startAngle: face.qtStart
                sweepAngle: face.fullSweep * face.ratio
            }
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 0

        Text {
            objectName: "gaugeValue"
            anchors.horizontalCenter: parent.horizontalCenter
            text: face.valueText
            color: "#ffffff"
            font.family: "JetBrains Mono"
            font.pixelSize: Math.max(12, face.side * 0.19)
            font.weight: Font.Bold
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: face.units
            visible: face.units !== ""
            color: "#aab6bd"
            font.family: "Inter"
            font.pixelSize: Math.max(9, face.side * 0.08)
        }
    }

    Text {
        objectName: "gaugeCaption"
        anchors.horizontalCenter: parent.horizontalCenter
        y: face.height / 2 + face.side * 0.3
        width: face.side * 0.7
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        text: face.caption
        color: "#dce4e8"
        font.family: "Inter"
        font.pixelSize: Math.max(9, face.side * 0.075)
        font.weight: Font.DemiBold
    }
}
