/*
 * Exercises a presenter that keeps a list of gauges, each a map from key to value with an id of
 * its own. Edits go in through the add, clone, remove and set calls or from QML, whole sets go in
 * and out as JSON, and the tests read the result back through gauges(). Two signals are counted
 * along the way: gaugesModified tells of an edit, gaugesChanged of a list that is now different.
 * Much of the code is about ids, which must stay unique through loading, cloning and removing.
 */
#include "gauges/floatinggaugespresenter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <limits>
#include <memory>

namespace {

// Bad JSON here is a mistake in the test itself, so it ends the whole run instead of passing an
// empty array on to the presenter.
QJsonArray parseArray(const char *json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", json);
    return document.array();
}

// Returns a copy, so a map fetched before an edit keeps its old values. The index must exist, as
// at() does not check it in a release build.
QVariantMap gaugeAt(const FloatingGaugesPresenter &presenter, qsizetype i)
{
    return presenter.gauges().at(i).toMap();
}

// A global, because a Qt message handler is a plain function and has no object to store into.
QStringList loggedCategories;

// Keeps only the category and drops the text, so nothing is printed while this handler is
// installed.
void recordCategory(QtMsgType, const QMessageLogContext &context, const QString &)
{
    loggedCategories.append(QString::fromLatin1(context.category));
}

// Gives the ids in list order. A gauge without an id would show up as 0, which is never a valid
// one.
QList<int> idsOf(const FloatingGaugesPresenter &presenter)
{
    QList<int> ids;
    for (const QVariant &gauge : presenter.gauges())
        ids.append(gauge.toMap().value(QStringLiteral("id")).toInt());
    return ids;
}

// The signals an owner listens to, counted together.
struct Spies
{
    // Counting starts here, so build the spies after any set-up whose signals should not count.
    explicit Spies(FloatingGaugesPresenter *p)
        : changed(p, &FloatingGaugesPresenter::gaugesChanged),
          modified(p, &FloatingGaugesPresenter::gaugesModified)
    {}
    void clear()
    {
        changed.clear();
        modified.clear();
    }
    QSignalSpy changed;
    QSignalSpy modified;
};

} // namespace

class TestFloatingGaugesPresenter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addGaugePlacesEachNewGaugeFurtherOn();
    void cloneGaugeGivesAnUnlockedMovedCopy();
    void unknownIdsChangeNothing();
    void loadFillsTheKeysTheViewsNeed();
    void loadKeepsOrReplacesValues_data();
    void loadKeepsOrReplacesValues();
    void loadGivesEveryGaugeAUniqueId_data();
    void loadGivesEveryGaugeAUniqueId();
    void theIdCannotBeSet();
    void settingSignalsOncePerCall();
    void loadSignalsOnlyAChangedList();
    void writtenSetReadsBackEqual();
    void valuesFromQmlAreStoredPlain();
};

void TestFloatingGaugesPresenter::addGaugePlacesEachNewGaugeFurtherOn()
{
    FloatingGaugesPresenter presenter;
    Spies spies(&presenter);

    QCOMPARE(presenter.addGauge(), 1);
    QCOMPARE(presenter.addGauge(), 2);
    QCOMPARE(spies.modified.count(), 2);
    QCOMPARE(spies.changed.count(), 2);
    // The signal carries the new list as its argument, and it must equal what gauges() returns.
    QCOMPARE(spies.changed.last().at(0).toList(), presenter.gauges());

    const QVariantMap first = gaugeAt(presenter, 0);
    const QVariantMap second = gaugeAt(presenter, 1);
    QCOMPARE(first.value("x").toDouble(), 100.0);
    QCOMPARE(first.value("y").toDouble(), 100.0);
    // The second gauge stands 10 further right and 50 further down than the first, so it does not
    // cover it.
    QCOMPARE(second.value("x").toDouble(), 110.0);
    QCOMPARE(second.value("y").toDouble(), 150.0);
    QCOMPARE(first.value("gaugeType").toString(), QStringLiteral("bar"));
    QCOMPARE(first.value("gaugeWidth").toInt(), 260);
    QCOMPARE(first.value("maxValue").toDouble(), 100.0);
    QCOMPARE(first.value("colorBands").toList(), FloatingGaugesPresenter::defaultColorBands());
    // Pins the number of keys in a new gauge. A key added to or taken from the defaults has to be
    // reflected here.
    QCOMPARE(first.size(), 22);
}

void TestFloatingGaugesPresenter::cloneGaugeGivesAnUnlockedMovedCopy()
{
    FloatingGaugesPresenter presenter;
    const int id = presenter.addGauge();
    const QVariantList bands{QVariantMap{{"threshold", 5.0}, {"color", "#123456"}}};
    // One key to be reset in the copy, one that holds a nested list, and one the presenter does
    // not know. The spies are made afterwards, so this edit is not counted.
    presenter.setGaugeProperties(id, {{"locked", true}, {"colorBands", bands}, {"extra", "kept"}});
    Spies spies(&presenter);

    const int copy = presenter.cloneGauge(id);

    QCOMPARE(copy, 2);
    QCOMPARE(spies.modified.count(), 1);
    const QVariantMap original = gaugeAt(presenter, 0);
    const QVariantMap clone = gaugeAt(presenter, 1);
    QCOMPARE(clone.value("id").toInt(), 2);
    // Both coordinates move by 50 from the original's 100.
    QCOMPARE(clone.value("x").toDouble(), 150.0);
    QCOMPARE(clone.value("y").toDouble(), 150.0);
    QCOMPARE(clone.value("locked").toBool(), false);
    // Unlocking the copy must not reach back into the gauge it was made from.
    QCOMPARE(original.value("locked").toBool(), true);
    QCOMPARE(clone.value("colorBands").toList(), bands);
    QCOMPARE(clone.value("extra").toString(), QStringLiteral("kept"));
    // The next gauge does not take the clone's id.
    QCOMPARE(presenter.addGauge(), 3);
}

void TestFloatingGaugesPresenter::unknownIdsChangeNothing()
{
    FloatingGaugesPresenter presenter;
    presenter.addGauge();
    const QVariantList before = presenter.gauges();
    Spies spies(&presenter);

    QCOMPARE(presenter.cloneGauge(9), -1);
    presenter.removeGauge(9);
    presenter.setGaugeProperty(9, "label", "x");
    presenter.setGaugeProperties(9, {{"label", "x"}});

    QCOMPARE(spies.modified.count(), 0);
    QCOMPARE(spies.changed.count(), 0);
    QCOMPARE(presenter.gauges(), before);
    // An id that was taken before stays taken after its gauge is gone.
    presenter.removeGauge(1);
    QCOMPARE(presenter.gauges().size(), 0);
    // The counter does not step back when a gauge is removed: id 1 is gone and the next one is 2.
    // Only loading starts the count afresh.
    QCOMPARE(presenter.addGauge(), 2);
}

void TestFloatingGaugesPresenter::loadFillsTheKeysTheViewsNeed()
{
    FloatingGaugesPresenter presenter;
    // The number, the text and the null are not objects and are dropped. The two gauges keep the
    // order of the file, not that of their ids.
    presenter.fromJson(parseArray(R"([{"id": 7}, 5, {"id": 3}, "text", null])"));

    QCOMPARE(idsOf(presenter), (QList<int>{7, 3}));
    const QVariantMap expected{
        {"id", 7},
        {"gaugeType", "bar"},
        {"secondaryChannelId", 0},
        {"barDirection", "ltr"},
        {"startAngle", -135.0},
        {"endAngle", 135.0},
        {"steeringInvert", false},
        {"steeringOffset", 0.0},
        {"forceNormalize", 1.0},
        {"forceInvertHorizontal", false},
        {"forceInvertVertical", false},
        {"colorBands", FloatingGaugesPresenter::defaultColorBands()},
    };
    // Compares the whole map, so a key filled in beyond these twelve fails the test as well. A new
    // gauge has 22 keys, and a loaded one is not topped up to that number.
    QCOMPARE(gaugeAt(presenter, 0), expected);
    // Keys that are not filled stay absent; the views use their own fallbacks.
    QVERIFY(!gaugeAt(presenter, 1).contains("x"));
    // One above the largest loaded id, 7.
    QCOMPARE(presenter.addGauge(), 8);
}

// Missing or empty values of the filled keys are replaced, and so are colour bands that are not a
// list. Anything else is kept as it stands, even a key nobody knows or a width that is text.
void TestFloatingGaugesPresenter::loadKeepsOrReplacesValues_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");

    const QVariant defaults = FloatingGaugesPresenter::defaultColorBands();
    QTest::newRow("empty type") << QByteArray(R"({"gaugeType": ""})") << "gaugeType"
                                << QVariant("bar");
    QTest::newRow("type kept") << QByteArray(R"({"gaugeType": "force"})") << "gaugeType"
                               << QVariant("force");
    QTest::newRow("empty direction")
        << QByteArray(R"({"barDirection": ""})") << "barDirection" << QVariant("ltr");
    QTest::newRow("direction kept")
        << QByteArray(R"({"barDirection": "btt"})") << "barDirection" << QVariant("btt");
    QTest::newRow("angle kept") << QByteArray(R"({"startAngle": 10})") << "startAngle"
                                << QVariant(10.0);
    QTest::newRow("empty bands") << QByteArray(R"({"colorBands": []})") << "colorBands" << defaults;
    QTest::newRow("bands not a list")
        << QByteArray(R"({"colorBands": "red"})") << "colorBands" << defaults;
    QTest::newRow("bands kept") << QByteArray(R"({"colorBands": [{"threshold": 1}]})")
                                << "colorBands"
                                << QVariant(QVariantList{QVariantMap{{"threshold", 1.0}}});
    QTest::newRow("unknown key kept")
        << QByteArray(R"({"note": [1, "a"]})") << "note" << QVariant(QVariantList{1.0, "a"});
    QTest::newRow("wrong type kept")
        << QByteArray(R"({"gaugeWidth": "wide"})") << "gaugeWidth" << QVariant("wide");
}

void TestFloatingGaugesPresenter::loadKeepsOrReplacesValues()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, key);
    QFETCH(QVariant, expected);

    FloatingGaugesPresenter presenter;
    // The rows hold a single gauge without an id, and the brackets make it the one entry of an
    // array.
    presenter.fromJson(parseArray(("[" + json + "]").constData()));

    QCOMPARE(gaugeAt(presenter, 0).value(key), expected);
    // What was kept is also written back.
    QCOMPARE(presenter.toJson().at(0).toObject().value(key).toVariant(), expected);
}

// Valid ids are kept and the other gauges get new ones, counted on from the largest valid id of
// the whole list. The last column is the id that the next added gauge must get.
void TestFloatingGaugesPresenter::loadGivesEveryGaugeAUniqueId_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<int>("nextId");

    const int largest = std::numeric_limits<int>::max();
    QTest::newRow("missing") << QByteArray(R"([{"id": 2}, {}, {"id": 1}])") << QList<int>{2, 3, 1}
                             << 4;
    // The first gauge with id 5 keeps it. The second and third get 6 and 7, so the next new id is
    // 8.
    QTest::newRow("repeated") << QByteArray(R"([{"id": 5}, {"id": 5}, {"id": 1}, {"id": 5}])")
                              << QList<int>{5, 6, 1, 7} << 8;
    // Zero, negative, fractional, text and null ids all count as missing. No valid id is left, so
    // numbering starts at 1.
    QTest::newRow("not usable")
        << QByteArray(R"([{"id": 0}, {"id": -3}, {"id": 2.5}, {"id": "4"}, {"id": null}])")
        << QList<int>{1, 2, 3, 4, 5} << 6;
    // 3e9 does not fit an int and is replaced. The new id is 3 and not 1, because the 2 that comes
    // later in the list is taken into account first.
    QTest::newRow("beyond int") << QByteArray(R"([{"id": 3e9}, {"id": 2}])") << QList<int>{3, 2}
                                << 4;
    // No id above the largest int: the lowest free ones are handed out.
    QTest::newRow("largest int") << QByteArray(R"([{"id": 2147483647}, {}, {"id": 1}])")
                                 << QList<int>{largest, 2, 1} << 3;
}

void TestFloatingGaugesPresenter::loadGivesEveryGaugeAUniqueId()
{
    QFETCH(QByteArray, json);
    QFETCH(QList<int>, ids);
    QFETCH(int, nextId);

    FloatingGaugesPresenter presenter;
    presenter.fromJson(parseArray(json.constData()));
    QCOMPARE(idsOf(presenter), ids);

    // Ids are written as numbers, so the set reads back the same.
    const QJsonArray written = presenter.toJson();
    for (const QJsonValue &gauge : written)
        QVERIFY(gauge.toObject().value("id").isDouble());
    FloatingGaugesPresenter copy;
    copy.fromJson(written);
    QCOMPARE(idsOf(copy), ids);

    // Every gauge is reachable by its id: the last one, too.
    presenter.setGaugeProperty(ids.last(), "label", "last");
    QCOMPARE(gaugeAt(presenter, ids.size() - 1).value("label").toString(), QStringLiteral("last"));
    QCOMPARE(presenter.addGauge(), nextId);
    // addGauge() has just used nextId, so the copy gets the number after it. This also holds in
    // the row with the largest int, where the free ids 3 and 4 follow each other.
    QCOMPARE(presenter.cloneGauge(ids.first()), nextId + 1);
}

void TestFloatingGaugesPresenter::theIdCannotBeSet()
{
    FloatingGaugesPresenter presenter;
    presenter.addGauge();
    presenter.addGauge();
    Spies spies(&presenter);

    // Each expected warning needs its own ignoreMessage() placed before the call, and QTest fails
    // the test if one does not arrive.
    QTest::ignoreMessage(QtWarningMsg, "A gauge's id cannot be changed");
    presenter.setGaugeProperty(2, "id", 1);
    QTest::ignoreMessage(QtWarningMsg, "A gauge's id cannot be changed");
    // With the id as its only key, the call changes nothing and must not report an edit either.
    presenter.setGaugeProperties(2, {{"id", 1}});
    QCOMPARE(spies.modified.count(), 0);
    QCOMPARE(spies.changed.count(), 0);

    // Other keys of the same call are set.
    QTest::ignoreMessage(QtWarningMsg, "A gauge's id cannot be changed");
    presenter.setGaugeProperties(2, {{"id", 1}, {"label", "oil"}});
    QCOMPARE(idsOf(presenter), (QList<int>{1, 2}));
    QCOMPARE(gaugeAt(presenter, 1).value("label").toString(), QStringLiteral("oil"));
    // Had the second gauge taken over id 1, this would remove the wrong gauge or both.
    presenter.removeGauge(1);
    QCOMPARE(idsOf(presenter), (QList<int>{2}));

    // The refusal is logged where the layout's messages are, so its logging rules reach it.
    loggedCategories.clear();
    // This replaces QTest's own handler, so the two warnings need no ignoreMessage(). The old
    // handler has to be put back before the comparison, which leaves the function if it fails.
    const QtMessageHandler previous = qInstallMessageHandler(recordCategory);
    presenter.setGaugeProperty(2, "id", 1);
    presenter.setGaugeProperties(2, {{"id", 1}});
    qInstallMessageHandler(previous);
    QCOMPARE(loggedCategories, QStringList({"presenter.layout", "presenter.layout"}));
}

void TestFloatingGaugesPresenter::settingSignalsOncePerCall()
{
    FloatingGaugesPresenter presenter;
    presenter.addGauge();
    Spies spies(&presenter);

    // Three keys in one call make one edit and one new list, so the views do not see a gauge with
    // only half of its new geometry.
    presenter.setGaugeProperties(1, {{"x", 12.0}, {"y", 34.0}, {"gaugeWidth", 80}});
    QCOMPARE(spies.modified.count(), 1);
    QCOMPARE(spies.changed.count(), 1);
    QCOMPARE(gaugeAt(presenter, 0).value("y").toDouble(), 34.0);

    // The same value again: the owner still hears of the edit, the list is not republished.
    spies.clear();
    presenter.setGaugeProperty(1, "x", 12.0);
    presenter.setGaugeProperties(1, {{"y", 34.0}, {"gaugeWidth", 80}});
    QCOMPARE(spies.modified.count(), 2);
    QCOMPARE(spies.changed.count(), 0);

    spies.clear();
    // A key that was not there before counts as a change of the list.
    presenter.setGaugeProperty(1, "newKey", true);
    QCOMPARE(spies.modified.count(), 1);
    QCOMPARE(spies.changed.count(), 1);
    QVERIFY(gaugeAt(presenter, 0).value("newKey").toBool());
}

void TestFloatingGaugesPresenter::loadSignalsOnlyAChangedList()
{
    const QJsonArray array = parseArray(R"([{"id": 1, "label": "a"}])");
    FloatingGaugesPresenter presenter;
    Spies spies(&presenter);

    // Loading nothing into an empty presenter changes nothing. From here the count goes to 1 with
    // the first load, stays there when the same array is loaded again, and reaches 2 when the list
    // is emptied.
    presenter.fromJson(QJsonArray());
    QCOMPARE(spies.changed.count(), 0);
    presenter.fromJson(array);
    QCOMPARE(spies.changed.count(), 1);
    presenter.fromJson(array);
    QCOMPARE(spies.changed.count(), 1);
    presenter.fromJson(QJsonArray());
    QCOMPARE(spies.changed.count(), 2);
    QVERIFY(presenter.gauges().isEmpty());
    // Loading is not an edit by the user, so an owner that watches for modifications hears nothing
    // of it.
    QCOMPARE(spies.modified.count(), 0);
    // An empty load starts the ids again.
    QCOMPARE(presenter.addGauge(), 1);
}

void TestFloatingGaugesPresenter::writtenSetReadsBackEqual()
{
    FloatingGaugesPresenter presenter;
    presenter.addGauge();
    presenter.addGauge();
    presenter.addGauge();
    // Leaves a gap in the ids. After reading back, they must still be 1 and 3 and not be numbered
    // anew.
    presenter.removeGauge(2);
    presenter.setGaugeProperties(
        3, {{"gaugeType", "force"},
            {"minValue", -2.0},
            {"label", ""},
            {"colorBands", QVariantList{QVariantMap{{"threshold", 1.5}, {"color", "#aaaaaa"}}}}});
    const QJsonArray written = presenter.toJson();

    FloatingGaugesPresenter copy;
    copy.fromJson(written);

    // The written forms are compared rather than the maps, since JSON has one number type and an
    // int may come back as a double.
    QCOMPARE(copy.toJson(), written);
    QCOMPARE(idsOf(copy), (QList<int>{1, 3}));
    QCOMPARE(copy.addGauge(), 4);
    // Nothing is written as null.
    const QByteArray text = QJsonDocument(written).toJson();
    QVERIFY2(!text.contains("null"), text.constData());
}

void TestFloatingGaugesPresenter::valuesFromQmlAreStoredPlain()
{
    registerFloatingGaugesPresenter();
    QQmlEngine engine;
    FloatingGaugesPresenter presenter;
    presenter.addGauge();
    engine.rootContext()->setContextProperty("gauges", &presenter);

    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        QtObject {
            Component.onCompleted: {
                gauges.setGaugeProperty(1, "colorBands",
                    [{threshold: 0, color: "#00f06a"}, {threshold: 70.5, color: "#ff3b30"}])
                gauges.setGaugeProperties(1, {x: 20, y: 30, nested: {list: [1, {a: true}]}})
            }
        })",
                      QUrl());
    // Component.onCompleted runs inside create(), so both edits have been made when it returns.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));

    const QVariantMap gauge = gaugeAt(presenter, 0);
    const QVariant bands = gauge.value("colorBands");
    // JavaScript arrays and objects can reach C++ as a QJSValue inside the QVariant. The exact
    // type is checked because toList() converts where it can and would hide such a value. Plain
    // lists and maps do not depend on the engine.
    QCOMPARE(bands.metaType(), QMetaType::fromType<QVariantList>());
    QCOMPARE(bands.toList().size(), 2);
    for (const QVariant &band : bands.toList())
        QCOMPARE(band.metaType(), QMetaType::fromType<QVariantMap>());
    QCOMPARE(bands.toList().at(1).toMap().value("threshold").toDouble(), 70.5);
    // The object lies two levels down, inside a list in a map, so this shows that the conversion
    // goes all the way in.
    const QVariant nested = gauge.value("nested").toMap().value("list").toList().at(1);
    QCOMPARE(nested.metaType(), QMetaType::fromType<QVariantMap>());
    QCOMPARE(gauge.value("x").toDouble(), 20.0);

    const QJsonObject written = presenter.toJson().at(0).toObject();
    const QJsonArray writtenBands = written.value("colorBands").toArray();
    QCOMPARE(writtenBands.size(), 2);
    QCOMPARE(writtenBands.at(1).toObject().value("color").toString(), QStringLiteral("#ff3b30"));
    QCOMPARE(written.value("nested").toObject().value("list").toArray().at(1).toObject(),
             (QJsonObject{{"a", true}}));

    // QML cannot make one of its own.
    QQmlComponent creating(&engine);
    creating.setData("import Torvak\nFloatingGaugesPresenter {}", QUrl());
    // The refusal comes while the component is compiled, so no create() call is needed to see it.
    QVERIFY(creating.isError());
    QVERIFY2(
        creating.errorString().contains("FloatingGaugesPresenter is created by LayoutPresenter"),
        qPrintable(creating.errorString()));
}

// The QML used here imports only QtQml, which needs no GUI application.
QTEST_GUILESS_MAIN(TestFloatingGaugesPresenter)
#include "tst_floatinggaugespresenter.moc"
