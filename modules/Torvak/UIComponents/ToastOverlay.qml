import QtQuick
import Torvak 1.0

// The toasts of one window. Laid over the window's whole content, it shows every request of
// the ToastManager as a toast stacked from the bottom-right corner, and keeps warnings and
// errors in a message log that the user opens from the corner button.
Item {
    id: root

    // Toasts on screen, oldest first: toastId, message, type, durationMs.
    readonly property alias toasts: toastModel
    // Warnings and errors, oldest first: time ("hh:mm:ss"), message, type.
    readonly property alias messageLog: logModel
    readonly property int maximumToasts: 5
    readonly property int maximumLogEntries: 50
    property bool logOpen: false
    // Log entries that arrived while the log was closed.
    property int unreadCount: 0

    function addToast(message, type, durationMs) {
        toastModel.append({ "toastId": d.nextToastId++, "message": message, "type": type,
                            "durationMs": durationMs })
        while (toastModel.count > maximumToasts)
            toastModel.remove(0)
        if (type !== ToastManager.Warning && type !== ToastManager.Error)
            return
        logModel.append({ "time": Qt.formatTime(new Date(), "hh:mm:ss"), "message": message,
                          "type": type })
        while (logModel.count > maximumLogEntries)
            logModel.remove(0)
        if (!logOpen)
            ++unreadCount
    }

    function closeToast(toastId) {
        for (let i = 0; i < toastModel.count; ++i) {
            if (toastModel.get(i).toastId === toastId) {
                toastModel.remove(i)
                return
            }
        }
    }

    onLogOpenChanged: {
        if (logOpen)
            unreadCount = 0
    }

    QtObject {
        id: d

        property int nextToastId: 0
        // Indexed by ToastManager.Type; anything else is shown as information.
        readonly property var colors: ["#43a047", "#fb8c00", "#e53935", "#1e88e5"]
        // Material Icons: check_circle, warning, error, info.
        readonly property var icons: ["\ue86c", "\ue002", "\ue000", "\ue88e"]

        function kind(type) {
            return type >= ToastManager.Success && type <= ToastManager.Info ? type : ToastManager.Info
        }
    }

    ListModel { id: toastModel }
    ListModel { id: logModel }

    Connections {
        target: ToastManager

        function onToastRequested(message, type, durationMs) {
            root.addToast(message, type, durationMs)
        }
    }

    Column {
        id: stack

        objectName: "toastStack"
        anchors.right: parent.right
        anchors.bottom: logPanel.visible ? logPanel.top : logButton.visible ? logButton.top
                                                                             : parent.bottom
        anchors.margins: 12
        spacing: 8

        Repeater {
            model: toastModel

            delegate: Rectangle {
                id: toast

                required property int toastId
                required property string message
                required property int type
                required property int durationMs

                objectName: "toast"
                width: 360
                height: Math.max(44, messageText.implicitHeight + 24)
                radius: 6
                color: "#262626"
                border.color: d.colors[d.kind(type)]

                Text {
                    id: icon

                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    font.family: "Material Icons"
                    font.pixelSize: 20
                    color: d.colors[d.kind(toast.type)]
                    text: d.icons[d.kind(toast.type)]
                }
                Text {
                    id: messageText

                    anchors.left: icon.right
                    anchors.right: closeButton.left
                    anchors.margins: 10
                    anchors.verticalCenter: parent.verticalCenter
                    wrapMode: Text.Wrap
                    color: "#f2f2f2"
                    text: toast.message
                }
                Text {
                    id: closeButton

                    objectName: "closeButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    font.family: "Material Icons"
                    font.pixelSize: 18
                    color: closeArea.containsMouse ? "#f2f2f2" : "#9a9a9a"
                    text: "\ue5cd"

                    MouseArea {
                        id: closeArea

                        anchors.fill: parent
                        anchors.margins: -6
                        hoverEnabled: true
                        onClicked: root.closeToast(toast.toastId)
                    }
                }
                Timer {
                    interval: Math.max(0, toast.durationMs)
                    running: true
                    onTriggered: root.closeToast(toast.toastId)
                }
            }
        }
    }

    Rectangle {
        id: logPanel

        objectName: "logPanel"
        visible: root.logOpen
        anchors.right: parent.right
        anchors.bottom: logButton.top
        anchors.margins: 12
        width: 440
        height: Math.min(320, Math.max(0, root.height - 72))
        radius: 6
        color: "#1e1e1e"
        border.color: "#3a3a3a"

        ListView {
            id: logView

            anchors.fill: parent
            anchors.margins: 10
            clip: true
            spacing: 6
            model: logModel
            onCountChanged: positionViewAtEnd()

            delegate: Row {
                required property string time
                required property string message
                required property int type

                width: ListView.view.width
                spacing: 8

                Text {
                    color: "#9a9a9a"
                    font.family: "monospace"
                    text: parent.time
                }
                Text {
                    font.family: "Material Icons"
                    font.pixelSize: 16
                    color: d.colors[d.kind(parent.type)]
                    text: d.icons[d.kind(parent.type)]
                }
                Text {
                    width: parent.width - x
                    wrapMode: Text.Wrap
                    color: "#f2f2f2"
                    text: parent.message
                }
            }
        }
    }

    Rectangle {
        id: logButton

        objectName: "logButton"
        visible: logModel.count > 0
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        width: 36
        height: 36
        radius: 18
        color: root.logOpen ? "#3a3a3a" : "#262626"
        border.color: "#3a3a3a"

        Text {
            anchors.centerIn: parent
            font.family: "Material Icons"
            font.pixelSize: 20
            color: "#f2f2f2"
            text: "\ue7f4" // notifications
        }
        Rectangle {
            objectName: "unreadBadge"
            visible: root.unreadCount > 0
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: -4
            anchors.rightMargin: -4
            width: Math.max(18, badgeText.implicitWidth + 8)
            height: 18
            radius: 9
            color: "#e53935"

            Text {
                id: badgeText

                anchors.centerIn: parent
                font.pixelSize: 11
                color: "white"
                text: root.unreadCount
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: root.logOpen = !root.logOpen
        }
    }
}
