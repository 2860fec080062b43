import QtQml

// Keeps the calls the stand-ins receive, in order, as text: "logs.moveCursorPixelLeft()",
// "logsSummary.adjustOffsetOfIndexedSection(1,-0.2)", "settings.xAxisMode=1". Numbers are
// rounded to six decimals, so that a computed step reads as the value it stands for.
QtObject {
    property var calls: []

    function text(value) {
        return typeof value === "number" ? String(Number(value.toFixed(6))) : String(value)
    }
    function record(target, name, args) {
        calls.push(target + "." + name + "(" + Array.from(args).map(text).join(",") + ")")
    }
    function recordWrite(target, name, value) {
        calls.push(target + "." + name + "=" + text(value))
    }
    function clear() {
        calls = []
    }
}
