#pragma once

#include "channels/torvakid.h"

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

class JsonTextWriter;

// One stop of a channel's colour map: from `value` upwards the channel is drawn in `color`.
// Ordered by value.
struct PlotColorPoint
{
    Q_GADGET
    Q_PROPERTY(double value MEMBER value WRITE set_value)
    Q_PROPERTY(QString color MEMBER color WRITE set_color)

public:
    double value = 0.0;
    QString color; // colour text, as QML colour values print it ("#ffffff")

    void set_value(double v) { value = v; }
    void set_color(const QString &c) { color = c; }

    friend bool operator==(const PlotColorPoint &a, const PlotColorPoint &b)
    {
        return a.value == b.value && a.color == b.color;
    }
    friend bool operator<(const PlotColorPoint &a, const PlotColorPoint &b)
    {
        return a.value < b.value;
    }
};

// The centre of one of the discrete ranges the scatter plot's colour channel is shown in, with
// whether its range box is drawn. Ordered by value, a hidden centre before a visible one.
struct PlotRangeCenter
{
    Q_GADGET
    Q_PROPERTY(double value MEMBER value WRITE set_value)
    Q_PROPERTY(bool visible MEMBER visible WRITE set_visible)

public:
    double value = 0.0;
    bool visible = false;

    void set_value(double v) { value = v; }
    void set_visible(bool v) { visible = v; }

    friend bool operator==(const PlotRangeCenter &a, const PlotRangeCenter &b)
    {
        return a.value == b.value && a.visible == b.visible;
    }
    friend bool operator<(const PlotRangeCenter &a, const PlotRangeCenter &b)
    {
        if (a.value != b.value)
            return a.value < b.value;
        return !a.visible && b.visible;
    }
};

using PlotColorPointList = QList<PlotColorPoint>;
using RangeCentreList = QList<PlotRangeCenter>;

// How one plotted channel of a pane is displayed: its axis scaling, highlight and visibility, an
// optional fixed range and colour, a colour map, the scatter plot's colour ranges, whether its
// samples are needed in full, and the statistic the lap matrix shows for it. Every field is a
// reflected property of the same name, so generic code and QML read and write them by name.
struct PlotChannelSettings
{
    Q_GADGET
    Q_PROPERTY(TorvakId::Raw channelID READ rawChannelID WRITE set_channelID)
    Q_PROPERTY(ScalingMode scalingMode MEMBER scalingMode WRITE set_scalingMode)
    Q_PROPERTY(bool highlighted MEMBER highlighted WRITE set_highlighted)
    Q_PROPERTY(bool hidden MEMBER hidden WRITE set_hidden)
    Q_PROPERTY(bool minMaxOverride MEMBER minMaxOverride WRITE set_minMaxOverride)
    Q_PROPERTY(double minOverride MEMBER minOverride WRITE set_minOverride)
    Q_PROPERTY(double maxOverride MEMBER maxOverride WRITE set_maxOverride)
    Q_PROPERTY(bool colorOverride MEMBER colorOverride WRITE set_colorOverride)
    Q_PROPERTY(QString plotColor MEMBER plotColor WRITE set_plotColor)
    Q_PROPERTY(PlotColorPointList colorPoints MEMBER colorPoints WRITE set_colorPoints)
    Q_PROPERTY(bool rangeMode MEMBER rangeMode WRITE set_rangeMode)
    Q_PROPERTY(RangeCentreList rangeCentres MEMBER rangeCentres WRITE set_rangeCentres)
    Q_PROPERTY(bool fullFidelity MEMBER fullFidelity WRITE set_fullFidelity)
    Q_PROPERTY(int lapStatMode MEMBER lapStatMode WRITE set_lapStatMode)

public:
    enum ScalingMode : qint32 {
        ScaleToFit = 0,
        ScaleToReferenceAxis = 1,
        ScaleFromDatabaseMinMax = 2,
    };
    Q_ENUM(ScalingMode)

    // The most colour points or range centres one channel holds (the setup dialogs offer up to
    // this many); longer lists, from a file or an edit, are cut to it.
    static constexpr int maxListCount = 64;

    TorvakId channelID;
    ScalingMode scalingMode = ScaleToFit;
    bool highlighted = false;
    bool hidden = false;
    bool minMaxOverride = false;
    double minOverride = 0.0;
    double maxOverride = 0.0;
    bool colorOverride = false;
    QString plotColor;
    PlotColorPointList colorPoints;
    bool rangeMode = false;
    RangeCentreList rangeCentres;
    bool fullFidelity = false;
    // 0 median, 1 mean, 2 min, 3 max, 4 first quartile, 5 third quartile.
    int lapStatMode = 0;

    // Whether the fixed range replaces the scaling mode: only a range with its minimum below its
    // maximum does. Ends swapped or equal (a new channel's are 0 and 0) would draw the channel
    // upside down or off its axis, so such a range is kept as typed but not used.
    bool fixedRangeApplies() const { return minMaxOverride && minOverride < maxOverride; }

    TorvakId::Raw rawChannelID() const { return channelID.raw(); }
    void set_channelID(TorvakId::Raw id) { channelID = TorvakId(id); }
    void set_scalingMode(ScalingMode mode) { scalingMode = mode; }
    void set_highlighted(bool on) { highlighted = on; }
    void set_hidden(bool on) { hidden = on; }
    void set_minMaxOverride(bool on) { minMaxOverride = on; }
    void set_minOverride(double v) { minOverride = v; }
    void set_maxOverride(double v) { maxOverride = v; }
    void set_colorOverride(bool on) { colorOverride = on; }
    void set_plotColor(const QString &color) { plotColor = color; }
    void set_colorPoints(const PlotColorPointList &points) { colorPoints = points; }
    void set_rangeMode(bool on) { rangeMode = on; }
    void set_rangeCentres(const RangeCentreList &centres) { rangeCentres = centres; }
    void set_fullFidelity(bool on) { fullFidelity = on; }
    void set_lapStatMode(int mode) { lapStatMode = mode; }

    // Reads one setting of a pane file or of the array QML hands over. Never fails: a missing or
    // wrongly typed key takes its default, and "maxOverride" defaults to 1.0 here.
    static PlotChannelSettings fromJson(const QJsonObject &object);
    // All fields, and the range boxes' visibility beside the plain centre values that older
    // readers take.
    static QJsonObject toJson(const PlotChannelSettings &settings);
    // The same object written straight as text, for the page files.
    static void writeJson(JsonTextWriter &writer, const PlotChannelSettings &settings);

    // Field by field; doubles with ==, so a NaN never equals anything, not even in a list.
    friend bool operator==(const PlotChannelSettings &a, const PlotChannelSettings &b);
};

using PlotChannelSettingsList = QList<PlotChannelSettings>;

// Element by element with each element's own ==: QList's operator== takes two lists that share
// their data as equal without looking at them, which a NaN inside would contradict.
bool sameSettings(const PlotColorPointList &a, const PlotColorPointList &b);
bool sameSettings(const RangeCentreList &a, const RangeCentreList &b);
bool sameSettings(const PlotChannelSettingsList &a, const PlotChannelSettingsList &b);

// Registers the three types and their lists under the names the signals and QML spell:
// "PlotChannelSettings", "PlotColorPoint", "PlotRangeCenter", "PlotChannelSettingsList",
// "PlotColorPointList", "RangeCentreList".
void registerPlotChannelSettingsMetaTypes();
