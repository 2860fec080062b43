/*
 * Checks how channels.db is found, read and published by writing small SQLite files with known
 * rows and comparing what comes back. Most cases go through makeDatabase() to
 * readChannelDatabase() and inspect the returned contents; the others install a file with
 * ChannelDbEnvironment and look at an LVChannelManager. The manager picks its database while it is
 * constructed, so the environment variables, and any expected or forbidden warning, must be set up
 * before that. Those variables belong to the whole process and outlive a test function, which is
 * why the tests set or clear the ones they depend on.
 */
#include "channeldbenvironment.h"
#include "channels/channeldatabase.h"
#include "lvchannelmanager/lvchannelmanager.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using EnumValues = QMap<int, QString>;

namespace {

// Suffix, leading space included, that the expected names of legacy channels carry. A legacy id
// without a known current channel has nothing in front of it, so its whole name is this string.
const QString dagger = QStringLiteral(" \u2020");

// An INSERT without a column list must give all fifteen values in this order; the tests that need
// fewer name their columns and leave the rest NULL.
const QString displayBaseTable = QStringLiteral(
    "CREATE TABLE display_base (qualified_id INTEGER, name TEXT, abbreviation TEXT, units TEXT, "
    "color TEXT, quantity TEXT, category TEXT, dec_places INTEGER, display_min REAL, "
    "display_max REAL, warning_min REAL, warning_max REAL, interpolate INTEGER, "
    "variable_name TEXT, enumeration_text TEXT)");
// The expected current id is 0x01000000 plus the low eight bits of instance_id shifted left by 16,
// plus parameter_id: (5, 106, 2) gives 0x0102006A.
const QString upgradeTable =
    QStringLiteral("CREATE TABLE legacy_id_upgrade (legacy_id INTEGER, parameter_id INTEGER, "
                   "instance_id INTEGER)");
// Has no interpolate column, so whether such a channel interpolates follows from its enumeration
// text alone. The decimals column is spelled decplaces here but dec_places in display_base.
const QString legacyTable =
    QStringLiteral("CREATE TABLE legacy_parameters (id INTEGER, name TEXT, units TEXT, "
                   "decplaces INTEGER, enumeration_text TEXT)");
const QString unitsTable = QStringLiteral("CREATE TABLE units (symbol TEXT)");

// A database made of the given statements, written through a connection of the test's own.
bool makeDatabase(const QString &path, const QStringList &statements)
{
    bool ok = true;
    {
        // The enclosing block destroys db and the queries before removeDatabase() runs; Qt warns
        // that the connection is still in use when a handle outlives it. The fixed connection name
        // can be used again by the next call only because it is removed each time.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(path);
        ok = db.open();
        for (const QString &statement : statements) {
            QSqlQuery query(db);
            // After a failed open or statement, ok stays false and the remaining statements are
            // skipped, so the log shows the first SQL error and not those that follow from it.
            if (ok && !query.exec(statement)) {
                qWarning() << statement << query.lastError().text();
                ok = false;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    return ok;
}

// A file that cannot be opened gives an empty array, which never equals the 32 bytes of a SHA-256
// digest.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

// Reading channels.db: the enumeration grammar, where the file is looked for, and what each
// table contributes.
class tst_ChannelDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls the slot with the _data suffix first, then runs the test of the same name once
    // for each row it added.
    void parseEnumerationText_data();
    void parseEnumerationText();
    void databasePath_data();
    void databasePath();
    void missingDatabaseIsNotCreated();
    void unreadableDatabaseIsReported_data();
    void unreadableDatabaseIsReported();
    void readOnlyUnderOwnConnection();
    void currentChannels();
    void duplicateRowsLaterWins();
    void missingColumnsAndTables();
    void legacyIds();
    void managerPublishesDatabase();
    void onlyFileChannels();

private:
    // Writes the statements to a fresh file and reads it back. A fixture that could not be written
    // and a database that could not be read both give nullopt, so callers check has_value() before
    // they use the contents.
    std::optional<ChannelDatabaseContents> read(const QStringList &statements)
    {
        // The counter gives each call its own file: db1.sqlite, db2.sqlite and so on. In a reused
        // file the CREATE TABLE statements would fail because the tables already exist.
        const QString path = m_dir.filePath(QStringLiteral("db%1.sqlite").arg(++m_count));
        if (!makeDatabase(path, statements))
            return std::nullopt;
        return readChannelDatabase(path);
    }

    // Shared by the test functions and kept until the test object is destroyed, so fixtures
    // written straight into it need names that differ from one another.
    QTemporaryDir m_dir;
    int m_count = 0;
};

void tst_ChannelDatabase::parseEnumerationText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<EnumValues>("expected");

    QTest::newRow("plain") << "0=Off;1=On;2=Error"
                           << EnumValues{{0, "Off"}, {1, "On"}, {2, "Error"}};
    // Number and text are trimmed, which leaves 0=Off and 1=On. Dropped are the blank piece, =X
    // for its missing number, two=2 for a number that is not one, and 3= because no text remains
    // after trimming.
    QTest::newRow("spaces, blanks and bad pieces")
        << " 0 = Off ; ;1=On;=X;two=2;3= " << EnumValues{{0, "Off"}, {1, "On"}};
    QTest::newRow("signs") << "-1=Reverse;+2=Second" << EnumValues{{-1, "Reverse"}, {2, "Second"}};
    QTest::newRow("later piece wins") << "1=One;1=Uno" << EnumValues{{1, "Uno"}};
    // Only the first equals sign separates, so the value is 1 and the text is a=b.
    QTest::newRow("text keeps later equals signs") << "1=a=b" << EnumValues{{1, "a=b"}};
    QTest::newRow("ordered by value")
        << "5=E;-3=A;0=C" << EnumValues{{-3, "A"}, {0, "C"}, {5, "E"}};
    // The whole left side must be a decimal integer: a hexadecimal prefix, a fraction or trailing
    // letters drop the piece, and no leading digits are salvaged from it.
    QTest::newRow("not decimal") << "0x10=Hex;1.5=Half;12ab=Junk" << EnumValues{};
    // 99999999999 is above the int maximum of 2147483647. The piece is dropped, not clamped, and
    // the pieces after it are still read.
    QTest::newRow("out of int range") << "99999999999=Big;7=Ok" << EnumValues{{7, "Ok"}};
    QTest::newRow("no entries") << ";;=;" << EnumValues{};
    QTest::newRow("empty") << "" << EnumValues{};
}

void tst_ChannelDatabase::parseEnumerationText()
{
    QFETCH(QString, text);
    QFETCH(EnumValues, expected);
    // The leading :: is needed: inside the class the plain name finds this test slot, which hides
    // the free function under test.
    QCOMPARE(::parseEnumerationText(text), expected);
}

void tst_ChannelDatabase::databasePath_data()
{
    QTest::addColumn<bool>("programDataSet");
    QTest::addColumn<bool>("programDataFile");
    QTest::addColumn<bool>("xdgFile");
    QTest::addColumn<QString>("expected");

    QTest::newRow("PROGRAMDATA first") << true << true << true << "programdata";
    // A PROGRAMDATA folder does not win by existing; without channels.db in it the search goes on
    // to the XDG folders.
    QTest::newRow("PROGRAMDATA folder without a file") << true << false << true << "xdg";
    QTest::newRow("no PROGRAMDATA") << false << false << true << "xdg";
    QTest::newRow("program folder last") << true << false << false << "program";
    // The program folder is the last resort, and its path is expected without any check that a
    // file is there. The caller has to cope with a missing one.
    QTest::newRow("nothing set") << false << false << false << "program";
}

void tst_ChannelDatabase::databasePath()
{
    QFETCH(bool, programDataSet);
    QFETCH(bool, programDataFile);
    QFETCH(bool, xdgFile);
    QFETCH(QString, expected);

    QTemporaryDir root;
    const QString programData = root.filePath(QStringLiteral("pd"));
    const QString xdg = root.filePath(QStringLiteral("xdg"));
    // Both folders are made for every row, so only the presence of channels.db differs between
    // rows. SQLite creates a missing file but not missing folders, so makeDatabase() needs them
    // too.
    QVERIFY(QDir().mkpath(programData + QStringLiteral("/Torvak/Quintrel")));
    QVERIFY(QDir().mkpath(xdg + QStringLiteral("/Torvak/Quintrel")));
    const QString programDataDb = programData + QStringLiteral("/Torvak/Quintrel/channels.db");
    const QString xdgDb = xdg + QStringLiteral("/Torvak/Quintrel/channels.db");
    if (programDataFile)
        QVERIFY(makeDatabase(programDataDb, {unitsTable}));
    if (xdgFile)
        QVERIFY(makeDatabase(xdgDb, {unitsTable}));

    // The variable is removed explicitly because a value from an earlier row, or from the shell
    // that started the test, would still be in force.
    if (programDataSet)
        qputenv("PROGRAMDATA", programData.toUtf8());
    else
        qunsetenv("PROGRAMDATA");
    // Points at a folder that is never created, so a database in the user's own data folder cannot
    // be found ahead of the one under XDG_DATA_DIRS.
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("empty")).toUtf8());
    qputenv("XDG_DATA_DIRS", xdg.toUtf8());

    const QString path = channelDatabasePath();
    if (expected == QLatin1String("programdata"))
        QCOMPARE(path, programDataDb);
    else if (expected == QLatin1String("xdg"))
        QCOMPARE(path, xdgDb);
    else
        QCOMPARE(path, QCoreApplication::applicationDirPath() + QStringLiteral("/channels.db"));
    qunsetenv("PROGRAMDATA");
    qunsetenv("XDG_DATA_DIRS");
}

void tst_ChannelDatabase::missingDatabaseIsNotCreated()
{
    // SQLite makes an empty database where it is asked to open a missing one: in a program
    // folder that would be a stray file, and the real database could never replace it.
    const QString path = m_dir.filePath(QStringLiteral("absent/channels.db"));
    QVERIFY(!readChannelDatabase(path).has_value());
    QVERIFY(!QFile::exists(path));

    ChannelDbEnvironment environment;
    environment.activate(); // nothing in PROGRAMDATA or the XDG folders
    const QString programFolderDb =
        QCoreApplication::applicationDirPath() + QStringLiteral("/channels.db");
    // A precondition: with a database already beside the test program, the manager would load it
    // and the checks for empty lists would say nothing about a missing file.
    QVERIFY(!QFile::exists(programFolderDb));
    LVChannelManager manager;
    QVERIFY(!QFile::exists(programFolderDb));
    QVERIFY(manager.databaseIds().isEmpty());
    QVERIFY(manager.allIds().isEmpty());
    QVERIFY(manager.legacyIdUpgradeMap().isEmpty());
}

void tst_ChannelDatabase::unreadableDatabaseIsReported_data()
{
    QTest::addColumn<QString>("damage");

    QTest::newRow("no file") << "absent";
    QTest::newRow("not a database") << "garbage";
    QTest::newRow("cut short") << "truncated";
    QTest::newRow("no channel table") << "no display_base";
}

// Without its channel database the application shows every channel as a bare number: the
// log must say which file it could not read and why, whether nothing or only part of it
// could be read.
void tst_ChannelDatabase::unreadableDatabaseIsReported()
{
    QFETCH(QString, damage);

    ChannelDbEnvironment environment;
    // Only a path so far; install() puts the file there. The row without a file replaces it below.
    QString path = environment.path(QStringLiteral("programdata/Torvak/Quintrel/channels.db"));
    if (damage == QLatin1String("absent")) {
        // With nothing in PROGRAMDATA or the XDG folders the lookup ends at the program folder, so
        // that is the path the warning has to name.
        environment.activate();
        path = QCoreApplication::applicationDirPath() + QStringLiteral("/channels.db");
    } else if (damage == QLatin1String("no display_base")) {
        // A valid database that opens and yields its units, yet has no display_base table. This is
        // the partly readable case, and it must be reported as well.
        const QString fixture = m_dir.filePath(QStringLiteral("unitsonly.sqlite"));
        QVERIFY(makeDatabase(fixture, {unitsTable, "INSERT INTO units VALUES ('V')"}));
        QVERIFY(environment.install(fixture));
    } else {
        // Enough rows for the table to span many pages.
        const QString fixture = m_dir.filePath(QStringLiteral("%1.sqlite").arg(damage));
        QVERIFY(makeDatabase(
            fixture, {displayBaseTable,
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                      "3000) INSERT INTO display_base (qualified_id, name, units) SELECT 16777216 "
                      "+ i, 'Channel ' || i, 'unit' FROM n"}));
        QVERIFY(environment.install(fixture));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (damage == QLatin1String("garbage")) {
            // Emptying the file first removes the SQLite header, so what remains is filler that
            // cannot be taken for a database.
            QVERIFY(file.resize(0));
            QVERIFY(file.write(QByteArray(8192, 'x')) == 8192);
        } else {
            // The second half of the file is lost, as on an interrupted copy.
            QVERIFY(file.size() > 16 * 4096);
            // The file is over 65536 bytes, so at least 32768 remain. The header at the start
            // survives and the file still looks like SQLite, but pages it refers to are gone.
            QVERIFY(file.resize(file.size() / 2));
        }
    }
    // Checks the setup itself: the damaged file must be present, and the absent one really absent,
    // for the warning to concern the intended fault.
    QCOMPARE(QFile::exists(path), damage != QLatin1String("absent"));

    // The file, and after it the reason.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QRegularExpression::escape(path) + ".*\\S"));
    // The constructor reads the database and must therefore come after ignoreMessage(). QtTest
    // fails the function if the announced warning does not arrive.
    LVChannelManager manager;
}

void tst_ChannelDatabase::readOnlyUnderOwnConnection()
{
    const QString path = m_dir.filePath(QStringLiteral("readonly.sqlite"));
    QVERIFY(makeDatabase(path,
                         {displayBaseTable, unitsTable,
                          "INSERT INTO display_base (qualified_id, name) VALUES (16777316, 'Rpm')",
                          "INSERT INTO units VALUES ('rpm')"}));
    // Taken after the fixture's connection is closed, so a difference later on can only come from
    // the read.
    const QByteArray before = fileHash(path);

    // Someone else's default connection stays as it was.
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    other.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY(other.open());

    const std::optional<ChannelDatabaseContents> contents = readChannelDatabase(path);
    QVERIFY(contents.has_value());
    // The SQL gives ids in decimal and the checks use hexadecimal: 16777316 is 0x01000000 + 100,
    // which is 0x01000064.
    QCOMPARE(contents->channels.value(0x01000064).name(), QStringLiteral("Rpm"));
    QCOMPARE(fileHash(path), before);
    QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
    QVERIFY(other.isOpen());
    QCOMPARE(other.databaseName(), QStringLiteral(":memory:"));
    // The load leaves no connection of its own behind.
    QCOMPARE(QSqlDatabase::connectionNames(),
             QStringList{QString::fromLatin1(QSqlDatabase::defaultConnection)});
    other.close();
    // The variable still refers to the default connection and must let go of it before
    // removeDatabase(), or Qt warns that the connection is in use. Leaving the connection
    // registered would affect later tests that look at the connection names.
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QString::fromLatin1(QSqlDatabase::defaultConnection));
}

void tst_ChannelDatabase::currentChannels()
{
    const auto contents =
        read({displayBaseTable, unitsTable,
              "INSERT INTO display_base VALUES (16777316, '  Engine Speed ', ' RPM ', ' rpm ', "
              "' #E53935 ', ' Angular Speed ', ' Engine ', 0, 0.5, 9000, 100, 8500, 1, ' "
              "EngineSpeed ', '')",
              "INSERT INTO display_base VALUES (16777317, 'Gear', 'G', '#', '#80FF0000', '', '', "
              "0, -1, 6, "
              "0, 0, 1, 'Gear', ' 0 = Off ; ;1=On;=X;two=2;3= ')",
              "INSERT INTO display_base VALUES (16777318, 'Status', '', '', 'red', '', '', 0, 0, "
              "0, 0, 0, "
              "1, 'Status', ';;')",
              "INSERT INTO display_base VALUES (16777319, 'Plain', '', '', 'not a colour', '', '', "
              "2, 0, "
              "0, 0, 0, 0, 'Plain', NULL)",
              "INSERT INTO units VALUES (' rpm ')", "INSERT INTO units VALUES ('%')",
              "INSERT INTO units VALUES ('°C')"});
    QVERIFY(contents.has_value());

    // This row has spaces around its text fields, so the comparisons below also show that each of
    // them is trimmed, the colour before it is parsed.
    const ChannelProperties rpm = contents->channels.value(0x01000064);
    QCOMPARE(rpm.name(), QStringLiteral("Engine Speed"));
    QCOMPARE(rpm.abbreviation(), QStringLiteral("RPM"));
    QCOMPARE(rpm.units(), QStringLiteral("rpm"));
    QCOMPARE(rpm.color(), QColor(0xE5, 0x39, 0x35));
    QCOMPARE(rpm.quantity(), QStringLiteral("Angular Speed"));
    QCOMPARE(rpm.category(), QStringLiteral("Engine"));
    QCOMPARE(rpm.decPlaces(), 0);
    QCOMPARE(rpm.displayMin(), 0.5);
    QCOMPARE(rpm.displayMax(), 9000.0);
    QCOMPARE(rpm.warningMin(), 100.0);
    QCOMPARE(rpm.warningMax(), 8500.0);
    QVERIFY(rpm.interpolate());
    QCOMPARE(rpm.variableName(), QStringLiteral("EngineSpeed"));
    // An empty enumeration_text means not enumerated, unlike the ';;' of the Status row, which has
    // text but no usable entry.
    QVERIFY(!contents->enumChannels.contains(0x01000064));

    // Enumerated: its interpolate column says 1, but steps between states are not lines.
    const ChannelProperties gear = contents->channels.value(0x01000065);
    QVERIFY(!gear.interpolate());
    // Eight hex digits are read as alpha, red, green, blue: #80FF0000 is red with alpha 0x80.
    QCOMPARE(gear.color(), QColor(0xFF, 0, 0, 0x80));
    QVERIFY(contents->enumChannels.contains(0x01000065));
    QCOMPARE(contents->enumIntToText.value(0x01000065), (EnumValues{{0, "Off"}, {1, "On"}}));

    // Enumerated without a single usable value text.
    QVERIFY(contents->enumChannels.contains(0x01000066));
    // contains() is checked separately because value() also returns an empty map for a missing
    // key. An enumerated channel has an entry even when no text could be parsed.
    QVERIFY(contents->enumIntToText.contains(0x01000066));
    QVERIFY(contents->enumIntToText.value(0x01000066).isEmpty());
    QCOMPARE(contents->channels.value(0x01000066).color(), QColor(Qt::red));

    const ChannelProperties plain = contents->channels.value(0x01000067);
    // Text that names no colour gives an invalid QColor, and the channel itself is kept.
    QVERIFY(!plain.color().isValid());
    QVERIFY(!plain.interpolate());
    QVERIFY(!contents->enumChannels.contains(0x01000067));

    // Units are trimmed and stay in row order; they are not sorted.
    QCOMPARE(contents->units, (QStringList{"rpm", "%", "°C"}));
    QCOMPARE(contents->channels.size(), 4);
}

void tst_ChannelDatabase::duplicateRowsLaterWins()
{
    const auto contents =
        read({displayBaseTable,
              "INSERT INTO display_base (qualified_id, name, units, enumeration_text, interpolate) "
              "VALUES (16777317, 'First', 'a', '0=Off', 1)",
              "INSERT INTO display_base (qualified_id, name, units, enumeration_text, interpolate) "
              "VALUES (16777317, 'Second', 'b', '', 1)"});
    QVERIFY(contents.has_value());
    // The second row replaces the first as a whole. The enumeration recorded for the first must be
    // withdrawn too, or the channel would keep the text Off for value 0 and still count as
    // enumerated.
    QCOMPARE(contents->channels.size(), 1);
    const ChannelProperties p = contents->channels.value(0x01000065);
    QCOMPARE(p.name(), QStringLiteral("Second"));
    QCOMPARE(p.units(), QStringLiteral("b"));
    // The later row is not enumerated, so the channel is not either.
    QVERIFY(p.interpolate());
    QVERIFY(!contents->enumChannels.contains(0x01000065));
    QVERIFY(!contents->enumIntToText.contains(0x01000065));
}

void tst_ChannelDatabase::missingColumnsAndTables()
{
    // Only two columns and no other table: every other field reads as 0 or empty.
    const auto contents = read({"CREATE TABLE display_base (qualified_id INTEGER, name TEXT)",
                                "INSERT INTO display_base VALUES (16777316, 'Rpm')",
                                "INSERT INTO display_base VALUES (16777317, NULL)"});
    QVERIFY(contents.has_value());
    const ChannelProperties p = contents->channels.value(0x01000064);
    QCOMPARE(p.name(), QStringLiteral("Rpm"));
    QCOMPARE(p.decPlaces(), 0);
    QVERIFY(!p.interpolate());
    QVERIFY(!p.color().isValid());
    QVERIFY(p.units().isEmpty());
    // A NULL name reads as an empty string, and the row still counts as a channel.
    QVERIFY(contents->channels.value(0x01000065).name().isEmpty());
    QVERIFY(contents->units.isEmpty());
    QVERIFY(contents->legacyIds.isEmpty());
    QVERIFY(contents->enumChannels.isEmpty());

    const auto empty = read({unitsTable, "INSERT INTO units VALUES ('V')"});
    // A missing display_base is no reason for nullopt: the units that could be read are returned
    // with an empty channel map.
    QVERIFY(empty.has_value());
    QVERIFY(empty->channels.isEmpty());
    QCOMPARE(empty->units, QStringList{"V"});
}

void tst_ChannelDatabase::legacyIds()
{
    const auto contents =
        read({displayBaseTable, upgradeTable, legacyTable,
              "INSERT INTO display_base VALUES (16908394, 'Throttle Position 2', 'TPS2', '%', "
              "'#7CB342', "
              "'Ratio', 'Engine', 1, 0, 100, 5, 95, 1, 'ThrottlePosition2', '')",
              "INSERT INTO display_base (qualified_id, name, units) VALUES (7, 'Seven', 'x')",
              "INSERT INTO display_base (qualified_id, name, enumeration_text) VALUES (16777317, "
              "'Gear', '0=N;1=1st')",
              // 5 -> 0x0102006A; 7 is described already; 9's current id is unknown; 11 -> Gear.
              "INSERT INTO legacy_id_upgrade VALUES (5, 106, 2)",
              "INSERT INTO legacy_id_upgrade VALUES (7, 100, 0)",
              "INSERT INTO legacy_id_upgrade VALUES (9, 2457, 0)",
              "INSERT INTO legacy_id_upgrade VALUES (11, 101, 256)",
              // 5 is upgraded, so its row here is not read.
              "INSERT INTO legacy_parameters VALUES (5, 'Old Throttle', 'pc', 4, '')",
              "INSERT INTO legacy_parameters VALUES (1200, ' Lambda 1 ', ' λ ', 3, '')",
              "INSERT INTO legacy_parameters VALUES (1201, 'Fuel Pump', '', 0, '0=Off;1=On')"});
    QVERIFY(contents.has_value());

    // Each upgrade row is listed, even 7, which display_base describes itself, and 9, whose target
    // 0x01000999 (2457 is 0x999) has no row. The ids from legacy_parameters are not.
    const LegacyIdMap expectedMap{
        {5, 0x0102006A}, {7, 0x01000064}, {9, 0x01000999}, {11, 0x01000065}};
    QCOMPARE(contents->legacyIds, expectedMap);

    const ChannelProperties current = contents->channels.value(0x0102006A);
    ChannelProperties legacy = contents->channels.value(5);
    QCOMPARE(legacy.name(), QStringLiteral("Throttle Position 2") + dagger);
    QCOMPARE(legacy.units(), QStringLiteral("%"));
    QCOMPARE(legacy.variableName(), QStringLiteral("ThrottlePosition2"));
    QCOMPARE(legacy.color(), current.color());
    // With the dagger taken off the copy's name, one comparison covers all fields at once. It
    // would fail if the legacy_parameters row for 5, with 'pc' and 4 decimals, had been used.
    legacy.set_name(current.name());
    QCOMPARE(legacy, current); // every other field is the current channel's

    // A description in display_base takes precedence over the upgrade: the name stays Seven,
    // without the dagger.
    QCOMPARE(contents->channels.value(7).name(), QStringLiteral("Seven"));
    const ChannelProperties unknown = contents->channels.value(9);
    QCOMPARE(unknown.name(), dagger);
    // A legacy id whose current channel is unknown gets 3 decimals, not the 0 that a missing
    // column in display_base gives.
    QCOMPARE(unknown.decPlaces(), 3);
    // The index of an upgraded id has eight bits: 256 leaves index 0.
    QCOMPARE(contents->channels.value(11).name(), QStringLiteral("Gear") + dagger);
    // Channel 11 takes its name from Gear but not the enumeration; code that needs the value texts
    // has to go through the current id 0x01000065.
    QVERIFY(!contents->enumChannels.contains(11));

    const ChannelProperties lambda = contents->channels.value(1200);
    QCOMPARE(lambda.name(), QStringLiteral("Lambda 1") + dagger);
    QCOMPARE(lambda.units(), QStringLiteral("λ"));
    QCOMPARE(lambda.decPlaces(), 3);
    // No column says so: a legacy parameter interpolates unless it has an enumeration text, as the
    // fuel pump below does.
    QVERIFY(lambda.interpolate());
    const ChannelProperties pump = contents->channels.value(1201);
    QVERIFY(!pump.interpolate());
    QVERIFY(contents->enumChannels.contains(1201));
    QCOMPARE(contents->enumIntToText.value(1201), (EnumValues{{0, "Off"}, {1, "On"}}));
}

void tst_ChannelDatabase::managerPublishesDatabase()
{
    ChannelDbEnvironment environment;
    const QString fixture = m_dir.filePath(QStringLiteral("manager.sqlite"));
    QVERIFY(makeDatabase(fixture,
                         {displayBaseTable, unitsTable, upgradeTable,
                          "INSERT INTO display_base (qualified_id, name, enumeration_text) "
                          "VALUES (16777317, 'Gear', '0=N;1=1st')",
                          "INSERT INTO display_base (qualified_id, name) VALUES (16777316, 'Rpm')",
                          "INSERT INTO legacy_id_upgrade VALUES (1, 100, 0)",
                          "INSERT INTO units VALUES ('rpm')"}));
    QVERIFY(environment.install(fixture));

    LVChannelManager manager;
    // Ids come out in ascending order although the Gear row was inserted before the Rpm row. The
    // upgraded id 1 counts as a database id.
    QCOMPARE(manager.databaseIds(), (QList<TorvakId>{1, 0x01000064, 0x01000065}));
    // The last two are the manager's hard-coded ids. They join allIds() as soon as a database is
    // loaded, but have no entry in channelProperties(), which holds 3.
    QCOMPARE(manager.allIds(),
             (QList<TorvakId>{1, 0x01000064, 0x01000065, 0x01010A91, 0x01020A91}));
    QCOMPARE(manager.units(), QStringList{"rpm"});
    QCOMPARE(manager.enumChannels(), QSet<TorvakId>{0x01000065});
    QCOMPARE(manager.enumIntToText().value(0x01000065), (EnumValues{{0, "N"}, {1, "1st"}}));
    QCOMPARE(manager.legacyIdUpgradeMap(), (LegacyIdMap{{1, 0x01000064}}));
    QCOMPARE(manager.name(1), QStringLiteral("Rpm") + dagger);
    QCOMPARE(manager.channelProperties().size(), 3);
}

void tst_ChannelDatabase::onlyFileChannels()
{
    ChannelDbEnvironment environment;
    // A readable database is installed so that the empty lists below can only result from the
    // variable, not from a missing file.
    QVERIFY(environment.useShippedDatabase());
    // Skipping the database on purpose is not a fault to report.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("Channel database")));
    // Must follow useShippedDatabase(), because activate() clears this variable.
    qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
    LVChannelManager manager;
    // Cleared once the manager exists, so it cannot reach managers built later; the checks below
    // still hold because the choice was made during construction.
    qunsetenv("TORVAK_ONLY_FILE_CHANNELS");
    QVERIFY(manager.databaseIds().isEmpty());
    QVERIFY(manager.allIds().isEmpty());
    QVERIFY(manager.channelsWithAvailableDataInSelectedLog().isEmpty());
    QVERIFY(manager.channelsWithAvailableDataInAtLeastOneLog().isEmpty());
    QVERIFY(manager.units().isEmpty());
    QVERIFY(manager.enumChannels().isEmpty());
    QVERIFY(manager.legacyIdUpgradeMap().isEmpty());
    // The hard-coded ids are known from the start, although allIds() is still empty until the
    // first refresh.
    QCOMPARE(manager.hardCodedIds(), (QList<TorvakId>{0x01010A91, 0x01020A91}));

    // The first refresh brings in the time-delta ids, which nothing names.
    manager.changeSelectedLog(QStringLiteral("none"));
    QCOMPARE(manager.allIds(), (QList<TorvakId>{0x01010A91, 0x01020A91}));
    QCOMPARE(manager.channelsWithAvailableDataInAtLeastOneLog(),
             (QList<TorvakId>{0x01010A91, 0x01020A91}));
    // An id without a name is shown as its decimal number, here 16845457.
    QCOMPARE(manager.name(0x01010A91), QString::number(0x01010A91));
}

// A QCoreApplication is enough, since QColor is used only as a value and no window is opened. The
// application object is needed for applicationDirPath().
QTEST_GUILESS_MAIN(tst_ChannelDatabase)
#include "tst_channeldatabase.moc"
