import QtQuick

// A steering wheel turned to the drawn angle, its top marker in the value's band colour, with the
// value on the hub.
Item {
    id: face

    property real angle: 0
    property color fillColor: "#1a5a3a"
    property string caption: ""
    property string valueText: ""
    property string units: ""

    readonly property real side: Math.min(width, height)
    readonly property real rim: Math.max(5, side * 0.075)

    Item {
        id: wheel
        objectName: "steeringWheel"
        anchors.centerIn: parent
        width: face.side - 8
        height: width
        rotation: face.angle

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "#11161a"
            border.color: "#c5cdd2"
            border.width: face.rim
        }
        // Spokes to 3, 6 and 9 o'clock.
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            x: face.rim / 2
            width: parent.width - face.rim
            height: face.rim * 0.9
            color: "#8e999f"
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: parent.height / 2
            width: face.rim * 0.9
            height: parent.height / 2 - face.rim / 2
            color: "#8e999f"
        }
        // The top of the wheel, which shows where straight ahead is.
        Rectangle {
            objectName: "steeringMarker"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 0
            width: face.rim * 1.6
            height: face.rim * 1.4
            radius: 2
            color: face.fillColor
        }
    }

    Rectangle {
        anchors.centerIn: parent
        width: face.side * 0.46
        height: width
        radius: width / 2
        color: "#1b2227"
        border.color: "#3a454c"

        Column {
            anchors.centerIn: parent

            Text {
                objectName: "gaugeValue"
                anchors.horizontalCenter: parent.horizontalCenter
                text: face.valueText
                color: "#ffffff"
                font.family: "JetBrains Mono"
                font.pixelSize: Math.max(11, face.side * 0.11)
                font.weight: Font.Bold
            }
            Text {
                objectName: "gaugeCaption"
                anchors.horizontalCenter: parent.horizontalCenter
                width: face.side * 0.4
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                text: face.caption
                color: "#aab6bd"
                font.family: "Inter"
                font.pixelSize: Math.max(8, face.side * 0.06)
            }
        }
    }
}
