import QtQml

// The logs presenter as the gauges read it: whether a log is open, the channels' names and
// units, and each channel's value and text at the cursor for the reference lap. Reads are
// counted, so a test can tell when a gauge looked again.
QtObject {
    property bool logOpen: true
    property var channelProps: ({
        "101": { "name": "Ground Speed", "units": "km/h" },
        "102": { "name": "Steering Angle", "units": "deg" },
        "103": { "name": "Lateral Acceleration", "units": "g" },
        "104": { "name": "Longitudinal Acceleration", "units": "g" },
        "105": { "name": "", "units": "" }
    })
    property var values: ({ "101": 187.25, "102": -90, "103": 1.2, "104": -0.9, "105": 4 })
    property var texts: ({ "101": "187.3", "102": "-90.0", "103": "1.20", "104": "-0.90",
                           "105": "4" })
    property int reads: 0

    signal cursorMeasurementsChanged()

    function cursorChannelValueForRef(id) {
        ++reads
        const value = values[String(id)]
        return value === undefined ? NaN : value
    }

    function formattedCursorChannelValue(id, lapType) {
        ++reads
        const text = lapType === 0 ? texts[String(id)] : undefined
        return text === undefined ? "" : text
    }

    function moveCursor(newValues, newTexts) {
        values = newValues
        texts = newTexts
        cursorMeasurementsChanged()
    }
}
