#pragma once

#include "gauges/floatinggaugespresenter.h"
#include "lapmatrix/lapmatrixpresenter.h"
#include "plot/channelsetupmodel.h"
#include "plot/plotchannelsettings.h"
#include "qtutil/property.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QVariant>
#include <QVariantList>

#include <utility>

class JsonTextWriter;
class LapMatrixPane;
class PlotPresenter;

// What holds the root pane of a tree (a page). A pane whose QObject parent offers this interface
// is that tree's root, and hands its remaining child over when one of its two children is
// removed. An interface rather than the page's class, so the panes do not depend on pages.
class PlotRootOwner
{
public:
    virtual ~PlotRootOwner() = default;
    virtual void setRootPlot(PlotPresenter *plot) = 0;
};
#define PlotRootOwner_iid "quintrel.PlotRootOwner"
Q_DECLARE_INTERFACE(PlotRootOwner, PlotRootOwner_iid)

// One node of a page's tree of plot panes. A leaf is a concrete plot (its type, channels with
// their settings, drawn events, display and camera options, and its floating gauges); an inner
// node splits its area in two at `splitRatio` and holds exactly two children, which it owns.
// Every change anywhere in the tree reaches the root as `layoutChanged` (the page saves then),
// and changes of plotted channels or drawn events also as the two id signals (the layout
// collects the ids of all trees then). Panes that leave the tree are deleted later, so a view
// still bound to them during the current call stays valid. GUI thread only.
class PlotPresenter : public QObject
{
    Q_OBJECT

public:
    // Fixed underlying types: a page file may hold any number here, and it is kept as it is.
    enum SplitDirection : qint32 { Vertical = 0, Horizontal = 1 };
    Q_ENUM(SplitDirection)
    enum PlotType : qint32 {
        LinePlot = 0,
        ScatterPlot = 1,
        TrackMap = 2,
        SplitTimeView = 3,
        GaugeArea = 4,
        LapMatrix = 5,
    };
    Q_ENUM(PlotType)
    enum MarkerType : qint32 {
        crossMarker = 0,
        plusMarker = 1,
        triangleMarker = 2,
        circleMarker = 3,
        squareMarker = 4,
        dotSmallMarker = 5,
        dotBigMarker = 6,
        noMarker = 7,
    };
    Q_ENUM(MarkerType)

    // Splits are offered while a pane has at most this many pane ancestors.
    static constexpr int maxSplitDepth = 3;

    struct PlottedChannel
    {
        TorvakId::Raw channelId = 0;
        bool fullFidelity = false;
        friend bool operator==(const PlottedChannel &, const PlottedChannel &) = default;
    };

    Q_PROPERTY(bool hasChildren READ hasChildren NOTIFY hasChildrenChanged)
    Q_PROPERTY(SplitDirection splitDirection READ splitDirection NOTIFY splitDirectionChanged)
    Q_PROPERTY(PlotPresenter *firstChild READ firstChild NOTIFY firstChildChanged)
    Q_PROPERTY(PlotPresenter *secondChild READ secondChild NOTIFY secondChildChanged)
    TV_PROPERTY(double, splitRatio)
    Q_PROPERTY(bool canRemove READ canRemove NOTIFY canRemoveChanged)
    Q_PROPERTY(bool canSplit READ canSplit NOTIFY canSplitChanged)
    TV_PROPERTY(PlotType, plotType)
    Q_PROPERTY(
        PlotChannelSettingsList channelSettings READ channelSettings NOTIFY channelSettingsChanged)
    TV_PROPERTY(QList<int>, events)
    TV_PROPERTY(bool, drawConnectingLines)
    TV_PROPERTY(MarkerType, markerType)
    TV_PROPERTY(bool, showRaceMilestones)
    TV_PROPERTY(bool, showCornersAndStraights)
    TV_PROPERTY(bool, trackMapCarCentricView)
    TV_PROPERTY(double, trackMapCameraRotation)
    TV_PROPERTY(double, trackMapCameraZoom)
    TV_PROPERTY(bool, showXAxis)
    TV_PROPERTY(bool, showYAxis)
    Q_PROPERTY(
        FloatingGaugesPresenter *floatingGaugesPresenter READ floatingGaugesPresenter CONSTANT)
    Q_PROPERTY(LapMatrixPresenter *lapMatrixPresenter READ lapMatrixPresenter CONSTANT)
    Q_PROPERTY(ChannelSetupModel *channelSetupModel READ channelSetupModel CONSTANT)

public:
    explicit PlotPresenter(QObject *parent = nullptr);
    ~PlotPresenter() override;

    bool hasChildren() const { return m_hasChildren; }
    SplitDirection splitDirection() const { return m_splitDirection; }
    PlotPresenter *firstChild() const { return m_firstChild; }
    PlotPresenter *secondChild() const { return m_secondChild; }
    bool canRemove() const { return m_canRemove; }
    bool canSplit() const { return m_canSplit; }
    const PlotChannelSettingsList &channelSettings() const { return m_channelSettings; }
    FloatingGaugesPresenter *floatingGaugesPresenter() const { return m_floatingGauges; }
    // Made on first use: most panes never show a lap matrix, and a page of many panes is read
    // on every start and page switch.
    LapMatrixPresenter *lapMatrixPresenter() const;
    ChannelSetupModel *channelSetupModel() const { return m_channelSetupModel; }

    // The channels of every leaf of this subtree, first child before second, each leaf's in list
    // order; duplicates stay.
    QList<PlottedChannel> collectPlottedChannelIds() const;
    // The drawn event channels of every leaf of this subtree, in the same order.
    QList<int> collectDrawnEventIds() const;

    // The pane as a page file holds it, children included.
    QJsonObject toJson() const;
    // The same object written straight as text.
    void writeJson(JsonTextWriter &writer) const;
    // Fills a newly constructed pane (its parent already set) from a pane object; false when the
    // object is not one.
    bool fromJson(const QJsonObject &object);
    // A pane read from object[key] as a child of `parent`, or null when there is none to read.
    static PlotPresenter *createChildFromJson(PlotPresenter *parent, const QJsonObject &object,
                                              QLatin1String key);

    // Makes `settings` the list when it differs; returns whether it did.
    bool storeChannelSettings(const PlotChannelSettingsList &settings);

public Q_SLOTS:
    void addUp();
    void addDown();
    void addLeft();
    void addRight();
    void remove();
    void promoteChildToReplaceThis(PlotPresenter *child);
    void replaceChildWithGrandchild(PlotPresenter *child, PlotPresenter *grandchild);

    // Channel-id operations: act on the first setting of the channel.
    void addChannel(int channelId);
    void removeChannel(int channelId);
    void channelHighlightToggle(int channelId);
    void channelHiddenToggle(int channelId);

    // Index operations: an index outside the list changes nothing.
    void appendChannelSettings(int channelId);
    void removeChannelSettings(int index);
    void moveChannelSettings(int from, int to);
    void clearChannelSettings();
    void setChannelSettingsAsJson(const QJsonArray &array);
    // Writes one field by name; false, with nothing stored, for a bad index or name, or a value
    // that does not convert to the field's type.
    bool setChannelSetting(int index, const QString &name, const QVariant &value);
    QVariant getChannelSetting(int index, const QString &name) const;
    int channelSettingsCount() const { return int(m_channelSettings.size()); }
    void setAllChannelsToFullFidelity();

    void setColorPointCount(int index, int count);
    void setColorPoint(int index, int pointIndex, double value, const QString &color);
    void setColorBands(int index, const QVariantList &bands);

    void setRangeCount(int index, int count);
    void setRangeValue(int index, int rangeIndex, double value);
    void fillRangeIncrement(int index, double start, double end, double increment);
    void fillRangeInterpolate(int index, double start, double end, int values);
    bool rangeBoxToggle(int channelIndex, int rangeIndex);
    void rangeBoxSet(int channelIndex, int rangeIndex, bool value);

Q_SIGNALS:
    void hasChildrenChanged(bool hasChildren);
    void splitDirectionChanged(PlotPresenter::SplitDirection splitDirection);
    void firstChildChanged(PlotPresenter *firstChild);
    void secondChildChanged(PlotPresenter *secondChild);
    void canRemoveChanged(bool canRemove);
    void canSplitChanged(bool canSplit);
    void channelSettingsChanged(const PlotChannelSettingsList &channelSettings);
    void childPlottedChannelIdsChanged();
    void childDrawnEventIdsChanged();
    void layoutChanged();

private:
    template <typename T, typename... Args>
    void update(T &member, const T &value, void (PlotPresenter::*signal)(Args...))
    {
        if (member == value)
            return;
        member = value;
        Q_EMIT(this->*signal)(member);
    }

    void split(SplitDirection direction, bool newPaneFirst);
    void copyLeafSettingsFrom(const PlotPresenter *source);
    void connectChild(PlotPresenter *child);
    void attachToParent(QObject *parent);
    // Recomputes `canSplit` from the pane's depth, for it and every pane below it.
    void updateCanSplit();
    void becomeEmptyLeaf();
    void collectPlottedChannelIds(QList<PlottedChannel> &out) const;
    void collectDrawnEventIds(QList<int> &out) const;
    // The setting at `index` changed by `edit` on a copy of the list, then stored; nothing
    // happens for an index outside the list.
    template <typename Edit> void editAndStore(int index, Edit edit);
    // The first setting of the channel, or -1.
    qsizetype indexOfChannel(int channelId) const;
    void emitChannelSettingsChanged();
    int lapMatrixDisplayMode() const;

    bool m_hasChildren = false;
    SplitDirection m_splitDirection = Vertical;
    PlotPresenter *m_firstChild = nullptr;
    PlotPresenter *m_secondChild = nullptr;
    bool m_canRemove = false;
    bool m_canSplit = false;
    PlotChannelSettingsList m_channelSettings;

    FloatingGaugesPresenter *m_floatingGauges = nullptr;
    mutable LapMatrixPane *m_lapMatrixPane = nullptr;
    mutable LapMatrixPresenter *m_lapMatrix = nullptr;
    ChannelSetupModel *m_channelSetupModel = nullptr;
};

// Makes PlotPresenter (creatable) and ChannelSetupModel (created by the panes) known to QML in
// module Torvak 1.0, and registers the channel-settings value types.
void registerPlotPresenter();
