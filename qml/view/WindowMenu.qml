import QtQuick
import QtQuick.Controls

// A menu of the window's menu bar: its entries show their keys (see ShortcutMenuItem), and it is
// as wide as its widest entry, so that no entry is cut short.
Menu {
    id: menu

    delegate: ShortcutMenuItem {}
    width: {
        let widest = implicitBackgroundWidth + leftInset + rightInset
        for (let i = 0; i < count; ++i) {
            const entry = itemAt(i)
            if (entry && entry.contentItem)
                widest = Math.max(widest, entry.contentItem.implicitWidth + entry.leftPadding
                                          + entry.rightPadding + leftPadding + rightPadding)
        }
        return widest
    }
}
