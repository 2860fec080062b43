/*
 * Turns the contents of a channel database into the text of a QML singleton made of readonly int
 * constants. torvakIdsQml writes the sections in order: channel ids, index values, device classes
 * and the values of enumerated channels. The constants pass through one Writer, which appends to
 * the caller's string and refuses a name used twice. After a refusal `ok` stops the remaining
 * additions and the function returns false, so the text may be used only when it returns true.
 */
#include "channeldb/torvakidsqml.h"

#include <QSet>

#include <iterator>

namespace {

// Index values 100-154, in order.
const char *const qualifiers[] = {
    "Actual",      "Average",      "Back",      "Cold",
    "Corrected",   "Derivative",   "Effective", "Error",
    "Forward",     "Front",        "FrontLeft", "FrontRight",
    "High",        "Horizontal",   "Hot",       "Inlet",
    "Inner",       "Inside",       "Integral",  "Lateral",
    "Left",        "Longitudinal", "Low",       "Lower",
    "Main",        "Max",          "Min",       "Outer",
    "Outlet",      "Outside",      "Pitch",     "Proportional",
    "Rear",        "RearLeft",     "RearRight", "Receive",
    "Request",     "Response",     "Reverse",   "Right",
    "Roll",        "Sub",          "Target",    "Transmit",
    "Uncorrected", "Upper",        "Vertical",  "Yaw",
    "Enabled",     "Disabled",     "X",         "Y",
    "Z",           "Width",        "Length",
};
// Values come from positions in the array, so an entry added or removed in the middle renumbers
// those after it. The check catches a changed count but not a changed order.
static_assert(std::size(qualifiers) == 55);

// Index values 156-163: wheel and axle positions.
const char *const positions[] = {"N", "F", "R", "FL", "FR", "RL", "RR", "Center"};

// The value of each is its position, from None = 0 to Expander = 5.
const char *const devices[] = {"None", "ECU", "Logger", "Display", "Accessory", "Expander"};

// Pads to eight digits and capitalises only those, not the prefix: 43981 becomes 0x0000ABCD.
QString hex(quint32 raw)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(raw, 8, 16, QLatin1Char('0')).toUpper();
}

// Holds a reference to the output string, which must outlive it.
class Writer
{
public:
    explicit Writer(QString &out) : m_out(out) {}

    bool add(const QString &name, const QString &value)
    {
        // QML does not accept two properties of the same name in one object, so a clash stops the
        // generation here.
        if (m_names.contains(name)) {
            m_error = QStringLiteral("two constants are named %1").arg(name);
            return false;
        }
        m_names.insert(name);
        line(QStringLiteral("    readonly property int %1: %2").arg(name, value));
        return true;
    }
    void line(const QString &text) { m_out += text + QLatin1Char('\n'); }
    QString error() const { return m_error; }

private:
    QString &m_out;
    QSet<QString> m_names;
    QString m_error;
};

} // namespace

// Joins the ASCII letters and digits of a text, with a capital at the start of each word: "oil
// temp (rear)" gives OilTempRear. Any other character, accented letters included, only separates
// words, so the result can be empty and different texts can give the same name.
QString qmlNamePart(const QString &text)
{
    QString part;
    bool wordStart = true;
    for (const QChar c : text) {
        const bool alnum = c.unicode() < 128 && c.isLetterOrNumber();
        if (!alnum) {
            wordStart = true;
            continue;
        }
        part += wordStart ? c.toUpper() : c;
        wordStart = false;
    }
    return part;
}

bool torvakIdsQml(const ChannelDatabaseContents &database, QString &qml, QString &error)
{
    qml.clear();
    Writer w(qml);
    w.line(QStringLiteral("// Generated from the channel database source by quintrel-channeldb: "
                          "change the database, not this file."));
    w.line(QStringLiteral("pragma Singleton"));
    w.line(QStringLiteral("import QtQml"));
    w.line(QString());
    w.line(QStringLiteral("QtObject {"));

    bool ok = true;
    w.line(QStringLiteral("    // Channels and events of the current numbering"));
    QList<std::pair<TorvakId, QString>> enumerated;
    for (auto it = database.channels.cbegin(); ok && it != database.channels.cend(); ++it) {
        // Only ids of version 1 get constants, and only their enumerations are written further
        // down.
        if (it.key().version() != 1)
            continue;
        const QString name = qmlNamePart(it.value().name());
        if (name.isEmpty()) {
            error = QStringLiteral("channel %1 has no name to make a constant of")
                        .arg(hex(it.key().raw()));
            return false;
        }
        // The lower-case prefix makes a valid QML property name even when the channel's name
        // starts with a digit.
        ok = w.add(QStringLiteral("id") + name, hex(it.key().raw()));
        // Remembered with its name so that its values can follow in a section of their own.
        if (database.enumIntToText.contains(it.key()))
            enumerated.append({it.key(), name});
    }

    w.line(QString());
    w.line(QStringLiteral("    // Index values: instance numbers, then qualifiers"));
    for (int i = 0; ok && i < 64; ++i)
        ok = w.add(QStringLiteral("index%1").arg(i), QString::number(i));
    // The first entry, Actual, is 100 and the last, Length, is 154. The positions below start at
    // 156, so 155 gets no constant.
    for (int i = 0; ok && i < int(std::size(qualifiers)); ++i)
        ok =
            w.add(QStringLiteral("index") + QLatin1String(qualifiers[i]), QString::number(100 + i));
    for (int i = 0; ok && i < int(std::size(positions)); ++i)
        ok = w.add(QStringLiteral("index") + QLatin1String(positions[i]), QString::number(156 + i));
    if (ok)
        ok = w.add(QStringLiteral("indexWildcard"), QStringLiteral("255"));

    w.line(QString());
    w.line(QStringLiteral("    // Device classes"));
    for (int i = 0; ok && i < int(std::size(devices)); ++i)
        ok = w.add(QStringLiteral("device") + QLatin1String(devices[i]), QString::number(i));

    w.line(QString());
    w.line(QStringLiteral("    // Values of the enumerated channels"));
    for (const auto &[id, channelName] : std::as_const(enumerated)) {
        const QMap<int, QString> values = database.enumIntToText.value(id);
        for (auto v = values.cbegin(); ok && v != values.cend(); ++v) {
            QString valueName = qmlNamePart(v.value());
            if (valueName.isEmpty()) {
                // A label without usable characters is named after its number: -3 gives Minus3 and
                // 7 gives Value7. Widening to 64 bits before negating keeps the smallest int from
                // overflowing.
                valueName = v.key() < 0 ? QStringLiteral("Minus%1").arg(-qint64(v.key()))
                                        : QStringLiteral("Value%1").arg(v.key());
            }
            // Including the channel's name lets different channels share a label such as "Off".
            // Two labels of one channel that reduce to the same name still clash.
            ok = w.add(QStringLiteral("enum") + channelName + valueName, QString::number(v.key()));
        }
    }
    w.line(QStringLiteral("}"));
    // The one other failure, a channel without a usable name, has already set its own error and
    // returned.
    if (!ok)
        error = w.error();
    return ok;
}
