/*
 * Checks how one channel's plot settings move between memory, a JSON object and JSON text. Many of
 * the tests start from one filled-in value or from short JSON literals, and compare whole values
 * or single fields read by name. Reading is held to a fixed answer for missing, mistyped or
 * oversized input, while the two writers must describe the same object, so the written text is
 * parsed back and compared. The remaining tests pin down equality, sort order, reflected field
 * names and registered type names. Nothing is shared between tests except the type registration
 * that runs first.
 */
#include "plot/jsontextwriter.h"
#include "plot/plotchannelsettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// JSON written with single quotes, which read as double quotes.
QJsonObject parse(const char *json)
{
    // Every single quote is replaced, so a literal passed in cannot hold an apostrophe inside a
    // string. A malformed literal ends the whole run through qFatal; otherwise it would read as an
    // empty object and look like a file without keys.
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(json).replace('\'', '"'), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", json);
    return document.object();
}

// Reads through the meta-object, so a data row can choose its field by text. The settings are a
// gadget and not a QObject, hence readOnGadget with a plain pointer. The name has to be a declared
// property: for others indexOfProperty gives -1.
QVariant field(const PlotChannelSettings &settings, const char *name)
{
    const QMetaObject &meta = PlotChannelSettings::staticMetaObject;
    return meta.property(meta.indexOfProperty(name)).readOnGadget(&settings);
}

// Gives all fourteen fields a value. A field added to the type needs a line here as well, or the
// round-trip tests would compare it at its default, where a key that is not written could go
// unnoticed.
PlotChannelSettings everythingSet()
{
    PlotChannelSettings settings;
    settings.channelID = TorvakId(0x81000123u); // bit 31 set: written as a negative number
    settings.scalingMode = PlotChannelSettings::ScaleFromDatabaseMinMax;
    settings.highlighted = true;
    settings.hidden = true;
    settings.minMaxOverride = true;
    settings.minOverride = -2.5;
    settings.maxOverride = 7.25;
    settings.colorOverride = true;
    settings.plotColor = QStringLiteral("#12ab34");
    // 10 stands before 2, so a writer or reader that sorted the points would fail the round trip.
    settings.colorPoints = {{10, QStringLiteral("#ff0000")}, {2, QStringLiteral("#00ff00")}};
    settings.rangeMode = true;
    // Other tests depend on these exact entries: rangeCentresStayPlainNumbers expects 1, 2, 3.5
    // with false, true, false, and equality turns off the one visible box at index 1.
    settings.rangeCentres = {{1.0, false}, {2.0, true}, {3.5, false}};
    settings.fullFidelity = true;
    settings.lapStatMode = 4;
    return settings;
}

} // namespace

class TestPlotChannelSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first test. metaTypeNames looks the list types up by their alias
    // names, which QMetaType knows only after registration.
    void initTestCase() { registerPlotChannelSettingsMetaTypes(); }

    // A new setting has a fixed range of 0 to 0, while a file without the key reads 0 to 1.
    void defaultsDifferFromAnEmptyObject()
    {
        const PlotChannelSettings fresh;
        QCOMPARE(fresh.maxOverride, 0.0);
        QCOMPARE(fresh.minOverride, 0.0);

        const PlotChannelSettings read = PlotChannelSettings::fromJson(QJsonObject());
        // Starting from a default value and changing one field makes the comparison cover the
        // other thirteen too: a missing key gives the default of a new setting, except for
        // maxOverride.
        PlotChannelSettings expected;
        expected.maxOverride = 1.0;
        QCOMPARE(read, expected);
        QCOMPARE(read.channelID.raw(), 0u);
        QCOMPARE(read.scalingMode, PlotChannelSettings::ScaleToFit);
        QVERIFY(read.colorPoints.isEmpty() && read.rangeCentres.isEmpty());
    }

    // Each row gives a JSON object, the field to look at and the value expected there. The type
    // held by the expected QVariant matters as well, because the test converts the field to it
    // before comparing.
    void readsWhatAFileHolds_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");

        QTest::newRow("bool as text is not a bool") << "{'highlighted': 'true'}"
                                                    << "highlighted" << QVariant(false);
        // The fraction is not cut to 12: a number that is not whole gives channel 0.
        QTest::newRow("fractional channel id") << "{'channelID': 12.5}"
                                               << "channelID" << QVariant(0u);
        // The id is stored as a signed 32-bit number. -2130706141 + 4294967296 = 2164261155, which
        // is 0x81000123, so this row and the next name the same channel.
        QTest::newRow("negative channel id is the raw bits")
            << "{'channelID': -2130706141}"
            << "channelID" << QVariant(0x81000123u);
        QTest::newRow("unsigned spelling of the same id") << "{'channelID': 2164261155}"
                                                          << "channelID" << QVariant(0x81000123u);
        // 1e12 exceeds 4294967295, the largest 32-bit value. It is neither wrapped nor clamped but
        // read as 0.
        QTest::newRow("channel id beyond 32 bits") << "{'channelID': 1e12}"
                                                   << "channelID" << QVariant(0u);
        QTest::newRow("scaling mode outside the enumeration is kept")
            << "{'scalingMode': 7}"
            << "scalingMode" << QVariant(7);
        // Out of range gives 0 here too, not the largest int.
        QTest::newRow("lap statistic beyond int") << "{'lapStatMode': 1e20}"
                                                  << "lapStatMode" << QVariant(0);
        QTest::newRow("max override missing") << "{'minOverride': 3}"
                                              << "maxOverride" << QVariant(1.0);
        // Text is not parsed as a number. The fallback is the 1.0 of a missing key, not the 0.0 of
        // a new setting.
        QTest::newRow("max override as text") << "{'maxOverride': '5'}"
                                              << "maxOverride" << QVariant(1.0);
        QTest::newRow("colour as number") << "{'plotColor': 5}"
                                          << "plotColor" << QVariant(QString());
    }

    void readsWhatAFileHolds()
    {
        QFETCH(QString, json);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        const PlotChannelSettings read =
            PlotChannelSettings::fromJson(parse(json.toUtf8().constData()));
        // The leading :: is needed because the fetched string named field hides the helper
        // function.
        QVariant value = ::field(read, field.toUtf8().constData());
        // The property's own type can differ from the expected one: scalingMode is an enumeration
        // while its row expects the int 7. A field that cannot be converted fails here, before the
        // comparison.
        QVERIFY(value.convert(expected.metaType()));
        QCOMPARE(value, expected);
    }

    // The file's order is kept; elements that are not objects read as empty points.
    void colourPointsKeepTheirOrder()
    {
        const PlotChannelSettings read = PlotChannelSettings::fromJson(parse(
            "{'colorPoints': [{'value': 5, 'color': '#ff0000'}, 3, {'value': 1, 'color': 2}]}"));
        // The bare 3 still takes a place, as value 0 with no colour, so the points after it keep
        // their index. In the last element only the colour is mistyped, and its value 1 survives.
        const PlotColorPointList expected{
            {5, QStringLiteral("#ff0000")}, {0, QString()}, {1, QString()}};
        QCOMPARE(read.colorPoints, expected);
    }

    // Every field survives a round trip, the hidden range boxes included.
    void roundTripKeepsEveryField()
    {
        const PlotChannelSettings original = everythingSet();
        const QJsonObject written = PlotChannelSettings::toJson(original);
        // Fourteen fields plus "rangeCentresVisible", which holds the boxes' flags apart from
        // their values.
        QCOMPARE(written.size(), 15);
        // Through text, as a page file is.
        const QJsonObject reread =
            QJsonDocument::fromJson(QJsonDocument(written).toJson()).object();
        QCOMPARE(PlotChannelSettings::fromJson(reread), original);
    }

    // The text written for page files is the same object as toJson gives.
    void textIsTheSameObject_data()
    {
        QTest::addColumn<PlotChannelSettings>("settings");
        QTest::newRow("default") << PlotChannelSettings();
        QTest::newRow("everything set") << everythingSet();
        PlotChannelSettings awkward = everythingSet();
        // Holds characters that a JSON writer has to escape or encode: quote, backslash, tab, a
        // null character put in through arg, two-byte and three-byte UTF-8 and one character
        // outside the basic plane, which QString keeps as a surrogate pair.
        awkward.plotColor =
            QStringLiteral("quote \" backslash \\ tab \t nul %1 \u00e9\u4e2d \U0001F600")
                .arg(QChar(0));
        // Doubles that test number formatting: 0.1 has no exact binary form, 9007199254740993 is
        // 2^53 + 1 and is already rounded to 2^53 in the literal, and 5e-324 is the smallest
        // positive double. Too few digits in the text would read back as another value.
        awkward.colorPoints = {{0.1, QStringLiteral("\n")}, {-0.0, QString()},    {1e300, {}},
                               {9007199254740993.0, {}},    {-123456789.125, {}}, {5e-324, {}}};
        awkward.lapStatMode = std::numeric_limits<int>::min();
        QTest::newRow("awkward values") << awkward;
    }

    void textIsTheSameObject()
    {
        QFETCH(PlotChannelSettings, settings);
        JsonTextWriter writer;
        PlotChannelSettings::writeJson(writer, settings);
        QJsonParseError error;
        // The text is read by Qt's parser and not by the project's own code, so the writer is
        // judged independently. The error is compared first, because a failed parse would
        // otherwise show only as an empty object.
        const QJsonDocument read = QJsonDocument::fromJson(writer.take(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(read.object(), PlotChannelSettings::toJson(settings));
        QCOMPARE(PlotChannelSettings::fromJson(read.object()), settings);
    }

    // Values JSON cannot hold are written as null, as QJsonDocument writes them.
    void textWriterEdges()
    {
        JsonTextWriter writer;
        // The calls follow the nesting of the text: inside an object each value or container comes
        // after its key, and each begin has its matching end before take is called.
        writer.beginObject();
        writer.key(QLatin1String("empty"));
        writer.beginArray();
        writer.endArray();
        writer.key(QLatin1String("none"));
        writer.beginObject();
        writer.endObject();
        writer.key(QLatin1String("nan"));
        writer.value(std::numeric_limits<double>::quiet_NaN());
        writer.key(QLatin1String("inf"));
        writer.value(-std::numeric_limits<double>::infinity());
        writer.key(QLatin1String("passed"));
        // A ready-made QJsonValue goes in whole, with nesting, a null and a key containing a
        // quote, so keys have to be escaped just like strings.
        writer.value(QJsonValue(QJsonObject{{"k\"", QJsonArray{1, 2.5, true, QJsonValue()}}}));
        writer.endObject();
        const QByteArray text = writer.take();
        QVERIFY(text.endsWith("}\n"));
        const QJsonObject read = QJsonDocument::fromJson(text).object();
        QCOMPARE(read,
                 (QJsonObject{
                     {"empty", QJsonArray()},
                     {"none", QJsonObject()},
                     {"nan", QJsonValue()},
                     {"inf", QJsonValue()},
                     {"passed", QJsonObject{{"k\"", QJsonArray{1, 2.5, true, QJsonValue()}}}}}));
    }

    // A channel's settings take one line of an indented file.
    void settingsTakeOneLine()
    {
        JsonTextWriter writer;
        writer.beginArray();
        PlotChannelSettings::writeJson(writer, everythingSet());
        PlotChannelSettings::writeJson(writer, PlotChannelSettings());
        writer.endArray();
        const QList<QByteArray> lines = writer.take().split('\n');
        QCOMPARE(lines.size(), 5); // "[", two settings, "]", and the final newline's empty rest
        // One level inside the array means an indent of four spaces. Only the first of the two
        // settings is checked for its trailing comma, since the second is the last element.
        QVERIFY(lines.at(1).startsWith("    {\"channelID\": -2130706141, "));
        QVERIFY(lines.at(1).endsWith("},"));
        // Splitting removed only the newlines, so joining with them restores the written text.
        const QJsonArray read = QJsonDocument::fromJson(lines.join('\n')).array();
        QCOMPARE(PlotChannelSettings::fromJson(read.at(0).toObject()), everythingSet());
    }

    // Older readers take "rangeCentres" as plain numbers; the boxes' visibility is written beside.
    void rangeCentresStayPlainNumbers()
    {
        const QJsonObject written = PlotChannelSettings::toJson(everythingSet());
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // of macro arguments.
        QCOMPARE(written.value(QStringLiteral("rangeCentres")).toArray(), (QJsonArray{1, 2, 3.5}));
        QCOMPARE(written.value(QStringLiteral("rangeCentresVisible")).toArray(),
                 (QJsonArray{false, true, false}));
        QCOMPARE(written.value(QStringLiteral("channelID")).toInteger(), qint64(-2130706141));
    }

    // The flags count only when there are as many as centres. With two centres and the single flag
    // false, the answer is true, true and not false, true. When the lengths match, an element that
    // is not a bool counts as true.
    void rangeVisibilityFromOlderOrDamagedFiles_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QList<bool>>("visible");

        QTest::newRow("no flags: every box shows")
            << "{'rangeCentres': [1, 2]}" << QList<bool>{true, true};
        QTest::newRow("flags of another length are not used")
            << "{'rangeCentres': [1, 2], 'rangeCentresVisible': [false]}"
            << QList<bool>{true, true};
        QTest::newRow("flags not an array")
            << "{'rangeCentres': [1, 2], 'rangeCentresVisible': 0}" << QList<bool>{true, true};
        QTest::newRow("a flag that is not a bool shows its box")
            << "{'rangeCentres': [1, 2], 'rangeCentresVisible': [false, 'no']}"
            << QList<bool>{false, true};
    }

    void rangeVisibilityFromOlderOrDamagedFiles()
    {
        QFETCH(QString, json);
        QFETCH(QList<bool>, visible);
        const PlotChannelSettings read =
            PlotChannelSettings::fromJson(parse(json.toUtf8().constData()));
        QList<bool> flags;
        for (const PlotRangeCenter &centre : read.rangeCentres)
            flags.append(centre.visible);
        QCOMPARE(flags, visible);
    }

    // No list grows beyond what the dialogs offer, whatever a file holds.
    void longListsAreCut()
    {
        QJsonArray points;
        QJsonArray centres;
        for (int i = 0; i < 1000; ++i) {
            points.append(QJsonObject{{QStringLiteral("value"), i}});
            centres.append(i);
        }
        const PlotChannelSettings read = PlotChannelSettings::fromJson(
            {{QStringLiteral("colorPoints"), points}, {QStringLiteral("rangeCentres"), centres}});
        QCOMPARE(read.colorPoints.size(), PlotChannelSettings::maxListCount);
        QCOMPARE(read.rangeCentres.size(), PlotChannelSettings::maxListCount);
        // Centre i has the value i, so a last value of maxListCount - 1 proves that the front of
        // the list is kept and the tail dropped.
        QCOMPARE(read.rangeCentres.last().value, double(PlotChannelSettings::maxListCount - 1));
    }

    void equality()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        PlotChannelSettings a = everythingSet();
        PlotChannelSettings b = a;
        QVERIFY(a == b);
        b.rangeCentres[1].visible = false;
        QVERIFY(!(a == b));

        // NaN is unequal to itself, so a value holding one differs even from its own copy.
        a.minOverride = nan;
        b = a;
        QVERIFY(!(a == b));

        // Lists that share their data still compare element by element.
        const PlotChannelSettingsList list{a};
        // The copy shares its data with the original. QList's own comparison takes shared data as
        // equal without looking at the elements, which would hide the NaN; sameSettings must not
        // take that shortcut.
        const PlotChannelSettingsList copy = list;
        QVERIFY(!sameSettings(list, copy));
        const PlotColorPointList points{{nan, QString()}};
        QVERIFY(!sameSettings(points, PlotColorPointList(points)));
        QVERIFY(sameSettings(PlotChannelSettingsList{everythingSet()},
                             PlotChannelSettingsList{everythingSet()}));
        QVERIFY(!sameSettings(PlotChannelSettingsList{everythingSet()}, PlotChannelSettingsList{}));
    }

    void ordering()
    {
        // Centres sort by value, and at equal values the hidden one comes before the visible one.
        RangeCentreList centres{{2, true}, {1, true}, {2, false}};
        std::sort(centres.begin(), centres.end());
        QCOMPARE(centres, (RangeCentreList{{1, true}, {2, false}, {2, true}}));

        PlotColorPointList points{{5, QStringLiteral("a")}, {-1, QStringLiteral("b")}};
        std::sort(points.begin(), points.end());
        QCOMPARE(points.first().value, -1.0);
    }

    // Generic code and QML find every field by its name, with a set_ setter beside it.
    void fieldsAreReflected()
    {
        // The names stand in declaration order and are compared index by index, so a field added,
        // renamed or moved has to be changed here too. The checks on property 1 below rely on
        // scalingMode being second.
        const QStringList fields{"channelID",      "scalingMode", "highlighted", "hidden",
                                 "minMaxOverride", "minOverride", "maxOverride", "colorOverride",
                                 "plotColor",      "colorPoints", "rangeMode",   "rangeCentres",
                                 "fullFidelity",   "lapStatMode"};
        const QMetaObject &meta = PlotChannelSettings::staticMetaObject;
        QCOMPARE(meta.propertyCount(), fields.size());
        for (int i = 0; i < fields.size(); ++i) {
            const QMetaProperty property = meta.property(i);
            QCOMPARE(QString::fromLatin1(property.name()), fields.at(i));
            QVERIFY(property.isWritable());
        }
        QVERIFY(meta.property(1).isEnumType());
        QCOMPARE(QString::fromLatin1(meta.property(1).enumerator().valueToKey(1)),
                 QStringLiteral("ScaleToReferenceAxis"));

        PlotRangeCenter centre;
        const QMetaProperty visible = PlotRangeCenter::staticMetaObject.property(
            PlotRangeCenter::staticMetaObject.indexOfProperty("visible"));
        QVERIFY(visible.writeOnGadget(&centre, true));
        QVERIFY(centre.visible);
    }

    void metaTypeNames()
    {
        // fromName has to give the very same type as the QList spelled out, so that an alias used
        // in a signal or property signature resolves to it.
        QCOMPARE(QMetaType::fromName("PlotChannelSettingsList"),
                 QMetaType::fromType<QList<PlotChannelSettings>>());
        QCOMPARE(QMetaType::fromName("PlotColorPointList"),
                 QMetaType::fromType<QList<PlotColorPoint>>());
        QCOMPARE(QMetaType::fromName("RangeCentreList"),
                 QMetaType::fromType<QList<PlotRangeCenter>>());
        for (const char *name : {"PlotChannelSettings", "PlotColorPoint", "PlotRangeCenter"})
            QVERIFY2(QMetaType::fromName(name).isValid(), name);
    }
};

QTEST_GUILESS_MAIN(TestPlotChannelSettings)
#include "tst_plotchannelsettings.moc"
