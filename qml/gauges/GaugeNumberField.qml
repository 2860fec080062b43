import QtQuick
import QtQuick.Controls

// A number typed with up to `decimals` decimals (C locale), sent with `edited` when the typing
// is finished and the text is a number.
TextField {
    id: field

    property real value: 0
    property int decimals: 6
    property real minimum: -Infinity
    property real maximum: Infinity

    signal edited(real value)

    function shownText(number) {
        return isFinite(number) ? String(Number(number.toFixed(decimals))) : ""
    }

    text: shownText(value)
    selectByMouse: true
    horizontalAlignment: TextInput.AlignRight
    font.family: "JetBrains Mono"
    validator: DoubleValidator {
        locale: "C"
        notation: DoubleValidator.StandardNotation
        decimals: field.decimals
        bottom: field.minimum
        top: field.maximum
    }
    onEditingFinished: {
        const number = Number(text)
        if (acceptableInput && isFinite(number) && number !== value)
            field.edited(number)
        else
            text = Qt.binding(() => field.shownText(field.value))
    }
    onActiveFocusChanged: if (activeFocus) selectAll()
}
