import QtQuick
import QtTest
import Torvak 1.0
import Torvak.UIComponents 1.0

Item {
    id: window

    width: 1250
    height: 720

    Component {
        id: overlayComponent

        ToastOverlay {
            anchors.fill: parent
        }
    }

    TestCase {
        id: testCase

        property var overlay: null
        // Long enough that no toast expires during a test that does not wait for it.
        readonly property int longMs: 600000

        name: "ToastOverlay"
        when: windowShown

        function init() {
            overlay = createTemporaryObject(overlayComponent, window)
            verify(overlay)
        }

        function visibleToasts() {
            const stack = findChild(overlay, "toastStack")
            verify(waitForItemPolished(stack))
            let result = []
            for (let i = 0; i < stack.children.length; ++i) {
                const child = stack.children[i]
                if (child.objectName === "toast" && child.visible)
                    result.push(child)
            }
            return result.sort((a, b) => a.y - b.y)
        }

        function messages(model) {
            let result = []
            for (let i = 0; i < model.count; ++i)
                result.push(model.get(i).message)
            return result
        }

        function test_requestOfTheManagerBecomesAToast_data() {
            return [
                { tag: "defaults", args: ["Saved"], type: ToastManager.Info, durationMs: 6000 },
                { tag: "warning", args: ["Late", ToastManager.Warning], type: ToastManager.Warning,
                  durationMs: 6000 },
                { tag: "all three", args: ["Gone", ToastManager.Success, 1234],
                  type: ToastManager.Success, durationMs: 1234 }
            ]
        }

        function test_requestOfTheManagerBecomesAToast(data) {
            ToastManager.show(...data.args)
            compare(overlay.toasts.count, 1)
            const toast = overlay.toasts.get(0)
            compare(toast.message, data.args[0])
            compare(toast.type, data.type)
            compare(toast.durationMs, data.durationMs)
            const shown = visibleToasts()
            compare(shown.length, 1)
            compare(shown[0].message, data.args[0])
        }

        function test_atMostFiveToastsOldestRemovedFirst() {
            for (let i = 1; i <= 7; ++i)
                ToastManager.show("toast " + i, ToastManager.Info, longMs)
            compare(messages(overlay.toasts), ["toast 3", "toast 4", "toast 5", "toast 6", "toast 7"])
            const shown = visibleToasts()
            compare(shown.length, 5)
            compare(shown.map(t => t.message), messages(overlay.toasts))
        }

        function test_stackGrowsUpFromTheBottomRightCorner() {
            for (let i = 1; i <= 3; ++i)
                ToastManager.show("toast " + i, ToastManager.Success, longMs)
            waitForRendering(overlay)
            const shown = visibleToasts()
            compare(shown.length, 3)
            // Newest at the bottom, nearest the corner; all against the right edge.
            compare(shown.map(t => t.message), ["toast 1", "toast 2", "toast 3"])
            for (const toast of shown) {
                const corner = toast.mapToItem(overlay, toast.width, toast.height)
                compare(corner.x, overlay.width - 12)
            }
            const newest = shown[2].mapToItem(overlay, 0, shown[2].height)
            compare(newest.y, overlay.height - 12)
            verify(shown[0].y + shown[0].height <= shown[1].y)
        }

        function test_toastExpiresAfterItsDuration() {
            ToastManager.show("brief", ToastManager.Info, 50)
            ToastManager.show("lasting", ToastManager.Info, longMs)
            compare(overlay.toasts.count, 2)
            tryCompare(overlay.toasts, "count", 1)
            compare(overlay.toasts.get(0).message, "lasting")
        }

        function test_closeButtonRemovesOnlyThatToast() {
            ToastManager.show("first", ToastManager.Info, longMs)
            ToastManager.show("second", ToastManager.Error, longMs)
            waitForRendering(overlay)
            const first = visibleToasts()[0]
            compare(first.message, "first")
            mouseClick(findChild(first, "closeButton"))
            compare(messages(overlay.toasts), ["second"])
            // Closing a toast does not touch the log.
            compare(messages(overlay.messageLog), ["second"])
        }

        function test_onlyWarningsAndErrorsAreLogged_data() {
            return [
                { tag: "success", type: ToastManager.Success, logged: false },
                { tag: "warning", type: ToastManager.Warning, logged: true },
                { tag: "error", type: ToastManager.Error, logged: true },
                { tag: "info", type: ToastManager.Info, logged: false },
                { tag: "unknown kind", type: 7, logged: false }
            ]
        }

        function test_onlyWarningsAndErrorsAreLogged(data) {
            ToastManager.show("message", data.type, longMs)
            compare(overlay.toasts.count, 1)
            compare(overlay.messageLog.count, data.logged ? 1 : 0)
            compare(overlay.unreadCount, data.logged ? 1 : 0)
            compare(findChild(overlay, "logButton").visible, data.logged)
            if (!data.logged)
                return
            const entry = overlay.messageLog.get(0)
            compare(entry.message, "message")
            compare(entry.type, data.type)
            verify(/^\d\d:\d\d:\d\d$/.test(entry.time), entry.time)
        }

        function test_logKeepsTheFiftyNewest() {
            for (let i = 1; i <= 53; ++i)
                ToastManager.show("problem " + i, i % 2 ? ToastManager.Warning : ToastManager.Error, longMs)
            compare(overlay.messageLog.count, 50)
            compare(overlay.messageLog.get(0).message, "problem 4")
            compare(overlay.messageLog.get(49).message, "problem 53")
            compare(overlay.unreadCount, 53)
            compare(overlay.toasts.count, 5)
        }

        function test_unreadCountsOnlyWhileTheLogIsClosed() {
            ToastManager.show("one", ToastManager.Error, longMs)
            ToastManager.show("two", ToastManager.Warning, longMs)
            ToastManager.show("fine", ToastManager.Info, longMs)
            compare(overlay.unreadCount, 2)
            const button = findChild(overlay, "logButton")
            const badge = findChild(overlay, "unreadBadge")
            verify(badge.visible)

            mouseClick(button)
            verify(overlay.logOpen)
            verify(findChild(overlay, "logPanel").visible)
            compare(overlay.unreadCount, 0)
            verify(!badge.visible)
            ToastManager.show("three", ToastManager.Error, longMs)
            compare(overlay.unreadCount, 0)

            mouseClick(button)
            verify(!overlay.logOpen)
            verify(!findChild(overlay, "logPanel").visible)
            ToastManager.show("four", ToastManager.Warning, longMs)
            compare(overlay.unreadCount, 1)
            compare(messages(overlay.messageLog), ["one", "two", "three", "four"])
        }
    }
}
