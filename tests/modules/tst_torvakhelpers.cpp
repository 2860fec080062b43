/*
 * Runs the helper functions from QML and compares each result with what the C++ id classes give
 * for the same raw number. A small QML object, created once, passes each call on to the helper
 * named in it. call() reaches that object from C++, and asRaw() turns the script's number back
 * into an unsigned one. The expected values are computed with TorvakId and TorvakEnum themselves,
 * so the tests follow the C++ side when it changes.
 */
#include "channels/torvakid.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>

// The script helpers of the Torvak.Helpers QML module must read and compose ids exactly as
// the C++ TorvakId and TorvakEnum do: QML and C++ hand the same raw numbers to each other.
class tst_TorvakHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void channelIds_data();
    void channelIds();
    void enumIds_data();
    void enumIds();
    void composeEnumIds_data();
    void composeEnumIds();
    void helpersOnConstants();

private:
    QVariant call(const char *library, const char *function, const QVariantList &args);

    // Declared before m_caller, so it is destroyed after it: the object must not outlive the
    // engine it runs in.
    QQmlEngine m_engine;
    std::unique_ptr<QObject> m_caller;
};

void tst_TorvakHelpers::initTestCase()
{
    m_engine.addImportPath(QStringLiteral("qrc:/modules"));
    QQmlComponent component(&m_engine);
    // apply() spreads the list into separate arguments. A shorter list leaves the last parameters
    // undefined, which is how a default argument is tested. Any library name other than "id"
    // selects TorvakEnumId.
    component.setData(R"(
        import QtQml
        import Torvak.Helpers
        QtObject {
            function call(library, name, args) {
                const helpers = library === "id" ? TorvakId : TorvakEnumId
                return helpers[name].apply(null, args)
            }
        })",
                      QUrl());
    m_caller.reset(component.create());
    // create() returns null when an import or the syntax fails. Stopping here skips the tests,
    // which would otherwise call through a null object.
    QVERIFY2(m_caller, qPrintable(component.errorString()));
}

QVariant tst_TorvakHelpers::call(const char *library, const char *function,
                                 const QVariantList &args)
{
    QVariant result;
    // A QML function without type annotations is seen from C++ as taking and returning QVariant,
    // so each argument must be wrapped as one or the call finds no match.
    const bool ok = QMetaObject::invokeMethod(
        m_caller.get(), "call", Q_RETURN_ARG(QVariant, result),
        Q_ARG(QVariant, QString::fromLatin1(library)),
        Q_ARG(QVariant, QString::fromLatin1(function)), Q_ARG(QVariant, args));
    return ok ? result : QVariant();
}

namespace {

// A number from the script as the unsigned 32-bit value it stands for, or -1 when it is not
// one (negative, fractional or out of range).
qint64 asRaw(const QVariant &value)
{
    bool ok = false;
    const double d = value.toDouble(&ok);
    // JavaScript's bit operators give signed 32-bit results. A helper that returned 0xFFE00007 as
    // -2097145 instead of 4292870151 is caught here as -1. A fraction such as 2.5 is caught
    // because the cast turns it into 2.
    if (!ok || d < 0 || d > 4294967295.0 || d != double(qint64(d)))
        return -1;
    return qint64(d);
}

// Builds the expected id by passing on the base id, the text flag and the device unchanged and
// replacing the rest. The cast keeps the low eight bits of the index, so 300 becomes 44.
TorvakId withParts(TorvakId id, int index, bool event, bool user, int version)
{
    return TorvakId(id.baseId(), quint8(index), event, user, id.isString(), id.device(), version);
}

} // namespace

void tst_TorvakHelpers::channelIds_data()
{
    QTest::addColumn<quint32>("raw");
    // The u suffix is needed: QTest wants each value to have exactly the type of its column, here
    // quint32.
    QTest::newRow("none") << 0u;
    QTest::newRow("zero channel") << 0x01000001u;
    QTest::newRow("none event") << 0x21000002u;
    QTest::newRow("engine speed") << 0x01000064u;
    QTest::newRow("throttle 2") << 0x0102006Au;
    QTest::newRow("user channel") << 0x11000001u;
    QTest::newRow("user event") << 0x3100FFFFu;
    QTest::newRow("text channel") << 0x410005A6u;
    QTest::newRow("legacy") << 0x00000005u;
    QTest::newRow("device 7 every index bit") << 0x0FFF1234u;
    QTest::newRow("all fields set") << 0x7FFFFFFFu;
}

void tst_TorvakHelpers::channelIds()
{
    QFETCH(quint32, raw);
    const TorvakId id(raw);

    QCOMPARE(call("id", "isUser", {raw}).toBool(), id.isUser());
    QCOMPARE(call("id", "isEvent", {raw}).toBool(), id.isEvent());
    QCOMPARE(asRaw(call("id", "baseId", {raw})), qint64(id.baseId()));
    // Only the event flag may differ from the input. A row that already is an event must come back
    // unchanged.
    QCOMPARE(asRaw(call("id", "setEvent", {raw})),
             qint64(withParts(id, id.index(), true, id.isUser(), id.version()).raw()));
    QCOMPARE(asRaw(call("id", "setUser", {raw})),
             qint64(withParts(id, id.index(), id.isEvent(), true, id.version()).raw()));
    for (int version : {0, 1, 2, 3}) {
        QCOMPARE(asRaw(call("id", "setVersion", {raw, version})),
                 qint64(withParts(id, id.index(), id.isEvent(), id.isUser(), version).raw()));
    }
    // Index values wider than eight bits are cut to eight, as the C++ constructor does.
    for (int index : {0, 1, 2, 100, 155, 255, 256, 300}) {
        QCOMPARE(asRaw(call("id", "withNewIndex", {raw, index})),
                 qint64(withParts(id, index, id.isEvent(), id.isUser(), id.version()).raw()));
    }
}

void tst_TorvakHelpers::enumIds_data()
{
    QTest::addColumn<quint32>("raw");
    QTest::newRow("invalid") << 0u;
    // The number takes the low 20 bits and the user flag is the bit above them, so 0x100005 is
    // user number 5. The last row sets bits 21 to 31, which belong to neither.
    QTest::newRow("fixed") << 5u;
    QTest::newRow("user") << 0x100005u;
    QTest::newRow("largest fixed") << 0xFFFFFu;
    QTest::newRow("largest user") << 0x1FFFFFu;
    QTest::newRow("reserved bits") << 0xFFE00007u;
}

void tst_TorvakHelpers::enumIds()
{
    QFETCH(quint32, raw);
    const TorvakEnum e(raw);
    QCOMPARE(asRaw(call("enum", "enumIdValue", {raw})), qint64(e.enumId()));
    QCOMPARE(call("enum", "enumIdUser", {raw}).toBool(), e.isUser());
    QCOMPARE(call("enum", "enumIdValid", {raw}).toBool(), e.isValid());
    // Both conversions must hand the number back whole, reserved bits included.
    QCOMPARE(asRaw(call("enum", "enumIdFromRaw", {raw})), qint64(raw));
    QCOMPARE(asRaw(call("enum", "enumIdToRaw", {raw})), qint64(raw));
}

void tst_TorvakHelpers::composeEnumIds_data()
{
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<quint32>("enumId");
    QTest::addColumn<bool>("user");
    QTest::newRow("fixed") << QVariantList{5, false} << 5u << false;
    QTest::newRow("user") << QVariantList{5, true} << 5u << true;
    QTest::newRow("user by default off") << QVariantList{7} << 7u << false;
    // Bit 20 of the number is dropped by the cut. If it got through, it would turn a fixed id into
    // a user one.
    QTest::newRow("number cut to 20 bits") << QVariantList{0x1FFFFF, false} << 0xFFFFFu << false;
    QTest::newRow("zero user") << QVariantList{0, true} << 0u << true;
}

void tst_TorvakHelpers::composeEnumIds()
{
    QFETCH(QVariantList, args);
    QFETCH(quint32, enumId);
    QFETCH(bool, user);
    const qint64 raw = asRaw(call("enum", "EnumId", args));
    // Comes before the cast, which would turn the -1 of a failed call into 0xFFFFFFFF.
    QVERIFY(raw >= 0);
    // The braces matter: with round brackets this line would declare a function named e.
    const TorvakEnum e{quint32(raw)};
    QCOMPARE(e.enumId(), enumId);
    QCOMPARE(e.isUser(), user);
    QCOMPARE(quint32(raw) & ~(TorvakEnum::idMask | TorvakEnum::userBit), 0u);
}

void tst_TorvakHelpers::helpersOnConstants()
{
    // The way views use them together: the constants singleton and the helpers.
    QQmlComponent component(&m_engine);
    component.setData(R"(
        import QtQml
        import Torvak.Helpers
        import Torvak.UIComponents
        QtObject {
            readonly property bool secondThrottle: TorvakId.withNewIndex(
                TorvakIds.idThrottlePosition1, TorvakIds.index2) === TorvakIds.idThrottlePosition2
            readonly property bool beaconIsEvent: TorvakId.isEvent(TorvakIds.idLapBeacon)
            readonly property bool speedIsEvent: TorvakId.isEvent(TorvakIds.idEngineSpeed)
            readonly property int gearNeutral: TorvakIds.enumGearNeutral
        })",
                      QUrl());
    // The bindings are evaluated during create(), so the properties can be read straight after it.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QVERIFY(object->property("secondThrottle").toBool());
    QVERIFY(object->property("beaconIsEvent").toBool());
    QVERIFY(!object->property("speedIsEvent").toBool());
    QCOMPARE(object->property("gearNeutral").toInt(), 0);
}

QTEST_MAIN(tst_TorvakHelpers)
#include "tst_torvakhelpers.moc"
