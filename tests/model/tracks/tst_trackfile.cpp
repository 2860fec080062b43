/*
 * Checks the reading of GeoJSON track files by building documents as text, running them through
 * the reader and comparing the returned contents with expected values. Most cases splice extra
 * features or top-level members into one small base track, so the expected list sizes count the
 * base track's own lines as well. Text reaches the reader through an in-memory buffer, a
 * sequential device or a file in a temporary directory, and the last test also compares the reader
 * with a plain Qt JSON parse. Throughout, a file position is longitude, latitude, altitude, while
 * a GeoPoint is built as longitude, altitude, latitude.
 */
#include "tracks/trackfile.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>

namespace {

// A small valid track: outer and inner edges, a start line, a sector line.
QByteArray baseTrack(const QByteArray &extraFeatures = {}, const QByteArray &topLevel = {})
{
    // Both arguments are pasted in as raw text: topLevel follows the name member and must end with
    // its own comma, and extraFeatures follows the last array element and must begin with one.
    // Empty arguments leave a valid document.
    return R"({"type": "FeatureCollection", "name": "Ring",)" + topLevel + R"(
  "features": [
    {"type": "Feature", "properties": {"name": "trackouter"},
     "geometry": {"type": "LineString", "coordinates": [[10.0, 50.0, 101], [10.01, 50.0, 102], [10.01, 50.01, 103]]}},
    {"type": "Feature", "properties": {"name": "trackinner"},
     "geometry": {"type": "LineString", "coordinates": [[10.001, 50.001], [10.009, 50.001]]}},
    {"type": "Feature", "properties": {"name": "start"},
     "geometry": {"type": "LineString", "coordinates": [[10.0, 50.0005, 100], [10.0015, 50.0005, 104]]}},
    {"type": "Feature", "properties": {"name": "Sector 2"},
     "geometry": {"type": "LineString", "coordinates": [[10.005, 50.0], [10.004, 50.002], [10.005, 50.0015]]}})" +
           extraFeatures + "]}";
}

// The name is inserted unquoted, so a caller passes "\"start\"" with the quotes included, or 42 to
// get a name that is not a string. The leading comma lets the result follow an existing array
// element, and several results can simply be joined with +.
QByteArray feature(const char *name, const char *geometry)
{
    return QByteArray(R"(, {"type": "Feature", "properties": {"name": )") + name +
           R"(}, "geometry": )" + geometry + "}";
}

// Reads through a random-access device, whose size is known before reading, in contrast to
// SequentialBuffer below. No file name is involved, so a nameless track stays nameless here.
TrackFileContents readBytes(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readTrackDevice(&buffer);
}

// A pipe-like device: its size is not known before it is read.
class SequentialBuffer : public QIODevice
{
public:
    // Only the pointer is kept, so the array must outlive the device. A change to the array is
    // seen by the next read, which oversizedInputIsRefused uses to give the same device new
    // content.
    explicit SequentialBuffer(const QByteArray *bytes) : m_bytes(bytes) {}
    bool isSequential() const override { return true; }
    // Going back to offset 0 lets a closed device be opened again and read from the beginning;
    // without it a second read would carry on where the first one stopped.
    bool open(OpenMode mode) override
    {
        m_offset = 0;
        return QIODevice::open(mode);
    }

protected:
    // Hands out at most what is left. With 10 bytes stored and 8 already read, a request for 4
    // copies 2 and returns 2, and the request after that returns 0.
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, m_bytes->size() - m_offset);
        std::memcpy(data, m_bytes->constData() + m_offset, size_t(n));
        m_offset += n;
        return n;
    }
    // QIODevice declares this pure virtual, so it has to exist; -1 reports a write as failed.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray *m_bytes;
    qint64 m_offset = 0;
};

// A line feature of `count` copies of `position`.
QByteArray longLine(const char *name, qsizetype count, const QByteArray &position = "[10,50]")
{
    // Each copy brings its own comma and the last one is chopped off, because JSON allows no
    // trailing comma. A count of 2 gives "[10,50],[10,50]".
    QByteArray points = (position + ',').repeated(count);
    points.chop(1);
    return feature(name, "{\"type\": \"LineString\", \"coordinates\": [" + points + "]}");
}

// For computed points such as a line's middle, where rounding can make exact equality fail. A NaN
// coordinate makes the result false, since comparisons with NaN are false.
bool closeTo(const GeoPoint &a, const GeoPoint &b)
{
    return std::abs(a.x() - b.x()) < 1e-12 && std::abs(a.y() - b.y()) < 1e-12 &&
           std::abs(a.z() - b.z()) < 1e-12;
}

// An empty sector has NaN coordinates, and NaN is unequal even to itself, so comparing with a
// default sector would fail. One coordinate of each of the three points is sampled instead, a
// different axis each time.
bool isEmptySector(const TrackSector &s)
{
    return s.name.isEmpty() && std::isnan(s.first.x()) && std::isnan(s.last.z()) &&
           std::isnan(s.middle.y()) && !s.isStart && !s.isFinish && !s.hasValidLine();
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data is not a test
// itself: it fills the table for the slot of the same name, which then runs once per row and gets
// its values with QFETCH.
class TestTrackFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsAWholeTrack();
    void refusedDocuments_data();
    void refusedDocuments();
    void header_data();
    void header();
    void classification_data();
    void classification();
    void positions();
    void malformedFeatures();
    void fileName_data();
    void fileName();
    void unopenableFile();
    void trackLength_data();
    void trackLength();
    void oversizedInputIsRefused();
    void refusedForWhatTheyHold_data();
    void refusedForWhatTheyHold();
    void readAtTheBounds_data();
    void readAtTheBounds();
    void coordinatesReadAsParsed_data();
    void coordinatesReadAsParsed();
};

void TestTrackFile::readsAWholeTrack()
{
    const TrackFileContents t =
        readBytes(baseTrack({}, R"( "header": {"loop": true, "clockwise": true, "default": true},
        "description": {"country": "Germany", "city": "Nowhere", "url": 7, "street": "Ring 1"},)"));
    QVERIFY(t.valid);
    QVERIFY(t.loop && t.clockwise && t.isDefault);
    const TrackMapInformation &m = t.trackMapInformation;
    QCOMPARE(m.name, QStringLiteral("Ring"));
    QVERIFY(!m.flag);
    QCOMPARE(m.outerEdge.size(), 3);
    // The file's [10.01, 50.01, 103] changes order on the way in: the altitude 103 moves to the
    // middle and the latitude 50.01 goes last.
    QCOMPARE(m.outerEdge[2], GeoPoint(10.01, 103, 50.01));
    // These positions have no third entry, and a missing altitude reads as 0.
    QCOMPARE(m.innerEdge,
             (QList<GeoPoint>{GeoPoint(10.001, 0, 50.001), GeoPoint(10.009, 0, 50.001)}));

    QCOMPARE(m.startFinishLines.size(), 1);
    const TrackSector &start = m.startFinishLines[0];
    QCOMPARE(start.name, QStringLiteral("start"));
    QVERIFY(start.isStart && !start.isFinish && start.hasValidLine());
    QCOMPARE(start.first, GeoPoint(10.0, 100, 50.0005));
    QCOMPARE(start.last, GeoPoint(10.0015, 104, 50.0005));
    // The middle is the mean of the two ends on each axis: (10.0 + 10.0015) / 2 = 10.00075 and
    // (100 + 104) / 2 = 102. Rounding may touch the last digits, hence closeTo.
    QVERIFY(closeTo(start.middle, GeoPoint(10.00075, 102, 50.0005)));

    // Only the first and last points make a line; the name keeps its case.
    QCOMPARE(m.sectors.size(), 1);
    QCOMPARE(m.sectors[0].name, QStringLiteral("Sector 2"));
    QCOMPARE(m.sectors[0].first, GeoPoint(10.005, 0, 50.0));
    QCOMPARE(m.sectors[0].last, GeoPoint(10.005, 0, 50.0015));
    QVERIFY(m.cornersAndStraights.isEmpty());

    QCOMPARE(t.description.country, QStringLiteral("Germany"));
    QCOMPARE(t.description.city, QStringLiteral("Nowhere"));
    QCOMPARE(t.description.street, QStringLiteral("Ring 1"));
    QCOMPARE(t.description.url, QString()); // not a string
    QCOMPARE(t.description.suburb, QString());
    // With a start line present, the track's reference position is the middle of that line.
    QCOMPARE(t.referencePosition(), start.middle);
}

void TestTrackFile::refusedDocuments_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("{\"type\": \"FeatureCollection\", ");
    QTest::newRow("array") << QByteArray("[1, 2]");
    QTest::newRow("empty object") << QByteArray("{}");
    // The type is matched with its case, unlike feature names, which are matched in any case.
    QTest::newRow("type in lower case")
        << baseTrack().replace("FeatureCollection", "featurecollection");
    QTest::newRow("no features") << QByteArray(R"({"type": "FeatureCollection", "name": "X"})");
    QTest::newRow("features not an array")
        << QByteArray(R"({"type": "FeatureCollection", "features": {"a": 1}})");
    // The sector is well formed, but a track without an outer or inner edge is not valid, and the
    // sector must not show up in the result either.
    QTest::newRow("sectors only, no edge")
        << QByteArray(R"({"type": "FeatureCollection", "features": [
             {"properties": {"name": "sector1"}, "geometry": {"type": "LineString",
              "coordinates": [[1, 2], [3, 4]]}}]})");
    // The brackets are balanced, so the depth of 5000 is what sets this row apart: Qt's JSON
    // parser gives up beyond a fixed nesting depth instead of recursing on.
    QTest::newRow("deeply nested") << QByteArray(R"({"type": "FeatureCollection", "features": )") +
                                          QByteArray(5000, '[') + QByteArray(5000, ']') + "}";
    // The length is passed explicitly because the data holds a zero byte, at which a plain C
    // string would end.
    QTest::newRow("binary") << QByteArray("\xef\xbb\xbf{\x00\xff\"type\"", 11);
}

void TestTrackFile::refusedDocuments()
{
    QFETCH(QByteArray, bytes);
    const TrackFileContents t = readBytes(bytes);
    // Comparing with a default object proves more than the valid flag does: a refused document
    // must leave no name, line or description behind.
    QCOMPARE(t, TrackFileContents());
    QVERIFY(!t.valid);
    QVERIFY(std::isnan(t.referencePosition().x()));
}

void TestTrackFile::header_data()
{
    QTest::addColumn<QByteArray>("topLevel");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<bool>("clockwise");
    QTest::addColumn<bool>("isDefault");
    QTest::newRow("no header") << QByteArray() << false << false << false;
    // A header object that says nothing still turns loop on, while a document with no header
    // object at all leaves it off. The default of true therefore belongs to the header, not to the
    // track.
    QTest::newRow("empty header") << QByteArray(R"("header": {},)") << true << false << false;
    QTest::newRow("header not an object")
        << QByteArray(R"("header": [true],)") << false << false << false;
    QTest::newRow("explicit") << QByteArray(R"("header": {"loop": false, "default": true},)")
                              << false << false << true;
    // Values are not converted: loop is 0 here and still reads as true, and default is 1 and still
    // reads as false.
    QTest::newRow("non-booleans take the defaults")
        << QByteArray(R"("header": {"loop": 0, "clockwise": "yes", "default": 1},)") << true
        << false << false;
}

void TestTrackFile::header()
{
    QFETCH(QByteArray, topLevel);
    const TrackFileContents t = readBytes(baseTrack({}, topLevel));
    QVERIFY(t.valid);
    QTEST(t.loop, "loop");
    QTEST(t.clockwise, "clockwise");
    QTEST(t.isDefault, "isDefault");
}

void TestTrackFile::classification_data()
{
    // Where one extra line feature of the given name lands: 0 start/finish lines, 1 sectors,
    // 2 corners and straights, -1 nowhere; with the flags of the sector made from it.
    QTest::addColumn<QByteArray>("name");
    // The rows also fix which rule wins. "start" and "sectorX" begin with s just as "straight"
    // does, yet they land in lists 0 and 1, so the more specific names must be tested before the
    // first letter.
    QTest::addColumn<int>("list");
    QTest::addColumn<bool>("isStart");
    QTest::addColumn<bool>("isFinish");
    QTest::newRow("start") << QByteArray("\"start\"") << 0 << true << false;
    QTest::newRow("finish") << QByteArray("\"finish\"") << 0 << false << true;
    // The flags follow the name in any case, as the filing does: a line filed among the start
    // lines starts laps.
    QTest::newRow("Start") << QByteArray("\"Start\"") << 0 << true << false;
    QTest::newRow("FINISH") << QByteArray("\"FINISH\"") << 0 << false << true;
    QTest::newRow("Sector 3") << QByteArray("\"Sector 3\"") << 1 << false << false;
    QTest::newRow("sectorX") << QByteArray("\"sectorX\"") << 1 << false << false;
    // Only the whole word makes a start line. "startline" falls through to the first-letter rule
    // and counts as a straight, whereas "finishline" further down begins with neither c nor s and
    // is dropped.
    QTest::newRow("startline begins with s") << QByteArray("\"startline\"") << 2 << false << false;
    QTest::newRow("Corner 1") << QByteArray("\"Corner 1\"") << 2 << false << false;
    QTest::newRow("straight") << QByteArray("\"straight\"") << 2 << false << false;
    QTest::newRow("finishline is ignored") << QByteArray("\"finishline\"") << -1 << false << false;
    QTest::newRow("pit lane is ignored") << QByteArray("\"pit lane\"") << -1 << false << false;
    QTest::newRow("non-string name is ignored") << QByteArray("42") << -1 << false << false;
}

void TestTrackFile::classification()
{
    QFETCH(QByteArray, name);
    QFETCH(int, list);
    const TrackFileContents t = readBytes(baseTrack(
        feature(name.constData(),
                R"({"type": "LineString", "coordinates": [[10.002, 50.003], [10.003, 50.004]]})")));
    QVERIFY(t.valid);
    const TrackMapInformation &m = t.trackMapInformation;
    const QList<TrackSector> lists[] = {m.startFinishLines, m.sectors, m.cornersAndStraights};
    // What the base track holds by itself: one start line, one sector, no corners. For list 1 the
    // expected sizes are therefore 1, 2 and 0, and for list -1 they stay 1, 1 and 0.
    const qsizetype baseCounts[] = {1, 1, 0};
    for (int i = 0; i < 3; ++i)
        QCOMPARE(lists[i].size(), baseCounts[i] + (i == list ? 1 : 0));
    // An ignored feature made no sector, so there is nothing further to look at, and -1 must not
    // be used as an index.
    if (list < 0)
        return;
    // The extra feature comes after the base features in the document and lines are appended in
    // document order, so it is the last one in its list.
    const TrackSector &s = lists[list].constLast();
    // The column holds the name as JSON text, so the surrounding quotes are cut off before
    // comparing. The case must have survived.
    QCOMPARE(s.name.toUtf8(), name.mid(1, name.size() - 2));
    QTEST(s.isStart, "isStart");
    QTEST(s.isFinish, "isFinish");
    QVERIFY(closeTo(s.middle, GeoPoint(10.0025, 0, 50.0035)));
}

void TestTrackFile::positions()
{
    const TrackFileContents t = readBytes(baseTrack(
        feature("\"corner\"", R"({"type": "LineString", "coordinates":
            [[1], [2, 3], "x", [4, 5, 6, 7], ["a", 8, null], []]})") +
        feature("\"straight\"", R"({"type": "Point", "coordinates": [9, 10, 11]})") +
        // Edges are replaced by a later feature of the same name.
        feature("\"TrackInner\"", R"({"type": "LineString", "coordinates": [[20, 30]]})")));
    QVERIFY(t.valid);
    const TrackMapInformation &m = t.trackMapInformation;
    // The base track's two inner points are gone, not extended, and "TrackInner" was recognised
    // despite its capitals.
    QCOMPARE(m.innerEdge, QList<GeoPoint>{GeoPoint(20, 0, 30)});
    // [lng] alone is skipped, non-numbers count as 0, entries after the third are ignored.
    QCOMPARE(m.cornersAndStraights.size(), 2);
    // [1] is too short to be a position, so the line begins at [2, 3]. It ends at ["a", 8, null],
    // which reads as longitude 0, latitude 8 and altitude 0, since the closing [] is skipped as
    // well.
    QCOMPARE(m.cornersAndStraights[0].first, GeoPoint(2, 0, 3));
    QCOMPARE(m.cornersAndStraights[0].last, GeoPoint(0, 0, 8));
    // One point is not a line.
    QVERIFY(isEmptySector(m.cornersAndStraights[1]));
}

void TestTrackFile::malformedFeatures()
{
    // Two groups with different outcomes: entries without a usable name leave no trace, while
    // entries whose name is recognised add a sector even when no line can be read. The lower-case
    // "linestring" shows that the geometry type is matched with its case.
    const QByteArray features =
        // No properties, properties without a name, not an object: skipped altogether.
        R"(, {"geometry": {"type": "LineString", "coordinates": [[1, 2], [3, 4]]}})"
        R"(, {"properties": {"label": "start"}, "geometry": {"type": "LineString", "coordinates": [[1, 2], [3, 4]]}})"
        R"(, "start", 5, null)" +
        // A start line as a point, a sector without geometry, a corner of another geometry
        // type, a straight whose coordinates are not an array: each still adds an empty line.
        feature("\"start\"", R"({"type": "Point", "coordinates": [1, 2]})") +
        feature("\"sector9\"", "null") +
        feature("\"c1\"", R"({"type": "MultiLineString", "coordinates": [[[1, 2], [3, 4]]]})") +
        feature("\"s1\"", R"({"type": "LineString", "coordinates": "1,2,3,4"})") +
        feature("\"c2\"", R"({"type": "linestring", "coordinates": [[1, 2], [3, 4]]})");
    const TrackFileContents t = readBytes(baseTrack(features));
    QVERIFY(t.valid);
    const TrackMapInformation &m = t.trackMapInformation;
    // One start line from the base track plus the one given as a point. The first skipped group
    // would raise these counts if it were let through.
    QCOMPARE(m.startFinishLines.size(), 2);
    QVERIFY(isEmptySector(m.startFinishLines[1]));
    QCOMPARE(m.sectors.size(), 2);
    QVERIFY(isEmptySector(m.sectors[1]));
    QCOMPARE(m.cornersAndStraights.size(), 3);
    for (const TrackSector &s : m.cornersAndStraights)
        QVERIFY(isEmptySector(s));
}

void TestTrackFile::fileName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    // Only the top-level name matches this text, so the features keep theirs.
    QByteArray unnamed = baseTrack();
    unnamed.replace(R"("name": "Ring",)", "");
    QTest::newRow("own name") << "Other.geojson" << baseTrack() << "Ring" << true;
    // The name taken from the file stops at the first dot, not the last: "My.Track.geojson" gives
    // "My".
    QTest::newRow("named after the file") << "My.Track.geojson" << unnamed << "My" << true;
    // replace() edits unnamed itself, so from here on it carries the numeric name. The row above
    // has already stored its own copy; a new row that needs a nameless track has to come before
    // this one.
    QTest::newRow("non-string name")
        << "Oval.geojson"
        << unnamed.replace("{\"type\": \"FeatureCollection\",", "{\"type\": \"FeatureCollection\", "
                                                                "\"name\": 12,")
        << "Oval" << true;
    QTest::newRow("invalid content too")
        << "Broken.geojson" << QByteArray("nonsense") << "Broken" << false;
}

void TestTrackFile::fileName()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(fileName);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes the written bytes, so that the reader, which opens the path on its own,
    // finds the complete content.
    file.close();
    const TrackFileContents t = readTrackFile(path);
    QTEST(t.trackMapInformation.name, "name");
    QTEST(t.valid, "valid");
}

void TestTrackFile::trackLength_data()
{
    // Edges at the equator, where 0.001 degree is 110.574 m of latitude and 111.319 m of
    // longitude.
    QTest::addColumn<QList<GeoPoint>>("inner");
    QTest::addColumn<QList<GeoPoint>>("outer");
    QTest::addColumn<double>("metres");
    // Four points with no repeated first point, each side 0.001 degree long. Altitude is the
    // middle argument and stays 0, so only horizontal distance counts.
    const QList<GeoPoint> square{GeoPoint(0, 0, 0), GeoPoint(0.001, 0, 0),
                                 GeoPoint(0.001, 0, 0.001), GeoPoint(0, 0, 0.001)};
    const QList<GeoPoint> bigSquare{GeoPoint(-0.001, 0, -0.001), GeoPoint(0.002, 0, -0.001),
                                    GeoPoint(0.002, 0, 0.002), GeoPoint(-0.001, 0, 0.002)};
    // A square has two sides along each axis, so four times this mean is its perimeter: 2 *
    // 110.5743 + 2 * 111.3195 = 443.7876 m.
    const double side = (110.5743 + 111.3195) / 2;
    QTest::newRow("no edges") << QList<GeoPoint>() << QList<GeoPoint>() << 0.0;
    QTest::newRow("an edge of one point")
        << QList<GeoPoint>() << QList<GeoPoint>{GeoPoint(0, 0, 0)} << 0.0;
    // The last point joins the first: a lap comes back to where it began.
    QTest::newRow("outer edge only") << QList<GeoPoint>() << square << 4 * side;
    // Repeating the first point makes the joining segment zero metres long, so the length must
    // equal that of the open square and not count a side twice.
    QTest::newRow("closed explicitly")
        << QList<GeoPoint>(square) + QList<GeoPoint>{square[0]} << QList<GeoPoint>() << 4 * side;
    // The big square's sides are 0.003 degree, three times as long, so its perimeter is 12 sides
    // against 4. The mean is 8 sides, about 887.58 m.
    QTest::newRow("the mean of both edges") << square << bigSquare << (4 + 12) * side / 2;
}

void TestTrackFile::trackLength()
{
    QFETCH(QList<GeoPoint>, inner);
    QFETCH(QList<GeoPoint>, outer);
    QFETCH(double, metres);
    TrackMapInformation track;
    track.innerEdge = inner;
    track.outerEdge = outer;
    const double length = trackLengthMetres(track);
    // The centimetre of tolerance covers the metres per degree being rounded to four decimals in
    // the table. The message prints the length found, which a bare QVERIFY would not show.
    QVERIFY2(std::abs(length - metres) < 0.01, qPrintable(QString::number(length, 'f', 4)));
}

void TestTrackFile::unopenableFile()
{
    QTemporaryDir dir;
    // Neither a missing path nor a directory can be read as a file, and the result is a plain
    // default one. Even the name stays empty, unlike a file that opens but holds bad content.
    QCOMPARE(readTrackFile(dir.filePath(QStringLiteral("Missing.geojson"))), TrackFileContents());
    QCOMPARE(readTrackFile(dir.path()), TrackFileContents());
}

void TestTrackFile::oversizedInputIsRefused()
{
    // A valid track padded with white space past the cap: refused unread, with a warning, and the
    // file is still named after itself like any other unreadable track.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Huge.geojson"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(baseTrack()) > 0);
    // One byte past the cap is the smallest size that must be refused, and resizing reaches it
    // without writing the data out.
    QVERIFY(file.resize(maxTrackFileSize + 1)); // the rest reads as zero bytes
    file.close();
    // The expectation has to be set before the call that warns. It also works as a check: the test
    // fails if no matching message arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Huge.geojson.*larger than 64 MiB"));
    const TrackFileContents fromFile = readTrackFile(path);
    QVERIFY(!fromFile.valid);
    QCOMPARE(fromFile.trackMapInformation.name, QStringLiteral("Huge"));

    // A sequential device tells no size up front: reading stops at the cap.
    QByteArray bytes = baseTrack();
    // The track's own bytes come on top of a full cap of blanks, so the total is over the cap by
    // the length of the track.
    bytes.append(QByteArray(maxTrackFileSize, ' '));
    SequentialBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("larger than 64 MiB"));
    QVERIFY(!readTrackDevice(&buffer).valid);

    // At the cap it is still read: the parser gets it, and refuses it at its first byte.
    bytes = QByteArray(maxTrackFileSize, ' ');
    bytes[0] = 'x';
    // The device still points at bytes, which now has new content. Closing and opening it again
    // resets its offset to the start.
    buffer.close();
    buffer.open(QIODevice::ReadOnly);
    // The result is invalid whether the size check or the parser refuses it, so the missing size
    // warning is what shows that input of exactly the cap got through to the parser.
    QTest::failOnWarning(QRegularExpression("larger than"));
    QVERIFY(!readTrackDevice(&buffer).valid);
}

void TestTrackFile::refusedForWhatTheyHold_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem");
    const QString outside = QStringLiteral("outside -180..180 longitude or -90..90 latitude");
    // One bad position anywhere, in an edge or in a sector line, refuses the whole track. The
    // problem column holds plain text that must occur in the warning.
    QTest::newRow("longitude 500")
        << baseTrack(
               feature("\"c1\"", R"({"type": "LineString", "coordinates": [[500, 50], [10, 50]]})"))
        << outside;
    QTest::newRow("latitude -400 in an edge")
        << baseTrack(feature("\"trackouter\"",
                             R"({"type": "LineString", "coordinates": [[10, 50], [10, -400]]})"))
        << outside;
    // Just over the limit, as the counterpart of the row in readAtTheBounds_data that accepts
    // exactly 90.
    QTest::newRow("latitude just past the pole")
        << baseTrack(
               feature("\"sector4\"",
                       R"({"type": "LineString", "coordinates": [[10, 50], [10, 90.000001]]})"))
        << outside;
    // The sum of the two ends would overflow a double as well, but the range problem is the one
    // expected in the warning.
    QTest::newRow("coordinates of 1.7e308")
        << baseTrack(feature(
               "\"start\"",
               R"({"type": "LineString", "coordinates": [[1.7e308, 1.7e308], [1.7e308, 1.7e308]]})"))
        << outside;
    // Each altitude is finite, their sum is not.
    QTest::newRow("overflowing middle")
        << baseTrack(feature(
               "\"sector4\"",
               R"({"type": "LineString", "coordinates": [[10, 50, 1.7e308], [10.001, 50, 1.7e308]]})"))
        << QStringLiteral("\"sector4\" whose middle is not finite");
    // Finite in double, but not as the views' single-precision height above the reference.
    QTest::newRow("altitude beyond single precision")
        << baseTrack(feature("\"trackinner\"",
                             R"({"type": "LineString", "coordinates": [[10, 50, 1e39]]})"))
        << QStringLiteral("cannot be placed around the track's reference position");
    // A single point over the limit. The matching row in readAtTheBounds_data uses exactly
    // maxTrackLinePoints and must be read.
    QTest::newRow("a line of one point too many")
        << baseTrack(longLine("\"trackinner\"", maxTrackLinePoints + 1))
        << QStringLiteral("a line of more than 1000000 points");
    // Each line within its bound, ten million points in all (60 MB of small points).
    QTest::newRow("ten million points in ten lines")
        << baseTrack(longLine("\"c1\"", maxTrackLinePoints, "[0,0]").repeated(10))
        << QStringLiteral("more than 2500000 non-empty JSON arrays and objects");
    // Each small feature is one non-empty object, so these alone reach the limit and the base
    // track's own arrays and objects push the count past it. No line is long here, so the point
    // limit cannot be what refuses it.
    QTest::newRow("features of nothing but objects")
        << baseTrack(QByteArray(R"(, {"a": 0})").repeated(maxTrackJsonContainers))
        << QStringLiteral("more than 2500000 non-empty JSON arrays and objects");
}

void TestTrackFile::refusedForWhatTheyHold()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Wide.geojson"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    // The warning must name the file as well as the problem. The problem text is escaped because
    // it contains characters such as dots that mean something in a regular expression.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Track file \\S*Wide\\.geojson .*" +
                                                          QRegularExpression::escape(problem)));
    // A refused file keeps the name taken from its path and nothing else, so the expected value is
    // a default object with just that name set.
    TrackFileContents expected;
    expected.trackMapInformation.name = QStringLiteral("Wide");
    QCOMPARE(readTrackFile(path), expected);

    // Data that is not a file is refused alike.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression("^Track data .*" + QRegularExpression::escape(problem)));
    // Without a path there is no name to fall back on, so here the result is a wholly default one.
    QCOMPARE(readBytes(bytes), TrackFileContents());
}

void TestTrackFile::readAtTheBounds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qsizetype>("innerPoints");
    // The limits themselves are allowed: 180 and -180, 90 and -90. An altitude of -1e30 is absurd
    // but still fits single precision, which reaches about 3.4e38.
    QTest::newRow("the ends of the ranges")
        << baseTrack(feature(
               "\"trackinner\"",
               R"({"type": "LineString", "coordinates": [[180, 90], [-180, -90], [0, 0, -1e30]]})"))
        << qsizetype(3);
    QTest::newRow("the most points in a line")
        << baseTrack(longLine("\"trackinner\"", maxTrackLinePoints)) << maxTrackLinePoints;
    // Brackets and quotes inside strings are text, not arrays.
    const QByteArray brackets = "[[\\\"" + QByteArray("[", 1).repeated(maxTrackJsonContainers + 1);
    // The text begins with an escaped quote, so a count that took it for the end of the string
    // would see more brackets than the limit allows. The 2 expected points are the base track's
    // own inner edge.
    QTest::newRow("brackets in a string")
        << baseTrack({}, R"( "description": {"city": ")" + brackets + R"("},)") << qsizetype(2);
}

void TestTrackFile::readAtTheBounds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qsizetype, innerPoints);
    // Reading at a bound must also be silent, so a warning about the data fails the test even if
    // the track comes out valid.
    QTest::failOnWarning(QRegularExpression("Track data"));
    const TrackFileContents t = readBytes(bytes);
    QVERIFY(t.valid);
    QCOMPARE(t.trackMapInformation.innerEdge.size(), innerPoints);
}

// Long coordinate arrays are read out of the text before it is parsed, to keep the parsed
// document small; what every feature reads must be what the parser's arrays would give.
void TestTrackFile::coordinatesReadAsParsed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Blanks make a coordinate array's text longer without changing its values, so that even a
    // single position can be a long array.
    const QByteArray pad(40, ' ');
    QTest::newRow("a plain track") << baseTrack();
    QTest::newRow("a long line") << baseTrack(longLine("\"corner 1\"", 5000, "[10.005,50.0005]"));
    // A corner keeps only its ends, so the entries between them matter by not disturbing these.
    // The last position's -4.5e1 must read as an altitude of -45.
    QTest::newRow("altitudes, extra entries and short positions")
        << baseTrack(feature("\"corner 2\"", R"({"type": "LineString", "coordinates":
               [[10.002, 50.001, 100, 7, 8], [10.003, 50.002], [10.004], [], 12, "x", true, null,
                [10.005, 50.003, -4.5e1]]})"));
    // Nested arrays and a string holding brackets, quotes and the word coordinates stand among the
    // positions. Losing track of the nesting or of the string would end the array too early.
    QTest::newRow("entries that are not numbers")
        << baseTrack(feature("\"corner 3\"", R"({"type": "LineString", "coordinates":
               [["a", 50.0005], [true, null, false], [[10.0, 50.0], 50.0005, [1]],
                [-0, 0.0, 1E+2], [10.001, 50.0015, "deep [\"coordinates\": [1, 2]]"]]})"));
    QTest::newRow("a point") << baseTrack(
        feature("\"corner 4\"",
                QByteArray(R"({"type": "Point", "coordinates": [10.004,)" + pad + R"(50.0005, 3]})")
                    .constData()));
    QTest::newRow("a point of arrays") << baseTrack(feature(
        "\"corner 5\"",
        QByteArray(R"({"type": "Point", "coordinates": [[10.004, 1], )" + pad + R"("50.0005"]})")
            .constData()));
    // The geometry type decides how the array is read: a Point with a list of positions and a
    // LineString with bare numbers must both give what the parser's arrays give.
    QTest::newRow("a line read as a point and the other way round") << baseTrack(
        feature("\"corner 6\"",
                R"({"type": "Point", "coordinates": [[10.002, 50.001], [10.003, 50.002]]})") +
        feature("\"corner 7\"",
                QByteArray(R"({"type": "LineString", "coordinates": [10.002,)" + pad + "50.001]}")
                    .constData()));
    // An object between two positions is legal JSON, so the line around it must still read as it
    // does from the parsed document.
    QTest::newRow("an object inside") << baseTrack(feature(
        "\"corner 8\"",
        R"({"type": "LineString", "coordinates": [[10.002, 50.001], {"a": [1, 2]}, [10.003, 50.002]]})"));
    // The escaped key and the positions after it are part of the city's text and must not be taken
    // for a geometry.
    QTest::newRow("a key inside a string") << baseTrack(
        {},
        R"( "description": {"city": "\"coordinates\": [[10.002, 50.001], [10.003, 50.002], [10.004, 50.003]]"},)");
    QTest::newRow("a line that is a string") << baseTrack(feature(
        "\"corner 9\"", R"({"type": "LineString", "coordinates": "lifted-0000000000000000-0"})"));
    // The comma after the last position makes this invalid JSON. Reading the array straight from
    // the text must not hide that and turn a refused document into a valid one.
    QTest::newRow("malformed") << QByteArray(
        R"({"type": "FeatureCollection", "features": [{"type": "Feature",
        "properties": {"name": "trackinner"}, "geometry": {"type": "LineString",
        "coordinates": [[10.001, 50.001], [10.009, 50.001], [10.009, 50.002],]}}]})");
    // West of Greenwich and south of the equator the coordinates are negative; a circuit on
    // the prime meridian has both signs in one line.
    QTest::newRow("southern and western hemispheres, across the prime meridian")
        << QByteArray(R"({"type": "FeatureCollection", "name": "Meridian", "features": [
             {"properties": {"name": "trackouter"}, "geometry": {"type": "LineString",
              "coordinates": [[-0.0012, -34.6, -5], [0.0008, -34.6001, 0], [-0.00001, -34.6003],
                              [-1e-5, -3.46e1, -0.5], [-0, -34.5999]]}},
             {"properties": {"name": "trackinner"}, "geometry": {"type": "LineString",
              "coordinates": [[-58.4381234567, -34.69000001], [-58.43, -34.69]]}},
             {"properties": {"name": "start"}, "geometry": {"type": "LineString",
              "coordinates": [[-0.0001, -34.6002, 12.25], [0.0001, -34.6002, 12.75]]}}]})");
    // 1e999 is larger than a double can hold, about 1.8e308. It stands in the middle of the line,
    // where neither kept end would reveal it.
    QTest::newRow("a number out of range")
        << baseTrack(feature("\"corner 10\"", R"({"type": "LineString", "coordinates":
               [[10.002, 50.001], [10.003, 1e999], [10.004, 50.003], [10.005, 50.004]]})"));
}

void TestTrackFile::coordinatesReadAsParsed()
{
    QFETCH(QByteArray, bytes);
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // This is the reference result: the whole document goes through Qt's parser, coordinates
    // included. Malformed text gives a null document, whose empty object parses to an invalid
    // track.
    const TrackFileContents parsed = parseTrackFeatureCollection(document.object());
    // Refused coordinates (out of range) are refused either way.
    if (parsed.valid && !std::isfinite(parsed.referencePosition().x()))
        QSKIP("not a placeable track");
    const TrackFileContents read = readBytes(bytes);
    if (!read.valid && parsed.valid) {
        // Only the geometry check refuses what the parser accepts.
        for (const QList<TrackSector> *lines :
             {&parsed.trackMapInformation.cornersAndStraights, &parsed.trackMapInformation.sectors})
            for (const TrackSector &line : *lines)
                QVERIFY(!std::isfinite(line.first.z()) || !std::isfinite(line.last.z()) ||
                        std::abs(line.last.z()) > 90 || std::abs(line.first.z()) > 90);
        return;
    }
    // Every coordinate as text, so that the NaN ends of an empty sector compare equal.
    const auto text = [](const TrackFileContents &c) {
        // The contents are flattened into a list of strings, one entry per value or point, so that
        // a single comparison covers the valid flag, the name, both edges and the three lists of
        // lines.
        QStringList out{c.valid ? "valid" : "invalid", c.trackMapInformation.name};
        const auto point = [&out](const GeoPoint &p) {
            // 17 significant digits are enough to tell any two different doubles apart, so equal
            // text means the numbers agree fully and not just roughly.
            out << QString::number(p.x(), 'g', 17) + ',' + QString::number(p.y(), 'g', 17) + ',' +
                       QString::number(p.z(), 'g', 17);
        };
        const TrackMapInformation &t = c.trackMapInformation;
        for (const QList<GeoPoint> *edge : {&t.innerEdge, &t.outerEdge}) {
            // The marker keeps the lists apart: without it, a point moved from the end of one edge
            // to the start of the next would give the same text.
            out << QStringLiteral("edge");
            for (const GeoPoint &p : *edge)
                point(p);
        }
        for (const QList<TrackSector> *lines :
             {&t.startFinishLines, &t.sectors, &t.cornersAndStraights}) {
            out << QStringLiteral("lines");
            for (const TrackSector &line : *lines) {
                // The two flags become two digits, so a start line reads "10" and a finish line
                // "01".
                out << line.name << QString::number(line.isStart) + QString::number(line.isFinish);
                point(line.first);
                point(line.last);
                point(line.middle);
            }
        }
        return out;
    };
    QCOMPARE(text(read), text(parsed));
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc include below has to
// stay, because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTrackFile)
#include "tst_trackfile.moc"
