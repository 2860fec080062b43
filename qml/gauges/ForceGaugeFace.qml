import QtQuick

// A force circle: a dot at the two axes' shares of full scale, in the band colour of their
// combined magnitude, with rings at half and full scale and the magnitude as a number.
Item {
    id: face

    property real horizontal: 0
    property real vertical: 0
    property bool known: false
    property color fillColor: "#1a5a3a"
    property string caption: ""
    property string valueText: ""

    readonly property real side: Math.min(width, height)
    readonly property real radius: side / 2 - 6

    Rectangle {
        anchors.centerIn: parent
        width: face.side
        height: face.side
        radius: face.side / 2
        color: "#11161a"
        border.color: "#2f383f"
    }
    Repeater {
        model: [1, 0.5]
        Rectangle {
            required property real modelData
            anchors.centerIn: parent
            width: 2 * face.radius * modelData
            height: width
            radius: width / 2
            color: "transparent"
            border.color: modelData === 1 ? "#56636b" : "#3a454c"
            border.width: 1
        }
    }
    Rectangle {
        anchors.centerIn: parent
        width: 2 * face.radius
        height: 1
        color: "#3a454c"
    }
    Rectangle {
        anchors.centerIn: parent
        width: 1
        height: 2 * face.radius
        color: "#3a454c"
    }

    // Up is a positive vertical value, right a positive horizontal one.
    Rectangle {
        objectName: "forceDot"
        readonly property real dot: Math.max(8, face.side * 0.085)
        visible: face.known
        x: face.width / 2 + face.horizontal * face.radius - dot / 2
        y: face.height / 2 - face.vertical * face.radius - dot / 2
        width: dot
        height: dot
        radius: dot / 2
        color: face.fillColor
        border.color: "#0b0f12"
        border.width: 1
    }

    Text {
        objectName: "gaugeValue"
        anchors.horizontalCenter: parent.horizontalCenter
        y: face.height / 2 + face.radius * 0.55
        text: face.valueText
        color: "#ffffff"
        style: Text.Outline
        styleColor: "#0b0f12"
        font.family: "JetBrains Mono"
        font.pixelSize: Math.max(11, face.side * 0.1)
        font.weight: Font.Bold
    }
    Text {
        objectName: "gaugeCaption"
        anchors.horizontalCenter: parent.horizontalCenter
        y: face.height / 2 - face.radius * 0.55 - height
        width: face.side * 0.6
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        text: face.caption
        color: "#dce4e8"
        style: Text.Outline
        styleColor: "#0b0f12"
        font.family: "Inter"
        font.pixelSize: Math.max(9, face.side * 0.07)
        font.weight: Font.DemiBold
    }
}
