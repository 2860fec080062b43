/*
 * Keeps one log's milestone list equal to the logs presenter's copy, reading it once on
 * construction and again when a change is announced for the same path; without a presenter it
 * stays empty.
 */
#include "logs/logracemilestones.h"

#include "logs/logsdatapresenter.h"

LogRaceMilestones::LogRaceMilestones(LogsDataPresenter *presenter, const QString &path,
                                     QObject *parent)
    : QObject(parent), m_presenter(presenter), m_path(path)
{
    if (presenter) {
        connect(presenter, &LogsDataPresenter::fileRaceMilestonesChanged, this,
                [this](const QString &changed) {
                    if (changed == m_path)
                        update();
                });
    }
    update();
}

void LogRaceMilestones::update()
{
    set_raceMilestones(m_presenter ? m_presenter->fileRaceMilestones(m_path) : RaceMilestoneList());
}
