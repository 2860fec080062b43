/*
 * Checks the channel property value type directly, through its JSON form, through its meta-object
 * and, for display texts, through a script engine. The JSON and equality cases start from
 * sample(), change or drop one part, and compare the result with a second copy or with fixed
 * values. JSON carries twelve of the thirteen properties: variableName is left out there and in
 * equality, so the cases check it on its own. Qt Test runs the private slots in order, and runs a
 * slot once per row of the _data slot that shares its name.
 */
#include "channels/channelmanagercommon.h"
#include "channels/channelproperties.h"
#include "support/fakechannelmanager.h"

#include <QJSEngine>
#include <QJsonDocument>
#include <QTest>

#include <cmath>

namespace {

// Builds a new object per call, so a test can alter one copy and compare it with another.
// Interpolation is off and the colour is valid, the reverse of a default object, so a field lost
// on the way cannot pass for one that was carried over.
ChannelProperties sample()
{
    ChannelProperties p;
    p.set_name(QStringLiteral("Engine Speed"));
    p.set_abbreviation(QStringLiteral("RPM"));
    p.set_units(QStringLiteral("rpm"));
    p.set_color(QColor(QStringLiteral("#12ab9f")));
    p.set_quantity(QStringLiteral("Angular speed"));
    p.set_category(QStringLiteral("Engine"));
    p.set_decPlaces(0);
    p.set_displayMin(0);
    p.set_displayMax(9500);
    p.set_warningMin(-1.5);
    p.set_warningMax(9000);
    p.set_interpolate(false);
    p.set_variableName(QStringLiteral("EngineSpeed"));
    return p;
}

} // namespace

class TestChannelProperties : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults()
    {
        // The default of three decimal places holds only for a new object; reading JSON without
        // the key gives 0 instead, as fromJsonFallbacks expects.
        const ChannelProperties p;
        QCOMPARE(p.decPlaces(), 3);
        QVERIFY(p.interpolate());
        QVERIFY(!p.color().isValid());
        QVERIFY(p.name().isEmpty() && p.variableName().isEmpty());
        QCOMPARE(p.displayMin(), 0.0);
        QCOMPARE(p.warningMax(), 0.0);
    }

    void equalityIgnoresTheVariableName()
    {
        ChannelProperties a = sample(), b = sample();
        b.set_variableName(QStringLiteral("Other"));
        QVERIFY(a == b);
        // decPlaces goes from 0 to 1 while the names still differ, so this inequality comes from a
        // field that does count.
        b.set_decPlaces(1);
        QVERIFY(!(a == b));
        // NaN limits equal nothing, not even themselves.
        a.set_displayMin(std::nan(""));
        QVERIFY(!(a == a));
    }

    void jsonRoundTrip()
    {
        const ChannelProperties p = sample();
        const QJsonObject json = p.toJson();
        // Thirteen properties less variableName. A new serialised property changes this count and
        // the one in noColourRoundTrip.
        QCOMPARE(json.size(), 12);
        QCOMPARE(json.value(QStringLiteral("color")).toString(), QStringLiteral("#12ab9f"));
        QVERIFY(!json.contains(QStringLiteral("variableName")));

        ChannelProperties back;
        // Set before reading, because fromJson must leave the variable name as it finds it.
        back.set_variableName(QStringLiteral("Kept"));
        // Going through text as well as QJsonObject shows that the values survive being written
        // out and parsed, for example -1.5 for warningMin.
        back.fromJson(QJsonDocument::fromJson(QJsonDocument(json).toJson()).object());
        QVERIFY(back == p);
        QCOMPARE(back.color(), p.color());
        QCOMPARE(back.variableName(), QStringLiteral("Kept"));
    }

    void fromJsonFallbacks_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("decPlaces");
        QTest::addColumn<bool>("interpolate");
        QTest::addColumn<double>("displayMax");
        // Missing keys overwrite what the object held: the sample's 9500 becomes 0 and its
        // interpolate false becomes true.
        QTest::newRow("empty") << QByteArray("{}") << 0 << true << 0.0;
        QTest::newRow("wrong types")
            << QByteArray(R"({"decPlaces":"2","interpolate":1,"displayMax":"9"})") << 0 << true
            << 0.0;
        // QJsonValue::toInt() returns its fallback for a number that is not whole, so 2.5 gives 0
        // and not 2.
        QTest::newRow("fractional places")
            << QByteArray(R"({"decPlaces":2.5})") << 0 << true << 0.0;
        QTest::newRow("values") << QByteArray(
                                       R"({"decPlaces":2,"interpolate":false,"displayMax":9.5})")
                                << 2 << false << 9.5;
    }

    void fromJsonFallbacks()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, decPlaces);
        QFETCH(bool, interpolate);
        QFETCH(double, displayMax);
        ChannelProperties p = sample();
        p.fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(p.decPlaces(), decPlaces);
        QCOMPARE(p.interpolate(), interpolate);
        QCOMPARE(p.displayMax(), displayMax);
        QVERIFY(p.name().isEmpty());
        QVERIFY(!p.color().isValid()); // no colour given: none
        QCOMPARE(p.variableName(), sample().variableName());
    }

    // A channel without a colour stays without one through the JSON form, rather than coming
    // back black.
    void colourThroughJson_data()
    {
        QTest::addColumn<QJsonValue>("color");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << QColor();
        QTest::newRow("empty") << QJsonValue(QString()) << QColor();
        QTest::newRow("not a colour") << QJsonValue(QStringLiteral("nothing")) << QColor();
        // The number has the same digits as the sample colour, yet only a string is read as a
        // colour.
        QTest::newRow("not a string") << QJsonValue(0x12ab9f) << QColor();
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QColor();
        QTest::newRow("black") << QJsonValue(QStringLiteral("#000000")) << QColor(Qt::black);
        QTest::newRow("colour") << QJsonValue(QStringLiteral("#12ab9f"))
                                << QColor(QStringLiteral("#12ab9f"));
    }

    void colourThroughJson()
    {
        QFETCH(QJsonValue, color);
        QFETCH(QColor, expected);
        QJsonObject json = sample().toJson();
        // The sample's own colour goes first, so the undefined row really tests a missing key.
        json.remove(QStringLiteral("color"));
        if (!color.isUndefined())
            json.insert(QStringLiteral("color"), color);
        ChannelProperties p = sample();
        p.fromJson(json);
        QCOMPARE(p.color(), expected);
    }

    void noColourRoundTrip()
    {
        ChannelProperties p = sample();
        p.set_color(QColor());
        const QJsonObject json = p.toJson();
        QCOMPARE(json.size(), 12);
        // The key stays, with an empty string, so the object still has twelve entries when there
        // is no colour.
        QCOMPARE(json.value(QStringLiteral("color")), QJsonValue(QString()));

        // Starts with a valid colour, so the invalid one afterwards must come from the JSON.
        ChannelProperties back = sample();
        back.fromJson(QJsonDocument::fromJson(QJsonDocument(json).toJson()).object());
        QVERIFY(!back.color().isValid());
        QVERIFY(back == p);
    }

    void gadgetSetters()
    {
        ChannelProperties p;
        const QMetaObject &mo = ChannelProperties::staticMetaObject;
        // The count and the first and last names pin the declaration order, which index-based
        // access to the meta-object depends on.
        QCOMPARE(mo.propertyCount(), 13);
        QCOMPARE(QByteArray(mo.property(0).name()), QByteArray("name"));
        QCOMPARE(QByteArray(mo.property(12).name()), QByteArray("variableName"));
        QVERIFY(mo.property(mo.indexOfProperty("decPlaces")).writeOnGadget(&p, 5));
        QCOMPARE(p.decPlaces(), 5);
    }

    // Scripts call displayValue with two arguments, which converts units.
    void displayValueFromScript()
    {
        FakeChannelManager manager;
        QJSEngine engine;
        // The manager lives on the stack and has no parent. Without this call the engine would own
        // the wrapped object and could delete it during garbage collection.
        QJSEngine::setObjectOwnership(&manager, QJSEngine::CppOwnership);
        engine.globalObject().setProperty(QStringLiteral("channelManager"),
                                          engine.newQObject(&manager));
        // The last part of the text is the third argument, 1 when the script leaves it out and 0
        // when it passes false.
        QCOMPARE(engine.evaluate(QStringLiteral("channelManager.displayValue(7, 2.5)")).toString(),
                 QStringLiteral("7:2.5:1"));
        QCOMPARE(engine.evaluate(QStringLiteral("channelManager.displayValue(7, 2.5, false)"))
                     .toString(),
                 QStringLiteral("7:2.5:0"));
        // 16777316 is 0x01000064; an id without a name comes back as # and the decimal id.
        QCOMPARE(engine.evaluate(QStringLiteral("channelManager.name(16777316)")).toString(),
                 QStringLiteral("#16777316"));
    }
};

QTEST_GUILESS_MAIN(TestChannelProperties)
#include "tst_channelproperties.moc"
