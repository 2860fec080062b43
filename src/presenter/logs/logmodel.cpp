/*
 * Builds a log's row with its lap rows and refreshes them from a newer summary, in place when the
 * lap count is the same and by rebuilding otherwise.
 */
#include "logs/logmodel.h"

#include <memory>

LogModel::LogModel(const LogFileSummary &summary, const QSet<LapIdentifier> &invisibleLaps)
    : m_name(summary.name), m_pathAndFilename(summary.pathAndFilename)
{
    appendLaps(summary, invisibleLaps);
}

void LogModel::appendLaps(const LogFileSummary &summary, const QSet<LapIdentifier> &invisibleLaps)
{
    for (int i = 0; i < summary.laps.size(); ++i) {
        // A hidden lap is looked up by the log's path and its position, so m_pathAndFilename must
        // be up to date before the laps are handled.
        const bool visible = !invisibleLaps.contains(LapIdentifier{m_pathAndFilename, i});
        m_laps.append(std::make_unique<LapModel>(summary.laps[i], visible));
    }
}

bool LogModel::update(LogFileSummary summary, QSet<LapIdentifier> invisibleLaps)
{
    const int lapRows = m_laps.rowCount();
    bool changed = false;
    if (m_name != summary.name) {
        m_name = summary.name;
        changed = true;
    }
    if (m_pathAndFilename != summary.pathAndFilename) {
        m_pathAndFilename = summary.pathAndFilename;
        changed = true;
    }

    if (lapRows == summary.laps.size()) {
        // Rows and laps are paired by position; updating in place keeps each row's expanded flag.
        for (int i = 0; i < lapRows; ++i) {
            const bool visible = !invisibleLaps.contains(LapIdentifier{m_pathAndFilename, i});
            if (m_laps.at(i)->updateFrom(summary.laps[i], visible))
                m_laps.rowChanged(i);
        }
        return changed;
    }

    // Going from 3 laps to 5 drops all 3 rows and appends 5 new ones, which start collapsed.
    if (lapRows > 0)
        m_laps.clear();
    appendLaps(summary, invisibleLaps);
    return true;
}
