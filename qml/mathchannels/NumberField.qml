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
    onEditingFinished: {
        const number = text === "" ? NaN : Number(text)
        if (number !== value && !(isNaN(number) && isNaN(value)))
            valueEdited(number)
    }
}
