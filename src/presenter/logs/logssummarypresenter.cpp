/*
 * Merges summary lists from a model on another thread into nested log and lap rows, and carries
 * edits of those rows the other way. An edit arrives in lapChangeRequested or logChangeRequested,
 * is checked against the rows held here and leaves through callModel, so the row keeps its old
 * value until updateAllFiles brings the answer. Offset edits wait in m_pendingOffsets until the
 * single-shot timer empties it. Section shortcuts go through callForSection, which looks up the
 * matching laps first.
 */
#include "logs/logssummarypresenter.h"

#include "logdata/logdatatypes.h"

#include <QLocale>
#include <QMetaMethod>
#include <QMetaObject>
#include <QtDebug>

#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace {

// A number typed into the offset field, or one from the slider and reset button; nothing for
// text that is no number, and for infinities and NaN, which would make the lap vanish.
std::optional<double> offsetFromValue(const QVariant &value)
{
    // The plain conversion reads text in the C locale, so "1.5" is accepted here whatever the
    // user's language. Only text that fails is tried in the user's locale, where "1,5" gives 1.5
    // if the comma is the decimal sign.
    bool ok = false;
    double offset = value.toDouble(&ok);
    if (!ok && value.metaType().id() == QMetaType::QString)
        offset = QLocale().toDouble(value.toString().trimmed(), &ok);
    // Text such as "inf" or "nan" converts with ok set to true, so ok alone would let it through.
    if (!ok || !std::isfinite(offset))
        return std::nullopt;
    return offset;
}

} // namespace

LogsSummaryPresenter::LogsSummaryPresenter(QObject *logsDataModel, QObject *parent)
    : QObject(parent), m_model(logsDataModel), m_offsetTimer(new QTimer(this))
{
    // Queued delivery copies arguments through their metatypes, so the types are registered before
    // anything is connected or called.
    registerLogDataMetaTypes();
    qRegisterMetaType<QSet<LapIdentifier>>("QSet<LapIdentifier>");

    m_logsListModel = &m_logs;
    Q_EMIT logsListModelChanged(m_logsListModel);
    connect(&m_logs, &ListModelSignals::changeRequested, this,
            &LogsSummaryPresenter::logChangeRequested);

    // Connected by name: the model is known here only by its slots and signals. The two
    // signatures must be spelt alike (QList<LogFileSummary>, LapIDToInt, QSet<LapIdentifier>).
    if (m_model) {
        // indexOfSlot compares the signature as text. A spelling that differs yields an invalid
        // method, the connect below then fails, and no summary would arrive.
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot(
            "updateAllFiles(QList<LogFileSummary>,LapIDToInt,QSet<LapIdentifier>)"));
        const QMetaObject *mo = m_model->metaObject();
        bool connected = false;
        // The signal is searched by name because its full signature belongs to the model. The
        // first overload that connects ends the search; one that does not fit is reported and the
        // search goes on.
        for (int i = 0; i < mo->methodCount() && !connected; ++i) {
            const QMetaMethod signal = mo->method(i);
            if (signal.methodType() == QMetaMethod::Signal &&
                signal.name() == "fileSummariesChanged") {
                connected = bool(connect(m_model, signal, this, slot));
                if (!connected)
                    qWarning() << "LogsSummaryPresenter: cannot take" << signal.methodSignature();
            }
        }
        if (!connected)
            qWarning() << "LogsSummaryPresenter: the logs model sends no summaries";
    }

    // One shot per batch: the timer rests after sending until the next offset edit starts it.
    m_offsetTimer->setSingleShot(true);
    m_offsetTimer->setInterval(offsetThrottleMs);
    m_offsetTimer->setTimerType(Qt::PreciseTimer);
    connect(m_offsetTimer, &QTimer::timeout, this,
            &LogsSummaryPresenter::informModelOfLapOffsetChanges);
}

LogsSummaryPresenter::~LogsSummaryPresenter() = default;

// Posts a call to the model's event loop and returns before the slot has run. The slot is found by
// name and by the type names in Q_ARG, so a renamed slot or changed parameter still compiles and
// shows up only as the warning. A destroyed or absent model makes this a no-op.
template <typename... Args> void LogsSummaryPresenter::callModel(const char *slot, Args... args)
{
    if (!m_model)
        return;
    if (!QMetaObject::invokeMethod(m_model, slot, Qt::QueuedConnection, args...))
        qWarning() << "LogsSummaryPresenter: the logs model did not take" << slot;
}

void LogsSummaryPresenter::informModelOfLapOffsetChanges()
{
    // Emptying the map first sends each edit once. If this slot is called directly while the timer
    // runs, the later timeout finds nothing to send.
    const QMap<LapIdentifier, double> pending = std::exchange(m_pendingOffsets, {});
    for (auto it = pending.cbegin(); it != pending.cend(); ++it)
        callModel("changeLapOffset", Q_ARG(LapIdentifier, it.key()), Q_ARG(double, it.value()));
}

// The row stays until a summary list without this path arrives.
void LogsSummaryPresenter::removeLog(const QString &pathAndFilename)
{
    callModel("closeFile", Q_ARG(QString, pathAndFilename));
}

void LogsSummaryPresenter::callForSection(int sectionIndex, const char *slot, double delta)
{
    // Section -1 holds every lap that is neither the reference nor marked: a shortcut pressed
    // with no section selected must not move or hide all of them.
    if (sectionIndex < 0)
        return;
    // The calls are only queued, so no row can change under this loop.
    for (const auto &log : m_logs.rows()) {
        for (const auto &lap : log->laps().rows()) {
            if (sectionIndexFromReferenceAndMarkerIndex(lap->reference(), lap->overlayIndex()) !=
                sectionIndex)
                continue;
            const LapIdentifier id = lap->id();
            // Visibility ignores delta and sends the opposite of what the row shows now.
            if (qstrcmp(slot, "changeLapVisibility") == 0)
                callModel(slot, Q_ARG(LapIdentifier, id), Q_ARG(bool, !lap->lapVisible()));
            else
                callModel(slot, Q_ARG(LapIdentifier, id), Q_ARG(double, delta));
        }
    }
}

// Deltas are sent at once rather than gathered, because each one adds to the last and dropping one
// would lose a step.
void LogsSummaryPresenter::adjustOffsetOfIndexedSection(int index, LogXValue deltaOffset)
{
    callForSection(index, "changeLapOffsetByDelta", deltaOffset);
}

void LogsSummaryPresenter::adjustOffsetOfIndexedSectionAndScroll(int sectionIndex,
                                                                 LogXValue deltaOffset)
{
    callForSection(sectionIndex, "changeLapOffsetByDeltaAndScroll", deltaOffset);
}

int LogsSummaryPresenter::sectionIndexFromReferenceAndMarkerIndex(bool isReference,
                                                                  int markerIndex) const
{
    // The reference flag wins over the marker: (true, 2) gives 0, (false, 2) gives 2 and (false,
    // 0) gives -1.
    if (isReference)
        return 0;
    return markerIndex == 0 ? -1 : markerIndex;
}

void LogsSummaryPresenter::toggleSectionVisibility(int sectionIndex)
{
    callForSection(sectionIndex, "changeLapVisibility", 0);
}

void LogsSummaryPresenter::lapChangeRequested(int pos, const QString &property,
                                              const QVariant &value)
{
    // The lap list is known only as the sender, so this slot works only when called through a
    // list's signal; a direct call returns here.
    auto *lapList = dynamic_cast<LapListModel *>(sender());
    if (!lapList)
        return;
    const LapModel *edited = lapList->at(pos);
    if (!edited)
        return;
    // The sender must still belong to a log shown here; lists are compared by address.
    bool held = false;
    for (const auto &log : m_logs.rows())
        held = held || &log->laps() == lapList;
    if (!held)
        return;

    const LapIdentifier id = edited->id();
    if (property == QLatin1String("expanded")) {
        // One offset editor open in the whole panel.
        const bool wanted = value.toBool();
        for (const auto &log : m_logs.rows()) {
            LapListModel &laps = log->laps();
            for (int i = 0; i < laps.rowCount(); ++i) {
                LapModel *lap = laps.at(i);
                // Every row but the edited one is closed, across all logs. Opening lap B while A
                // is open announces just those two rows.
                const bool rowWanted = lap == edited ? wanted : false;
                if (lap->expanded() != rowWanted) {
                    lap->set_expanded(rowWanted);
                    laps.rowChanged(i);
                }
            }
        }
    } else if (property == QLatin1String("overlayIndex")) {
        // A failed conversion returns 0, which is the marker of an unmarked lap, so ok must be
        // checked.
        bool ok = false;
        const int marker = value.toInt(&ok);
        if (ok)
            callModel("changeLapSelection", Q_ARG(LapIdentifier, id), Q_ARG(int, marker));
    } else if (property == QLatin1String("reference")) {
        // The value is ignored: any write asks for this lap to become the reference.
        callModel("changeLapReference", Q_ARG(LapIdentifier, id));
    } else if (property == QLatin1String("offsetX")) {
        const std::optional<double> offset = offsetFromValue(value);
        if (!offset)
            return;
        // A later edit of the same lap replaces the earlier one: 0.1, 0.2 and 0.3 within one
        // window send only 0.3.
        m_pendingOffsets.insert(id, *offset);
        // A running timer is not restarted, so a steady slider drag still sends about every 50 ms
        // instead of waiting for a pause.
        if (!m_offsetTimer->isActive())
            m_offsetTimer->start();
    } else if (property == QLatin1String("lapVisible")) {
        callModel("changeLapVisibility", Q_ARG(LapIdentifier, id), Q_ARG(bool, value.toBool()));
    }
}

void LogsSummaryPresenter::logChangeRequested(int pos, const QString &property,
                                              const QVariant &value)
{
    // Only the expand flag is the panel's to write: the path is the key rows are matched by,
    // and the lap list pointer is the row's own.
    if (sender() != &m_logs || property != QLatin1String("expanded"))
        return;
    LogModel *log = m_logs.at(pos);
    if (!log || !value.canConvert<bool>())
        return;
    log->set_expanded(value.toBool());
    m_logs.rowChanged(pos);
}

void LogsSummaryPresenter::addRow(const LogFileSummary &summary)
{
    // The row takes its hidden laps from m_invisibleLaps, which must therefore be current before
    // this is called. Moving the pointer into the list leaves the row's address, and so the
    // connection, intact.
    auto row = std::make_unique<LogModel>(summary, m_invisibleLaps);
    connect(&row->laps(), &ListModelSignals::changeRequested, this,
            &LogsSummaryPresenter::lapChangeRequested);
    row->set_expanded(true);
    m_logs.append(std::move(row));
}

void LogsSummaryPresenter::initialiseAllFiles(const QList<LogFileSummary> &files)
{
    m_logs.clear();
    for (const LogFileSummary &summary : files)
        addRow(summary);
}

void LogsSummaryPresenter::updateAllFiles(const QList<LogFileSummary> &files,
                                          const LapIDToInt &selectedLapMarkers,
                                          const QSet<LapIdentifier> &invisibleLaps)
{
    // Each lap's marker arrives in its own summary entry.
    Q_UNUSED(selectedLapMarkers);
    // Stored before any addRow below reads it.
    m_invisibleLaps = invisibleLaps;

    QMap<QString, int> positions;
    // A path listed twice keeps its last index, so it gets one row.
    for (int i = 0; i < files.size(); ++i)
        positions.insert(files[i].pathAndFilename, i);

    // The index advances only past a kept row, since a removal moves the next row into the same
    // place.
    for (int row = 0; row < m_logs.rowCount();) {
        if (positions.contains(m_logs.at(row)->pathAndFilename()))
            ++row;
        else
            m_logs.remove(row);
    }

    // Every remaining row has an entry in positions, so the lookup below cannot fall back to index
    // 0. What is left in added are the paths without a row.
    QMap<QString, int> added = positions;
    for (const auto &log : m_logs.rows())
        added.remove(log->pathAndFilename());

    // Kept rows are updated in place, which preserves their lap list connections.
    for (int row = 0; row < m_logs.rowCount(); ++row) {
        LogModel *log = m_logs.at(row);
        if (log->update(files[positions.value(log->pathAndFilename())], invisibleLaps))
            m_logs.rowChanged(row);
    }

    // New rows follow path order, not list order: new files "z" and "a" are appended as "a", "z".
    for (auto it = added.cbegin(); it != added.cend(); ++it)
        addRow(files[it.value()]);
}
