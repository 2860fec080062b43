#include "tracks/trackfile.h"

#include "tracks/geodetic.h"

#include <QDebug>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace {

// [longitude, latitude] or [longitude, latitude, altitude]; entries that are not numbers
// count as 0 and entries after the third are ignored. False for fewer than two entries.
bool readPosition(const QJsonArray &position, GeoPoint &point)
{
    if (position.size() < 2)
        return false;
    const double altitude = position.size() > 2 ? position.at(2).toDouble() : 0.0;
    point = GeoPoint(position.at(0).toDouble(), altitude, position.at(1).toDouble());
    return true;
}

// Reads the whole device, or nothing when it holds more than `maxTrackFileSize` bytes.
bool readCapped(QIODevice *device, QByteArray &bytes)
{
    // A file known to be too large is not read at all.
    if (!device->isSequential() && device->size() - device->pos() > maxTrackFileSize)
        return false;
    // Others are read up to one byte past the cap: a pipe tells no size, and a file may grow.
    constexpr qint64 chunk = 256 * 1024;
    qint64 filled = 0;
    while (true) {
        const qint64 room = std::min(chunk, maxTrackFileSize + 1 - filled);
        bytes.resize(filled + room);
        const qint64 n = device->read(bytes.data() + filled, room);
        if (n <= 0)
            break;
        filled += n;
        if (filled > maxTrackFileSize)
            return false;
    }
    bytes.resize(filled);
    return true;
}

// Why the document is refused before it is parsed, or an empty string. It counts positions
// (arrays directly inside an array) per array and the arrays and objects that hold anything,
// skipping strings; it needs no valid JSON, as the parser judges that afterwards.
QString documentShapeProblem(QByteArrayView bytes)
{
    struct Open
    {
        bool isArray = false;
        bool filled = false;
        qsizetype positions = 0;
    };
    // Deeper documents fail in the parser at its nesting limit; beyond this depth only the
    // counts go on.
    constexpr qsizetype trackedDepth = 1100;
    std::vector<Open> open;
    qsizetype depth = 0;
    qsizetype filledContainers = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        if (c == ']' || c == '}') {
            if (depth > 0 && depth-- <= trackedDepth)
                open.pop_back();
            continue;
        }
        if (!open.empty() && depth <= trackedDepth) {
            Open &parent = open.back();
            if (!parent.filled) {
                parent.filled = true;
                if (++filledContainers > maxTrackJsonContainers)
                    return QStringLiteral("holds more than %1 non-empty JSON arrays and objects")
                        .arg(maxTrackJsonContainers);
            }
            if (c == '[' && parent.isArray && ++parent.positions > maxTrackLinePoints)
                return QStringLiteral("holds a line of more than %1 points")
                    .arg(maxTrackLinePoints);
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth <= trackedDepth)
                open.push_back({c == '[', false, 0});
        }
    }
    return {};
}

// The coordinate arrays of a document, read out of its text before the text is parsed: a
// parsed JSON array takes close to 200 bytes for every position in it, so a file of many short
// positions would take tens of times its size in memory. Each array read here is replaced in
// the text, in place, by a string naming its entry; what a feature reads from an entry is what
// it would have read from the array.
class LiftedCoordinates
{
public:
    struct Entry
    {
        // The array itself read as one position (a "Point"), when it holds two entries or more.
        bool isPosition = false;
        GeoPoint position;
        // Its entries that are arrays, each read as a position (a "LineString"); entries that
        // are not arrays, or arrays of fewer than two entries, are left out.
        QList<GeoPoint> positions;
    };

    // Reads out every array of at least `minimumSpan` bytes that is the value of a
    // "coordinates" key and holds only numbers, strings, literals and arrays; anything else
    // (an object inside, malformed JSON) is left in the text for the parser to judge.
    explicit LiftedCoordinates(QByteArray &text);

    // The entry a placeholder string names, or null for any other string.
    const Entry *entry(const QString &placeholder) const
    {
        if (!placeholder.startsWith(m_token))
            return nullptr;
        bool ok = false;
        const qsizetype index = placeholder.mid(m_token.size()).toLongLong(&ok);
        return ok && index >= 0 && index < qsizetype(m_entries.size()) ? &m_entries[size_t(index)]
                                                                       : nullptr;
    }

private:
    // One value of the array grammar at `p`; its number, when it is one, in `number` (0 for
    // any other value, as a position reads it). Arrays below `depth` 0 are refused.
    bool skipValue(const char *&p, const char *end, double &number, int depth) const;
    bool readArray(const char *&p, const char *end, Entry &entry) const;

    QString m_token;
    std::vector<Entry> m_entries;
};

namespace lift {

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

void skipSpace(const char *&p, const char *end)
{
    while (p < end && isSpace(*p))
        ++p;
}

// A JSON string at `p` (on its opening quote), left on the character after it.
bool skipString(const char *&p, const char *end)
{
    ++p;
    while (p < end) {
        const char c = *p++;
        if (c == '\\') {
            if (p == end)
                return false;
            ++p;
        } else if (c == '"') {
            return true;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
    }
    return false;
}

// A JSON number at `p`, by the grammar the parser applies; out of a double's range refused.
bool readNumber(const char *&p, const char *end, double &value)
{
    const char *start = p;
    const auto digits = [&] {
        const char *first = p;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
        return p > first;
    };
    if (p < end && *p == '-')
        ++p;
    if (p < end && *p == '0')
        ++p;
    else if (!digits())
        return false;
    if (p < end && *p == '.') {
        ++p;
        if (!digits())
            return false;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        if (!digits())
            return false;
    }
    const auto [last, error] = std::from_chars(start, p, value);
    return error == std::errc() && last == p;
}

bool skipLiteral(const char *&p, const char *end, std::string_view literal)
{
    if (std::string_view(p, size_t(end - p)).substr(0, literal.size()) != literal)
        return false;
    p += literal.size();
    return true;
}

// The entries of a JSON array at `p` (on its opening bracket), each read by `readEntry`, which
// is given `p` on the entry's first character and leaves it after the entry; `p` is left after
// the closing bracket.
template <typename ReadEntry>
bool readEntries(const char *&p, const char *end, ReadEntry &&readEntry)
{
    ++p;
    skipSpace(p, end);
    if (p < end && *p == ']') {
        ++p;
        return true;
    }
    while (true) {
        skipSpace(p, end);
        if (!readEntry(p))
            return false;
        skipSpace(p, end);
        if (p < end && *p == ',') {
            ++p;
            continue;
        }
        if (p < end && *p == ']') {
            ++p;
            return true;
        }
        return false;
    }
}

// The first three numbers of an array as a position reads them: longitude, latitude and
// altitude; two make a position, a missing altitude reads 0.
class PositionNumbers
{
public:
    void add(double number)
    {
        if (m_count < 3)
            m_numbers[size_t(m_count)] = number;
        ++m_count;
    }
    bool isPosition() const { return m_count >= 2; }
    GeoPoint position() const
    {
        return GeoPoint(m_numbers[0], m_count > 2 ? m_numbers[2] : 0.0, m_numbers[1]);
    }

private:
    std::array<double, 3> m_numbers{};
    qsizetype m_count = 0;
};

} // namespace lift

bool LiftedCoordinates::skipValue(const char *&p, const char *end, double &number, int depth) const
{
    number = 0;
    if (p == end)
        return false;
    switch (*p) {
    case '"':
        return lift::skipString(p, end);
    case 't':
        return lift::skipLiteral(p, end, "true");
    case 'f':
        return lift::skipLiteral(p, end, "false");
    case 'n':
        return lift::skipLiteral(p, end, "null");
    case '[':
        if (depth <= 0)
            return false;
        return lift::readEntries(p, end, [&](const char *&q) {
            double ignored = 0;
            return skipValue(q, end, ignored, depth - 1);
        });
    default:
        return lift::readNumber(p, end, number);
    }
}

bool LiftedCoordinates::readArray(const char *&p, const char *end, Entry &entry) const
{
    // Deeper arrays are read as non-numbers by a position; this bounds the recursion.
    constexpr int maxDepth = 64;
    // The array read as a position, and each of its entries that is an array read as one.
    lift::PositionNumbers own;
    const bool read = lift::readEntries(p, end, [&](const char *&q) {
        if (q == end)
            return false;
        double number = 0;
        if (*q == '[') {
            // An entry that is an array: a position of a line.
            lift::PositionNumbers inner;
            const bool innerRead = lift::readEntries(q, end, [&](const char *&r) {
                double value = 0;
                if (!skipValue(r, end, value, maxDepth))
                    return false;
                inner.add(value);
                return true;
            });
            if (!innerRead)
                return false;
            if (inner.isPosition())
                entry.positions.append(inner.position());
        } else if (!skipValue(q, end, number, maxDepth)) {
            return false;
        }
        own.add(number);
        return true;
    });
    if (!read)
        return false;
    if (own.isPosition()) {
        entry.isPosition = true;
        entry.position = own.position();
    }
    return true;
}

LiftedCoordinates::LiftedCoordinates(QByteArray &text)
{
    // A token no file can hold by chance: placeholders are told from the file's own strings.
    m_token = QStringLiteral("lifted-%1-")
                  .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    const QByteArray token = m_token.toUtf8();
    static constexpr std::string_view key = "coordinates";
    char *const begin = text.data();
    const char *const end = begin + text.size();
    const char *p = begin;
    while (p < end) {
        if (*p != '"') {
            ++p;
            continue;
        }
        const char *const keyStart = p + 1;
        if (!lift::skipString(p, end))
            return;
        if (std::string_view(keyStart, size_t(p - 1 - keyStart)) != key)
            continue;
        const char *q = p;
        lift::skipSpace(q, end);
        if (q == end || *q != ':')
            continue;
        ++q;
        lift::skipSpace(q, end);
        if (q == end || *q != '[')
            continue;
        const char *const arrayStart = q;
        Entry entry;
        if (!readArray(q, end, entry))
            continue;
        const QByteArray placeholder =
            '"' + QString(m_token + QString::number(m_entries.size())).toUtf8() + '"';
        const qsizetype span = q - arrayStart;
        if (span < placeholder.size()) {
            // Too short to be worth lifting: the parser takes it as it is.
            p = q;
            continue;
        }
        char *out = begin + (arrayStart - begin);
        std::copy(placeholder.cbegin(), placeholder.cend(), out);
        std::fill(out + placeholder.size(), out + span, ' ');
        m_entries.push_back(std::move(entry));
        p = q;
    }
}

QString describe(const GeoPoint &p)
{
    return QStringLiteral("longitude %1, latitude %2, altitude %3")
        .arg(p.x(), 0, 'g', 15)
        .arg(p.z(), 0, 'g', 15)
        .arg(p.y(), 0, 'g', 15);
}

bool isFinite(const GeoPoint &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z());
}

// Why the track's points cannot be placed, or an empty string. The track choice measures
// distances from the reference position and the track views project every point around it:
// an impossible or overflowing coordinate would reach them as an infinity.
QString geometryProblem(const TrackFileContents &contents)
{
    const TrackMapInformation &track = contents.trackMapInformation;
    std::vector<const GeoPoint *> points;
    for (const QList<GeoPoint> *edge : {&track.innerEdge, &track.outerEdge})
        for (const GeoPoint &p : *edge)
            points.push_back(&p);
    for (const QList<TrackSector> *lines :
         {&track.startFinishLines, &track.sectors, &track.cornersAndStraights}) {
        for (const TrackSector &line : *lines) {
            // An empty sector marks a malformed feature, not a place.
            if (!line.hasValidLine())
                continue;
            points.push_back(&line.first);
            points.push_back(&line.last);
        }
    }
    for (const GeoPoint *p : points) {
        if (!isFinite(*p) || !(std::abs(p->x()) <= 180) || !(std::abs(p->z()) <= 90))
            return QStringLiteral("has a point outside -180..180 longitude or -90..90 latitude "
                                  "or of an infinite altitude (%1)")
                .arg(describe(*p));
    }
    for (const QList<TrackSector> *lines :
         {&track.startFinishLines, &track.sectors, &track.cornersAndStraights}) {
        for (const TrackSector &line : *lines) {
            if (line.hasValidLine() && !isFinite(line.middle))
                return QStringLiteral("has a line \"%1\" whose middle is not finite")
                    .arg(line.name);
        }
    }
    const GeoPoint reference = contents.referencePosition();
    if (!isFinite(reference))
        return {};
    for (const GeoPoint *p : points) {
        const LocalPoint local = toLocalCoordinates(reference, *p);
        if (!std::isfinite(local.x) || !std::isfinite(local.y) || !std::isfinite(local.z))
            return QStringLiteral("has a point that cannot be placed around the track's "
                                  "reference position (%1)")
                .arg(describe(*p));
    }
    return {};
}

TrackFeature readFeature(const QJsonObject &featureObject, const LiftedCoordinates *lifted);
bool parseProperties(const QJsonObject &object, TrackFileContents &contents,
                     const LiftedCoordinates *lifted);
TrackFileContents parseCollection(const QJsonObject &object, const LiftedCoordinates *lifted);

} // namespace

bool TrackSector::hasValidLine() const
{
    return !std::isnan(first.x()) && !std::isnan(first.y()) && !std::isnan(first.z()) &&
           !std::isnan(last.x()) && !std::isnan(last.y()) && !std::isnan(last.z());
}

TrackSector TrackSector::fromFeature(const TrackFeature &feature)
{
    TrackSector sector;
    if (feature.points.size() < 2)
        return sector;
    sector.name = feature.name;
    sector.first = feature.points.constFirst();
    sector.last = feature.points.constLast();
    sector.middle =
        GeoPoint((sector.first.x() + sector.last.x()) / 2, (sector.first.y() + sector.last.y()) / 2,
                 (sector.first.z() + sector.last.z()) / 2);
    // The same rule that files the feature among the start and finish lines, or a line named
    // "Start" would be filed there and start no lap.
    if (feature.name.compare(QLatin1String("start"), Qt::CaseInsensitive) == 0)
        sector.isStart = true;
    else if (feature.name.compare(QLatin1String("finish"), Qt::CaseInsensitive) == 0)
        sector.isFinish = true;
    return sector;
}

double trackLengthMetres(const TrackMapInformation &track)
{
    double total = 0;
    int edges = 0;
    for (const QList<GeoPoint> *edge : {&track.innerEdge, &track.outerEdge}) {
        if (edge->size() < 2)
            continue;
        double length = 0;
        for (qsizetype i = 0; i < edge->size(); ++i) {
            const GeoPoint &a = (*edge)[i];
            const GeoPoint &b = (*edge)[(i + 1) % edge->size()];
            const double step = nearbyDistance(a.z(), a.x(), b.z(), b.x());
            if (std::isfinite(step))
                length += step;
        }
        total += length;
        ++edges;
    }
    return edges > 0 ? total / edges : 0.0;
}

GeoPoint TrackFileContents::referencePosition() const
{
    const TrackMapInformation &track = trackMapInformation;
    // A start line drawn wrongly (a point, say) is kept as an empty line; taken as the place of
    // the track, it would put the track near no log at all.
    for (const TrackSector &line : track.startFinishLines) {
        if (line.hasValidLine())
            return line.middle;
    }
    if (!track.innerEdge.isEmpty())
        return track.innerEdge.constFirst();
    if (!track.outerEdge.isEmpty())
        return track.outerEdge.constFirst();
    return {};
}

TrackFileContents readTrackFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    TrackFileContents contents = readTrackDevice(&file);
    if (contents.trackMapInformation.name.isEmpty())
        contents.trackMapInformation.name = QFileInfo(path).baseName();
    return contents;
}

TrackFileContents readTrackDevice(QIODevice *device)
{
    if (!device || !device->isReadable())
        return {};
    const auto refuse = [device](const QString &problem) {
        const auto *file = qobject_cast<const QFileDevice *>(device);
        if (file && !file->fileName().isEmpty())
            qWarning().noquote() << "Track file" << file->fileName() << problem
                                 << "and is not read";
        else
            qWarning().noquote() << "Track data" << problem << "and is not read";
        return TrackFileContents();
    };
    QByteArray bytes;
    if (!readCapped(device, bytes))
        return refuse(
            QStringLiteral("is larger than %1 MiB").arg(maxTrackFileSize / (1024 * 1024)));
    if (const QString problem = documentShapeProblem(bytes); !problem.isEmpty())
        return refuse(problem);
    const LiftedCoordinates lifted(bytes);
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    bytes = QByteArray();
    if (document.isNull() || document.isEmpty() || !document.isObject())
        return {};
    const TrackFileContents contents = parseCollection(document.object(), &lifted);
    if (const QString problem = geometryProblem(contents); !problem.isEmpty())
        return refuse(problem);
    return contents;
}

TrackFileContents parseTrackFeatureCollection(const QJsonObject &object)
{
    return parseCollection(object, nullptr);
}

bool parseTrackProperties(const QJsonObject &object, TrackFileContents &contents)
{
    return parseProperties(object, contents, nullptr);
}

namespace {

TrackFileContents parseCollection(const QJsonObject &object, const LiftedCoordinates *lifted)
{
    if (object.value(QLatin1String("type")).toString() != QLatin1String("FeatureCollection"))
        return {};
    TrackFileContents contents;
    if (!parseProperties(object, contents, lifted))
        return {};
    if (contents.trackMapInformation.innerEdge.isEmpty() &&
        contents.trackMapInformation.outerEdge.isEmpty())
        return {};
    return contents;
}

bool parseProperties(const QJsonObject &object, TrackFileContents &contents,
                     const LiftedCoordinates *lifted)
{
    TrackMapInformation &track = contents.trackMapInformation;
    const QJsonValue name = object.value(QLatin1String("name"));
    if (name.isString())
        track.name = name.toString();

    const QJsonValue header = object.value(QLatin1String("header"));
    if (header.isObject()) {
        const QJsonObject h = header.toObject();
        contents.loop = h.value(QLatin1String("loop")).toBool(true);
        contents.clockwise = h.value(QLatin1String("clockwise")).toBool(false);
        contents.isDefault = h.value(QLatin1String("default")).toBool(false);
    }

    const QJsonValue description = object.value(QLatin1String("description"));
    if (description.isObject())
        contents.description = parseTrackDescription(description.toObject());

    const QJsonValue features = object.value(QLatin1String("features"));
    if (!features.isArray())
        return false;

    const QJsonArray list = features.toArray();
    for (const QJsonValue &element : list) {
        if (!element.isObject())
            continue;
        const QJsonObject featureObject = element.toObject();
        const QJsonValue properties = featureObject.value(QLatin1String("properties"));
        if (!properties.isObject() || !properties.toObject().contains(QLatin1String("name")))
            continue;
        const QString key = properties.toObject().value(QLatin1String("name")).toString().toLower();
        const TrackFeature feature = readFeature(featureObject, lifted);

        if (key == QLatin1String("start") || key == QLatin1String("finish"))
            track.startFinishLines.append(TrackSector::fromFeature(feature));
        else if (key.startsWith(QLatin1String("sector")))
            track.sectors.append(TrackSector::fromFeature(feature));
        else if (key.startsWith(QLatin1Char('c')) || key.startsWith(QLatin1Char('s')))
            track.cornersAndStraights.append(TrackSector::fromFeature(feature));
        else if (key == QLatin1String("trackouter"))
            track.outerEdge = feature.points;
        else if (key == QLatin1String("trackinner"))
            track.innerEdge = feature.points;
    }
    contents.valid = true;
    return true;
}

} // namespace

TrackDescription parseTrackDescription(const QJsonObject &object)
{
    auto text = [&](const char *key) {
        return object.value(QLatin1String(key)).toString();
    };
    TrackDescription d;
    d.country = text("country");
    d.city = text("city");
    d.state = text("state");
    d.areacode = text("areacode");
    d.suburb = text("suburb");
    d.street = text("street");
    d.url = text("url");
    d.description = text("description");
    return d;
}

TrackFeature readTrackFeature(const QJsonObject &featureObject)
{
    return readFeature(featureObject, nullptr);
}

namespace {

TrackFeature readFeature(const QJsonObject &featureObject, const LiftedCoordinates *lifted)
{
    const QJsonValue properties = featureObject.value(QLatin1String("properties"));
    const QJsonValue geometry = featureObject.value(QLatin1String("geometry"));
    if (!properties.isObject() || !geometry.isObject())
        return {};
    const QJsonValue name = properties.toObject().value(QLatin1String("name"));
    const QJsonValue coordinates = geometry.toObject().value(QLatin1String("coordinates"));
    const LiftedCoordinates::Entry *entry =
        lifted && coordinates.isString() ? lifted->entry(coordinates.toString()) : nullptr;
    if (!name.isString() || !(coordinates.isArray() || entry))
        return {};

    TrackFeature feature;
    feature.name = name.toString();
    const QString type = geometry.toObject().value(QLatin1String("type")).toString();
    if (entry) {
        if (type == QLatin1String("Point") && entry->isPosition)
            feature.points.append(entry->position);
        else if (type == QLatin1String("LineString"))
            feature.points = entry->positions;
        return feature;
    }
    const QJsonArray positions = coordinates.toArray();
    if (type == QLatin1String("Point")) {
        GeoPoint point;
        if (readPosition(positions, point))
            feature.points.append(point);
    } else if (type == QLatin1String("LineString")) {
        feature.points.reserve(positions.size());
        for (const QJsonValue &position : positions) {
            GeoPoint point;
            if (position.isArray() && readPosition(position.toArray(), point))
                feature.points.append(point);
        }
    }
    return feature;
}

} // namespace
