/*
 * Exercises a QML value source that writes one fact about a channel, such as its name or units,
 * into the property it sits on. A test offers a FakeManager as the context property
 * channelManager, creates a small QML item, then changes the binding or emits a manager signal and
 * reads the item back. The binding's manager is shared by the whole process and is let go when it
 * is destroyed, so a test's manager must not outlive it. The last cases call the context lookup
 * itself.
 */
#include "channels/channelmanager.h"
#include "channels/channelmanagercommon.h"
#include "channels/channelproperty.h"
#include "support/fakechannelmanager.h"

#include <QMap>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

constexpr TorvakId::Raw engineSpeed = 0x01000064;
constexpr TorvakId::Raw throttle2 = 0x0102006A;
constexpr TorvakId::Raw gear = 0x01000070;

// ignoreMessage compares the whole text, so this must match the warning character for character.
const char notFoundMessage[] =
    "ChannelProperty::setTarget: ChannelManager instance not found in QML context";

// The fake channel manager with the channels these tests bind to.
class FakeManager : public FakeChannelManager
{
public:
    explicit FakeManager(const QString &namePrefix = QString()) : FakeChannelManager(namePrefix)
    {
        // Gear has a name and decimal places but no units, which gives the empty brackets in the
        // "Gear ()" cases.
        names = {{engineSpeed, QStringLiteral("Engine Speed")},
                 {throttle2, QStringLiteral("Throttle Position 2")},
                 {gear, QStringLiteral("Gear")}};
        unitTexts = {{engineSpeed, QStringLiteral("rpm")}, {throttle2, QStringLiteral("%")}};
        places = {{engineSpeed, 0}, {throttle2, 1}, {gear, 4}};
    }
};

// A Text whose text a ChannelProperty drives; without a kind the binding keeps its default.
QByteArray textWith(TorvakId::Raw id, const QByteArray &kind)
{
    // The id is written in decimal, so gear appears as 16777328. Quotes are not needed because
    // channelId is a number.
    QByteArray qml = "import QtQuick\nimport Torvak 1.0\nText {\n  ChannelProperty on text { "
                     "channelId: " +
                     QByteArray::number(id);
    if (!kind.isEmpty())
        qml += "; property: " + kind;
    return qml + " } }";
}

// Builds the item at once from text in memory, and the caller owns the result. On failure it
// prints the QML errors and returns null; the warning alone already fails the test because of
// init(). Callers declare the engine before the item, so the item is destroyed first.
std::unique_ptr<QObject> create(QQmlEngine &engine, const QByteArray &qml)
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    std::unique_ptr<QObject> object(component.create());
    if (!object)
        qWarning().noquote() << component.errorString();
    return object;
}

// Finds the binding among the item's descendants. Null means that either the item or the binding
// is absent, so a check on the result also covers a failed create().
ChannelProperty *sourceOf(const std::unique_ptr<QObject> &item)
{
    return item ? item->findChild<ChannelProperty *>() : nullptr;
}

} // namespace

class TestChannelProperty : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Must run before any QML is loaded, since the import of Torvak 1.0 resolves only once the
        // type is registered. A negative result means that registration failed.
        QVERIFY(qmlRegisterType<ChannelProperty>("Torvak", 1, 0, "ChannelProperty") >= 0);
    }

    // Every message a test expects is announced with ignoreMessage.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void writesTheFact_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QString>("channelName"); // replaces the manager's name when not empty
        QTest::addColumn<QString>("text");

        QTest::newRow("name") << uint(engineSpeed) << QByteArray("ChannelProperty.Name")
                              << QString() << "Engine Speed";
        QTest::newRow("units") << uint(engineSpeed) << QByteArray("ChannelProperty.Units")
                               << QString() << "rpm";
        QTest::newRow("name with units")
            << uint(throttle2) << QByteArray("ChannelProperty.NameWithUnits") << QString()
            << "Throttle Position 2 (%)";
        QTest::newRow("name with empty units")
            << uint(gear) << QByteArray("ChannelProperty.NameWithUnits") << QString() << "Gear ()";
        // Guards against filling the pattern in two steps: "%1 (%2)" with the name put in first
        // becomes "Speed %2 %1 (%2)", and the next arg("rpm") would then replace the %1 inside the
        // name.
        QTest::newRow("placeholder in the name stays")
            << uint(engineSpeed) << QByteArray("ChannelProperty.NameWithUnits")
            << QStringLiteral("Speed %2 %1") << "Speed %2 %1 (rpm)";
        // The binding supplies an int, which is converted because text is a string property;
        // decPlacesWritesAnInt checks the type itself.
        QTest::newRow("decimal places as text")
            << uint(gear) << QByteArray("ChannelProperty.DecPlaces") << QString() << "4";
        // 0x01000999 is 16779673 in decimal. The binding passes on the manager's answer for an
        // unknown id and does not blank the text.
        QTest::newRow("unknown id written as the manager answers")
            << 0x01000999u << QByteArray("ChannelProperty.Name") << QString() << "#16779673";
        QTest::newRow("name by default")
            << uint(throttle2) << QByteArray() << QString() << "Throttle Position 2";
    }

    void writesTheFact()
    {
        QFETCH(uint, id);
        QFETCH(QByteArray, kind);
        QFETCH(QString, channelName);
        QFETCH(QString, text);

        // The name is replaced before the item exists, because the first write happens while the
        // item is being created and no signal follows.
        FakeManager manager;
        if (!channelName.isEmpty())
            manager.names[id] = channelName;
        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("channelManager"), &manager);
        const auto item = create(engine, textWith(id, kind));
        QVERIFY(item);
        QCOMPARE(item->property("text").toString(), text);
    }

    void decPlacesWritesAnInt()
    {
        FakeManager manager;
        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("channelManager"), &manager);
        // A var property keeps the type it is given, unlike text, so the test can tell an int from
        // a string holding "4". The id is gear, 0x01000070.
        const auto item = create(engine, "import QtQuick\nimport Torvak 1.0\nItem {\n"
                                         "  property var value\n"
                                         "  ChannelProperty on value { channelId: 16777328; "
                                         "property: ChannelProperty.DecPlaces } }");
        QVERIFY(item);
        const QVariant value = item->property("value");
        QCOMPARE(value.typeId(), QMetaType::Int);
        QCOMPARE(value.toInt(), 4);
    }

    void followsChannelIdAndProperty()
    {
        FakeManager manager;
        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("channelManager"), &manager);
        const auto item = create(engine, textWith(engineSpeed, "ChannelProperty.Name"));
        ChannelProperty *source = sourceOf(item);
        QVERIFY(source);
        QObject *object = source; // the QML view of it
        // The spies are attached after creation, so the id and kind set in the QML text are not
        // counted.
        QSignalSpy idSpy(source, &ChannelProperty::channelIdChanged);
        QSignalSpy kindSpy(source, &ChannelProperty::propertyChanged);

        QVERIFY(object->setProperty("channelId", int(throttle2)));
        QCOMPARE(item->property("text").toString(), QStringLiteral("Throttle Position 2"));
        QCOMPARE(idSpy.count(), 1);
        QCOMPARE(idSpy.at(0).at(0).toInt(), int(throttle2));

        // The setter returns true when the kind changes. Together with the change to NameWithUnits
        // below, this makes the two signals counted.
        QVERIFY(source->set_property(ChannelProperty::Units));
        QCOMPARE(item->property("text").toString(), QStringLiteral("%"));
        QVERIFY(object->setProperty("property", int(ChannelProperty::NameWithUnits)));
        QCOMPARE(item->property("text").toString(), QStringLiteral("Throttle Position 2 (%)"));
        QCOMPARE(kindSpy.count(), 2);
        QCOMPARE(source->property(), ChannelProperty::NameWithUnits);

        // The same values again: no signal and no read of the manager.
        const int reads = manager.reads;
        // The C++ setter reports "no change" as false, while QObject::setProperty returns true
        // because the property exists and accepts the value.
        QVERIFY(!source->set_channelId(int(throttle2)));
        QVERIFY(object->setProperty("channelId", int(throttle2)));
        QVERIFY(!source->set_property(ChannelProperty::NameWithUnits));
        QCOMPARE(manager.reads, reads);
        QCOMPARE(idSpy.count(), 1);
        QCOMPARE(kindSpy.count(), 2);

        // A kind the binding does not know writes nothing.
        item->setProperty("text", QStringLiteral("kept"));
        // The unknown kind is still stored and reported as a change. The id change that follows
        // triggers another write, which must leave the text alone too.
        QVERIFY(source->set_property(ChannelProperty::PropertyType(7)));
        QVERIFY(source->set_channelId(int(engineSpeed)));
        QCOMPARE(item->property("text").toString(), QStringLiteral("kept"));
    }

    void followsTheManagersSignals()
    {
        FakeManager manager;
        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("channelManager"), &manager);
        const auto item = create(engine, textWith(engineSpeed, "ChannelProperty.Units"));
        QVERIFY(item);
        QCOMPARE(item->property("text").toString(), QStringLiteral("rpm"));

        // Editing the map emits nothing, so the item goes on showing rpm until a signal arrives.
        manager.unitTexts[engineSpeed] = QStringLiteral("Hz");
        const int reads = manager.reads;
        // A units signal for another channel must not even cause a read, hence the check on the
        // counter as well as on the text.
        Q_EMIT manager.channelUnitsChanged(TorvakId(throttle2));
        QCOMPARE(manager.reads, reads);
        QCOMPARE(item->property("text").toString(), QStringLiteral("rpm"));
        Q_EMIT manager.channelUnitsChanged(TorvakId(engineSpeed));
        QCOMPARE(item->property("text").toString(), QStringLiteral("Hz"));

        manager.unitTexts[engineSpeed] = QStringLiteral("1/min");
        // This signal names no channel, so the binding has to read its own again.
        Q_EMIT manager.channelPropertiesChanged();
        QCOMPARE(item->property("text").toString(), QStringLiteral("1/min"));
    }

    // Three ways for the lookup to fail: the name is not set, it is set to null, or it holds a
    // QObject of an unrelated type.
    void missingManager_data()
    {
        QTest::addColumn<int>("context");
        QTest::newRow("no context property") << 0;
        QTest::newRow("null object") << 1;
        QTest::newRow("not a channel manager") << 2;
    }

    // The binding stays inert for good, even when a manager turns up later.
    void missingManager()
    {
        QFETCH(int, context);
        QObject other;
        QQmlEngine engine;
        if (context == 1)
            engine.rootContext()->setContextProperty(QStringLiteral("channelManager"), nullptr);
        else if (context == 2)
            engine.rootContext()->setContextProperty(QStringLiteral("channelManager"), &other);

        // Announced before creation, where the lookup takes place. It covers a single warning, so
        // a repeat on the later id change would fail the test through init().
        QTest::ignoreMessage(QtWarningMsg, notFoundMessage);
        const auto item = create(engine, textWith(engineSpeed, "ChannelProperty.Name"));
        ChannelProperty *source = sourceOf(item);
        QVERIFY(source);
        QCOMPARE(item->property("text").toString(), QString());
        item->setProperty("text", QStringLiteral("kept"));

        FakeManager manager;
        engine.rootContext()->setContextProperty(QStringLiteral("channelManager"), &manager);
        // The id is still stored and reported as changed, but nothing is written and the manager's
        // read count stays 0.
        QVERIFY(source->set_channelId(int(throttle2)));
        Q_EMIT manager.channelPropertiesChanged();
        QCOMPARE(item->property("text").toString(), QStringLiteral("kept"));
        QCOMPARE(manager.reads, 0);
    }

    // The first binding to find a manager fixes it for the whole process, so the item in the
    // second engine shows the "1:" prefix although its own context offers the other manager.
    void secondEngineUsesTheHeldManager()
    {
        auto first = std::make_unique<FakeManager>(QStringLiteral("1:"));
        FakeManager second(QStringLiteral("2:"));
        QQmlEngine engine1, engine2;
        engine1.rootContext()->setContextProperty(QStringLiteral("channelManager"), first.get());
        engine2.rootContext()->setContextProperty(QStringLiteral("channelManager"), &second);

        const auto item1 = create(engine1, textWith(engineSpeed, "ChannelProperty.Name"));
        const auto item2 = create(engine2, textWith(engineSpeed, "ChannelProperty.Name"));
        QVERIFY(sourceOf(item1) && sourceOf(item2));
        QCOMPARE(item1->property("text").toString(), QStringLiteral("1:Engine Speed"));
        QCOMPARE(item2->property("text").toString(), QStringLiteral("1:Engine Speed"));
        QCOMPARE(second.reads, 0);

        // Once the held manager is gone, the next write finds the one its context offers, and
        // is connected to it.
        first.reset();
        QVERIFY(sourceOf(item2)->set_channelId(int(throttle2)));
        QCOMPARE(item2->property("text").toString(), QStringLiteral("2:Throttle Position 2"));
        second.names[throttle2] = QStringLiteral("TPS 2");
        Q_EMIT second.channelPropertiesChanged();
        QCOMPARE(item2->property("text").toString(), QStringLiteral("2:TPS 2"));
        // Process-wide: the first engine's binding now uses it too.
        QVERIFY(sourceOf(item1)->set_channelId(int(gear)));
        QCOMPARE(item1->property("text").toString(), QStringLiteral("2:Gear"));
    }

    // A binding that once had a manager looks for a new one at its next write, unlike one whose
    // first lookup failed, which stays inert.
    void destroyedManagerIsNotUsed()
    {
        auto manager = std::make_unique<FakeManager>(QStringLiteral("old:"));
        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("channelManager"), manager.get());
        const auto item = create(engine, textWith(engineSpeed, "ChannelProperty.Name"));
        ChannelProperty *source = sourceOf(item);
        QVERIFY(source);
        QCOMPARE(item->property("text").toString(), QStringLiteral("old:Engine Speed"));

        // No manager anywhere: the last value stays.
        manager.reset();
        // Both setters succeed without a manager and without a warning. The new id and kind are
        // kept, which is why the replacement later shows name and units.
        QVERIFY(source->set_channelId(int(throttle2)));
        QVERIFY(source->set_property(ChannelProperty::NameWithUnits));
        QCOMPARE(item->property("text").toString(), QStringLiteral("old:Engine Speed"));

        FakeManager replacement(QStringLiteral("new:"));
        engine.rootContext()->setContextProperty(QStringLiteral("channelManager"), &replacement);
        QVERIFY(source->set_channelId(int(gear)));
        QCOMPARE(item->property("text").toString(), QStringLiteral("new:Gear ()"));
        replacement.unitTexts[gear] = QStringLiteral("-");
        // The text changes only if the binding has connected to the replacement's signals, and not
        // just read from it once. The prefix applies to names, so the units appear as a plain "-".
        Q_EMIT replacement.channelUnitsChanged(TorvakId(gear));
        QCOMPARE(item->property("text").toString(), QStringLiteral("new:Gear (-)"));
    }

    void fromQmlContext_data()
    {
        QTest::addColumn<int>("object");   // 0 none, 1 outside QML, 2 created by the engine
        QTest::addColumn<int>("property"); // 0 missing, 1 a manager, 2 another object
        QTest::addColumn<bool>("found");

        QTest::newRow("null object") << 0 << 1 << false;
        QTest::newRow("object without a context") << 1 << 1 << false;
        QTest::newRow("manager in the root context") << 2 << 1 << true;
        QTest::newRow("property missing") << 2 << 0 << false;
        QTest::newRow("another type of object") << 2 << 2 << false;
    }

    // Calls the lookup without a binding. The failing rows must return null silently, because no
    // warning is announced here.
    void fromQmlContext()
    {
        QFETCH(int, object);
        QFETCH(int, property);
        QFETCH(bool, found);

        FakeManager manager;
        QObject other;
        QQmlEngine engine;
        if (property == 1)
            engine.rootContext()->setContextProperty(QStringLiteral("channelManager"), &manager);
        else if (property == 2)
            engine.rootContext()->setContextProperty(QStringLiteral("channelManager"), &other);

        QObject plain;
        std::unique_ptr<QObject> item;
        QObject *asked = nullptr;
        // The inner object is asked for, not the root, so the name has to be found from a nested
        // object. The assignment inside the expression keeps the root, and with it the inner
        // object, alive until the end of the test.
        if (object == 1)
            asked = &plain;
        else if (object == 2)
            asked = (item = create(engine, "import QtQml\nQtObject { property QtObject inner: "
                                           "QtObject {} }"))
                        ->property("inner")
                        .value<QObject *>();
        // Checks the setup: only the rows with object 2 may hold an object made by the engine, so
        // a null result below is not caused by a wrong starting object.
        QCOMPARE(object == 2, asked != nullptr && asked != &plain);

        ChannelManagerCommon *result = ChannelManager::fromQmlContext(asked);
        QCOMPARE(result, found ? &manager : nullptr);
    }
};

// Text items need a GUI application, so the variant without one will not do here.
QTEST_MAIN(TestChannelProperty)
#include "tst_channelproperty.moc"
