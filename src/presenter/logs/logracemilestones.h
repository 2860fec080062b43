#pragma once

#include "logdata/racemilestoneinformation.h"
#include "qtutil/property.h"

#include <QObject>
#include <QPointer>
#include <QString>

class LogsDataPresenter;

// One open log's milestones as a presenter of their own, whichever log holds the reference
// lap: what a split-times table of that log reads. It follows the logs presenter's copy of
// the log's list, and is empty while the log is not open.
class LogRaceMilestones : public QObject
{
    Q_OBJECT
    TV_READONLY_PROPERTY(RaceMilestoneList, raceMilestones)

public:
    LogRaceMilestones(LogsDataPresenter *presenter, const QString &path, QObject *parent = nullptr);

    QString path() const { return m_path; }

private:
    void update();

    QPointer<LogsDataPresenter> m_presenter;
    QString m_path;
};
