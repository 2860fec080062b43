/*
 * Exercises SettingsPresenter against a real settings file that lives in a temporary folder.
 * initTestCase() redirects QSettings there and init() empties the store before each case, so a
 * case starts with nothing stored. Cases then either change a presenter and inspect the store, or
 * put a value into the store, build a presenter and look at what it loaded. Table-driven cases
 * reach properties by name, with propertyNames as the list of names and defaultOf() as the
 * expected fallback. readStore() gives the file's bytes, which shows whether a step wrote
 * anything.
 */
#include "settings/documentsfolders.h"
#include "settings/settingspresenter.h"

#include <QDir>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <cmath>
#include <limits>

namespace {

// The order is part of the test: metaObjectOrder() compares it index by index with the
// meta-object. The inherited objectName comes first because Qt numbers base class properties
// before those of the derived class, and mid(1) skips it wherever only the presenter's own members
// count. The size, 29, is also the number of keys a full write must leave in the store.
const QStringList propertyNames = {
    "objectName",
    "xAxisMode",
    "circuitSpeedChannelId",
    "dragSpeedChannelId",
    "dragEventTriggerChannelId",
    "plotGridlineDensity",
    "vehicleDimensionWidth",
    "vehicleDimensionLength",
    "vehicleDimensionHeight",
    "plotNavigationDebounce",
    "plotNavigationInitialSpeed",
    "plotNavigationFinalSpeed",
    "plotNavigationAcceleration",
    "plotNavigationScrollBoostFactor",
    "plotNavigationZoomBoostFactor",
    "viewFileDrawerWidth",
    "viewMeasurementsDrawerClosed",
    "viewMeasurementsDrawerWidth",
    "currentWorkspaceName",
    "fileSortColumn",
    "fileSortAscending",
    "logPath",
    "rootPath",
    "rootPageLayoutPath",
    "windowCount",
    "zoomOnTrackOnly",
    "logsPath",
    "pagesPath",
    "displayUnitUrl",
};

// Gives the full store key, so "windowCount" becomes "settings/windowCount", which stands in the
// file as windowCount under the [settings] section.
QString key(const char *name)
{
    return QStringLiteral("settings/") + QLatin1String(name);
}

// Returns an invalid variant for a name missing from the table. displayUnitUrl is left out on
// purpose: its host is not fixed here, so defaultsOnAnEmptyStore() checks that URL part by part.
QVariant defaultOf(const QByteArray &name)
{
    // Built once, at the first call. The folder paths in it are therefore captured then, which has
    // to be after initTestCase() has set up the names and the test mode.
    static const QHash<QByteArray, QVariant> defaults = {
        {"objectName", QString()},
        {"xAxisMode", QVariant::fromValue(SettingsPresenter::Time)},
        {"circuitSpeedChannelId", quint32(16779148)},
        {"dragSpeedChannelId", quint32(16777360)},
        {"dragEventTriggerChannelId", quint32(553716355)},
        {"plotGridlineDensity", 1.0},
        {"vehicleDimensionWidth", 1.93},
        {"vehicleDimensionLength", 4.08},
        {"vehicleDimensionHeight", 1.32},
        {"plotNavigationDebounce", 0.05},
        {"plotNavigationInitialSpeed", 0.015},
        {"plotNavigationFinalSpeed", 0.5},
        {"plotNavigationAcceleration", 0.05},
        {"plotNavigationScrollBoostFactor", 20.0},
        {"plotNavigationZoomBoostFactor", 20.0},
        {"viewFileDrawerWidth", 200.0},
        {"viewMeasurementsDrawerClosed", false},
        {"viewMeasurementsDrawerWidth", 220.0},
        {"currentWorkspaceName", QStringLiteral("default")},
        {"fileSortColumn", 0},
        {"fileSortAscending", true},
        {"logPath", QUrl::fromLocalFile(appLogsFolderPath())},
        {"rootPath", makerDocumentsFolderPath()},
        {"rootPageLayoutPath", QString()},
        {"windowCount", 1},
        {"zoomOnTrackOnly", false},
        {"logsPath", QUrl::fromLocalFile(appLogsFolderPath())},
        {"pagesPath", QUrl::fromLocalFile(appPagesFolderPath())},
    };
    return defaults.value(name);
}

} // namespace

// Qt Test runs the slots in the order of their declaration, which the first case depends on.
// storeFolder belongs to the test object, so all cases share one folder, and it is deleted when
// the object goes.
class TestSettingsPresenter : public QObject
{
    Q_OBJECT

    QTemporaryDir storeFolder;

    // Asks a default-constructed QSettings for its path, which follows from the organization name,
    // the application name and setPath(). The result is right only once initTestCase() has set all
    // three.
    static QString storeFile() { return QSettings().fileName(); }

private Q_SLOTS:
    // Everything here must happen before the first QSettings of a case is made, since a
    // default-constructed one takes its file from these names and this path.
    void initTestCase()
    {
        QVERIFY(storeFolder.isValid());
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Torvak"));
        QCoreApplication::setApplicationName(QStringLiteral("Quintrel"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, storeFolder.path());
        // Guards the user's own settings. Where setPath() has no effect on the native format, as
        // on Windows and macOS, this fails, Qt Test skips the cases, and no init() gets to clear a
        // real store.
        QVERIFY(storeFile().startsWith(storeFolder.path()));
    }

    void init()
    {
        // Clearing comes before deleting: the temporary QSettings writes its change when it is
        // destroyed at the end of this statement, and the file it leaves is removed next. Several
        // cases require that no file exists at all.
        QSettings().clear();
        QFile::remove(storeFile());
    }

    // Kept first: the enumeration's name must not have been registered by an earlier case.
    // Stores of earlier versions hold the mode as a variant of the enumeration type, which the
    // settings store decodes when it parses the file; the program may parse it before it makes
    // the presenter.
    void modeStoredByEarlierVersionsParsedFirst()
    {
        // The file is written by hand, so the folder QSettings would otherwise create for it has
        // to be made first.
        QVERIFY(QDir().mkpath(QFileInfo(storeFile()).path()));
        QFile file(storeFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The raw string literal keeps the backslashes, so the file holds the escapes as text and
        // it is QSettings that decodes them.
        file.write(
            "[settings]\n"
            R"(xAxisMode=@Variant(\0\0\0\x7f\0\0\0\x1dSettingsPresenter::XAxisMode\0\0\0\0\x1))"
            "\n");
        // Closing flushes the buffered text; without it the parse below could see an empty file.
        file.close();
        // Forces the parse while no presenter exists yet. Moving this below the constructor would
        // test the easy order instead.
        QVERIFY(QSettings().contains(key("xAxisMode")));

        SettingsPresenter settings;
        QCOMPARE(settings.xAxisMode(), SettingsPresenter::Distance);
    }

    // A plain number reads back whenever the store is parsed, whatever is registered by then.
    void modeIsStoredAsANumber()
    {
        SettingsPresenter settings;
        QVERIFY(settings.set_xAxisMode(SettingsPresenter::Distance));
        // The newlines on both sides pin the whole line, so neither "xAxisMode=10" nor an encoded
        // variant could match.
        QVERIFY(readStore().contains("\nxAxisMode=1\n"));
        // The mode is handed back as text, so loading has to convert it; the "mode as number" row
        // of storedValuesLoad_data() covers that direction.
        QCOMPARE(QSettings().value(key("xAxisMode")), QVariant(QStringLiteral("1")));
        QVERIFY(settings.set_xAxisMode(SettingsPresenter::Time));
        QVERIFY(readStore().contains("\nxAxisMode=0\n"));
    }

    // QML, the saving loop and queued calls by index rely on this order.
    void metaObjectOrder()
    {
        const QMetaObject &mo = SettingsPresenter::staticMetaObject;
        // Compared before the loop, so that an extra property fails here and does not index past
        // the end of propertyNames.
        QCOMPARE(mo.propertyCount(), propertyNames.size());
        for (int i = 0; i < mo.propertyCount(); ++i)
            QCOMPARE(QString::fromLatin1(mo.property(i).name()), propertyNames.at(i));

        QStringList methods;
        // Starting at methodOffset() leaves out the methods inherited from QObject.
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
            methods << QString::fromLatin1(mo.method(i).name());
        // The expected layout is 28 change signals, then propertyChanged, then 28 setters, 57 in
        // all. Counted from methodOffset(), propertyChanged is 28 and set_xAxisMode is 29, so
        // adding a property moves the index of every setter.
        QStringList expected;
        for (const QString &name : propertyNames.mid(1))
            expected << name + QStringLiteral("Changed");
        expected << QStringLiteral("propertyChanged");
        for (const QString &name : propertyNames.mid(1))
            expected << QStringLiteral("set_") + name;
        QCOMPARE(methods, expected);

        const QMetaEnum mode = QMetaEnum::fromType<SettingsPresenter::XAxisMode>();
        // Two real modes, Time as 0 and Distance as 1, followed by a key that only counts them. A
        // stored count is refused as a mode, see invalidStoredValuesFallBack_data().
        QCOMPARE(mode.keyCount(), 3);
        QCOMPARE(mode.value(0), 0);
        QCOMPARE(QByteArray(mode.key(1)), QByteArray("Distance"));
        QCOMPARE(QByteArray(mode.key(2)), QByteArray("XAXIS_MODE_ENUM_SIZE"));
    }

    // One row for each property, so a wrong default is reported under the property's name and does
    // not hide the others.
    void defaultsOnAnEmptyStore_data()
    {
        QTest::addColumn<QByteArray>("name");
        for (const QString &name : propertyNames)
            QTest::newRow(qPrintable(name)) << name.toLatin1();
    }

    void defaultsOnAnEmptyStore()
    {
        QFETCH(QByteArray, name);
        SettingsPresenter settings;
        const QVariant value = settings.property(name);
        if (name == "displayUnitUrl") {
            const QUrl url = value.toUrl();
            QVERIFY(url.isValid());
            QCOMPARE(url.scheme(), QStringLiteral("http"));
            QCOMPARE(url.port(), 8081);
            QCOMPARE(url.path(), QStringLiteral("/"));
            QVERIFY(!url.host().isEmpty());
        } else {
            const QVariant expected = defaultOf(name);
            // Catches a property that was added to propertyNames but not to defaultOf().
            QVERIFY(expected.isValid());
            // Checked separately because QVariant compares numbers across types: an int 1 equals a
            // double 1.0, so the value comparison alone would accept the wrong type.
            QCOMPARE(value.metaType(), settings.metaObject()
                                           ->property(settings.metaObject()->indexOfProperty(name))
                                           .metaType());
            QCOMPARE(value, expected);
        }
        // Building a presenter and reading from it must not create the file. The next line also
        // rules out keys that are set but not yet written.
        QVERIFY(!QFile::exists(storeFile()));
        QVERIFY(QSettings().allKeys().isEmpty());
    }

    void documentsFolders()
    {
        // The expected paths are built from the same Qt location, so the case does not depend on
        // where the machine keeps its documents.
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QCOMPARE(makerDocumentsFolderPath(), documents + "/Torvak");
        QCOMPARE(appLogsFolderPath(), documents + "/Torvak/Quintrel/Logs");
        QCOMPARE(appPagesFolderPath(), documents + "/Torvak/Quintrel/Pages");
        SettingsPresenter settings;
        QCOMPARE(settings.logsPath().toLocalFile(), appLogsFolderPath());
        // Defaults point at the folders whether they exist or not; nothing creates them.
        if (!QFileInfo::exists(documents + "/Torvak"))
            QVERIFY(!QFileInfo::exists(appLogsFolderPath()));
    }

    void firstChangeWritesAllKeys()
    {
        SettingsPresenter settings;
        // propertyChanged is emitted alongside the property's own signal, so one real change
        // counts once on each spy.
        QSignalSpy relay(&settings, &SettingsPresenter::propertyChanged);
        QSignalSpy spy(&settings, &SettingsPresenter::windowCountChanged);
        QVERIFY(settings.set_windowCount(2));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 2);
        QCOMPARE(relay.count(), 1);

        QSettings store;
        // Only windowCount changed, yet all 29 properties are now stored, the untouched ones with
        // their defaults.
        QCOMPARE(store.allKeys().size(), propertyNames.size());
        for (const QString &name : propertyNames)
            QVERIFY2(store.contains(QStringLiteral("settings/") + name), qPrintable(name));
        QCOMPARE(store.value(key("objectName")).toString(), QString());
        QCOMPARE(store.value(key("windowCount")).toInt(), 2);
        QCOMPARE(store.value(key("currentWorkspaceName")).toString(), QStringLiteral("default"));

        // The inherited object name takes part like any other property.
        settings.setObjectName(QStringLiteral("main"));
        QCOMPARE(relay.count(), 2);
        QCOMPARE(QSettings().value(key("objectName")).toString(), QStringLiteral("main"));
    }

    // Each value equals the default that a fresh presenter already holds, with one row for each
    // kind of comparison.
    void unchangedValueEmitsAndWritesNothing_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("double") << QByteArray("plotGridlineDensity") << QVariant(1.0);
        QTest::newRow("enumeration")
            << QByteArray("xAxisMode") << QVariant::fromValue(SettingsPresenter::Time);
        QTest::newRow("text") << QByteArray("currentWorkspaceName") << QVariant("default");
        QTest::newRow("url") << QByteArray("logsPath")
                             << QVariant(QUrl::fromLocalFile(appLogsFolderPath()));
        QTest::newRow("object name") << QByteArray("objectName") << QVariant(QString());
    }

    void unchangedValueEmitsAndWritesNothing()
    {
        QFETCH(QByteArray, name);
        QFETCH(QVariant, value);
        SettingsPresenter settings;
        QSignalSpy relay(&settings, &SettingsPresenter::propertyChanged);
        // setProperty() returns true when the property exists and takes the value, changed or not,
        // so this only proves that the setter was reached. The two checks after it show that
        // nothing came of it.
        QVERIFY(settings.setProperty(name, value));
        QCOMPARE(relay.count(), 0);
        QVERIFY(!QFile::exists(storeFile()));
    }

    // A setter returns true only if the value differed. The second identical call therefore
    // returns false and the spy stays at one.
    void setterReportsChange()
    {
        SettingsPresenter settings;
        QSignalSpy spy(&settings, &SettingsPresenter::xAxisModeChanged);
        QVERIFY(settings.set_xAxisMode(SettingsPresenter::Distance));
        QVERIFY(!settings.set_xAxisMode(SettingsPresenter::Distance));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<SettingsPresenter::XAxisMode>(),
                 SettingsPresenter::Distance);
        // This path is the default, so setting it is no change even though nothing has been set
        // before.
        QVERIFY(!settings.set_logPath(QUrl::fromLocalFile(appLogsFolderPath())));
        QVERIFY(settings.set_logPath(QUrl::fromLocalFile(QStringLiteral("/tmp/logs"))));
        QCOMPARE(QSettings().value(key("logPath")).toUrl(),
                 QUrl::fromLocalFile(QStringLiteral("/tmp/logs")));
    }

    // NaN is unequal to itself, so a setter that compares old and new sees a change on each call.
    void nanIsWrittenEveryTime()
    {
        SettingsPresenter settings;
        QSignalSpy spy(&settings, &SettingsPresenter::plotGridlineDensityChanged);
        QVERIFY(settings.set_plotGridlineDensity(std::nan("")));
        QVERIFY(QSettings().contains(key("plotGridlineDensity")));
        // Emptying the store between the calls proves the second one writes again: all the keys
        // have to come back, not just the one that was set.
        QSettings().clear();
        QVERIFY(settings.set_plotGridlineDensity(std::nan("")));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(QSettings().allKeys().size(), propertyNames.size());
    }

    // Every type goes through the store and comes back.
    void valuesSurviveARestart()
    {
        {
            // The inner scope destroys this presenter before the next one is built, which plays
            // the part of a restart.
            SettingsPresenter settings;
            settings.setObjectName(QStringLiteral("named"));
            settings.set_xAxisMode(SettingsPresenter::Distance);
            // 4294967295 does not fit a signed 32-bit integer, so a detour through int would show.
            settings.set_circuitSpeedChannelId(0xFFFFFFFF);
            settings.set_plotGridlineDensity(0.15);
            // Needs ten significant digits. Written with six it would come back as 2, and
            // QCOMPARE, which allows doubles a relative difference of about 1e-12, would notice.
            settings.set_vehicleDimensionWidth(2.000000001);
            settings.set_viewMeasurementsDrawerClosed(true);
            // Comma, quote, equals sign and semicolon all mean something in the settings file; an
            // unquoted comma, for example, would turn the text into a list.
            settings.set_currentWorkspaceName(QStringLiteral("a, \"b\" = c; d"));
            settings.set_fileSortColumn(3);
            settings.set_fileSortAscending(false);
            settings.set_rootPath(QStringLiteral("/data/l\u00f6gs"));
            settings.set_windowCount(7); // clamped by the window manager, not here
            settings.set_pagesPath(QUrl::fromLocalFile(QStringLiteral("/tmp/with space")));
            settings.set_displayUnitUrl(QUrl(QStringLiteral("http://10.0.0.5:8081/")));
        }
        SettingsPresenter settings;
        QSignalSpy relay(&settings, &SettingsPresenter::propertyChanged);
        QCOMPARE(settings.objectName(), QStringLiteral("named"));
        QCOMPARE(settings.xAxisMode(), SettingsPresenter::Distance);
        QCOMPARE(settings.circuitSpeedChannelId(), 0xFFFFFFFFu);
        QCOMPARE(settings.plotGridlineDensity(), 0.15);
        QCOMPARE(settings.vehicleDimensionWidth(), 2.000000001);
        QCOMPARE(settings.viewMeasurementsDrawerClosed(), true);
        QCOMPARE(settings.currentWorkspaceName(), QStringLiteral("a, \"b\" = c; d"));
        QCOMPARE(settings.fileSortColumn(), 3);
        QCOMPARE(settings.fileSortAscending(), false);
        QCOMPARE(settings.rootPath(), QStringLiteral("/data/l\u00f6gs"));
        QCOMPARE(settings.windowCount(), 7);
        QCOMPARE(settings.pagesPath(), QUrl::fromLocalFile(QStringLiteral("/tmp/with space")));
        QCOMPARE(settings.displayUnitUrl(), QUrl(QStringLiteral("http://10.0.0.5:8081/")));
        QCOMPARE(relay.count(), 0);
    }

    // Values as a hand-edited or older store holds them: text in the store's own file.
    void storedValuesLoad_data()
    {
        // "stored" goes into the store as it is, "expected" is what the presenter must then
        // report, in the property's own type.
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("mode as number") << QByteArray("xAxisMode") << QVariant("1")
                                        << QVariant::fromValue(SettingsPresenter::Distance);
        QTest::newRow("mode as key") << QByteArray("xAxisMode") << QVariant("Distance")
                                     << QVariant::fromValue(SettingsPresenter::Distance);
        QTest::newRow("channel id") << QByteArray("dragSpeedChannelId") << QVariant("4294967295")
                                    << QVariant(quint32(4294967295u));
        QTest::newRow("double text")
            << QByteArray("plotGridlineDensity") << QVariant("0.5") << QVariant(0.5);
        QTest::newRow("double from int")
            << QByteArray("viewFileDrawerWidth") << QVariant(300) << QVariant(300.0);
        QTest::newRow("bool text")
            << QByteArray("zoomOnTrackOnly") << QVariant("true") << QVariant(true);
        // Counts of 7 and 0 load unchanged: only text that is no int is refused for this property.
        QTest::newRow("window count above four")
            << QByteArray("windowCount") << QVariant("7") << QVariant(7);
        QTest::newRow("window count zero")
            << QByteArray("windowCount") << QVariant("0") << QVariant(0);
        // Repeated steps of 0.05 end a rounding error beyond the edges of 0.1 to 2.0.
        QTest::newRow("density stepped up to the top")
            << QByteArray("plotGridlineDensity") << QVariant("2.000000000000001") << QVariant(2.0);
        // About 1.2e-15 below the edge, so it is taken as rounding and moved to 0.1. A value a
        // whole step out, 0.05, falls back to the default 1.0 instead.
        QTest::newRow("density stepped down to the bottom")
            << QByteArray("plotGridlineDensity") << QVariant("0.0999999999999988") << QVariant(0.1);
        QTest::newRow("drawer width a rounding below zero")
            << QByteArray("viewMeasurementsDrawerWidth") << QVariant("-1e-12") << QVariant(0.0);
        // URLs are not validated on loading: the invalid one comes back as stored and is not
        // replaced by the default.
        QTest::newRow("invalid url kept")
            << QByteArray("displayUnitUrl") << QVariant(QUrl(QStringLiteral("http://[::1")))
            << QVariant(QUrl(QStringLiteral("http://[::1")));
    }

    void storedValuesLoad()
    {
        QFETCH(QByteArray, name);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, expected);
        // Must precede the constructor below, which is where the presenter loads its values.
        QSettings().setValue(key(name), stored);
        const QByteArray before = readStore();

        SettingsPresenter settings;
        QCOMPARE(settings.property(name), expected);
        QCOMPARE(readStore(), before); // loading writes nothing back
    }

    // A value the views cannot use falls back to its default instead of reaching them.
    void invalidStoredValuesFallBack_data()
    {
        // There is no expected column, because each row must end at defaultOf() for its property.
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QVariant>("stored");
        // 2 is one past Distance, the same number as the count key.
        QTest::newRow("mode count") << QByteArray("xAxisMode") << QVariant(2);
        QTest::newRow("mode negative") << QByteArray("xAxisMode") << QVariant("-1");
        QTest::newRow("mode unknown key") << QByteArray("xAxisMode") << QVariant("Sideways");
        // The same bad value as a variant of the enumeration type, so the range check must also
        // cover values that need no conversion.
        QTest::newRow("mode of the type, out of range")
            << QByteArray("xAxisMode")
            << QVariant::fromValue(SettingsPresenter::XAXIS_MODE_ENUM_SIZE);
        QTest::newRow("density zero") << QByteArray("plotGridlineDensity") << QVariant(0.0);
        QTest::newRow("density huge") << QByteArray("plotGridlineDensity") << QVariant("1e9");
        // A full 0.05 beyond the top is more than rounding, so the result is the default 1.0, not
        // the edge 2.0.
        QTest::newRow("density a step above")
            << QByteArray("plotGridlineDensity") << QVariant("2.05");
        QTest::newRow("density a step below")
            << QByteArray("plotGridlineDensity") << QVariant("0.05");
        // Zero itself is no speed, so there is no edge to move a value to.
        QTest::newRow("speed a rounding below zero")
            << QByteArray("plotNavigationInitialSpeed") << QVariant("-1e-12");
        // Qt reads the text "nan" as a valid double, and NaN compares false with any bound, so a
        // range check written as "below or above" would let it through.
        QTest::newRow("density nan") << QByteArray("plotGridlineDensity") << QVariant("nan");
        QTest::newRow("density text") << QByteArray("plotGridlineDensity") << QVariant("dense");
        QTest::newRow("width negative") << QByteArray("vehicleDimensionWidth") << QVariant(-1.93);
        QTest::newRow("length infinite") << QByteArray("vehicleDimensionLength")
                                         << QVariant(std::numeric_limits<double>::infinity());
        QTest::newRow("speed zero") << QByteArray("plotNavigationFinalSpeed") << QVariant("0");
        QTest::newRow("boost negative")
            << QByteArray("plotNavigationZoomBoostFactor") << QVariant("-20");
        QTest::newRow("drawer negative") << QByteArray("viewFileDrawerWidth") << QVariant("-5");
        QTest::newRow("sort column") << QByteArray("fileSortColumn") << QVariant("9");
        QTest::newRow("sort column negative") << QByteArray("fileSortColumn") << QVariant(-1);
        // Converted carelessly to an unsigned 32-bit number, -5 would wrap to 4294967291 and look
        // like a real id.
        QTest::newRow("id negative") << QByteArray("circuitSpeedChannelId") << QVariant("-5");
        // One more than the largest 32-bit value; cut to 32 bits it would become 0.
        QTest::newRow("id too wide")
            << QByteArray("dragEventTriggerChannelId") << QVariant("4294967296");
        QTest::newRow("id fraction") << QByteArray("dragSpeedChannelId") << QVariant("1.5");
        QTest::newRow("count text") << QByteArray("windowCount") << QVariant("two");
        // Beyond 2147483647, the largest int.
        QTest::newRow("count too wide") << QByteArray("windowCount") << QVariant("3000000000");
        QTest::newRow("bool text") << QByteArray("fileSortAscending") << QVariant("maybe");
        // QVariant's own conversion would make 2 true. The default here is false, so the row shows
        // that the number is refused.
        QTest::newRow("bool number") << QByteArray("zoomOnTrackOnly") << QVariant(2);
    }

    void invalidStoredValuesFallBack()
    {
        QFETCH(QByteArray, name);
        QFETCH(QVariant, stored);
        QSettings().setValue(key(name), stored);
        const QByteArray before = readStore();

        SettingsPresenter settings;
        QCOMPARE(settings.property(name), defaultOf(name));
        // The refused value stays in the file: falling back happens in memory only, and loading
        // does not repair the store.
        QCOMPARE(readStore(), before);
    }

    void enumerationIsRegisteredByName()
    {
        SettingsPresenter settings;
        // fromName() finds only types whose name has been registered, so the presenter has to be
        // made first.
        const QMetaType byName = QMetaType::fromName("SettingsPresenter::XAxisMode");
        QVERIFY(byName.isValid());
        QCOMPARE(byName, QMetaType::fromType<SettingsPresenter::XAxisMode>());
    }

    // Qt writes the store through QSaveFile (a new file renamed over the old one), so a crash
    // or a full disk never leaves half a settings file.
    void storeIsReplacedAtomically()
    {
        SettingsPresenter settings;
        // The first change creates the file, so that there is an inode to compare with.
        QVERIFY(settings.set_windowCount(2));
        QVERIFY(QSettings().isAtomicSyncRequired());
        struct stat before
        {};
        QCOMPARE(::stat(QFile::encodeName(storeFile()).constData(), &before), 0);
        QVERIFY(settings.set_windowCount(3));
        struct stat after
        {};
        QCOMPARE(::stat(QFile::encodeName(storeFile()).constData(), &after), 0);
        // Writing in place would keep the inode. The replacement exists beside the old file until
        // the rename, so the two numbers cannot coincide.
        QVERIFY(before.st_ino != after.st_ino);
        QCOMPARE(QSettings().value(key("windowCount")).toInt(), 3);
        const QStringList leftovers =
            QFileInfo(storeFile()).dir().entryList(QDir::Files | QDir::Hidden);
        // Hidden entries are listed as well, so a temporary or lock file left behind would fail
        // this.
        QCOMPARE(leftovers, QStringList{QFileInfo(storeFile()).fileName()});
    }

private:
    // QSettings objects on one file share their data within a process, so syncing a temporary one
    // also writes changes made through another. A missing file reads as an empty array, the same
    // as an empty one.
    static QByteArray readStore()
    {
        QSettings().sync();
        QFile file(storeFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Runs the cases under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSettingsPresenter)
#include "tst_settingspresenter.moc"
