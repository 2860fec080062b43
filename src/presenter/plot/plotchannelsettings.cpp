/*
 * Turns one channel's display settings into JSON and back, and compares lists of them. fromJson is
 * the tolerant side: a key that is missing or of the wrong type becomes a default and long lists
 * are cut, so damaged input still gives a complete object. toJson and writeJson put out the same
 * keys, one as a QJsonObject and the other through a JsonTextWriter, and fromJson has to know each
 * of them. The comparisons settle whether an edit counts as a change, so a new field belongs in
 * the reader, both writers and operator==.
 */
#include "plot/plotchannelsettings.h"

#include "plot/jsontextwriter.h"
#include "plot/jsonvalues.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using plotjson::readBool;
using plotjson::readDouble;
using plotjson::readInt;

// Written as a signed 32-bit integer; an unsigned spelling of the same bits is taken as well.
TorvakId::Raw readChannelId(const QJsonObject &object)
{
    const QJsonValue value = object.value(QLatin1String("channelID"));
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // NaN fails the first test because it is unequal to itself, and an infinity fails the range.
    // The lower bound is the signed minimum and the upper one the unsigned maximum, so -1 and
    // 4294967295 both pass.
    if (number != std::trunc(number) || number < std::numeric_limits<qint32>::min() ||
        number > std::numeric_limits<quint32>::max())
        return 0;
    // qint64 holds both spellings exactly, so the double is converted within range before it is
    // narrowed to Raw.
    return TorvakId::Raw(qint64(number));
}

} // namespace

PlotChannelSettings PlotChannelSettings::fromJson(const QJsonObject &object)
{
    PlotChannelSettings settings;
    settings.channelID = TorvakId(readChannelId(object));
    settings.scalingMode = ScalingMode(readInt(object, QLatin1String("scalingMode"), 0));
    settings.highlighted = readBool(object, QLatin1String("highlighted"), false);
    settings.hidden = readBool(object, QLatin1String("hidden"), false);
    settings.minMaxOverride = readBool(object, QLatin1String("minMaxOverride"), false);
    settings.minOverride = readDouble(object, QLatin1String("minOverride"), 0.0);
    // A file that switches the override on but gives neither end gets the range 0 to 1, which
    // fixedRangeApplies() accepts; equal ends would be rejected.
    settings.maxOverride = readDouble(object, QLatin1String("maxOverride"), 1.0);
    settings.colorOverride = readBool(object, QLatin1String("colorOverride"), false);
    const QJsonValue plotColor = object.value(QLatin1String("plotColor"));
    settings.plotColor = plotColor.isString() ? plotColor.toString() : QString();

    // toArray() gives an empty array for anything that is not one, so a missing colour map reads
    // as no points.
    const QJsonArray points = object.value(QLatin1String("colorPoints")).toArray();
    // The template argument is spelled out because the size is a qsizetype and the cap an int. Of
    // 70 points in a file the first 64 are read.
    const qsizetype pointCount = std::min<qsizetype>(points.size(), maxListCount);
    settings.colorPoints.reserve(pointCount);
    for (qsizetype i = 0; i < pointCount; ++i) {
        // An element that is not an object reads as an empty one and still yields a point, with
        // value 0.0 and no colour.
        const QJsonObject point = points.at(i).toObject();
        PlotColorPoint colorPoint;
        colorPoint.value = readDouble(point, QLatin1String("value"), 0.0);
        const QJsonValue color = point.value(QLatin1String("color"));
        colorPoint.color = color.isString() ? color.toString() : QString();
        settings.colorPoints.append(colorPoint);
    }

    settings.rangeMode = readBool(object, QLatin1String("rangeMode"), false);

    const QJsonArray centres = object.value(QLatin1String("rangeCentres")).toArray();
    // Files written before the boxes' visibility was kept have no flags: every box shows.
    const QJsonValue visibleValue = object.value(QLatin1String("rangeCentresVisible"));
    const QJsonArray visible = visibleValue.toArray();
    // Flags belong to centres by position, so they count only when both arrays, measured before
    // the cut, are equally long: three centres with two flags show all three boxes. The check also
    // keeps visible.at(i) below within bounds.
    const bool haveVisible = visibleValue.isArray() && visible.size() == centres.size();
    const qsizetype centreCount = std::min<qsizetype>(centres.size(), maxListCount);
    settings.rangeCentres.reserve(centreCount);
    for (qsizetype i = 0; i < centreCount; ++i) {
        PlotRangeCenter centre;
        const QJsonValue value = centres.at(i);
        // A centre that is not a number becomes 0.0 instead of being skipped, which keeps the
        // later centres in step with their flags.
        centre.value = value.isDouble() ? value.toDouble() : 0.0;
        centre.visible = true;
        if (haveVisible && visible.at(i).isBool())
            centre.visible = visible.at(i).toBool();
        settings.rangeCentres.append(centre);
    }

    settings.fullFidelity = readBool(object, QLatin1String("fullFidelity"), false);
    settings.lapStatMode = readInt(object, QLatin1String("lapStatMode"), 0);
    return settings;
}

QJsonObject PlotChannelSettings::toJson(const PlotChannelSettings &settings)
{
    QJsonArray points;
    for (const PlotColorPoint &point : settings.colorPoints)
        points.append(QJsonObject{{QLatin1String("value"), point.value},
                                  {QLatin1String("color"), point.color}});
    // One loop fills both arrays, so they come out equally long, as fromJson requires before it
    // uses the flags.
    QJsonArray centres;
    QJsonArray visible;
    for (const PlotRangeCenter &centre : settings.rangeCentres) {
        centres.append(centre.value);
        visible.append(centre.visible);
    }
    return QJsonObject{
        {QLatin1String("channelID"), qint32(settings.channelID.raw())},
        {QLatin1String("scalingMode"), qint32(settings.scalingMode)},
        {QLatin1String("highlighted"), settings.highlighted},
        {QLatin1String("hidden"), settings.hidden},
        {QLatin1String("minMaxOverride"), settings.minMaxOverride},
        {QLatin1String("minOverride"), settings.minOverride},
        {QLatin1String("maxOverride"), settings.maxOverride},
        {QLatin1String("colorOverride"), settings.colorOverride},
        {QLatin1String("plotColor"), settings.plotColor},
        {QLatin1String("colorPoints"), points},
        {QLatin1String("rangeMode"), settings.rangeMode},
        {QLatin1String("rangeCentres"), centres},
        {QLatin1String("rangeCentresVisible"), visible},
        {QLatin1String("fullFidelity"), settings.fullFidelity},
        {QLatin1String("lapStatMode"), settings.lapStatMode},
    };
}

// Each object and array begun here is also ended here, so the caller can go straight on with its
// next element. The keys must stay those of toJson, since fromJson reads the output of both.
void PlotChannelSettings::writeJson(JsonTextWriter &writer, const PlotChannelSettings &settings)
{
    writer.beginObject(JsonTextWriter::Inline);
    writer.key(QLatin1String("channelID"));
    writer.value(qint32(settings.channelID.raw()));
    writer.key(QLatin1String("scalingMode"));
    writer.value(qint32(settings.scalingMode));
    writer.key(QLatin1String("highlighted"));
    writer.value(settings.highlighted);
    writer.key(QLatin1String("hidden"));
    writer.value(settings.hidden);
    writer.key(QLatin1String("minMaxOverride"));
    writer.value(settings.minMaxOverride);
    writer.key(QLatin1String("minOverride"));
    writer.value(settings.minOverride);
    writer.key(QLatin1String("maxOverride"));
    writer.value(settings.maxOverride);
    writer.key(QLatin1String("colorOverride"));
    writer.value(settings.colorOverride);
    writer.key(QLatin1String("plotColor"));
    writer.value(settings.plotColor);
    writer.key(QLatin1String("colorPoints"));
    writer.beginArray();
    for (const PlotColorPoint &point : settings.colorPoints) {
        writer.beginObject();
        writer.key(QLatin1String("value"));
        writer.value(point.value);
        writer.key(QLatin1String("color"));
        writer.value(point.color);
        writer.endObject();
    }
    writer.endArray();
    writer.key(QLatin1String("rangeMode"));
    writer.value(settings.rangeMode);
    writer.key(QLatin1String("rangeCentres"));
    writer.beginArray();
    for (const PlotRangeCenter &centre : settings.rangeCentres)
        writer.value(centre.value);
    writer.endArray();
    // A second pass over the same centres, because the text is written in sequence and the first
    // array has to be closed before this one starts.
    writer.key(QLatin1String("rangeCentresVisible"));
    writer.beginArray();
    for (const PlotRangeCenter &centre : settings.rangeCentres)
        writer.value(centre.visible);
    writer.endArray();
    writer.key(QLatin1String("fullFidelity"));
    writer.value(settings.fullFidelity);
    writer.key(QLatin1String("lapStatMode"));
    writer.value(settings.lapStatMode);
    writer.endObject();
}

// PlotPresenter drops an edit whose result compares equal to what it holds, so a field left out
// here could be changed without the change being stored or announced. The nested lists go through
// sameSettings so that a NaN inside them counts as a difference too.
bool operator==(const PlotChannelSettings &a, const PlotChannelSettings &b)
{
    return a.channelID == b.channelID && a.scalingMode == b.scalingMode &&
           a.highlighted == b.highlighted && a.hidden == b.hidden &&
           a.minMaxOverride == b.minMaxOverride && a.minOverride == b.minOverride &&
           a.maxOverride == b.maxOverride && a.colorOverride == b.colorOverride &&
           a.plotColor == b.plotColor && sameSettings(a.colorPoints, b.colorPoints) &&
           a.rangeMode == b.rangeMode && sameSettings(a.rangeCentres, b.rangeCentres) &&
           a.fullFidelity == b.fullFidelity && a.lapStatMode == b.lapStatMode;
}

namespace {

template <typename T> bool sameElements(const QList<T> &a, const QList<T> &b)
{
    // The sizes are compared first because std::equal with three iterators reads as many elements
    // of b as a has.
    return a.size() == b.size() && std::equal(a.cbegin(), a.cend(), b.cbegin());
}

} // namespace

bool sameSettings(const PlotColorPointList &a, const PlotColorPointList &b)
{
    return sameElements(a, b);
}

bool sameSettings(const RangeCentreList &a, const RangeCentreList &b)
{
    return sameElements(a, b);
}

// The elements are compared with the operator== above, which in turn calls the two overloads for
// the nested lists.
bool sameSettings(const PlotChannelSettingsList &a, const PlotChannelSettingsList &b)
{
    return sameElements(a, b);
}

// registerPlotPresenter() calls this before it registers the QML type whose signals and properties
// use these types.
void registerPlotChannelSettingsMetaTypes()
{
    qRegisterMetaType<PlotChannelSettings>("PlotChannelSettings");
    qRegisterMetaType<PlotColorPoint>("PlotColorPoint");
    qRegisterMetaType<PlotRangeCenter>("PlotRangeCenter");
    qRegisterMetaType<PlotChannelSettingsList>("PlotChannelSettingsList");
    qRegisterMetaType<PlotColorPointList>("PlotColorPointList");
    qRegisterMetaType<RangeCentreList>("RangeCentreList");
}
