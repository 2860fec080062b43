import QtQuick
import QtQuick.Controls

// A number with at most 6 decimal places; an empty field stands for no number (NaN).
TextField {
    id: field

    property real value: NaN

    // The user finished editing a different number.
    signal valueEdited(real number)

    text: isNaN(value) ? "" : String(value)
    validator: DoubleValidator {
        decimals: 6
        notation: DoubleValidator.StandardNotation
        locale: "C"
    }
    function finish() {
        const number = text === "" ? NaN : Number(text)
        if (number !== value && !(isNaN(number) && isNaN(value)))
            valueEdited(number)
    }

    onEditingFinished: finish()
    // The validator takes an empty text as unfinished, so editingFinished never reports it.
    onActiveFocusChanged: {
        if (!activeFocus && text === "")
            finish()
    }
    Keys.onPressed: event => {
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && text === "")
            finish()
        event.accepted = false
    }
}
