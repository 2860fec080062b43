/*
 * Tests LVChannelManager against the channel database that ChannelDbEnvironment sets up once in
 * initTestCase. Tests that need a manager build a fresh one, so ids, user channels and the
 * selected log do not carry over between tests or data rows. Most log tests write a small log
 * through openLog, hand it to populateFromLogFile under a text key, and then compare id lists,
 * names and variable names; openAndCloseSessionLog uses writeSessionLog instead. SignalRecorder
 * notes which signals the manager emits, so the order of announcements is checked as well as the
 * resulting state. What the tests do share is the database environment, the temporary directory
 * and the running number of log files.
 */
#include "channeldbenvironment.h"
#include "logfile/logfile.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "sessiongen/devicelogwriter.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using IdList = QList<TorvakId>;
using RawList = QList<quint32>;

namespace {

// Ends the display name of an id in the legacy numbering. The leading space is part of the suffix;
// derived variable names lose that space but keep the dagger.
const QString dagger = QStringLiteral(" \u2020");
// The manager lists these two ids as having data even when no log is open, so they turn up in
// expected lists whose log never recorded them.
constexpr quint32 timeDelta1 = 0x01010A91;
constexpr quint32 timeDelta2 = 0x01020A91;

// Turns raw numbers into the list type the manager returns. Order and repeats are kept, because
// the list comparisons in the tests depend on both.
IdList ids(const RawList &raws)
{
    return IdList(raws.cbegin(), raws.cend());
}

// True for a strictly ascending list, which also rules out duplicates. Empty and one-element lists
// pass, since they have no neighbours to compare.
bool isAscendingAndDistinct(const IdList &list)
{
    // The predicate is a negated "less than", so the search stops at the first pair that is equal
    // or descending. For 1, 5, 5 it stops at (5, 5) and the result is false; for 1, 5, 7 it
    // reaches the end and the result is true.
    return std::adjacent_find(list.cbegin(), list.cend(),
                              [](TorvakId a, TorvakId b) { return !(a < b); }) == list.cend();
}

// Sets the name and variable name only; the remaining properties keep the defaults of
// ChannelProperties.
ChannelProperties named(const QString &name, const QString &variableName = QString())
{
    ChannelProperties p;
    p.set_name(name);
    p.set_variableName(variableName);
    return p;
}

// Keeps the names of the manager's signals (the interface's included) in emission order.
class SignalRecorder : public QObject
{
    Q_OBJECT

public:
    // Connects by meta-object at run time, so a signal added to the manager is recorded without a
    // change here. The expected lists in the tests then have to name it too.
    explicit SignalRecorder(QObject *source) : m_source(source)
    {
        // metaObject() is virtual, so this describes the actual class of the source although the
        // parameter is a plain QObject.
        const QMetaObject *mo = source->metaObject();
        // Connecting by QMetaMethod needs the slot in that form too. indexOfSlot() looks for the
        // normalized signature, so the text must match the slot's declaration; a slot without
        // parameters accepts signals with any arguments.
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("record()"));
        // Starting at the method offset of ChannelManagerCommon leaves out what QObject itself
        // declares, such as destroyed(). Running to the total method count takes in the classes
        // derived from it.
        for (int i = ChannelManagerCommon::staticMetaObject.methodOffset(); i < mo->methodCount();
             ++i) {
            if (mo->method(i).methodType() == QMetaMethod::Signal)
                connect(source, mo->method(i), this, slot);
        }
    }

    // Grows until a test clears it. Tests clear it between steps to look at the signals of one
    // call alone.
    QStringList names;

public Q_SLOTS:
    // Shared by all the connections, so the signal has to be identified from inside the call.
    void record()
    {
        // senderSignalIndex() is meaningful only while a slot is being run by a signal. The index
        // refers to the sender's meta-object, hence the lookup through m_source and not through
        // this object's own.
        names << QString::fromLatin1(m_source->metaObject()->method(senderSignalIndex()).name());
    }

private:
    // Not owned. The tests declare the recorder after the manager, so the recorder is destroyed
    // first.
    QObject *m_source;
};

} // namespace

// The application's channel manager over the shipped database: definitions and fallbacks,
// the id sets as logs open and close, the signals that announce them, user channels and
// variable names.
class tst_LVChannelManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once, before the first test function.
    void initTestCase();

    // For a slot with a matching _data slot, Qt Test calls the _data slot first to build the table
    // and then runs the test once per row.
    void shippedDatabase_data();
    void shippedDatabase();
    void sessionChannelsAreInTheDatabase();
    void shippedEnumerationsAndUnits();
    void fallbacks_data();
    void fallbacks();
    void displayValue_data();
    void displayValue();
    void interfaceOperations();
    void predefinedChannelIds_data();
    void predefinedChannelIds();
    void makeUserVariableName_data();
    void makeUserVariableName();

    void openAndCloseSessionLog();
    void fileSpecificChannels();
    void sharedFileSpecificId();
    void reRegisteredLogDropsAChannel();
    void logWithOnlyDatabaseIds();
    void channelListOrderWithoutDuplicates();
    void logDoesNotOverwriteUserChannel();

    void nextUserId_data();
    void nextUserId();
    void registerUserChannels_data();
    void registerUserChannels();
    void userIdsSkipIdsInUse();
    void userIdsRunOut();
    void registerUpdateRemoveUserChannel();
    void variableNames();

private:
    // A device log at a fresh path whose header names `channels` and whose records carry
    // `logged`; opened, or null when that fails.
    std::unique_ptr<const LogFile> openLog(const QList<LogChannelDescription> &channels,
                                           const RawList &logged);

    // A member, so it outlives the managers that the tests create as local variables.
    ChannelDbEnvironment m_environment;
    // Removed with its contents when the test object is destroyed, so the written logs need no
    // clean-up of their own.
    QTemporaryDir m_logs;
    // Number of the last log path given out. It is not reset between tests, which keeps the paths
    // distinct for the whole run.
    int m_logCount = 0;
};

// When a check fails here Qt Test runs none of the test functions, so they can rely on both the
// database and the directory.
void tst_LVChannelManager::initTestCase()
{
    QVERIFY(m_environment.useShippedDatabase());
    QVERIFY(m_logs.isValid());
}

// Writes the log, finishes it and reads it back through LogFile, so the manager sees a log that
// went through the real reader. The two lists are independent: an id may be named in the header
// without a record, or recorded without a header entry. Callers must check the result for null
// before using it.
std::unique_ptr<const LogFile>
tst_LVChannelManager::openLog(const QList<LogChannelDescription> &channels, const RawList &logged)
{
    // The counter is raised before use, so the first path ends in log1.qlo and a later call never
    // writes over an earlier log.
    const QString path = m_logs.filePath(QStringLiteral("log%1.qlo").arg(++m_logCount));
    DeviceLogWriter writer;
    if (!writer.open(
            path, DeviceLogWriter::makeHeader(QStringLiteral("test.qlo"), QString(), 0, channels)))
        return nullptr;
    // Three rounds, each with one record per id in `logged`. The first argument goes 1000, 2000,
    // 3000 and the last 0, 1, 2; an empty `logged` gives a log without records.
    for (int i = 0; i < 3; ++i) {
        for (quint32 id : logged) {
            if (!writer.append(LogMessage(1000.0 * (i + 1), id, i)))
                return nullptr;
        }
    }
    // Must come before the same path is opened for reading below, and its failure counts as a
    // failure of the whole helper.
    if (!writer.finish())
        return nullptr;
    // open() answers 0 for success, the counterpart of LogOpenError::NoError in
    // openAndCloseSessionLog.
    auto log = std::make_unique<LogFile>();
    if (log->open(path) != 0)
        return nullptr;
    // Ownership goes to the caller, who passes the manager a plain pointer and keeps the log in
    // scope for the rest of the test.
    return log;
}

// Each row states what the shipped definition of one id must be. A change to the database that
// touches one of these channels has to be matched here.
void tst_LVChannelManager::shippedDatabase_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("units");
    QTest::addColumn<int>("decPlaces");
    QTest::addColumn<QString>("variableName");

    QTest::newRow("zero") << 0x01000001u << "Zero"
                          << "" << 0 << "Zero";
    QTest::newRow("none event") << 0x21000002u << "None"
                                << "" << 0 << "NoEvent";
    QTest::newRow("engine speed") << 0x01000064u << "Engine Speed"
                                  << "rpm" << 0 << "EngineSpeed";
    QTest::newRow("throttle 2") << 0x0102006Au << "Throttle Position 2"
                                << "%" << 1 << "ThrottlePosition2";
    QTest::newRow("time delta 1") << timeDelta1 << "Time Delta 1"
                                  << "s" << 3 << "TimeDelta1";
    // Differs from the row before only in the second byte of the id, 01 against 02, which follows
    // the number in the name.
    QTest::newRow("time delta 2") << timeDelta2 << "Time Delta 2"
                                  << "s" << 3 << "TimeDelta2";
    QTest::newRow("lap beacon") << 0x21010A82u << "Lap Beacon"
                                << "" << 0 << "LapBeacon";
    QTest::newRow("sector beacon") << 0x21010A83u << "Sector Beacon"
                                   << "" << 0 << "SectorBeacon";
    QTest::newRow("drag first") << 0x21000B0Bu << "Drag Start"
                                << "" << 0 << "DragStart";
    QTest::newRow("drag 60 ft") << 0x21000B0Cu << "Drag 60 ft"
                                << "" << 0 << "Drag60ft";
    QTest::newRow("drag last") << 0x21000B0Fu << "Drag Quarter Mile"
                               << "" << 0 << "DragQuarterMile";
    QTest::newRow("world x") << 0x01960A87u << "World Position X"
                             << "m" << 2 << "WorldPositionX";
    QTest::newRow("world z") << 0x01980A87u << "World Position Z"
                             << "m" << 2 << "WorldPositionZ";
    QTest::newRow("date and time") << 0x410005A6u << "Date and Time"
                                   << "" << 0 << "DateAndTime";
    QTest::newRow("compile error 1") << 0x41010C55u << "Math Compile Error 1"
                                     << "" << 0 << "MathCompileError1";
    // The second byte of the id is written in hexadecimal: 0x0A is 10, matching the 10 that ends
    // the name and the variable name.
    QTest::newRow("compile error 10") << 0x410A0C55u << "Math Compile Error 10"
                                      << "" << 0 << "MathCompileError10";
    QTest::newRow("gps latitude") << 0x01000788u << "GPS Latitude"
                                  << "deg" << 7 << "GPSLatitude";
    QTest::newRow("gps heading") << 0x0100078Bu << "GPS Heading"
                                 << "deg" << 1 << "GPSHeading";
    // Legacy ids: upgraded ones copy the current channel, suffix added; the rest stand alone.
    QTest::newRow("legacy throttle 2")
        << 5u << "Throttle Position 2" + dagger << "%" << 1 << "ThrottlePosition2";
    QTest::newRow("legacy engine speed")
        << 1u << "Engine Speed" + dagger << "rpm" << 0 << "EngineSpeed";
    QTest::newRow("legacy gps latitude")
        << 8100u << "GPS Latitude" + dagger << "deg" << 7 << "GPSLatitude";
    QTest::newRow("legacy gps heading")
        << 8102u << "GPS Heading" + dagger << "deg" << 1 << "GPSHeading";
    QTest::newRow("legacy gps altitude")
        << 8103u << "GPS Altitude" + dagger << "m" << 1 << "GPSAltitude";
    // These two have no current channel to copy from, so they carry their own name and units and
    // an empty variable name.
    QTest::newRow("legacy lambda") << 1200u << "Lambda 1" + dagger << "λ" << 3 << "";
    QTest::newRow("legacy fuel pump") << 1201u << "Fuel Pump" + dagger << "" << 0 << "";
}

// No log is open here, so an id found in allIds() can only come from the database.
void tst_LVChannelManager::shippedDatabase()
{
    QFETCH(quint32, id);
    QFETCH(QString, name);
    QFETCH(QString, units);
    QFETCH(int, decPlaces);
    QFETCH(QString, variableName);

    LVChannelManager manager;
    QVERIFY(manager.databaseIds().contains(id));
    QVERIFY(manager.allIds().contains(id));
    QCOMPARE(manager.name(id), name);
    QCOMPARE(manager.units(id), units);
    QCOMPARE(manager.decPlaces(id), decPlaces);
    // The name is read from the stored properties first and then through the manager's accessor,
    // which has a fallback of its own and could otherwise hide a difference.
    QCOMPARE(manager.channelProperties().value(id).variableName(), variableName);
    // For rows without a variable name only the stored properties are checked; the accessor's
    // answer for them is left open here.
    if (!variableName.isEmpty())
        QCOMPARE(manager.variableName(id), variableName);
}

void tst_LVChannelManager::sessionChannelsAreInTheDatabase()
{
    // Sample sessions must show the names and units their logs carry.
    LVChannelManager manager;
    for (const SessionChannels::Channel &c : SessionChannels::channels) {
        // The loop has no data rows, so the channel name is passed as the failure message to show
        // which channel broke.
        QVERIFY2(manager.databaseIds().contains(c.id), c.name);
        QCOMPARE(manager.name(c.id), QString::fromUtf8(c.name));
        QCOMPARE(manager.units(c.id), QString::fromUtf8(c.units));
    }
}

void tst_LVChannelManager::shippedEnumerationsAndUnits()
{
    LVChannelManager manager;
    const QSet<TorvakId> enumerated = manager.enumChannels();
    QVERIFY(enumerated.contains(SessionChannels::Gear));
    QVERIFY(enumerated.contains(0x01000066)); // engine status
    QVERIFY(enumerated.contains(1201));       // a legacy channel with value texts
    QVERIFY(!enumerated.contains(1));         // upgraded legacy ids take no value texts
    QVERIFY(!enumerated.contains(SessionChannels::EngineSpeed));

    // The keys are the channel's integer values and may be negative: -1 is Reverse, 0 is Neutral.
    const QMap<int, QString> gear = manager.enumIntToText().value(SessionChannels::Gear);
    QCOMPARE(gear.value(-1), QStringLiteral("Reverse"));
    QCOMPARE(gear.value(0), QStringLiteral("Neutral"));
    QCOMPARE(gear.value(6), QStringLiteral("Sixth"));
    QCOMPARE(manager.enumIntToText().value(0x01000066).value(2), QStringLiteral("Running"));
    // Gear has value texts and is not interpolated, while the engine speed next to it is.
    QVERIFY(!manager.channelProperties().value(SessionChannels::Gear).interpolate());
    QVERIFY(manager.channelProperties().value(SessionChannels::EngineSpeed).interpolate());

    // The overload without an id returns the list of units. Its order is part of the check, as
    // "rpm" has to come first.
    const QStringList units = manager.units();
    QCOMPARE(units.first(), QStringLiteral("rpm"));
    for (const SessionChannels::Channel &c : SessionChannels::channels) {
        // Tests the first character, not the pointer, so channels with an empty unit are passed
        // over.
        if (*c.units)
            QVERIFY2(units.contains(QString::fromUtf8(c.units)), c.units);
    }

    // Maps a legacy id to the current one, for example 5 to 0x0102006A. Only ids with a current
    // counterpart belong in it, which is why 1200, a channel that stands alone, must not be found.
    // The casts give both sides of QCOMPARE the same type.
    const LegacyIdMap legacy = manager.legacyIdUpgradeMap();
    QCOMPARE(legacy.value(5), 0x0102006Au);
    QCOMPARE(legacy.value(1), quint32(SessionChannels::EngineSpeed));
    QCOMPARE(legacy.value(8100), quint32(SessionChannels::GpsLatitude));
    QCOMPARE(legacy.value(8101), quint32(SessionChannels::GpsLongitude));
    QCOMPARE(legacy.value(8102), quint32(SessionChannels::GpsHeading));
    QCOMPARE(legacy.value(8103), quint32(SessionChannels::GpsAltitude));
    QVERIFY(!legacy.contains(1200));
}

// Ids without a definition still get a name: the raw id in decimal. 0x01000999 is 16777216 + 2457
// = 16779673. An id in the legacy numbering also gets the dagger, so 0x777 becomes 1911 with the
// suffix.
void tst_LVChannelManager::fallbacks_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<QString>("name");

    QTest::newRow("current numbering") << 0x01000999u << "16779673";
    QTest::newRow("legacy numbering") << 0x00000777u << "1911" + dagger;
    QTest::newRow("user") << 0x11000123u << "285212963";
    // Id 0 counts as legacy numbering, so it gets the suffix as well.
    QTest::newRow("zero") << 0u << "0" + dagger;
}

void tst_LVChannelManager::fallbacks()
{
    QFETCH(quint32, id);
    QFETCH(QString, name);

    LVChannelManager manager;
    QCOMPARE(manager.name(id), name);
    QCOMPARE(manager.units(id), QStringLiteral("---"));
    QCOMPARE(manager.variableName(id), QStringLiteral("---"));
    QCOMPARE(manager.decPlaces(id), 0);
    // The description uses the plain decimal id, without the dagger even for legacy ids, and puts
    // three question marks where a defined channel has its name.
    QCOMPARE(manager.channelDescription(id), QStringLiteral("ID : %1 ???").arg(id));
}

void tst_LVChannelManager::displayValue_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");

    // A channel with two decimal places, so the expected texts show both rounding and padding with
    // zeros.
    const quint32 twoPlaces = SessionChannels::OilPressure;
    QTest::newRow("two places") << twoPlaces << QVariant(3.14159) << "3.14";
    QTest::newRow("rounds") << twoPlaces << QVariant(2.999) << "3.00";
    QTest::newRow("integer variant") << twoPlaces << QVariant(7) << "7.00";
    QTest::newRow("numeric text") << twoPlaces << QVariant(QStringLiteral("1.5")) << "1.50";
    // Text that is not a number and an empty variant are shown as zero with the channel's decimals
    // and not as an error text.
    QTest::newRow("not a number text") << twoPlaces << QVariant(QStringLiteral("abc")) << "0.00";
    QTest::newRow("empty variant") << twoPlaces << QVariant() << "0.00";
    // Values that are not finite skip the decimals: no places are added to "nan" or "inf".
    QTest::newRow("nan") << twoPlaces << QVariant(std::nan("")) << "nan";
    QTest::newRow("infinity") << twoPlaces << QVariant(std::numeric_limits<double>::infinity())
                              << "inf";
    // An undefined id has 0 decimal places, so 3.14159 is cut to "3".
    QTest::newRow("undefined id") << 0x01000999u << QVariant(3.14159) << "3";
    // Enumerated channels show their number, not the value text.
    QTest::newRow("enumerated") << quint32(SessionChannels::Gear) << QVariant(2) << "2";
}

// The third argument must make no difference for these rows, whether it is false, true or left to
// its default.
void tst_LVChannelManager::displayValue()
{
    QFETCH(quint32, id);
    QFETCH(QVariant, value);
    QFETCH(QString, text);

    LVChannelManager manager;
    QCOMPARE(manager.displayValue(id, value, false), text);
    QCOMPARE(manager.displayValue(id, value, true), text);
    QCOMPARE(manager.displayValue(id, value), text);
    // The way QML calls it.
    QString viaMeta;
    // The lookup goes by method name and by argument and return type names, so the types written
    // here must match the declaration. The call returns false when no invokable method fits, and
    // it also shows that the last argument can be omitted.
    QVERIFY(QMetaObject::invokeMethod(&manager, "displayValue", Q_RETURN_ARG(QString, viaMeta),
                                      Q_ARG(TorvakId::Raw, id), Q_ARG(QVariant, value)));
    QCOMPARE(viaMeta, text);
}

// Covers operations that have a fixed answer in this manager: values pass through unchanged,
// export is off and the access level is All, for defined and undefined ids alike.
void tst_LVChannelManager::interfaceOperations()
{
    LVChannelManager manager;
    const TorvakId::Raw rpm = SessionChannels::EngineSpeed;
    QCOMPARE(manager.value(rpm, 1234.5), 1234.5);
    QCOMPARE(manager.rawValue(rpm, -3.25), -3.25);
    QCOMPARE(manager.value(0x01000999, 8.0), 8.0);
    QVERIFY(!manager.exportEnabled(rpm));
    QVERIFY(!manager.exportEnabled(0x01000999));
    // A slot QML can reach: answered for every id, defined or not.
    QCOMPARE(manager.accessLevel(rpm), AccessLevel::Level::All);
    QCOMPARE(manager.accessLevel(0x01000999), AccessLevel::Level::All);
    QCOMPARE(manager.accessLevel(0), AccessLevel::Level::All);
    QVERIFY(manager.getPreferencesDatabaseAsBytes().isEmpty());
    // Has no visible effect: the bytes given are not returned by the getter afterwards.
    manager.setPreferencesDatabaseFromBytes(QByteArray("anything"));
    QVERIFY(manager.getPreferencesDatabaseAsBytes().isEmpty());
    // 0x01000064 is 16777316 in decimal.
    QCOMPARE(manager.channelDescription(rpm), QStringLiteral("ID : 16777316 Engine Speed"));

    // The properties cannot be set through the meta-object system.
    const QMetaObject *mo = manager.metaObject();
    // Starts at propertyOffset() so that only properties declared by the manager's own class are
    // looked at. Inherited ones such as objectName are writable and would fail the check.
    for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i)
        QVERIFY2(!mo->property(i).isWritable(), mo->property(i).name());
}

void tst_LVChannelManager::predefinedChannelIds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<quint32>("id");
    QTest::newRow("time delta 1") << 1 << timeDelta1;
    QTest::newRow("time delta 2") << 2 << timeDelta2;
    // Of the kinds tested, only 1 and 2 have an id; the others, a negative one included, get id 0.
    QTest::newRow("3") << 3 << 0u;
    QTest::newRow("0") << 0 << 0u;
    QTest::newRow("-1") << -1 << 0u;
}

void tst_LVChannelManager::predefinedChannelIds()
{
    QFETCH(int, kind);
    QFETCH(quint32, id);
    QCOMPARE(LVChannelManager::getPredefinedChannelId(kind), TorvakId(id));
}

// The result is the prefix "User" followed by the name with spaces and the punctuation tested here
// removed or spelled out.
void tst_LVChannelManager::makeUserVariableName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("variableName");
    // The marker "(-/+)" has to go as a whole before single characters are handled. Otherwise its
    // plus sign would be spelled out as in the "a+b&c" row and give "UserOilPressPosPercent".
    QTest::newRow("sign marker and percent") << "Oil Press (-/+) %"
                                             << "UserOilPressPercent";
    QTest::newRow("slash") << "A/F Ratio"
                           << "UserAFRatio";
    QTest::newRow("hash") << "Gear #"
                          << "UserGearNum";
    // Only the space of the suffix is removed. The dagger itself stays, which keeps the name apart
    // from that of a current channel called "Lambda 1".
    QTest::newRow("legacy dagger stays") << "Lambda 1" + dagger << "UserLambda1\u2020";
    QTest::newRow("empty") << ""
                           << "User";
    // A plus sign becomes "Pos" and an ampersand "And", whereas a minus sign, as the next row
    // shows, is simply dropped.
    QTest::newRow("plus and ampersand") << "a+b&c"
                                        << "UseraPosbAndc";
    QTest::newRow("minus") << "T-Bar - 2"
                           << "UserTBar2";
    // The doubled backslash is a single one in the string. All the punctuation goes and the
    // letters and digits close up: x, y, z, w, v, 1, 2.
    QTest::newRow("removed characters") << "x<y>z\\w*v.(1):2"
                                        << "Userxyzwv12";
}

void tst_LVChannelManager::makeUserVariableName()
{
    QFETCH(QString, name);
    QFETCH(QString, variableName);
    QCOMPARE(LVChannelManager::makeUserVariableName(name), variableName);
}

// Follows one log through registering, selecting and closing, and checks the state and the exact
// signal order after each step.
void tst_LVChannelManager::openAndCloseSessionLog()
{
    const QString path = m_logs.filePath(QStringLiteral("session.qlo"));
    SessionOptions options;
    options.durationSeconds = 30;
    options.baseRateHz = 10;
    // Adds two channels that the database does not define. They are the only ids of this log that
    // count as specific to it.
    options.extraChannels = 2;
    QString error;
    QVERIFY2(writeSessionLog(path, options, nullptr, &error), qPrintable(error));
    LogFile log;
    QCOMPARE(log.open(path), LogOpenError::NoError);

    LVChannelManager manager;
    // Taken before the log is registered, as the state that closing the log must bring back.
    const IdList databaseAllIds = manager.allIds();
    SignalRecorder recorder(&manager);
    QSignalSpy propertiesSpy(&manager, &LVChannelManager::channelPropertiesChanged);

    // The second argument is the key under which the manager files the log. The path serves as the
    // key here; other tests use short texts.
    manager.populateFromLogFile(&log, path);
    // The id lists are announced before the definitions, and the refresh from the file comes last.
    // The signals about the selected log are emitted even though no log is selected yet and its
    // lists stay empty.
    QCOMPARE(
        recorder.names,
        (QStringList{"channelsWithAvailableDataInSelectedLogChanged",
                     "channelsWithAvailableDataInAtLeastOneLogChanged",
                     "selectedLogLoggedIdsChanged", "selectedLogSpecificlIdsChanged",
                     "allIdsChanged", "channelPropertiesChanged", "channelsRefreshedFromFile"}));
    QCOMPARE(propertiesSpy.count(), 1);
    // The signal carries the full map of definitions, equal to what the getter returns.
    QCOMPARE(propertiesSpy.at(0).at(0).value<ChannelIdToProperties>(), manager.channelProperties());

    const IdList extras{SessionChannels::FirstExtra, SessionChannels::FirstExtra + 1};
    QCOMPARE(manager.allLogsLoggedlIds().value(path), log.channelIds());
    QCOMPARE(manager.allLogsSpecificlIds().value(path), extras);
    QVERIFY(manager.selectedLogLoggedIds().isEmpty()); // not selected yet
    QCOMPARE(manager.name(SessionChannels::FirstExtra), QStringLiteral("Extra Channel 1"));
    // Derived from the header name by the rule tested in makeUserVariableName: "Extra Channel 2"
    // becomes "UserExtraChannel2".
    QCOMPARE(manager.variableName(SessionChannels::FirstExtra + 1),
             QStringLiteral("UserExtraChannel2"));
    QVERIFY(manager.allIds().contains(SessionChannels::FirstExtra));
    QVERIFY(isAscendingAndDistinct(manager.allIds()));
    for (TorvakId id : log.channelIds())
        QVERIFY(manager.channelsWithAvailableDataInAtLeastOneLog().contains(id));
    // Database channels of the session keep the database's definitions.
    QCOMPARE(manager.decPlaces(SessionChannels::GpsLatitude), 7);

    recorder.names.clear();
    // Needs the same key that populateFromLogFile was given. Selecting adds no ids, so
    // allIdsChanged is not among the signals.
    manager.changeSelectedLog(path);
    QCOMPARE(recorder.names,
             (QStringList{"channelsWithAvailableDataInSelectedLogChanged",
                          "channelsWithAvailableDataInAtLeastOneLogChanged",
                          "selectedLogLoggedIdsChanged", "selectedLogSpecificlIdsChanged",
                          "channelPropertiesChanged"}));
    QCOMPARE(manager.selectedLogLoggedIds(), log.channelIds());
    QCOMPARE(manager.selectedLogSpecificlIds(), extras);
    QVERIFY(
        manager.channelsWithAvailableDataInSelectedLog().contains(SessionChannels::EngineSpeed));

    recorder.names.clear();
    // The log being closed is also the selected one, so the lists of the selected log have to
    // empty along with its own entries.
    manager.deleteLogChannels(path);
    QCOMPARE(recorder.names,
             (QStringList{"channelsWithAvailableDataInSelectedLogChanged",
                          "channelsWithAvailableDataInAtLeastOneLogChanged",
                          "selectedLogLoggedIdsChanged", "selectedLogSpecificlIdsChanged",
                          "allIdsChanged", "channelPropertiesChanged"}));
    QVERIFY(manager.selectedLogLoggedIds().isEmpty());
    QVERIFY(manager.selectedLogSpecificlIds().isEmpty());
    // With no log and no user channels, the two time deltas are what remains in both lists.
    QCOMPARE(manager.channelsWithAvailableDataInSelectedLog(), ids({timeDelta1, timeDelta2}));
    QCOMPARE(manager.channelsWithAvailableDataInAtLeastOneLog(), ids({timeDelta1, timeDelta2}));
    QVERIFY(manager.allLogsLoggedlIds().isEmpty());
    QCOMPARE(manager.allIds(), databaseAllIds);
    QVERIFY(!manager.channelProperties().contains(SessionChannels::FirstExtra));
    // With its definition gone, the id is back to the fallback name, the decimal number.
    QCOMPARE(manager.name(SessionChannels::FirstExtra),
             QString::number(SessionChannels::FirstExtra));
    QCOMPARE(manager.name(SessionChannels::EngineSpeed), QStringLiteral("Engine Speed"));
}

// Checks how header entries become definitions: database channels win over the header, texts are
// trimmed, and values the header does not give are filled with defaults.
void tst_LVChannelManager::fileSpecificChannels()
{
    // The first entry clashes with a database channel, the second has padded texts, the third has
    // a legacy id, and the last two share one id. 0x01004001 is named in the header but never
    // recorded, and it still counts as specific to the log.
    const auto log =
        openLog({{SessionChannels::EngineSpeed, QStringLiteral("Not the database name"),
                  QStringLiteral("x")},
                 {0x01004000, QStringLiteral("  Boost (-/+) % "), QStringLiteral(" kPa ")},
                 {0x00000777, QStringLiteral("Old Boost"), QStringLiteral("psi")},
                 {0x01004001, QStringLiteral("First"), QString()},
                 {0x01004001, QStringLiteral("Second"), QStringLiteral("u")}},
                {SessionChannels::EngineSpeed, 0x01004000, 0x00000777});
    QVERIFY(log);

    LVChannelManager manager;
    manager.populateFromLogFile(log.get(), QStringLiteral("a"));
    // Sorted by raw id, not in header order: 0x777 comes first although the header names it third.
    // The engine speed is absent because the database defines it.
    QCOMPARE(manager.allLogsSpecificlIds().value(QStringLiteral("a")),
             ids({0x00000777, 0x01004000, 0x01004001}));
    QCOMPARE(manager.name(SessionChannels::EngineSpeed), QStringLiteral("Engine Speed"));

    const ChannelProperties boost = manager.channelProperties().value(0x01004000);
    QCOMPARE(boost.name(), QStringLiteral("Boost (-/+) %"));
    QCOMPARE(boost.units(), QStringLiteral("kPa"));
    QCOMPARE(boost.variableName(), QStringLiteral("UserBoostPercent"));
    // Defaults for a header channel: interpolated, 3 decimal places and no valid colour.
    QVERIFY(boost.interpolate());
    QCOMPARE(boost.decPlaces(), 3);
    QVERIFY(!boost.color().isValid());

    // The header text has no dagger. The manager adds it because the id is in the legacy
    // numbering, and the variable name derived from it keeps it.
    QCOMPARE(manager.name(0x00000777), QStringLiteral("Old Boost") + dagger);
    QCOMPARE(manager.variableName(0x00000777), QStringLiteral("UserOldBoost\u2020"));
    // A later header entry for the same id replaces the earlier one.
    QCOMPARE(manager.name(0x01004001), QStringLiteral("Second"));

    // Registering the same key again replaces the log's entries.
    const auto other = openLog({{0x01004002, QStringLiteral("Other"), QString()}}, {0x01004002});
    QVERIFY(other);
    // Same key, different log: ids named only by the earlier log lose their entries and their
    // definitions.
    manager.populateFromLogFile(other.get(), QStringLiteral("a"));
    QCOMPARE(manager.allLogsSpecificlIds().value(QStringLiteral("a")), ids({0x01004002}));
    QCOMPARE(manager.allLogsLoggedlIds().value(QStringLiteral("a")), ids({0x01004002}));
    QVERIFY(!manager.channelProperties().contains(0x01004000));

    // No log: nothing happens, not even a refresh.
    QSignalSpy refreshed(&manager, &LVChannelManager::channelPropertiesChanged);
    manager.populateFromLogFile(nullptr, QStringLiteral("b"));
    QCOMPARE(refreshed.count(), 0);
    QVERIFY(!manager.allLogsLoggedlIds().contains(QStringLiteral("b")));
}

// Two logs define the same id. The log registered last supplies the definition, and the id must
// survive until neither log names it.
void tst_LVChannelManager::sharedFileSpecificId()
{
    const auto first = openLog({{0x01004000, QStringLiteral("From A"), QString()}}, {0x01004000});
    const auto second = openLog({{0x01004000, QStringLiteral("From B"), QString()}}, {0x01004000});
    QVERIFY(first && second);

    LVChannelManager manager;
    manager.populateFromLogFile(first.get(), QStringLiteral("a"));
    manager.populateFromLogFile(second.get(), QStringLiteral("b"));
    QCOMPARE(manager.name(0x01004000), QStringLiteral("From B"));
    QCOMPARE(manager.allIds().count(TorvakId(0x01004000)), 1);

    // Closing the log whose definition is not in use must leave the other one's untouched.
    manager.deleteLogChannels(QStringLiteral("a"));
    QCOMPARE(manager.name(0x01004000), QStringLiteral("From B"));
    manager.deleteLogChannels(QStringLiteral("b"));
    QVERIFY(!manager.channelProperties().contains(0x01004000));
    QVERIFY(!manager.allIds().contains(0x01004000));

    // Closing the log that was registered last brings back the other log's definition.
    manager.populateFromLogFile(first.get(), QStringLiteral("a"));
    manager.populateFromLogFile(second.get(), QStringLiteral("b"));
    manager.deleteLogChannels(QStringLiteral("b"));
    // Checked through the accessor and through the property map, as both have to return to the
    // remaining log's definition.
    QCOMPARE(manager.name(0x01004000), QStringLiteral("From A"));
    QCOMPARE(manager.channelProperties().value(0x01004000).name(), QStringLiteral("From A"));
}

// A log registered again under its key (the file changed) with fewer channels gives up the ids
// it no longer names, as closing it would.
void tst_LVChannelManager::reRegisteredLogDropsAChannel()
{
    // Both logs also name 0x11000001, the id the user channel below receives, so the test covers a
    // clash between a user channel and two headers.
    const auto first = openLog({{0x01004000, QStringLiteral("From A"), QString()},
                                {0x11000001, QStringLiteral("Header A"), QString()}},
                               {0x01004000});
    const auto second = openLog({{0x01004000, QStringLiteral("From B"), QString()},
                                 {0x01004001, QStringLiteral("Only B"), QString()},
                                 {0x11000001, QStringLiteral("Header B"), QString()}},
                                {0x01004000, 0x01004001});
    // What the second log looks like once it has changed: it no longer names 0x01004000.
    const auto secondAgain =
        openLog({{0x01004001, QStringLiteral("Only B"), QString()}}, {0x01004001});
    QVERIFY(first && second && secondAgain);

    LVChannelManager manager;
    // Registered before the logs, when 0x11000001 is still free. Done after them it would get
    // another id, since ids named by open logs are skipped.
    const TorvakId user = manager.registerUserChannel(named(QStringLiteral("Mine")));
    QCOMPARE(user, TorvakId(0x11000001));
    manager.populateFromLogFile(first.get(), QStringLiteral("a"));
    manager.populateFromLogFile(second.get(), QStringLiteral("b"));
    QCOMPARE(manager.name(0x01004000), QStringLiteral("From B"));

    QSignalSpy propertiesSpy(&manager, &LVChannelManager::channelPropertiesChanged);
    manager.populateFromLogFile(secondAgain.get(), QStringLiteral("b"));
    QCOMPARE(manager.name(0x01004000), QStringLiteral("From A"));
    QCOMPARE(manager.variableName(0x01004000), QStringLiteral("UserFromA"));
    // The whole replacement is announced once, and the map sent along already holds the restored
    // definition.
    QCOMPARE(propertiesSpy.count(), 1);
    QCOMPARE(propertiesSpy.at(0).at(0).value<ChannelIdToProperties>().value(0x01004000).name(),
             QStringLiteral("From A"));
    // The lookup by variable name has to follow too: the restored name finds the id, and the name
    // that went away gives 0.
    QCOMPARE(manager.getIdsForVariableNames({"UserFromA", "UserFromB"}), ids({0x01004000, 0}));
    QCOMPARE(manager.name(0x01004001), QStringLiteral("Only B"));
    // A user's channel keeps its own definition whichever log names its id.
    QCOMPARE(manager.name(user.raw()), QStringLiteral("Mine"));

    // Dropped by the only log that named it: the id and its definition go.
    manager.deleteLogChannels(QStringLiteral("a"));
    QVERIFY(!manager.channelProperties().contains(0x01004000));
    QVERIFY(!manager.allIds().contains(0x01004000));
    // The same loss through replacing instead of closing: the log under "a" gives up the id, and
    // the log under "b" does not name it.
    manager.populateFromLogFile(first.get(), QStringLiteral("a"));
    manager.populateFromLogFile(secondAgain.get(), QStringLiteral("a"));
    QVERIFY(!manager.channelProperties().contains(0x01004000));
}

// A log that names only database channels adds data but no definitions, so the id list and the
// properties must be exactly as before.
void tst_LVChannelManager::logWithOnlyDatabaseIds()
{
    const auto log = openLog(
        {{SessionChannels::EngineSpeed, QStringLiteral("Engine Speed"), QStringLiteral("rpm")},
         {SessionChannels::Gear, QStringLiteral("Gear"), QStringLiteral("#")}},
        {SessionChannels::EngineSpeed, SessionChannels::Gear});
    QVERIFY(log);
    LVChannelManager manager;
    const ChannelIdToProperties before = manager.channelProperties();
    const IdList allBefore = manager.allIds();
    QSignalSpy allIdsSpy(&manager, &LVChannelManager::allIdsChanged);

    manager.populateFromLogFile(log.get(), QStringLiteral("k"));
    QVERIFY(manager.allLogsSpecificlIds().value(QStringLiteral("k")).isEmpty());
    QCOMPARE(manager.channelProperties(), before);
    QCOMPARE(manager.allIds(), allBefore);
    QCOMPARE(allIdsSpy.count(), 0); // same content, same order: nothing to announce
    // Available data does change: the log's two ids join the two time deltas.
    QCOMPARE(manager.channelsWithAvailableDataInAtLeastOneLog(),
             ids({SessionChannels::EngineSpeed, SessionChannels::Gear, timeDelta1, timeDelta2}));
}

// Ids reach the lists from several sources: the log, the user channels and the time deltas. The
// test makes these overlap to show that an id is still listed once.
void tst_LVChannelManager::channelListOrderWithoutDuplicates()
{
    LVChannelManager manager;
    const TorvakId user = manager.registerUserChannel(named(QStringLiteral("Math")));
    QCOMPARE(user, TorvakId(0x11000001));

    // The log also logged the user channel's id and a time-delta id.
    const auto log = openLog({{0x00000005, QStringLiteral("Throttle"), QString()}},
                             {0x00000005, SessionChannels::EngineSpeed, 0x11000001, timeDelta1});
    QVERIFY(log);
    manager.populateFromLogFile(log.get(), QStringLiteral("a"));
    manager.changeSelectedLog(QStringLiteral("a"));

    // Current numbering before legacy ids, each group by raw id, every id once.
    const IdList expected =
        ids({SessionChannels::EngineSpeed, timeDelta1, timeDelta2, 0x11000001, 0x00000005});
    QCOMPARE(manager.channelsWithAvailableDataInSelectedLog(), expected);
    QCOMPARE(manager.channelsWithAvailableDataInAtLeastOneLog(), expected);

    const IdList all = manager.allIds();
    QVERIFY(isAscendingAndDistinct(all));
    QVERIFY(all.contains(0x11000001));
    QCOMPARE(all.first(), TorvakId(1)); // legacy ids of the database sort first by raw id
}

// For one id, a user channel takes precedence over a log's header, whichever was registered first.
// The log's definition is held back rather than lost.
void tst_LVChannelManager::logDoesNotOverwriteUserChannel()
{
    LVChannelManager manager;
    const TorvakId user =
        manager.registerUserChannel(named(QStringLiteral("My Math"), QStringLiteral("MyMath")));
    QCOMPARE(user, TorvakId(0x11000001));

    const auto log =
        openLog({{0x11000001, QStringLiteral("Header Name"), QStringLiteral("u")}}, {0x11000001});
    QVERIFY(log);
    manager.populateFromLogFile(log.get(), QStringLiteral("a"));
    QCOMPARE(manager.name(user.raw()), QStringLiteral("My Math"));
    // Not "UserHeaderName", which the header entry alone would have produced.
    QCOMPARE(manager.variableName(user.raw()), QStringLiteral("MyMath"));

    // Without the user channel the open log's own definition applies.
    manager.removeUserChannel(user);
    QCOMPARE(manager.name(user.raw()), QStringLiteral("Header Name"));
    QVERIFY(manager.allIds().contains(user));
    manager.deleteLogChannels(QStringLiteral("a"));
    QVERIFY(!manager.channelProperties().contains(user));

    // A log registered before the channel: the user's definition replaces the log's, and
    // the log's returns once the user channel is removed.
    manager.populateFromLogFile(log.get(), QStringLiteral("b"));
    // Takes pairs of properties and id, so the caller picks the id. Unlike ids handed out by
    // getNextUserId(), it may be one that an open log uses.
    manager.registerUserChannels({{named(QStringLiteral("Restored")), user}});
    QCOMPARE(manager.name(user.raw()), QStringLiteral("Restored"));
    manager.removeUserChannel(user);
    QCOMPARE(manager.name(user.raw()), QStringLiteral("Header Name"));
}

void tst_LVChannelManager::nextUserId_data()
{
    QTest::addColumn<quint32>("highest");
    QTest::addColumn<RawList>("next");
    // Nothing handed out yet, so counting starts at 1 and not at 0x11000000.
    QTest::newRow("fresh start") << 0u << RawList{0x11000001, 0x11000002};
    QTest::newRow("restored") << 0x11000010u << RawList{0x11000011, 0x11000012};
    // Only the low 16 bits count. 0xFFFF plus 1 comes round to 0 and does not carry into the byte
    // above, so the result is 0x11000000 and not 0x11010000.
    QTest::newRow("counter comes round") << 0x1100FFFFu << RawList{0x11000000, 0x11000001};
    // The low 16 bits of 0x11010030 are 0x0030. The next id uses 0x0031 and has 00 in the second
    // byte again, giving 0x11000031.
    QTest::newRow("indexed highest keeps its counter") << 0x11010030u << RawList{0x11000031};
}

void tst_LVChannelManager::nextUserId()
{
    QFETCH(quint32, highest);
    QFETCH(RawList, next);
    LVChannelManager manager;
    QCOMPARE(manager.getHighestUserId(), TorvakId(0));
    // The "fresh start" row skips the setter, so it tests the manager's own starting value.
    if (highest)
        manager.setHighestUserId(highest);
    QCOMPARE(manager.getHighestUserId(), TorvakId(highest));
    for (quint32 expected : next) {
        // Asking for an id also moves the highest id on, even if no channel is registered with it.
        // Two calls in a row therefore give two different ids.
        QCOMPARE(manager.getNextUserId(), TorvakId(expected));
        QCOMPARE(manager.getHighestUserId(), TorvakId(expected));
    }
}

// `batch` is what is passed in and `userIds` what must be accepted. The last two columns give the
// highest id after the call and the id handed out next.
void tst_LVChannelManager::registerUserChannels_data()
{
    QTest::addColumn<quint32>("highest");
    QTest::addColumn<RawList>("batch");
    QTest::addColumn<RawList>("userIds");
    QTest::addColumn<quint32>("highestAfter");
    QTest::addColumn<quint32>("nextAfter");

    // 0x11000005 is below the current highest id and is still accepted; only 0x11000020 raises it.
    QTest::newRow("raises the highest id")
        << 0x11000010u << RawList{0x11000005, 0x11000020} << RawList{0x11000005, 0x11000020}
        << 0x11000020u << 0x11000021u;
    // The highest id is compared as a whole number, so 0x11010030 exceeds 0x11000010. The id after
    // it comes from the low 16 bits, 0x0030 plus 1.
    QTest::newRow("indexed id") << 0x11000010u << RawList{0x11010030} << RawList{0x11010030}
                                << 0x11010030u << 0x11000031u;
    // A database id in the batch is ignored and leaves the highest id alone.
    QTest::newRow("not a user id")
        << 0x11000010u << RawList{0x01000064} << RawList{} << 0x11000010u << 0x11000011u;
    QTest::newRow("same id twice") << 0u << RawList{0x11000003, 0x11000003} << RawList{0x11000003}
                                   << 0x11000003u << 0x11000004u;
    QTest::newRow("empty batch") << 0x11000002u << RawList{} << RawList{} << 0x11000002u
                                 << 0x11000003u;
}

void tst_LVChannelManager::registerUserChannels()
{
    QFETCH(quint32, highest);
    QFETCH(RawList, batch);
    QFETCH(RawList, userIds);
    QFETCH(quint32, highestAfter);
    QFETCH(quint32, nextAfter);

    LVChannelManager manager;
    manager.setHighestUserId(highest);
    QList<UserChannel> channels;
    // Names follow the position in the batch, which shows later which of two entries with the same
    // id was kept.
    for (int i = 0; i < batch.size(); ++i)
        channels.append({named(QStringLiteral("Channel %1").arg(i)), batch[i]});
    SignalRecorder recorder(&manager);
    manager.registerUserChannels(channels);

    QCOMPARE(manager.userIds(), ids(userIds));
    QCOMPARE(manager.getHighestUserId(), TorvakId(highestAfter));
    // Sent last, and for these rows also when the batch is empty or has no acceptable id.
    QCOMPARE(recorder.names.last(), QStringLiteral("userIdsChanged"));
    QVERIFY(recorder.names.contains(QStringLiteral("channelPropertiesChanged")));
    for (quint32 id : userIds) {
        QVERIFY(manager.allIds().contains(id));
        // A user channel counts as having data even with no log open.
        QVERIFY(manager.channelsWithAvailableDataInAtLeastOneLog().contains(id));
        // The last definition given for an id is the one kept.
        QCOMPARE(manager.name(id), QStringLiteral("Channel %1").arg(batch.lastIndexOf(id)));
    }
    // The row with a database id: the refused entry must not have renamed the engine speed.
    if (!batch.isEmpty() && userIds.isEmpty())
        QCOMPARE(manager.name(batch.first()), QStringLiteral("Engine Speed"));
    // Comes last because the call itself moves the highest id on.
    QCOMPARE(manager.getNextUserId(), TorvakId(nextAfter));
}

// An id counts as taken when a user channel, a log header or a log record uses it. Handing out ids
// has to step over all three.
void tst_LVChannelManager::userIdsSkipIdsInUse()
{
    LVChannelManager manager;
    manager.registerUserChannels({{named(QStringLiteral("a")), 0x11000001},
                                  {named(QStringLiteral("b")), 0x11000002},
                                  {named(QStringLiteral("z")), 0x1100FFFF}});
    // An older saved counter must not hand out ids that are registered.
    manager.setHighestUserId(0);
    QCOMPARE(manager.registerUserChannel(named(QStringLiteral("c"))), TorvakId(0x11000003));
    QCOMPARE(manager.name(0x11000001), QStringLiteral("a"));

    // Round the end of the counter: 0xFFFF is taken, 0 is free.
    manager.setHighestUserId(0x1100FFFE);
    QCOMPARE(manager.getNextUserId(), TorvakId(0x11000000));
    // The search continues after 0: 1, 2 and 3 are registered by now, so 4 is next.
    QCOMPARE(manager.getNextUserId(), TorvakId(0x11000004));

    // Ids an open log defines or logs are in use too.
    const auto log =
        openLog({{0x11000005, QStringLiteral("Logged math"), QString()}}, {0x11000005, 0x11000006});
    QVERIFY(log);
    manager.populateFromLogFile(log.get(), QStringLiteral("a"));
    QCOMPARE(manager.getNextUserId(), TorvakId(0x11000007));
}

// Fills the whole 16-bit counter to check that the search for a free id ends and reports failure
// with id 0.
void tst_LVChannelManager::userIdsRunOut()
{
    LVChannelManager manager;
    QList<UserChannel> all;
    // The counter is wider than 16 bits so that it can pass 0xFFFF and end the loop. This makes
    // 0x10000 channels, registered in one batch.
    for (quint32 counter = 0; counter <= 0xFFFF; ++counter)
        all.append({named(QStringLiteral("c%1").arg(counter)), 0x11000000 | counter});
    manager.registerUserChannels(all);
    QCOMPARE(manager.userIds().size(), 0x10000);
    const TorvakId highest = manager.getHighestUserId();

    QCOMPARE(manager.getNextUserId(), TorvakId(0));
    // A failed request leaves the highest id where it was.
    QCOMPARE(manager.getHighestUserId(), highest);

    SignalRecorder recorder(&manager);
    // Must be set up before the call that prints the warning. Qt Test fails the test if the
    // expected message never comes.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("No free user channel id")));
    QCOMPARE(manager.registerUserChannel(named(QStringLiteral("one too many"))), TorvakId(0));
    // Failure is silent towards listeners: nothing was registered, so nothing is announced.
    QVERIFY(recorder.names.isEmpty());
    QCOMPARE(manager.userIds().size(), 0x10000);
    QCOMPARE(manager.name(0x11000001), QStringLiteral("c1"));

    // Removing one frees its id again.
    manager.removeUserChannel(0x11000100);
    // The highest id is 0x1100FFFF, so the search comes round to 0 and climbs to the one gap at
    // 0x100.
    QCOMPARE(manager.registerUserChannel(named(QStringLiteral("again"))), TorvakId(0x11000100));
}

// Walks a user channel through its life. Registering and removing alter the id lists, while an
// update alters the definition only.
void tst_LVChannelManager::registerUpdateRemoveUserChannel()
{
    LVChannelManager manager;
    SignalRecorder recorder(&manager);
    QSignalSpy userIdsSpy(&manager, &LVChannelManager::userIdsChanged);

    const TorvakId first =
        manager.registerUserChannel(named(QStringLiteral("Power"), QStringLiteral("Power")));
    QCOMPARE(first, TorvakId(0x11000001));
    // The same order as when a log is registered, except that userIdsChanged closes the sequence
    // instead of channelsRefreshedFromFile.
    QCOMPARE(recorder.names,
             (QStringList{"channelsWithAvailableDataInSelectedLogChanged",
                          "channelsWithAvailableDataInAtLeastOneLogChanged",
                          "selectedLogLoggedIdsChanged", "selectedLogSpecificlIdsChanged",
                          "allIdsChanged", "channelPropertiesChanged", "userIdsChanged"}));
    QCOMPARE(userIdsSpy.last().at(0).value<IdList>(), IdList{first});
    QCOMPARE(manager.name(first.raw()), QStringLiteral("Power"));
    QVERIFY(manager.allIds().contains(first));
    // Listed for the selected log even though no log is selected.
    QVERIFY(manager.channelsWithAvailableDataInSelectedLog().contains(first));

    const TorvakId second = manager.registerUserChannel(named(QStringLiteral("Torque")));
    QCOMPARE(second, TorvakId(0x11000002));
    QCOMPARE(manager.userIds(), (IdList{first, second}));

    // An update announces the definitions only.
    recorder.names.clear();
    ChannelProperties renamed = named(QStringLiteral("Power (kW)"), QStringLiteral("PowerKw"));
    renamed.set_units(QStringLiteral("kW"));
    manager.updateUserChannel(first, renamed);
    // The id lists are the same after an update, so none of their signals may appear.
    QCOMPARE(recorder.names, QStringList{"channelPropertiesChanged"});
    QCOMPARE(manager.units(first.raw()), QStringLiteral("kW"));

    // Not a registered user channel: nothing changes, nothing is announced.
    recorder.names.clear();
    // One id in the user numbering that was never registered and one database id. An update must
    // neither create the first nor rename the second.
    manager.updateUserChannel(0x11000099, renamed);
    manager.updateUserChannel(SessionChannels::EngineSpeed, renamed);
    QVERIFY(recorder.names.isEmpty());
    QCOMPARE(manager.name(SessionChannels::EngineSpeed), QStringLiteral("Engine Speed"));
    QVERIFY(!manager.channelProperties().contains(0x11000099));

    manager.removeUserChannel(first);
    QCOMPARE(manager.userIds(), IdList{second});
    QCOMPARE(userIdsSpy.last().at(0).value<IdList>(), IdList{second});
    QVERIFY(!manager.allIds().contains(first));
    // Back to the plain number, without a dagger because a user id is not in the legacy numbering.
    QCOMPARE(manager.name(first.raw()), QString::number(first.raw()));
    // The variable name goes with the channel, so looking it up gives the default id.
    QCOMPARE(manager.getIdsForVariableNames({"PowerKw"}), IdList{TorvakId()});
}

void tst_LVChannelManager::variableNames()
{
    LVChannelManager manager;
    // One answer per requested name, in the order asked, with repeats answered again. A name
    // without a channel gives 0, so positions in the result always match the request.
    QCOMPARE(manager.getIdsForVariableNames({"EngineSpeed", "Nobody", "EngineSpeed", ""}),
             ids({SessionChannels::EngineSpeed, 0, SessionChannels::EngineSpeed, 0}));
    // Legacy ids share their current channel's name; the larger (current) id answers.
    QCOMPARE(manager.getIdsForVariableNames({"GPSLatitude"}), ids({SessionChannels::GpsLatitude}));

    const std::set<std::string> names = manager.getAllVariableNames();
    QVERIFY(names.count("EngineSpeed"));
    QVERIFY(names.count("MathCompileError10"));
    QVERIFY(names.count("")); // legacy channels without an upgrade have no variable name

    // The larger id is given first, so the answer below shows that the larger id wins and not the
    // entry registered last.
    manager.registerUserChannels(
        {{named(QStringLiteral("A"), QStringLiteral("Same")), 0x11000002},
         {named(QStringLiteral("B"), QStringLiteral("Same")), 0x11000001},
         {named(QStringLiteral("Ünïcode"), QStringLiteral("Drück")), 0x11000003}});
    QCOMPARE(manager.getIdsForVariableNames({"Same"}), ids({0x11000002}));
    // The lookup takes std::string. toStdString() gives UTF-8, so names outside ASCII must be
    // found in that encoding.
    QCOMPARE(manager.getIdsForVariableNames({QStringLiteral("Drück").toStdString()}),
             ids({0x11000003}));
    QVERIFY(manager.getAllVariableNames().count(QStringLiteral("Drück").toStdString()));

    // The index follows updates and file-specific channels.
    manager.updateUserChannel(0x11000003, named(QStringLiteral("X"), QStringLiteral("Renamed")));
    // The old name must stop answering as soon as the new one does.
    QCOMPARE(manager.getIdsForVariableNames({"Drück", "Renamed"}), ids({0, 0x11000003}));
    const auto log =
        openLog({{0x01004000, QStringLiteral("Extra Channel 1"), QString()}}, {0x01004000});
    QVERIFY(log);
    manager.populateFromLogFile(log.get(), QStringLiteral("a"));
    QCOMPARE(manager.getIdsForVariableNames({"UserExtraChannel1"}), ids({0x01004000}));
    manager.deleteLogChannels(QStringLiteral("a"));
    // Closing the log withdraws the variable name derived from its header.
    QCOMPARE(manager.getIdsForVariableNames({"UserExtraChannel1"}), ids({0}));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because classes with Q_OBJECT are defined in this source file.
QTEST_GUILESS_MAIN(tst_LVChannelManager)
#include "tst_lvchannelmanager.moc"
