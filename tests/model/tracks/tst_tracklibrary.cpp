/*
 * Checks how track files are installed from a default folder into the user's folder, summarised
 * into a sorted list, cached, and chosen by their distance from a position. The file tests write
 * small GeoJSON documents into one of the two folders and then ask the library for its list.
 * availableTrackFiles() goes the whole way from installing to the cached list, while
 * loadTrackFileSummaries() is given the folder to read. The position tests need no files and build
 * their summaries in memory. The library keeps its folder setting and its list between calls, so
 * both are reset before each test.
 */
#include "tracks/trackfile.h"
#include "tracks/tracklibrary.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Stands for a track or a log without a position. Ordered comparisons with NaN are false, so a
// distance check has to reject it on purpose and not by chance.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A small valid track whose start line's middle is at (longitude, latitude).
QByteArray trackDocument(const QString &name, double longitude, double latitude,
                         bool isDefault = false)
{
    // Both lines have two equal ends, so their middle is exactly the point asked for. Only the
    // start line carries an altitude, 10, which lets a test see that the position came from it and
    // not from the outer edge. The 17 significant digits bring a double back unchanged after it is
    // written and parsed.
    const QString text = QStringLiteral(R"({"type": "FeatureCollection", "name": "%1",
          "header": {"default": %4},
          "features": [
            {"properties": {"name": "trackouter"}, "geometry": {"type": "LineString",
             "coordinates": [[%2, %3], [%2, %3]]}},
            {"properties": {"name": "start"}, "geometry": {"type": "LineString",
             "coordinates": [[%2, %3, 10], [%2, %3, 10]]}}]})")
                             .arg(name)
                             .arg(longitude, 0, 'g', 17)
                             .arg(latitude, 0, 'g', 17)
                             .arg(isDefault ? QStringLiteral("true") : QStringLiteral("false"));
    return text.toUtf8();
}

// Creates the parent folders first, so a test can write straight into a subfolder or into a user
// folder that does not exist yet. An existing file is truncated. The result is false when the file
// cannot be opened or takes fewer bytes than given.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An unreadable file gives an empty array, just as an empty one does, so two missing files would
// compare equal. Check that the file exists where that matters.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets the time that decides between a default and the user's copy. Call it after writeFile(),
// since writing sets the time anew. ReadWrite is used because the file must be open for
// setFileTime() and, unlike WriteOnly, it does not truncate the contents.
bool setModified(const QString &path, const QDateTime &time)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) &&
           file.setFileTime(time, QFileDevice::FileModificationTime);
}

QStringList names(const QList<TrackFileSummaryInformation> &tracks)
{
    QStringList list;
    for (const TrackFileSummaryInformation &t : tracks)
        list.append(t.name);
    return list;
}

// GeoPoint takes longitude, altitude, latitude in that order, so the altitude of 0 sits in the
// middle. The path is made up and no file is opened for it.
TrackFileSummaryInformation summaryAt(const QString &name, double longitude, double latitude,
                                      bool isDefault = false)
{
    return {name, QStringLiteral("/tracks/") + name, GeoPoint(longitude, 0, latitude), isDefault};
}

} // namespace

// QTest runs initTestCase() once and then init() before each test function, and again before each
// row of a data-driven one. No test can therefore rely on files left by another, and their order
// does not matter.
class TestTrackLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void userTracksFolderIsInTheApplicationData();
    void freshProfileInstallsTheDefaults();
    void replacingAUserCopy_data();
    void replacingAUserCopy();
    void failedCopyKeepsTheUserFile();
    void sameNameInTwoSubfolders();
    void listingRules();
    void placedByAWellFormedLine_data();
    void placedByAWellFormedLine();
    void cacheUntilInvalidated();
    void concurrentCallersShareOneList();
    void tracksNearPosition_data();
    void tracksNearPosition();
    void nearestTrackIndex_data();
    void nearestTrackIndex();
    void metaTypeNames();

private:
    // Holds the profile of the whole run. The folder is deleted with this object, so it must
    // outlive the last test.
    std::unique_ptr<QTemporaryDir> m_home;
    // Replaced by init(), which also deletes the folder of the test before.
    std::unique_ptr<QTemporaryDir> m_defaults;
    // Worked out once in initTestCase(), as it depends on HOME and the application's names. The
    // folder itself may be absent, because init() removes the profile around it.
    QString m_user;
};

void TestTrackLibrary::initTestCase()
{
    // A home of its own, so the test profile under it starts empty and is never the user's.
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    // HOME and the two names are set before userTracksFolder() is asked, since the standard
    // location is built from them.
    qputenv("HOME", QFile::encodeName(m_home->path()));
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Torvak"));
    QCoreApplication::setApplicationName(QStringLiteral("Quintrel"));
    m_user = userTracksFolder();
    // This check guards init(), which deletes the application data folder with all its contents.
    // When it fails, QTest runs none of the tests, so nothing outside the temporary home is
    // removed.
    QVERIFY(m_user.startsWith(m_home->path() + QLatin1Char('/')));
}

void TestTrackLibrary::init()
{
    // A fresh profile and an empty default folder for every test.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    m_defaults = std::make_unique<QTemporaryDir>();
    QVERIFY(m_defaults->isValid());
    setDefaultTracksFolder(m_defaults->path());
    // The list cached by the test before describes files that are now gone, and would otherwise be
    // returned to this test.
    invalidateAvailableTrackFiles();
}

void TestTrackLibrary::cleanupTestCase()
{
    // An empty path brings back the folder beside the application, so the library does not go on
    // pointing at a temporary folder that is about to be deleted.
    setDefaultTracksFolder({});
    invalidateAvailableTrackFiles();
}

void TestTrackLibrary::userTracksFolderIsInTheApplicationData()
{
    QCOMPARE(m_user, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                         QStringLiteral("/tracks"));
    QVERIFY(m_user.endsWith(QStringLiteral("/Torvak/Quintrel/tracks")));
    // This holds only because init() has just removed the profile. It must come before
    // ensureTrackFolders(), which creates the folder.
    QVERIFY(!QFileInfo::exists(m_user)); // not created by asking
    ensureTrackFolders();
    QVERIFY(QFileInfo(m_user).isDir());

    setDefaultTracksFolder({});
    QCOMPARE(defaultTracksFolder(),
             QCoreApplication::applicationDirPath() + QStringLiteral("/tracks"));
}

void TestTrackLibrary::freshProfileInstallsTheDefaults()
{
    const QString d = m_defaults->path();
    // Each file tests one installing rule: Oval lies at the top level, Ring one level down, Hidden
    // two levels down and so out of reach, Caps has its suffix in capitals, and Notes has another
    // suffix.
    QVERIFY(writeFile(d + "/Oval.geojson", trackDocument("Oval", 10, 50)));
    QVERIFY(writeFile(d + "/club/Ring.geojson", trackDocument("Ring", 11, 51, true)));
    QVERIFY(writeFile(d + "/club/deeper/Hidden.geojson", trackDocument("Hidden", 12, 52)));
    QVERIFY(writeFile(d + "/Caps.GEOJSON", trackDocument("Caps", 13, 53)));
    QVERIFY(writeFile(d + "/Notes.txt", "not a track"));

    // This one call installs the defaults and then lists the user's folder, so the folder is
    // inspected after it.
    const QList<TrackFileSummaryInformation> tracks = availableTrackFiles();

    // One subfolder level, flattened; the name filter ignores case, the listing does not.
    QStringList installed = QDir(m_user).entryList(QDir::Files, QDir::Name);
    QCOMPARE(installed, (QStringList{"Caps.GEOJSON", "Oval.geojson", "Ring.geojson"}));
    QCOMPARE(readFile(m_user + "/Ring.geojson"), readFile(d + "/club/Ring.geojson"));
    // Caps was copied but is missing here: installing accepts the suffix in any case, listing only
    // in lower case. The check also makes the indexing of tracks below valid, as QCOMPARE leaves
    // the test when the lists differ.
    QCOMPARE(names(tracks), (QStringList{"Oval", "Ring"}));

    const TrackFileSummaryInformation &ring = tracks[1];
    QCOMPARE(ring.filePath, QFileInfo(m_user + "/Ring.geojson").canonicalFilePath());
    // The middle value is the altitude of 10 that trackDocument() gives the start line.
    QCOMPARE(ring.position, GeoPoint(11, 10, 51));
    QVERIFY(ring.isDefault);
    QVERIFY(!tracks[0].isDefault);
}

void TestTrackLibrary::replacingAUserCopy_data()
{
    // Ages count back from now, so the larger number is the older file. In the first row the
    // default is 60 s old and the user's copy 3600 s, so the default is newer and wins. Equal ages
    // must leave the user's copy alone.
    QTest::addColumn<int>("defaultAgeSeconds");
    QTest::addColumn<int>("userAgeSeconds");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("newer default replaces the user's copy") << 60 << 3600 << true;
    QTest::newRow("older default leaves it") << 3600 << 60 << false;
    QTest::newRow("same time leaves it") << 600 << 600 << false;
}

void TestTrackLibrary::replacingAUserCopy()
{
    QFETCH(int, defaultAgeSeconds);
    QFETCH(int, userAgeSeconds);
    QFETCH(bool, replaced);
    const QString source = m_defaults->path() + "/Oval.geojson";
    const QString copy = m_user + "/Oval.geojson";
    const QByteArray defaultBytes = trackDocument("Oval", 10, 50);
    // The two files share a file name but not a track name, so both the bytes and the listed name
    // tell which of them survived.
    const QByteArray userBytes = trackDocument("My Oval", 10, 50);
    QVERIFY(writeFile(source, defaultBytes));
    QVERIFY(writeFile(copy, userBytes));
    // Both times are taken from a single reading of the clock. Two readings could differ by a
    // millisecond and turn the row of equal ages into one with a newer default.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QVERIFY(setModified(source, now.addSecs(-defaultAgeSeconds)));
    QVERIFY(setModified(copy, now.addSecs(-userAgeSeconds)));

    const QList<TrackFileSummaryInformation> tracks = availableTrackFiles();
    QCOMPARE(readFile(copy), replaced ? defaultBytes : userBytes);
    QCOMPARE(names(tracks), QStringList{replaced ? "Oval" : "My Oval"});
    // No temporary file is left beside it.
    QCOMPARE(QDir(m_user).entryList(QDir::Files | QDir::Hidden), QStringList{"Oval.geojson"});
}

void TestTrackLibrary::failedCopyKeepsTheUserFile()
{
    // A default whose reading fails part-way: a link to a file that opens but gives a read error.
    // Removing the user's copy first and then copying used to lose it.
    const QString source = m_defaults->path() + "/Oval.geojson";
    // The link relies on the /proc file system of Linux. Reading that file from its start fails,
    // although opening it succeeds.
    QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), source));
    // Without a valid time the default could not count as newer, and the copy this test is about
    // might never be tried.
    QVERIFY(QFileInfo(source).lastModified().isValid());
    const QString copy = m_user + "/Oval.geojson";
    const QByteArray userBytes = trackDocument("My Oval", 10, 50);
    QVERIFY(writeFile(copy, userBytes));
    // A time far in the past makes the default the newer file, so the library does try to replace
    // the copy.
    QVERIFY(setModified(copy, QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC)));

    // Must stand before the call that logs the warning. QTest also fails the test when the message
    // never comes, so this proves that the copy was tried and did fail.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("Could not install the default track .*Oval.geojson"));
    const QList<TrackFileSummaryInformation> tracks = availableTrackFiles();
    QCOMPARE(readFile(copy), userBytes);
    QCOMPARE(names(tracks), QStringList{"My Oval"});
    QCOMPARE(QDir(m_user).entryList(QDir::Files | QDir::Hidden), QStringList{"Oval.geojson"});
}

void TestTrackLibrary::sameNameInTwoSubfolders()
{
    // The first subfolder's file is installed; the second's replaces it only when newer.
    const QString d = m_defaults->path();
    QVERIFY(writeFile(d + "/a/Oval.geojson", trackDocument("Oval A", 10, 50)));
    QVERIFY(writeFile(d + "/b/Oval.geojson", trackDocument("Oval B", 10, 50)));
    // b is a day older than a, so a's file, installed first, is kept.
    QVERIFY(setModified(d + "/b/Oval.geojson", QDateTime::currentDateTimeUtc().addDays(-1)));
    QCOMPARE(names(availableTrackFiles()), QStringList{"Oval A"});

    // Removing the user's folder makes the second half start from nothing again. With b a day
    // ahead of the clock, it is newer than a's file and also newer than a copy of it made just
    // now, whichever time that copy carries.
    QDir(m_user).removeRecursively();
    QVERIFY(setModified(d + "/b/Oval.geojson", QDateTime::currentDateTimeUtc().addDays(1)));
    // Without this the call below would return the list cached by the first half, and still show
    // Oval A.
    invalidateAvailableTrackFiles();
    QCOMPARE(names(availableTrackFiles()), QStringList{"Oval B"});
}

void TestTrackLibrary::listingRules()
{
    QVERIFY(writeFile(m_user + "/beta.geojson", trackDocument("beta", 10, 50)));
    // The empty name here and in my.track.geojson makes the listing fall back on the file name up
    // to its first dot, which gives Alpha and my.
    QVERIFY(writeFile(m_user + "/Alpha.geojson", trackDocument("", 10, 50)));
    QVERIFY(writeFile(m_user + "/Gamma.geojson", trackDocument("Gamma", 10, 50)));
    QVERIFY(writeFile(m_user + "/Oval.GEOJSON", trackDocument("Upper", 10, 50)));
    QVERIFY(writeFile(m_user + "/Oval.old.geojson", trackDocument("Old", 10, 50)));
    QVERIFY(writeFile(m_user + "/my.track.geojson", trackDocument("", 10, 50)));
    QVERIFY(writeFile(m_user + "/Gamma.geojson.bak", trackDocument("Backup", 10, 50)));
    QVERIFY(writeFile(m_user + "/Broken.geojson", "{\"type\": \"FeatureCollection\""));
    QVERIFY(
        writeFile(m_user + "/NoEdge.geojson", R"({"type": "FeatureCollection", "features": []})"));
    // mkdir() makes a single level, so it needs the user's folder that the writes above have
    // created. A folder is not a track, whatever its suffix.
    QVERIFY(QDir(m_user).mkdir("Folder.geojson"));
    // The link leads to a valid track, yet beta must appear once in the list.
    QVERIFY(QFile::link(m_user + "/beta.geojson", m_user + "/Link.geojson"));

    const QList<TrackFileSummaryInformation> tracks = loadTrackFileSummaries(m_user);
    // Sorted ignoring case; a track without a name of its own is named after its file. The
    // suffix is the one after the last dot, in lower case.
    QCOMPARE(names(tracks), (QStringList{"Alpha", "beta", "Gamma", "my", "Old"}));
    // A folder that does not exist gives an empty list.
    QCOMPARE(loadTrackFileSummaries(m_user + "/missing"), {});
}

void TestTrackLibrary::placedByAWellFormedLine_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<GeoPoint>("position");
    // The outer edge starts at (-1.0, 52.0); a finish line lies 0.01 deg east of it.
    const QByteArray finish = R"(, {"properties": {"name": "finish"}, "geometry": {"type":
        "LineString", "coordinates": [[-0.99, 52.0], [-0.99, 52.002]]}})";
    QTest::newRow("start line as a point, then a finish line")
        << R"(, {"properties": {"name": "start"}, "geometry": {"type": "Point",
               "coordinates": [-1.0, 52.0]}})" +
               finish
        << GeoPoint(-0.99, 0, 52.001);
    // The capital S shows that the line's name is matched in either case. With no finish line to
    // turn to, the expected place is the start line's one position, which is also the first corner
    // of the outer edge.
    QTest::newRow("start line of one position, no other line")
        << QByteArray(R"(, {"properties": {"name": "Start"}, "geometry": {"type": "LineString",
               "coordinates": [[-1.0, 52.0]]}})")
        << GeoPoint(-1.0, 0, 52.0);
    QTest::newRow("start line without geometry, then a finish line")
        << R"(, {"properties": {"name": "start"}})" + finish << GeoPoint(-0.99, 0, 52.001);
    // Longitude -1.01 belongs neither to the finish line nor to the outer edge, so this row proves
    // that a usable start line comes first.
    QTest::newRow("a well-formed start line") << R"(, {"properties": {"name": "start"},
        "geometry": {"type": "LineString", "coordinates": [[-1.01, 52.0], [-1.01, 52.002]]}})" +
                                                     finish
                                              << GeoPoint(-1.01, 0, 52.001);
}

void TestTrackLibrary::placedByAWellFormedLine()
{
    // A start line drawn wrongly in a hand-made file once placed the whole track nowhere: it
    // was listed, but near no log, so it could be neither chosen nor picked.
    QFETCH(QByteArray, lines);
    QFETCH(GeoPoint, position);
    const QByteArray document = R"({"type": "FeatureCollection", "name": "Hand Made",
        "features": [{"properties": {"name": "trackouter"}, "geometry": {"type": "LineString",
        "coordinates": [[-1.0, 52.0], [-0.99, 52.0], [-0.99, 52.002], [-1.0, 52.002]]}})" +
                                lines + "]}";
    QVERIFY(writeFile(m_user + "/hand.geojson", document));
    const QList<TrackFileSummaryInformation> tracks = loadTrackFileSummaries(m_user);
    QCOMPARE(names(tracks), QStringList{"Hand Made"});
    const GeoPoint placed = tracks.first().position;
    // The middle is a computed mean and may be off in its last bits, so it is compared with a
    // tolerance. In degrees, 1e-9 is about a tenth of a millimetre on the ground.
    QVERIFY2(std::abs(placed.x() - position.x()) < 1e-9 &&
                 std::abs(placed.y() - position.y()) < 1e-9 &&
                 std::abs(placed.z() - position.z()) < 1e-9,
             qPrintable(QStringLiteral("placed at %1, %2, %3")
                            .arg(placed.x())
                            .arg(placed.y())
                            .arg(placed.z())));
    // The position is the middle of the outer edge, about 1 km or less from each of the expected
    // places. The leading :: is needed because the test functions of this class have the same
    // names as the library functions and would hide them.
    QCOMPARE(names(::tracksNearPosition(tracks, GeoPoint(-0.995, 0, 52.001))),
             QStringList{"Hand Made"});
    QCOMPARE(::nearestTrackIndex(tracks, GeoPoint(-0.995, 0, 52.001)), 0);
}

void TestTrackLibrary::cacheUntilInvalidated()
{
    QVERIFY(writeFile(m_user + "/Oval.geojson", trackDocument("Oval", 10, 50)));
    QCOMPARE(names(availableTrackFiles()), QStringList{"Oval"});
    QVERIFY(writeFile(m_user + "/Ring.geojson", trackDocument("Ring", 10, 50)));
    // Ring is already on disk but must stay unseen until the list is invalidated.
    QCOMPARE(names(availableTrackFiles()), QStringList{"Oval"});
    invalidateAvailableTrackFiles();
    QCOMPARE(names(availableTrackFiles()), (QStringList{"Oval", "Ring"}));
}

void TestTrackLibrary::concurrentCallersShareOneList()
{
    for (int i = 0; i < 20; ++i)
        QVERIFY(writeFile(
            QStringLiteral("%1/T%2.geojson").arg(m_defaults->path()).arg(i, 2, 10, QChar('0')),
            trackDocument(QStringLiteral("T%1").arg(i), 10, 50)));
    const QList<TrackFileSummaryInformation> expected = loadTrackFileSummaries(m_user);
    QCOMPARE(expected.size(), 20);

    // Sized before the threads start and never resized, so each thread writes to its own element
    // without a lock.
    std::vector<QList<TrackFileSummaryInformation>> seen(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it. seen can be a reference
        // because the threads are joined before it goes out of scope.
        threads.emplace_back([t, &seen] {
            for (int round = 0; round < 10; ++round) {
                // Threads 0 and 2 drop the list before each read while 1 and 3 only read, so
                // rebuilding and reading overlap.
                if (t % 2 == 0)
                    invalidateAvailableTrackFiles();
                seen[t] = availableTrackFiles();
                // Stopping here keeps the wrong list in seen, where the comparison after the join
                // reports it. The checks are left to the main thread, because a failing QCOMPARE
                // only returns from the function it stands in.
                if (seen[t].size() != 20)
                    return;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (const auto &list : std::as_const(seen))
        QCOMPARE(list, expected);
}

void TestTrackLibrary::tracksNearPosition_data()
{
    QTest::addColumn<QList<TrackFileSummaryInformation>>("tracks");
    QTest::addColumn<GeoPoint>("position");
    QTest::addColumn<QStringList>("near");

    const GeoPoint here(-1.0, 0, 52.0);
    // 0.03 deg of latitude is about 3.3 km, 0.9 deg about 100 km; 0.05 deg of longitude here
    // about 3.4 km.
    const QList<TrackFileSummaryInformation> tracks = {
        summaryAt("Close", -1.0, 52.03), summaryAt("Far north", -1.0, 52.9),
        summaryAt("Beyond a degree", -2.1, 52.0), summaryAt("East", -0.95, 52.0),
        summaryAt("No position", NaN, NaN)};
    // Far north, about 100 km off, and Beyond a degree, 1.1 degrees to the west, are too far. No
    // position has no distance at all.
    QTest::newRow("within 5 km, in list order") << tracks << here << QStringList{"Close", "East"};
    QTest::newRow("0.9 deg away passes the box, fails the distance")
        << tracks << GeoPoint(-1.0, 0, 52.9 - 0.9) << QStringList{"Close", "East"};
    QTest::newRow("NaN position") << tracks << GeoPoint(NaN, 0, NaN) << QStringList{};
    // Positions beyond the pole once mapped onto the origin itself, and so passed.
    QTest::newRow("impossible positions are near nothing")
        << QList<TrackFileSummaryInformation>{summaryAt("Beyond the pole", 0, 90.8)}
        << GeoPoint(0, 0, 90.3) << QStringList{};
    // Longitudes of 179.9995 and -179.9995 lie about 100 m apart, not 360 degrees.
    QTest::newRow("across the date line")
        << QList<TrackFileSummaryInformation>{summaryAt("West of the line", 179.9995, -17.0),
                                              summaryAt("East of the line", -179.999, -17.0),
                                              summaryAt("Far west", 179.9, -17.0)}
        << GeoPoint(-179.9995, 0, -17.0) << QStringList{"West of the line", "East of the line"};
    QTest::newRow("either side of the prime meridian")
        << QList<TrackFileSummaryInformation>{summaryAt("West", -0.01, 51.0),
                                              summaryAt("East", 0.02, 51.0)}
        << GeoPoint(0.005, 0, 51.0) << QStringList{"West", "East"};
    // The track lies straight above the position, 6 km up, so only the altitude puts it beyond 5
    // km.
    QTest::newRow("altitude counts")
        << QList<TrackFileSummaryInformation>{{"High", "/h", GeoPoint(-1.0, 6000, 52.0), false}}
        << here << QStringList{};
}

void TestTrackLibrary::tracksNearPosition()
{
    QFETCH(QList<TrackFileSummaryInformation>, tracks);
    QFETCH(GeoPoint, position);
    // QTEST compares with the value of the named column in the current row, so the column needs no
    // QFETCH.
    QTEST(names(::tracksNearPosition(tracks, position)), "near");
}

void TestTrackLibrary::nearestTrackIndex_data()
{
    QTest::addColumn<QList<TrackFileSummaryInformation>>("tracks");
    QTest::addColumn<GeoPoint>("position");
    QTest::addColumn<int>("index");

    const GeoPoint here(-1.0, 0, 52.0);
    QTest::newRow("empty") << QList<TrackFileSummaryInformation>{} << here << -1;
    // B is 0.01 degrees away, against 0.03 for A and 0.02 for C, so the index is 1.
    QTest::newRow("nearest") << QList{summaryAt("A", -1.0, 52.03), summaryAt("B", -1.0, 52.01),
                                      summaryAt("C", -1.0, 51.98)}
                             << here << 1;
    QTest::newRow("first of equals")
        << QList{summaryAt("A", -1.0, 52.03), summaryAt("B", -1.0, 52.01),
                 summaryAt("C", -1.0, 52.01)}
        << here << 1;
    // C is half a degree away and still beats A, which lies right at the position. D is a default
    // too and closer than C, so the first default in the list wins, not the nearest one.
    QTest::newRow("the default wins whatever the distance")
        << QList{summaryAt("A", -1.0, 52.0), summaryAt("B", -1.0, 52.01),
                 summaryAt("C", -1.0, 52.5, true), summaryAt("D", -1.0, 52.0, true)}
        << here << 2;
    QTest::newRow("NaN distances are never chosen")
        << QList{summaryAt("A", NaN, NaN), summaryAt("B", -1.0, 52.02)} << here << 1;
    // A latitude of 95 does not exist, so B counts as having no distance, just like A.
    QTest::newRow("all NaN") << QList{summaryAt("A", NaN, NaN), summaryAt("B", 0, 95)} << here
                             << -1;
    // A default is chosen without measuring, so it is found even when no distance can be worked
    // out.
    QTest::newRow("NaN position: only a default")
        << QList{summaryAt("A", -1.0, 52.0), summaryAt("B", -1.0, 52.0, true)}
        << GeoPoint(NaN, 0, NaN) << 1;
    QTest::newRow("NaN position, no default")
        << QList{summaryAt("A", -1.0, 52.0)} << GeoPoint(NaN, 0, NaN) << -1;
}

void TestTrackLibrary::nearestTrackIndex()
{
    QFETCH(QList<TrackFileSummaryInformation>, tracks);
    QFETCH(GeoPoint, position);
    QTEST(::nearestTrackIndex(tracks, position), "index");
}

void TestTrackLibrary::metaTypeNames()
{
    // Called twice to show that repeated registration does no harm, since several callers may each
    // ask for it.
    registerTrackMetaTypes();
    registerTrackMetaTypes();
    for (const char *name :
         {"GeoPoint", "TrackSector", "QList<TrackSector>", "QVector<TrackSector>",
          "TrackMapInformation", "TrackFileSummaryInformation",
          "QList<TrackFileSummaryInformation>", "QVector<TrackFileSummaryInformation>"})
        QVERIFY2(QMetaType::fromName(name).isValid(), name);
    // In Qt 6 QVector is another name for QList, so both spellings must lead to one and the same
    // type.
    QCOMPARE(QMetaType::fromName("QVector<TrackSector>"),
             QMetaType::fromType<QList<TrackSector>>());
}

// A core application without a GUI is enough, but one is needed, as applicationDirPath() depends
// on it.
QTEST_GUILESS_MAIN(TestTrackLibrary)
#include "tst_tracklibrary.moc"
