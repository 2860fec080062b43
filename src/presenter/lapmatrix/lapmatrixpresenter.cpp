/*
 * Turns the laps of the logs on display and the pane's channels into the contents of the lap
 * matrix table. `refresh` builds rows, names and column settings, parks them as pending and asks
 * the data source for the statistics; `onLapMatrixBarsReady` merges the answer into the parked
 * rows and hands everything to the model. A requester id and a generation number, both sent with
 * the request and returned with the answer, decide whether an answer still counts. The loading
 * flag is true exactly while pending data waits for its answer.
 */
#include "lapmatrix/lapmatrixpresenter.h"

#include "laps/racemilestones.h"
#include "logdata/logdatatypes.h"

#include <QJsonValue>
#include <QSet>
#include <QtDebug>
#include <QtQml/qqml.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

const QLatin1String displayModeKey("lapMatrixDisplayMode");
// The reference section and the two overlay sections.
constexpr int displayedSections = 3;

} // namespace

LapMatrixPresenter::LapMatrixPresenter(LapMatrixPane *plotPresenter, QObject *parent)
    : QObject(parent), m_plotPresenter(plotPresenter), m_tableModel(new LapMatrixModel(this)),
      m_requesterId(LapMatrixRequests::newRequester())
{
    registerLogDataMetaTypes();
    registerLapMatrixMetaTypes();
}

// The model is a child and would be deleted by the QObject destructor anyway; deleting it here
// does so while the presenter's own members still exist, and takes it off the child list.
LapMatrixPresenter::~LapMatrixPresenter()
{
    LapMatrixRequests::retire(m_requesterId);
    delete m_tableModel;
}

// Returns whether the mode changed; the signal is emitted only then. The value is not checked
// here, `readJson` does that for stored ones.
bool LapMatrixPresenter::set_displayMode(int displayMode)
{
    if (m_displayMode == displayMode)
        return false;
    m_displayMode = displayMode;
    Q_EMIT displayModeChanged(m_displayMode);
    return true;
}

void LapMatrixPresenter::readJson(const QJsonObject &pane)
{
    // A hand-edited or foreign layout may hold anything here; the view knows four modes.
    const QJsonValue stored = pane.value(displayModeKey);
    int mode = 0;
    if (stored.isDouble()) {
        const double value = stored.toDouble();
        // The range is tested before the conversion, because converting a double that does not fit
        // an int is undefined. A stored 2 passes, while 2.5, -1 or a string leaves mode 0, as does
        // a missing key.
        if (value >= 0 && value < displayModeCount && value == double(int(value)))
            mode = int(value);
    }
    set_displayMode(mode);
}

void LapMatrixPresenter::writeJson(QJsonObject &pane) const
{
    pane.insert(displayModeKey, m_displayMode);
}

void LapMatrixPresenter::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged(m_isLoading);
}

// Every step makes all earlier requests of this presenter stale, since an answer must carry the
// current number.
void LapMatrixPresenter::nextGeneration()
{
    ++m_generation;
    LapMatrixRequests::note(m_requesterId, m_generation);
}

void LapMatrixPresenter::dropRequestInFlight()
{
    if (!m_isLoading)
        return;
    // The request itself is not recalled here; its answer will carry the old number and be
    // discarded on arrival.
    nextGeneration();
    m_pendingRows.clear();
    m_pendingChannelNames.clear();
    m_pendingColumnSettings.clear();
    setLoading(false);
}

void LapMatrixPresenter::setDataSource(LapMatrixDataSource *ldp)
{
    if (ldp == m_dataSource)
        return;
    // Removes every connection from the old source to this presenter, including the lambdas, which
    // works because they are connected with `this` as their context.
    if (m_dataSource)
        disconnect(m_dataSource, nullptr, this, nullptr);
    // The pane's signal is connected only while there is a source, so it is taken off here and put
    // back below.
    if (m_plotPresenter)
        disconnect(m_plotPresenter, &LapMatrixPane::channelSettingsChanged, this,
                   &LapMatrixPresenter::refresh);
    // The old source's answer can no longer arrive, so nothing is loading any more.
    dropRequestInFlight();
    m_dataSource = ldp;
    if (ldp) {
        if (m_plotPresenter)
            connect(m_plotPresenter, &LapMatrixPane::channelSettingsChanged, this,
                    &LapMatrixPresenter::refresh, Qt::UniqueConnection);
        // Names that arrive after the laps, or a renamed math channel, head their columns too.
        connect(ldp, &LapMatrixDataSource::channelPropsChanged, this, [this] { refresh(); });
        connect(ldp, &LapMatrixDataSource::raceMilestonesChanged, this,
                &LapMatrixPresenter::refresh);
        connect(ldp, &LapMatrixDataSource::logOpenChanged, this, [this] { refresh(); });
        connect(ldp, &LapMatrixDataSource::sectionCountChanged, this, [this] { refresh(); });
        connect(ldp, &LapMatrixDataSource::selectedLapMarkersChanged, this, [this] { refresh(); });
        connect(ldp, &LapMatrixDataSource::lapMatrixBarsReady, this,
                [this](QList<TorvakId> channels, QList<LapIdentifier> lapIds, LapMatrixStats stats,
                       int generation, quintptr requesterId) {
                    onLapMatrixBarsReady(std::move(channels), std::move(lapIds), std::move(stats),
                                         generation, requesterId);
                });
    }
    // Fills the table from the new source at once; with a null source the call returns without
    // doing anything.
    refresh();
}

void LapMatrixPresenter::sortByColumn(int column, bool ascending)
{
    m_tableModel->sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void LapMatrixPresenter::clearSort()
{
    m_tableModel->clearSort();
}

// Rebuilds the request from scratch on every trigger. Calling it again while loading is fine: the
// pending data is replaced, the generation moves on and the earlier answer is dropped.
void LapMatrixPresenter::refresh()
{
    if (!m_dataSource || !m_plotPresenter)
        return;
    LapMatrixDataSource &source = *m_dataSource;

    const QList<PlotChannelSettings> settings = m_plotPresenter->channelSettings();
    const QMap<TorvakId, ChannelProperties> props = source.channelProps();
    QList<TorvakId> channels;
    QStringList names;
    for (const PlotChannelSettings &channel : settings) {
        channels.append(channel.channelID);
        const auto it = props.constFind(channel.channelID);
        // A channel without known properties is headed by its raw id until `channelPropsChanged`
        // brings a refresh with the name.
        names.append(it != props.cend() ? it->name() : QString::number(channel.channelID.raw()));
    }

    // The count is of sections shown, not the highest index: the second overlay may be shown
    // without the first, and its log's laps are rows all the same.
    const int sectionCount = source.sectionCount();
    // With the reference and only the second overlay shown the count is 2, yet the indexes in use
    // are 0 and 2. Visiting at least three indexes and skipping the absent ones finds both.
    const int sectionsToVisit = std::max(sectionCount, displayedSections);
    QMap<QString, QString> labels;
    for (int i = 0; i < sectionsToVisit; ++i) {
        if (!source.hasSection(i))
            continue;
        const LapIdentifier lap = source.lapIdOfSection(i);
        QString label;
        if (i == 0)
            label = source.referenceSectorName();
        else if (i == 1)
            label = source.firstOverlaySectorName();
        else if (i == 2)
            label = source.secondOverlaySectorName();
        if (!lap.path.isEmpty())
            labels.insert(lap.path, label);
    }

    // Each log is listed once, in section order, so that a log shown in two sections does not
    // contribute its laps twice.
    QStringList logs;
    for (int i = 0; i < sectionsToVisit; ++i) {
        if (!source.hasSection(i))
            continue;
        const QString path = source.lapIdOfSection(i).path;
        if (!path.isEmpty() && !logs.contains(path))
            logs.append(path);
    }

    QList<LapIdentifier> lapIds;
    QMap<QString, RaceMilestoneList> milestonesOfLog;
    for (const QString &path : std::as_const(logs)) {
        const RaceMilestoneList milestones = source.fileRaceMilestones(path);
        milestonesOfLog.insert(path, milestones);
        // Lap indexes count only the lap starts and begin at 0 in each log; other milestones do
        // not use up a number.
        int k = 0;
        for (const RaceMilestoneInformation &milestone : milestones) {
            if (milestone.type == RaceMilestoneType::lapStart)
                lapIds.append(LapIdentifier{path, k++});
        }
    }

    QList<LapMatrixRow> rows;
    rows.reserve(lapIds.size());
    for (const LapIdentifier &lapId : std::as_const(lapIds)) {
        LapMatrixRow row;
        row.lapId = lapId;
        // One empty cell per channel, in the order of `channels`; the answer is copied into these
        // by position.
        row.cells.resize(channels.size());
        row.label = QStringLiteral("Lap %1").arg(lapId.lapIndex);
        const std::optional<RaceMilestoneInformation> lap =
            lapStartMilestone(milestonesOfLog.value(lapId.path), lapId.lapIndex);
        if (lap) {
            // In and out laps are listed, but they neither set the best time nor receive a delta.
            if (lap->lapType == MilestoneLapType::in || lap->lapType == MilestoneLapType::out) {
                row.label = lap->lapType == MilestoneLapType::in ? QStringLiteral("In")
                                                                 : QStringLiteral("Out");
                row.countsForBest = false;
            }
            // Times are divided by 1,000,000 to get seconds: a start of 5,000,000 and an end of
            // 67,500,000 give 62.5. The duration serves only when a start or end is missing and
            // the source is not in distance mode; otherwise the lap time keeps its default.
            if (!qIsNaN(lap->startTime) && !qIsNaN(lap->endTime))
                row.lapTimeSeconds = (lap->endTime - lap->startTime) / 1'000'000.0;
            else if (!qIsNaN(lap->duration) && !source.isDistanceMode())
                row.lapTimeSeconds = lap->duration / 1'000'000.0;
        }
        const QString sectionLabel = labels.value(lapId.path);
        // The section is named only when more than one is shown, since with a single one all rows
        // would carry the same addition.
        if (sectionCount > 1 && !sectionLabel.isEmpty())
            row.label += QStringLiteral(" (%1)").arg(sectionLabel);
        rows.append(std::move(row));
    }

    // One entry per channel in the order of `names`, because the model pairs the two lists by
    // position.
    QList<LapMatrixColumnSettings> columnSettings;
    for (const PlotChannelSettings &channel : settings) {
        LapMatrixColumnSettings column;
        column.minMaxOverride = channel.minMaxOverride;
        column.minOverride = channel.minOverride;
        column.maxOverride = channel.maxOverride;
        column.lapStatMode = channel.lapStatMode;
        for (const PlotColorPoint &point : channel.colorPoints)
            column.colorBands.append(LapMatrixColorBand{point.value, QColor(point.color)});
        columnSettings.append(std::move(column));
    }

    qDebug() << "[LapMatrix] refresh(): channels=" << channels.size()
             << "allLapIds=" << lapIds.size();

    if (lapIds.isEmpty() || channels.isEmpty()) {
        qDebug() << "[LapMatrix] refresh(): empty laps or channels, clearing model";
        // An answer still in flight would refill the table just cleared.
        dropRequestInFlight();
        // Settings and names are still passed on, so that the channel headers stay visible when
        // only the laps are missing.
        m_tableModel->setColumnSettings(std::move(columnSettings));
        m_tableModel->setChannelNames(std::move(names));
        m_tableModel->setRows({});
        return;
    }

    nextGeneration();
    qDebug() << "[LapMatrix] refresh(): firing request gen=" << m_generation;
    // Pending data and the loading flag must be in place before the request goes out: an answer
    // delivered within that call would otherwise be taken as stale or find no rows.
    m_pendingRows = std::move(rows);
    m_pendingChannelNames = std::move(names);
    m_pendingColumnSettings = std::move(columnSettings);
    setLoading(true);
    source.requestLapMatrixBars(channels, lapIds, m_generation, m_requesterId);
}

// Takes an answer only if it belongs to this presenter, to the latest request and to one still
// awaited; only then is pending data touched.
void LapMatrixPresenter::onLapMatrixBarsReady(const QList<TorvakId> &channels,
                                              const QList<LapIdentifier> &lapIds,
                                              const LapMatrixStats &stats, int generation,
                                              quintptr requesterId)
{
    qDebug() << "[LapMatrix] onLapMatrixBarsReady: gen=" << generation << "current=" << m_generation
             << "laps=" << lapIds.size() << "channels=" << channels.size()
             << "stats[0].size=" << (stats.isEmpty() ? -1 : stats.first().size());
    if (requesterId != m_requesterId) {
        qDebug() << "[LapMatrix] onLapMatrixBarsReady: DISCARDED (wrong instance)";
        return;
    }
    // The generation rules out answers to superseded requests, the loading flag a second answer to
    // the same one, whose pending rows are already used up.
    if (generation != m_generation || !m_isLoading) {
        qDebug() << "[LapMatrix] onLapMatrixBarsReady: DISCARDED (stale)";
        return;
    }

    // Rows and cells are matched by position; those the answer does not reach keep no data.
    QList<LapMatrixRow> rows = std::exchange(m_pendingRows, {});
    const qsizetype rowCount = std::min(rows.size(), stats.size());
    for (qsizetype j = 0; j < rowCount; ++j) {
        LapMatrixRow &row = rows[j];
        const qsizetype cells = std::min({channels.size(), stats[j].size(), row.cells.size()});
        for (qsizetype u = 0; u < cells; ++u)
            row.cells[u] = stats[j][u];
    }

    // The start value doubles as the mark for "no timed lap counts", in which case no row gets a
    // delta or is best.
    double best = std::numeric_limits<double>::max();
    for (const LapMatrixRow &row : std::as_const(rows)) {
        if (row.countsForBest && !qIsNaN(row.lapTimeSeconds))
            best = std::min(best, row.lapTimeSeconds);
    }
    if (best < std::numeric_limits<double>::max()) {
        for (LapMatrixRow &row : rows) {
            if (!row.countsForBest || qIsNaN(row.lapTimeSeconds))
                continue;
            // With laps of 62.5 and 62.0 and an out lap of 55.0, the best is 62.0, the deltas are
            // 0.5 and 0, and the out lap gets none. The exact test for 0 works because the best is
            // one of these very values; laps with equal times are all marked.
            row.deltaSeconds = row.lapTimeSeconds - best;
            row.isBestLap = row.deltaSeconds == 0;
        }
    }

    // The rows go in last, so that the model's final range calculation and any active sort use the
    // new settings and names.
    m_tableModel->setColumnSettings(std::exchange(m_pendingColumnSettings, {}));
    m_tableModel->setChannelNames(m_pendingChannelNames);
    m_tableModel->setRows(std::move(rows));
    // Cleared after the model is filled, so whoever reacts to the signal finds the finished table.
    setLoading(false);
}

// Lets QML use the type's properties and enums but not create it; the text is the error shown on
// an attempt.
void registerLapMatrixPresenter()
{
    qmlRegisterUncreatableType<LapMatrixPresenter>(
        "Torvak", 1, 0, "LapMatrixPresenter",
        QStringLiteral("LapMatrixPresenter is created by PlotPresenter"));
}
