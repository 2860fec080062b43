import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The vertical list of a page's items: one row per tab row of the presenter's tab model, with
// the marker glyph of items that have errors.
ListView {
    id: list

    // A FormulasPresenter or FunctionsPresenter.
    property var presenter

    signal tabClicked(int index)

    model: presenter ? presenter.tabModel : null
    currentIndex: presenter ? presenter.selectedIndex : -1
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    delegate: ItemDelegate {
        id: row

        required property int index
        required property string name
        required property string rightIconCodePoint
        required property string rightFontIconColor
        required property real rightIconMaxSize

        objectName: "tab" + index
        width: ListView.view.width
        highlighted: ListView.isCurrentItem
        onClicked: list.tabClicked(index)

        contentItem: RowLayout {
            spacing: 6

            Label {
                Layout.fillWidth: true
                text: row.name
                elide: Text.ElideRight
            }
            Label {
                objectName: "tabMarker"
                visible: row.rightIconCodePoint !== ""
                text: row.rightIconCodePoint
                color: row.rightFontIconColor !== "" ? row.rightFontIconColor : palette.text
                font.family: "Material Icons"
                font.pixelSize: isNaN(row.rightIconMaxSize) ? 16 : Math.min(16, row.rightIconMaxSize)
            }
        }
    }
}
