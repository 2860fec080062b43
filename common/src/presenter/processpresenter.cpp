#include "presenter/processpresenter.h"

#include <cmath>

namespace {

std::uint64_t since(std::uint64_t now, std::uint64_t last)
{
    return now > last ? now - last : 0;
}

double wholeMebibytes(std::uint64_t bytes)
{
    return std::round(double(bytes) / 1048576.0);
}

} // namespace

ProcessPresenter::ProcessPresenter(QObject *parent)
    : ProcessPresenter(platform::systemProcessCounters(), parent)
{}

ProcessPresenter::ProcessPresenter(std::shared_ptr<const platform::ProcessCounters> counters,
                                   QObject *parent)
    : QObject(parent), m_counters(std::move(counters)), m_last(m_counters->times()),
      m_timer(new QTimer(this))
{
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &ProcessPresenter::update);
    m_timer->start();
}

ProcessPresenter *ProcessPresenter::instance()
{
    // Never deleted: at exit it would stop its timer after the event dispatcher has gone.
    static ProcessPresenter *const presenter = new ProcessPresenter;
    return presenter;
}

void ProcessPresenter::update()
{
    const platform::ProcessTimes now = m_counters->times();
    // Two refreshes within one tick of the clock would divide by zero: keep the last figure
    // and measure the next one from the same baseline.
    if (now.clockNs > m_last.clockNs) {
        const double busy =
            double(since(now.kernelNs, m_last.kernelNs)) + double(since(now.userNs, m_last.userNs));
        const double elapsed = double(now.clockNs - m_last.clockNs);
        set_cpuUsage(std::round(busy / elapsed * 1000.0) / 10.0);
        m_last = now;
    }

    const std::optional<platform::ProcessMemory> memory = m_counters->memory();
    set_physicalMemUsageMB(memory ? wholeMebibytes(memory->workingSetBytes) : 0.0);
    set_reservedMemUsageMB(memory ? wholeMebibytes(memory->privateBytes) : 0.0);
}
