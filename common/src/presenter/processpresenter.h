#pragma once

#include "platform/processcounters.h"
#include "qtutil/property.h"

#include <QObject>
#include <QTimer>

#include <memory>

// The program's own processor load and memory use, refreshed once a second for a status
// display. Views that want it use the process-wide instance.
class ProcessPresenter : public QObject
{
    Q_OBJECT
    // Processor time used since the previous refresh, in percent of one processor, one
    // decimal: a process keeping two processors busy reads 200.
    TV_READONLY_PROPERTY(double, cpuUsage)
    // Pages in physical memory, in whole mebibytes.
    TV_READONLY_PROPERTY(double, physicalMemUsageMB)
    // Memory of the process alone, resident or swapped out, in whole mebibytes.
    TV_READONLY_PROPERTY(double, reservedMemUsageMB)

public:
    explicit ProcessPresenter(QObject *parent = nullptr);
    // Reads `counters` instead of the operating system's.
    explicit ProcessPresenter(std::shared_ptr<const platform::ProcessCounters> counters,
                              QObject *parent = nullptr);

    // Created without parent on the first call; lives until the process ends.
    static ProcessPresenter *instance();

private Q_SLOTS:
    void update();

private:
    std::shared_ptr<const platform::ProcessCounters> m_counters;
    platform::ProcessTimes m_last;
    QTimer *m_timer;
};
