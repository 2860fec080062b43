/*
 * Keeps the tree of panes that makes up a plot page: a node is either a leaf with one plot's
 * settings or an inner node split between two children, which are also its QObject children.
 * Splitting and removing rebuild the tree, and signals relayed from child to parent carry each
 * change up to the root, where layoutChanged tells that the page differs from its file. Channel
 * edits either change a copy and hand it to storeChannelSettings, which announces only real
 * differences, or change the list in place and announce it themselves. toJson, writeJson and
 * fromJson walk the same tree recursively and must agree on the keys.
 */
#include "plot/plotpresenter.h"

#include "gauges/floatinggaugespresenter.h"
#include "lapmatrix/lapmatrixpresenter.h"
#include "lapmatrix/lapmatrixsources.h"
#include "plot/channelsetupmodel.h"
#include "plot/jsontextwriter.h"
#include "plot/jsonvalues.h"

#include <QJSValue>
#include <QJsonValue>
#include <QMetaProperty>
#include <QtQml/qqml.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using plotjson::readBool;
using plotjson::readDouble;
using plotjson::readInt;

// The readers and both writers share these constants, so a key cannot be spelled differently in
// one of them. A setting added to a pane needs its key used in toJson, writeJson and fromJson.
const QLatin1String objectKey("object");
// The value stored under objectKey, not a key itself; fromJson refuses an object without it.
const QLatin1String paneTag("PlotPresenter");
const QLatin1String hasChildrenKey("hasChildren");
const QLatin1String splitTypeKey("splitType");
const QLatin1String splitRatioKey("splitRatio");
const QLatin1String child1Key("child1");
const QLatin1String child2Key("child2");
const QLatin1String plotTypeKey("plotType");
const QLatin1String drawConnectingLinesKey("drawConnectingLines");
const QLatin1String markerTypeKey("markerType");
const QLatin1String showRaceMilestonesKey("showRaceMilestones");
const QLatin1String showCornersAndStraightsKey("showCornersAndStraights");
const QLatin1String showXAxisKey("showXAxis");
const QLatin1String showYAxisKey("showYAxis");
const QLatin1String carCentricKey("trackMapCarCentricView");
const QLatin1String cameraRotationKey("trackMapCameraRotation");
const QLatin1String cameraZoomKey("trackMapCameraZoom");
const QLatin1String floatingGaugesKey("floatingGauges");
const QLatin1String eventsKey("events");
const QLatin1String channelSettingsKey("channelSettings");
// Read only: toJson and writeJson put the channels under channelSettingsKey.
const QLatin1String displayedChannelsKey("displayedChannels");
const QLatin1String lapMatrixDisplayModeKey("lapMatrixDisplayMode");

constexpr int maxListCount = PlotChannelSettings::maxListCount;

// What the pane's lap matrix reads of it: its channels and when they change.
class PaneLapMatrixSource final : public LapMatrixPane
{
public:
    explicit PaneLapMatrixSource(PlotPresenter *pane) : LapMatrixPane(pane), m_pane(pane) {}

    QList<PlotChannelSettings> channelSettings() const override
    {
        return m_pane->channelSettings();
    }

private:
    // Not owned: the pane makes this source and passes itself in.
    PlotPresenter *m_pane;
};

// Only the values are compared, and std::sort is not stable, so points of equal value can end up
// in either order.
void sortColorPoints(PlotColorPointList &points)
{
    std::sort(points.begin(), points.end());
}

// A centre moves together with its visibility flag, and of two centres with the same value the
// hidden one comes first.
void sortRangeCentres(RangeCentreList &centres)
{
    std::sort(centres.begin(), centres.end());
}

// Tells which fields need the whole-number and range check in convertForField. Enumerations such
// as ScalingMode count as well, since they are set by their number.
bool isIntegerType(QMetaType type)
{
    if (type.flags() & QMetaType::IsEnumeration)
        return true;
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
        return true;
    default:
        return false;
    }
}

// Bool and text are left out on purpose of the check that uses this: they go straight to
// QVariant's own conversion.
bool isNumberType(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// Converts a value for a field of the given type as a property write would, but refuses what
// would not keep its meaning: an empty value (a write would reset the field), a number with a
// fraction, or out of range, for an integer field, and anything Qt cannot convert.
bool convertForField(QVariant &value, QMetaType fieldType)
{
    if (value.metaType() == fieldType)
        return true;
    if (!value.isValid())
        return false;
    // For a qint32 field 2.0 becomes 2, while 2.5 and 3000000000 are refused. For a UInt field
    // 3000000000 passes and -1 is refused. The test is done on the double because both 32-bit
    // ranges fit into it exactly.
    if (isIntegerType(fieldType) && isNumberType(value.metaType())) {
        const double number = value.toDouble();
        const bool isUnsigned = fieldType.id() == QMetaType::UInt;
        const double low = isUnsigned ? 0.0 : double(std::numeric_limits<qint32>::min());
        const double high = isUnsigned ? double(std::numeric_limits<quint32>::max())
                                       : double(std::numeric_limits<qint32>::max());
        if (!std::isfinite(number) || number != std::trunc(number) || number < low || number > high)
            return false;
        // Now an exact 32-bit integer; the conversion at the end still has to turn it into the
        // enumeration when the field is one.
        value = isUnsigned ? QVariant(quint32(number)) : QVariant(qint32(number));
    }
    if (value.metaType().id() == QMetaType::fromType<QJSValue>().id())
        value = value.value<QJSValue>().toVariant();
    return value.convert(fieldType);
}

} // namespace

// The gauges presenter has to exist before its signal is connected below. The split ratio and the
// parent are set before the connections are made, so neither sets off a layout change.
PlotPresenter::PlotPresenter(QObject *parent) : QObject(parent)
{
    m_floatingGauges = new FloatingGaugesPresenter(this);
    m_channelSetupModel = new ChannelSetupModel(this);
    set_splitRatio(0.5);
    attachToParent(parent);

    // Every change of what the page file holds is a layout change. A change of plot type always
    // announces the channel settings (below), which announce the layout change, so it is not
    // relayed on its own: one notice per edit, and the page is written once.
    connect(this, &PlotPresenter::channelSettingsChanged, this,
            &PlotPresenter::childPlottedChannelIdsChanged);
    // Qt calls slots in the order they were connected, so listeners hear of the plotted channels
    // before they hear of the layout change.
    connect(this, &PlotPresenter::channelSettingsChanged, this, &PlotPresenter::layoutChanged);
    connect(this, &PlotPresenter::eventsChanged, this, &PlotPresenter::childDrawnEventIdsChanged);
    connect(this, &PlotPresenter::eventsChanged, this, &PlotPresenter::layoutChanged);
    // The signals are connected in groups because an initializer list of member pointers needs the
    // same type, and so the same signature, for each element.
    for (auto signal :
         {&PlotPresenter::splitRatioChanged, &PlotPresenter::trackMapCameraRotationChanged,
          &PlotPresenter::trackMapCameraZoomChanged}) {
        connect(this, signal, this, &PlotPresenter::layoutChanged);
    }
    for (auto signal :
         {&PlotPresenter::drawConnectingLinesChanged, &PlotPresenter::showRaceMilestonesChanged,
          &PlotPresenter::showCornersAndStraightsChanged, &PlotPresenter::showXAxisChanged,
          &PlotPresenter::showYAxisChanged, &PlotPresenter::trackMapCarCentricViewChanged}) {
        connect(this, signal, this, &PlotPresenter::layoutChanged);
    }
    connect(this, &PlotPresenter::markerTypeChanged, this, &PlotPresenter::layoutChanged);
    connect(m_floatingGauges, &FloatingGaugesPresenter::gaugesModified, this,
            &PlotPresenter::layoutChanged);
    // Full-fidelity data is asked for by the plot that needs it; another plot type does not.
    connect(this, &PlotPresenter::plotTypeChanged, this, [this] {
        // The flags are cleared before the one notice goes out. Code that sets the plot type and
        // the channels together must therefore set the plot type first, as copyLeafSettingsFrom
        // does.
        for (PlotChannelSettings &settings : m_channelSettings)
            settings.fullFidelity = false;
        emitChannelSettingsChanged();
    });
}

// Made on first use and kept from then on, so panes that show another plot carry no lap matrix.
// The const_cast is needed because the getter is const while the source and the connections need a
// pane they can work with.
LapMatrixPresenter *PlotPresenter::lapMatrixPresenter() const
{
    if (!m_lapMatrix) {
        auto *pane = const_cast<PlotPresenter *>(this);
        m_lapMatrixPane = new PaneLapMatrixSource(pane);
        // The source passes the pane's signal on, so the lap matrix depends on LapMatrixPane alone
        // and not on PlotPresenter.
        connect(pane, &PlotPresenter::channelSettingsChanged, m_lapMatrixPane,
                &LapMatrixPane::channelSettingsChanged);
        m_lapMatrix = new LapMatrixPresenter(m_lapMatrixPane);
        // The page's file keeps the display mode, so a change of it is a change of the layout.
        connect(m_lapMatrix, &LapMatrixPresenter::displayModeChanged, pane,
                &PlotPresenter::layoutChanged);
    }
    return m_lapMatrix;
}

// Asks for the mode without making a lap matrix, so that saving or copying a pane does not create
// one; 0 stands for a pane that has none.
int PlotPresenter::lapMatrixDisplayMode() const
{
    return m_lapMatrix ? m_lapMatrix->displayMode() : 0;
}

// These go while the pane's own members still exist; child panes are deleted later, by QObject's
// destructor. m_lapMatrix is null if it was never asked for, and deleting null does nothing.
PlotPresenter::~PlotPresenter()
{
    delete m_channelSetupModel;
    delete m_lapMatrix;
    delete m_floatingGauges;
}

// --- Tree ---------------------------------------------------------------------------------------

void PlotPresenter::addUp()
{
    split(Vertical, true);
}

void PlotPresenter::addDown()
{
    split(Vertical, false);
}

void PlotPresenter::addLeft()
{
    split(Horizontal, true);
}

void PlotPresenter::addRight()
{
    split(Horizontal, false);
}

// Turns this leaf into an inner node with two new leaves, one of which takes over the plot while
// the other starts empty. For addUp the new pane comes first, so the second child gets the copy.
void PlotPresenter::split(SplitDirection direction, bool newPaneFirst)
{
    // Only a leaf holds a plot to make room beside; an inner node already has its two children.
    if (m_hasChildren)
        return;
    auto *first = new PlotPresenter(this);
    auto *second = new PlotPresenter(this);
    // Copied before the children are connected, so that the copy is one layout change at the
    // root (the set of plotted channels stays the same) rather than one per copied value.
    (newPaneFirst ? second : first)->copyLeafSettingsFrom(this);
    update(m_firstChild, first, &PlotPresenter::firstChildChanged);
    update(m_secondChild, second, &PlotPresenter::secondChildChanged);
    connectChild(first);
    connectChild(second);
    update(m_splitDirection, direction, &PlotPresenter::splitDirectionChanged);
    // Set last of the node's fields, so whoever reacts to hasChildrenChanged finds both children
    // and the direction in place. The node keeps its old channels and events, which the collecting
    // and writing methods pass over while it has children.
    update(m_hasChildren, true, &PlotPresenter::hasChildrenChanged);
    Q_EMIT layoutChanged();
}

void PlotPresenter::copyLeafSettingsFrom(const PlotPresenter *source)
{
    // The plot type goes first because a change of it clears fullFidelity on the channels held at
    // that moment. Set after the channels, it would wipe the flags just copied.
    set_plotType(source->plotType());
    storeChannelSettings(source->channelSettings());
    set_events(source->events());
    set_drawConnectingLines(source->drawConnectingLines());
    set_markerType(source->markerType());
    set_showRaceMilestones(source->showRaceMilestones());
    set_showCornersAndStraights(source->showCornersAndStraights());
    set_showXAxis(source->showXAxis());
    set_showYAxis(source->showYAxis());
    set_trackMapCarCentricView(source->trackMapCarCentricView());
    set_trackMapCameraRotation(source->trackMapCameraRotation());
    set_trackMapCameraZoom(source->trackMapCameraZoom());
    // Copied by way of JSON, so the two panes have gauges of their own instead of sharing the
    // source's.
    m_floatingGauges->fromJson(source->m_floatingGauges->toJson());
    // The pane's look is what the user set on it; a split only makes room beside it.
    if (m_lapMatrix || source->lapMatrixDisplayMode() != 0)
        lapMatrixPresenter()->set_displayMode(source->lapMatrixDisplayMode());
}

// Relays the child's three tree-wide signals through this node. Every inner node does the same, so
// a change in a deep leaf climbs one level at a time to the root. The unique connections keep a
// second call for the same child from doubling the notices.
void PlotPresenter::connectChild(PlotPresenter *child)
{
    // The child's own layoutChanged already follows every change of its settings and ratio, so
    // it is the one relay of them: each edit reaches the root, and the page's file, once.
    connect(child, &PlotPresenter::childPlottedChannelIdsChanged, this,
            &PlotPresenter::childPlottedChannelIdsChanged, Qt::UniqueConnection);
    connect(child, &PlotPresenter::childDrawnEventIdsChanged, this,
            &PlotPresenter::childDrawnEventIdsChanged, Qt::UniqueConnection);
    connect(child, &PlotPresenter::layoutChanged, this, &PlotPresenter::layoutChanged,
            Qt::UniqueConnection);
}

void PlotPresenter::attachToParent(QObject *parent)
{
    // Only a pane inside another pane can be removed; a root has no sibling to take its place.
    update(m_canRemove, qobject_cast<PlotPresenter *>(parent) != nullptr,
           &PlotPresenter::canRemoveChanged);
    if (QObject::parent() != parent)
        setParent(parent);
    // Has to follow setParent, since the depth is counted along the parent chain.
    updateCanSplit();
}

// Recomputes for this pane and everything below it whether it may be split further. A root has
// depth 0 and its children depth 1; a pane may split as long as its depth is at most
// maxSplitDepth.
void PlotPresenter::updateCanSplit()
{
    int depth = 0;
    // The count stops at the first ancestor that is not a pane, such as the owner of the root.
    for (QObject *ancestor = parent(); qobject_cast<PlotPresenter *>(ancestor);
         ancestor = ancestor->parent())
        ++depth;
    // Each pane's depth follows from its parent's, so the subtree is walked once.
    struct Walk
    {
        static void apply(PlotPresenter *pane, int paneDepth)
        {
            pane->update(pane->m_canSplit, paneDepth <= maxSplitDepth,
                         &PlotPresenter::canSplitChanged);
            if (pane->m_firstChild)
                apply(pane->m_firstChild, paneDepth + 1);
            if (pane->m_secondChild)
                apply(pane->m_secondChild, paneDepth + 1);
        }
    };
    Walk::apply(this, depth);
}

// The work is done by the parent, since removing a pane also dissolves the node around it. On a
// root this does nothing.
void PlotPresenter::remove()
{
    if (auto *parentPane = qobject_cast<PlotPresenter *>(parent()))
        parentPane->promoteChildToReplaceThis(this);
}

// Removes a child by letting its sibling take the place of this whole node. If root R holds A and
// B, and B holds B1 and B2, removing B1 leaves R with A and B2, while B and B1 are deleted later.
void PlotPresenter::promoteChildToReplaceThis(PlotPresenter *child)
{
    if (!child || (child != m_firstChild && child != m_secondChild))
        return;
    PlotPresenter *sibling = child == m_firstChild ? m_secondChild : m_firstChild;

    if (!sibling) {
        // A node read from a file with one child: nothing can take its place, so it stays and
        // becomes an empty leaf.
        disconnect(child, nullptr, this, nullptr);
        // Deleted later and not at once because the call usually comes from the child's own
        // remove(), which is still running.
        child->deleteLater();
        becomeEmptyLeaf();
        return;
    }

    auto *parentPane = qobject_cast<PlotPresenter *>(parent());
    auto *owner = qobject_cast<PlotRootOwner *>(parent());
    // A root held by nothing that could take the sibling: leave the tree as it is.
    if (!parentPane && !owner)
        return;

    // This node is about to go away itself, so it lets go of both children first. Their relays are
    // cut as well, so nothing they still emit passes through it.
    m_firstChild = nullptr;
    m_secondChild = nullptr;
    disconnect(child, nullptr, this, nullptr);
    disconnect(sibling, nullptr, this, nullptr);
    child->deleteLater();

    if (parentPane) {
        // The parent takes the sibling over, schedules this node for deletion and announces the
        // change, so nothing is left to do here.
        parentPane->replaceChildWithGrandchild(this, sibling);
        return;
    }
    // The sibling is still a QObject child of this node and would be deleted along with it. It is
    // moved to the owner first, so the owner receives a root that is already attached and has its
    // canRemove and canSplit brought up to date.
    sibling->attachToParent(parent());
    owner->setRootPlot(sibling);
    // The removed pane's channels and events are no longer plotted.
    Q_EMIT sibling->childPlottedChannelIdsChanged();
    Q_EMIT sibling->childDrawnEventIdsChanged();
    // Safe to request only now that the sibling has another parent; the deletion itself waits for
    // the event loop.
    deleteLater();
}

// Puts the grandchild into the slot the child had, first or second, so the other half of the split
// and the ratio stay as they are.
void PlotPresenter::replaceChildWithGrandchild(PlotPresenter *child, PlotPresenter *grandchild)
{
    if (!child || !grandchild || (child != m_firstChild && child != m_secondChild))
        return;
    disconnect(child, nullptr, this, nullptr);
    // The grandchild still belongs to this child. Because the deletion is deferred, attachToParent
    // below can take it out in time.
    child->deleteLater();
    if (child == m_firstChild)
        update(m_firstChild, grandchild, &PlotPresenter::firstChildChanged);
    else
        update(m_secondChild, grandchild, &PlotPresenter::secondChildChanged);
    connectChild(grandchild);
    // Moves the grandchild one level up, which lowers the depth of its whole subtree by one and
    // may let its panes be split again.
    grandchild->attachToParent(this);
    // None of the grandchild's own settings changed, so no signal would come from it; the node
    // announces the lost channels and events and the new layout itself.
    Q_EMIT childPlottedChannelIdsChanged();
    Q_EMIT childDrawnEventIdsChanged();
    Q_EMIT layoutChanged();
}

// Leaves the node with what it holds itself. For a node read from a file fromJson returned before
// reading any plot settings, so its channels and events are those of a new pane.
void PlotPresenter::becomeEmptyLeaf()
{
    update(m_firstChild, static_cast<PlotPresenter *>(nullptr), &PlotPresenter::firstChildChanged);
    update(m_secondChild, static_cast<PlotPresenter *>(nullptr),
           &PlotPresenter::secondChildChanged);
    update(m_hasChildren, false, &PlotPresenter::hasChildrenChanged);
    Q_EMIT childPlottedChannelIdsChanged();
    Q_EMIT childDrawnEventIdsChanged();
    Q_EMIT layoutChanged();
}

// --- Collecting
// -----------------------------------------------------------------------------------

QList<PlotPresenter::PlottedChannel> PlotPresenter::collectPlottedChannelIds() const
{
    // One list is passed down the recursion, so the results need not be joined at each level.
    QList<PlottedChannel> out;
    collectPlottedChannelIds(out);
    return out;
}

// Adds the leaves' channels in tree order, first child before second. A channel plotted in two
// panes appears twice, possibly with different fullFidelity flags, and it is up to the caller to
// merge them.
void PlotPresenter::collectPlottedChannelIds(QList<PlottedChannel> &out) const
{
    if (m_firstChild)
        m_firstChild->collectPlottedChannelIds(out);
    if (m_secondChild)
        m_secondChild->collectPlottedChannelIds(out);
    // An inner node made by split() still holds the channels it had as a leaf. Adding them would
    // list the copied ones twice.
    if (m_hasChildren)
        return;
    for (const PlotChannelSettings &settings : m_channelSettings)
        out.append({settings.channelID.raw(), settings.fullFidelity});
}

QList<int> PlotPresenter::collectDrawnEventIds() const
{
    QList<int> out;
    collectDrawnEventIds(out);
    return out;
}

// The same walk as for the channels: leaves only, first child before second, repeated ids kept.
void PlotPresenter::collectDrawnEventIds(QList<int> &out) const
{
    if (m_firstChild)
        m_firstChild->collectDrawnEventIds(out);
    if (m_secondChild)
        m_secondChild->collectDrawnEventIds(out);
    if (!m_hasChildren)
        out.append(m_events);
}

// --- JSON ---------------------------------------------------------------------------------------

QJsonObject PlotPresenter::toJson() const
{
    QJsonObject object;
    object.insert(objectKey, paneTag);
    object.insert(hasChildrenKey, m_hasChildren);
    // An inner node writes its split and its children and nothing of the plot it may have held
    // before. A child that is missing is left out, and fromJson accepts a node with just one.
    if (m_hasChildren) {
        object.insert(splitTypeKey, qint32(m_splitDirection));
        object.insert(splitRatioKey, m_splitRatio);
        if (m_firstChild)
            object.insert(child1Key, m_firstChild->toJson());
        if (m_secondChild)
            object.insert(child2Key, m_secondChild->toJson());
        return object;
    }
    object.insert(plotTypeKey, qint32(m_plotType));
    object.insert(drawConnectingLinesKey, m_drawConnectingLines);
    object.insert(markerTypeKey, qint32(m_markerType));
    object.insert(showRaceMilestonesKey, m_showRaceMilestones);
    object.insert(showCornersAndStraightsKey, m_showCornersAndStraights);
    object.insert(showXAxisKey, m_showXAxis);
    object.insert(showYAxisKey, m_showYAxis);
    object.insert(carCentricKey, m_trackMapCarCentricView);
    object.insert(cameraRotationKey, m_trackMapCameraRotation);
    object.insert(cameraZoomKey, m_trackMapCameraZoom);
    object.insert(floatingGaugesKey, m_floatingGauges->toJson());
    // Without a lap matrix the mode is written as 0, which fromJson reads back without making one.
    if (m_lapMatrix)
        m_lapMatrix->writeJson(object);
    else
        object.insert(lapMatrixDisplayModeKey, 0);
    QJsonArray events;
    for (int event : m_events)
        events.append(event);
    object.insert(eventsKey, events);
    QJsonArray channels;
    for (const PlotChannelSettings &settings : m_channelSettings)
        channels.append(PlotChannelSettings::toJson(settings));
    object.insert(channelSettingsKey, channels);
    return object;
}

// Writes the pane as text without building the tree of QJsonObjects first. A child writes its own
// complete object as the value of the key put just before it, so the calls nest as the panes do.
void PlotPresenter::writeJson(JsonTextWriter &writer) const
{
    writer.beginObject();
    writer.key(objectKey);
    writer.value(paneTag);
    writer.key(hasChildrenKey);
    writer.value(m_hasChildren);
    if (m_hasChildren) {
        writer.key(splitTypeKey);
        writer.value(qint32(m_splitDirection));
        writer.key(splitRatioKey);
        writer.value(m_splitRatio);
        if (m_firstChild) {
            writer.key(child1Key);
            m_firstChild->writeJson(writer);
        }
        if (m_secondChild) {
            writer.key(child2Key);
            m_secondChild->writeJson(writer);
        }
        writer.endObject();
        return;
    }
    writer.key(plotTypeKey);
    writer.value(qint32(m_plotType));
    writer.key(drawConnectingLinesKey);
    writer.value(m_drawConnectingLines);
    writer.key(markerTypeKey);
    writer.value(qint32(m_markerType));
    writer.key(showRaceMilestonesKey);
    writer.value(m_showRaceMilestones);
    writer.key(showCornersAndStraightsKey);
    writer.value(m_showCornersAndStraights);
    writer.key(showXAxisKey);
    writer.value(m_showXAxis);
    writer.key(showYAxisKey);
    writer.value(m_showYAxis);
    writer.key(carCentricKey);
    writer.value(m_trackMapCarCentricView);
    writer.key(cameraRotationKey);
    writer.value(m_trackMapCameraRotation);
    writer.key(cameraZoomKey);
    writer.value(m_trackMapCameraZoom);
    writer.key(floatingGaugesKey);
    writer.beginArray();
    // The gauges offer their state as a QJsonArray, so this part is built in memory and then
    // written element by element.
    const QJsonArray gauges = m_floatingGauges->toJson();
    for (const QJsonValue &gauge : gauges)
        writer.value(gauge, JsonTextWriter::Inline);
    writer.endArray();
    writer.key(lapMatrixDisplayModeKey);
    writer.value(lapMatrixDisplayMode());
    writer.key(eventsKey);
    writer.beginArray(JsonTextWriter::Inline);
    for (int event : m_events)
        writer.value(event);
    writer.endArray();
    writer.key(channelSettingsKey);
    writer.beginArray();
    for (const PlotChannelSettings &settings : m_channelSettings)
        PlotChannelSettings::writeJson(writer, settings);
    writer.endArray();
    writer.endObject();
}

// Fills a newly made pane. It can return false after some members are already set, so a pane that
// was refused must be thrown away, as createChildFromJson does.
bool PlotPresenter::fromJson(const QJsonObject &object)
{
    const QJsonValue tag = object.value(objectKey);
    if (!tag.isString() || tag.toString() != paneTag)
        return false;
    const QJsonValue hasChildren = object.value(hasChildrenKey);
    if (!hasChildren.isBool())
        return false;
    // The pane is new and nothing is connected to it yet: values are stored without notice.
    m_hasChildren = hasChildren.toBool();

    if (m_hasChildren) {
        const QJsonValue splitType = object.value(splitTypeKey);
        // A node without a numeric split type is refused as a whole, while a number that is not a
        // 32-bit integer counts as Vertical.
        if (!splitType.isDouble())
            return false;
        m_splitDirection = SplitDirection(plotjson::toInt(splitType, Vertical));
        // A share outside 0..1 would give one of the two parts a negative size.
        m_splitRatio = std::clamp(readDouble(object, splitRatioKey, 0.5), 0.0, 1.0);
        // A child that cannot be read comes back as null, so one damaged branch costs only itself
        // and not the rest of the page.
        m_firstChild = createChildFromJson(this, object, child1Key);
        m_secondChild = createChildFromJson(this, object, child2Key);
        // Without either child the node would be an area the user can do nothing with; as an
        // empty leaf it can be used and split again. (A node with one child keeps it: removing
        // that child leaves the node an empty leaf then.)
        if (!m_firstChild && !m_secondChild)
            m_hasChildren = false;
        return true;
    }

    // An array under displayedChannels takes precedence over channelSettings. Its elements are
    // read by the same PlotChannelSettings::fromJson.
    const QLatin1String channelKey =
        object.value(displayedChannelsKey).isArray() ? displayedChannelsKey : channelSettingsKey;
    // Stored straight into the member and not through set_plotType, so the handler that clears
    // fullFidelity does not run.
    m_plotType = PlotType(readInt(object, plotTypeKey, LinePlot));
    m_drawConnectingLines = readBool(object, drawConnectingLinesKey, false);
    m_markerType = MarkerType(readInt(object, markerTypeKey, crossMarker));
    m_showRaceMilestones = readBool(object, showRaceMilestonesKey, false);
    m_showCornersAndStraights = readBool(object, showCornersAndStraightsKey, false);
    m_showXAxis = readBool(object, showXAxisKey, true);
    m_showYAxis = readBool(object, showYAxisKey, true);
    m_trackMapCarCentricView = readBool(object, carCentricKey, true);
    m_trackMapCameraRotation = readDouble(object, cameraRotationKey, 270.0);
    m_trackMapCameraZoom = readDouble(object, cameraZoomKey, 0.9);
    m_floatingGauges->fromJson(object.value(floatingGaugesKey).toArray());
    // A pane that shows the lap matrix's first mode needs no lap matrix made for it yet.
    const QJsonValue displayMode = object.value(lapMatrixDisplayModeKey);
    if (m_lapMatrix || (displayMode.isDouble() && displayMode.toDouble() != 0))
        lapMatrixPresenter()->readJson(object);

    // Anything but an array gives no events, and an entry that is not a 32-bit integer becomes 0.
    const QJsonArray eventArray = object.value(eventsKey).toArray();
    QList<int> events;
    events.reserve(eventArray.size());
    for (const QJsonValue &event : eventArray)
        events.append(plotjson::toInt(event, 0));
    set_events(events);

    const QJsonArray channelArray = object.value(channelKey).toArray();
    PlotChannelSettingsList channels;
    channels.reserve(channelArray.size());
    // An element that is not an object is read as an empty one and gives a channel with default
    // settings and id 0.
    for (const QJsonValue &channel : channelArray)
        channels.append(PlotChannelSettings::fromJson(channel.toObject()));
    storeChannelSettings(channels);
    return true;
}

// Gives null when the key is missing, is not an object or holds something fromJson refuses.
PlotPresenter *PlotPresenter::createChildFromJson(PlotPresenter *parent, const QJsonObject &object,
                                                  QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (!value.isObject())
        return nullptr;
    // The parent is passed in from the start, so the child's depth, and with it canSplit, is
    // already right while its own children are being read.
    auto *child = new PlotPresenter(parent);
    if (!child->fromJson(value.toObject())) {
        // Nothing refers to the child yet, so it can be deleted at once, together with any
        // children it has already read.
        delete child;
        return nullptr;
    }
    // Connected only after reading, so the notices given while the child's values are stored do
    // not reach the parent.
    parent->connectChild(child);
    return child;
}

// --- Channel settings ---------------------------------------------------------------------------

bool PlotPresenter::storeChannelSettings(const PlotChannelSettingsList &settings)
{
    if (sameSettings(m_channelSettings, settings))
        return false;
    m_channelSettings = settings;
    emitChannelSettingsChanged();
    return true;
}

// Methods that change m_channelSettings in place must call this themselves. The constructor's
// connections turn it into the notices for the plotted channels and the layout.
void PlotPresenter::emitChannelSettingsChanged()
{
    Q_EMIT channelSettingsChanged(m_channelSettings);
}

// Gives the first entry with this id, or -1. A lap matrix can list a channel more than once, and
// then the methods that take a channel id act on the first entry only.
qsizetype PlotPresenter::indexOfChannel(int channelId) const
{
    const auto raw = TorvakId::Raw(channelId);
    for (qsizetype i = 0; i < m_channelSettings.size(); ++i) {
        if (m_channelSettings.at(i).channelID.raw() == raw)
            return i;
    }
    return -1;
}

// Runs an edit on a copy of the list and stores the copy. Edited in place, the list would be
// compared with itself and no change would be seen. An edit that returns false leaves everything
// as it was, and so does an index out of range.
template <typename Edit> void PlotPresenter::editAndStore(int index, Edit edit)
{
    if (index < 0 || index >= m_channelSettings.size())
        return;
    PlotChannelSettingsList settings = m_channelSettings;
    if (!edit(settings[index]))
        return;
    storeChannelSettings(settings);
}

void PlotPresenter::addChannel(int channelId)
{
    // A lap matrix may show one channel under several statistics.
    if (m_plotType != LapMatrix && indexOfChannel(channelId) >= 0)
        return;
    PlotChannelSettings settings;
    settings.channelID = TorvakId(TorvakId::Raw(channelId));
    m_channelSettings.append(settings);
    emitChannelSettingsChanged();
}

// Takes out one entry per call: a channel listed twice in a lap matrix is still there once
// afterwards.
void PlotPresenter::removeChannel(int channelId)
{
    const qsizetype index = indexOfChannel(channelId);
    if (index < 0)
        return;
    m_channelSettings.removeAt(index);
    emitChannelSettingsChanged();
}

void PlotPresenter::channelHighlightToggle(int channelId)
{
    const qsizetype index = indexOfChannel(channelId);
    if (index < 0)
        return;
    PlotChannelSettings &settings = m_channelSettings[index];
    settings.highlighted = !settings.highlighted;
    // The two toggles exclude each other: highlighting a hidden channel shows it again, and hiding
    // a highlighted one drops its highlight.
    settings.hidden = false;
    emitChannelSettingsChanged();
}

void PlotPresenter::channelHiddenToggle(int channelId)
{
    const qsizetype index = indexOfChannel(channelId);
    if (index < 0)
        return;
    PlotChannelSettings &settings = m_channelSettings[index];
    settings.hidden = !settings.hidden;
    settings.highlighted = false;
    emitChannelSettingsChanged();
}

// Unlike addChannel, this does not look whether the channel is already listed, whatever the plot
// type.
void PlotPresenter::appendChannelSettings(int channelId)
{
    PlotChannelSettingsList settings = m_channelSettings;
    PlotChannelSettings added;
    added.channelID = TorvakId(TorvakId::Raw(channelId));
    settings.append(added);
    storeChannelSettings(settings);
}

void PlotPresenter::removeChannelSettings(int index)
{
    if (index < 0 || index >= m_channelSettings.size())
        return;
    PlotChannelSettingsList settings = m_channelSettings;
    settings.removeAt(index);
    storeChannelSettings(settings);
}

// The entry ends up at index `to` of the finished list: moving 0 to 2 in A, B, C gives B, C, A.
void PlotPresenter::moveChannelSettings(int from, int to)
{
    const qsizetype count = m_channelSettings.size();
    if (from == to || from < 0 || from >= count || to < 0 || to >= count)
        return;
    PlotChannelSettingsList settings = m_channelSettings;
    settings.move(from, to);
    storeChannelSettings(settings);
}

void PlotPresenter::clearChannelSettings()
{
    storeChannelSettings({});
}

// Replaces the whole list with a single notice. What an element lacks takes the default of
// PlotChannelSettings::fromJson, not the value the channel had before.
void PlotPresenter::setChannelSettingsAsJson(const QJsonArray &array)
{
    PlotChannelSettingsList settings;
    settings.reserve(array.size());
    for (const QJsonValue &element : array)
        settings.append(PlotChannelSettings::fromJson(element.toObject()));
    storeChannelSettings(settings);
}

// Sets a field by its property name, so a new property can be set from QML without code here. The
// result tells whether the value was accepted, not whether it differed: writing the present value
// again returns true but announces nothing.
bool PlotPresenter::setChannelSetting(int index, const QString &name, const QVariant &value)
{
    if (index < 0 || index >= m_channelSettings.size())
        return false;
    const QMetaObject &meta = PlotChannelSettings::staticMetaObject;
    const int propertyIndex = meta.indexOfProperty(name.toUtf8().constData());
    if (propertyIndex < 0)
        return false;
    const QMetaProperty property = meta.property(propertyIndex);
    QVariant converted = value;
    if (!convertForField(converted, property.metaType()))
        return false;
    // The write goes to a copy, so a refused one leaves the pane untouched and
    // storeChannelSettings can compare old and new.
    PlotChannelSettingsList settings = m_channelSettings;
    PlotChannelSettings &edited = settings[index];
    if (!property.writeOnGadget(&edited, std::move(converted)))
        return false;
    // A property write replaces a list whole and does not pass the methods that limit its length,
    // so the cap is applied here.
    if (edited.colorPoints.size() > maxListCount)
        edited.colorPoints.resize(maxListCount);
    if (edited.rangeCentres.size() > maxListCount)
        edited.rangeCentres.resize(maxListCount);
    storeChannelSettings(settings);
    return true;
}

// An index out of range or an unknown name gives an invalid QVariant.
QVariant PlotPresenter::getChannelSetting(int index, const QString &name) const
{
    if (index < 0 || index >= m_channelSettings.size())
        return {};
    const QMetaObject &meta = PlotChannelSettings::staticMetaObject;
    const int propertyIndex = meta.indexOfProperty(name.toUtf8().constData());
    if (propertyIndex < 0)
        return {};
    return meta.property(propertyIndex).readOnGadget(&m_channelSettings.at(index));
}

// Announces once for all channels, and not at all if each already had the flag, so a plot can call
// it repeatedly without causing layout changes.
void PlotPresenter::setAllChannelsToFullFidelity()
{
    bool changed = false;
    for (PlotChannelSettings &settings : m_channelSettings) {
        if (!settings.fullFidelity) {
            settings.fullFidelity = true;
            changed = true;
        }
    }
    if (changed)
        emitChannelSettingsChanged();
}

// Counts above the cap are reduced to it, and a negative one is ignored. Growing adds points of
// value 0.0 without a colour, which sorting puts in their place: 10 and 20 grown to three points
// become 0, 10, 20. Shrinking cuts from the end of the list.
void PlotPresenter::setColorPointCount(int index, int count)
{
    if (count < 0)
        return;
    count = std::min(count, maxListCount);
    editAndStore(index, [count](PlotChannelSettings &settings) {
        settings.colorPoints.resize(count);
        sortColorPoints(settings.colorPoints);
        return true;
    });
}

// Sorting can move the edited point, so pointIndex may name another one afterwards. With values 1,
// 2, 3, setting point 0 to 5 gives 2, 3, 5 and the edited point is now at index 2.
void PlotPresenter::setColorPoint(int index, int pointIndex, double value, const QString &color)
{
    editAndStore(index, [=](PlotChannelSettings &settings) {
        if (pointIndex < 0 || pointIndex >= settings.colorPoints.size())
            return false;
        settings.colorPoints[pointIndex].value = value;
        settings.colorPoints[pointIndex].color = color;
        sortColorPoints(settings.colorPoints);
        return true;
    });
}

// Builds a new colour map from a list of maps with the keys "value" and "color", discarding the
// old one. The lambda may hold the bands by reference because editAndStore runs it before
// returning.
void PlotPresenter::setColorBands(int index, const QVariantList &bands)
{
    editAndStore(index, [&bands](PlotChannelSettings &settings) {
        PlotColorPointList points;
        // The cut comes before the sorting, so the first 64 bands in the given order are kept and
        // not the 64 lowest.
        const qsizetype count = std::min<qsizetype>(bands.size(), maxListCount);
        points.reserve(count);
        for (qsizetype i = 0; i < count; ++i) {
            QVariant band = bands.at(i);
            // A band made in QML can arrive wrapped in a QJSValue, which has to be unwrapped
            // before it can be read as a map.
            if (band.metaType() == QMetaType::fromType<QJSValue>())
                band = band.value<QJSValue>().toVariant();
            const QVariantMap map = band.toMap();
            PlotColorPoint point;
            bool numeric = false;
            const double value = map.value(QStringLiteral("value")).toDouble(&numeric);
            point.value = numeric ? value : 0.0;
            point.color = map.value(QStringLiteral("color")).toString();
            points.append(point);
        }
        sortColorPoints(points);
        settings.colorPoints = points;
        return true;
    });
}

// Works as setColorPointCount does. Added centres have the value 0.0 and are hidden, so their
// boxes stay undrawn until they are switched on.
void PlotPresenter::setRangeCount(int index, int count)
{
    if (count < 0)
        return;
    count = std::min(count, maxListCount);
    editAndStore(index, [count](PlotChannelSettings &settings) {
        settings.rangeCentres.resize(count);
        sortRangeCentres(settings.rangeCentres);
        return true;
    });
}

// As with colour points, the centre can change its index by being sorted, and it takes its
// visibility along.
void PlotPresenter::setRangeValue(int index, int rangeIndex, double value)
{
    editAndStore(index, [=](PlotChannelSettings &settings) {
        if (rangeIndex < 0 || rangeIndex >= settings.rangeCentres.size())
            return false;
        settings.rangeCentres[rangeIndex].value = value;
        sortRangeCentres(settings.rangeCentres);
        return true;
    });
}

// Replaces the centres by start, start + increment and so on, as far as end allows. From 0 to 10
// by 4 gives 3.5 steps, so three centres: 0, 4 and 8.
void PlotPresenter::fillRangeIncrement(int index, double start, double end, double increment)
{
    // A span that is a whole number of steps can come out a hair short in floating point
    // (0.3 / 0.1 is 2.9999999999999996); it still has its last centre.
    const double steps = (end - start) / increment + 1.0;
    if (!std::isfinite(steps))
        return;
    // From 0 to 0.3 by 0.1 the steps come to 3.9999999999999996; the small allowance lifts that
    // over 4, so the centre at 0.3 is kept.
    const double count = std::trunc(steps + 1e-9);
    // An increment pointing away from the end gives a count below 2 and changes nothing. Testing
    // before the cast also keeps int(count) within range.
    if (count < 2 || count > maxListCount)
        return;
    const int n = int(count);
    editAndStore(index, [=](PlotChannelSettings &settings) {
        RangeCentreList centres;
        centres.reserve(n);
        // Each centre is computed from its index and not from the one before, so rounding errors
        // do not add up.
        for (int i = 0; i < n; ++i)
            centres.append({i * increment + start, true});
        settings.rangeCentres = centres;
        return true;
    });
}

// Spreads the given number of centres evenly with both ends included: 0 to 10 in 5 values has a
// step of 2.5 and gives 0, 2.5, 5, 7.5, 10. A count above the cap is ignored here and not reduced.
// At least two are required, which also keeps the divisor from being zero.
void PlotPresenter::fillRangeInterpolate(int index, double start, double end, int values)
{
    if (values < 2 || values > maxListCount)
        return;
    editAndStore(index, [=](PlotChannelSettings &settings) {
        RangeCentreList centres;
        centres.reserve(values);
        const double step = (end - start) / (values - 1);
        for (int i = 0; i < values; ++i)
            centres.append({step * i + start, true});
        settings.rangeCentres = centres;
        return true;
    });
}

// Returns the new visibility, and false as well when either index is out of range. The centres are
// not sorted again, so rangeIndex goes on naming the same box.
bool PlotPresenter::rangeBoxToggle(int channelIndex, int rangeIndex)
{
    if (channelIndex < 0 || channelIndex >= m_channelSettings.size())
        return false;
    RangeCentreList &centres = m_channelSettings[channelIndex].rangeCentres;
    if (rangeIndex < 0 || rangeIndex >= centres.size())
        return false;
    PlotRangeCenter &centre = centres[rangeIndex];
    centre.visible = !centre.visible;
    // Copied before the notice, because a listener may replace the list and leave the reference
    // dangling.
    const bool visible = centre.visible;
    emitChannelSettingsChanged();
    return visible;
}

void PlotPresenter::rangeBoxSet(int channelIndex, int rangeIndex, bool value)
{
    if (channelIndex < 0 || channelIndex >= m_channelSettings.size())
        return;
    // Looked at through a const reference, so a call that changes nothing neither detaches the
    // shared list nor announces anything.
    const RangeCentreList &centres = m_channelSettings.at(channelIndex).rangeCentres;
    if (rangeIndex < 0 || rangeIndex >= centres.size() || centres.at(rangeIndex).visible == value)
        return;
    m_channelSettings[channelIndex].rangeCentres[rangeIndex].visible = value;
    emitChannelSettingsChanged();
}

// To be called before QML that imports the "Torvak" module is loaded. PlotPresenter can be created
// there, while a ChannelSetupModel can only be obtained from a pane.
void registerPlotPresenter()
{
    registerPlotChannelSettingsMetaTypes();
    qmlRegisterType<PlotPresenter>("Torvak", 1, 0, "PlotPresenter");
    qmlRegisterUncreatableType<ChannelSetupModel>(
        "Torvak", 1, 0, "ChannelSetupModel",
        QStringLiteral("ChannelSetupModel is created by PlotPresenter"));
}
