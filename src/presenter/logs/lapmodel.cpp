/*
 * Turns lap summaries into row values and tells whether a refresh changed any of them. Each field
 * goes through a helper that writes only on a difference and returns whether it wrote; updateFrom
 * gathers those answers. The lap time is kept as text, so it is compared in its formatted form.
 */
#include "logs/lapmodel.h"

#include "logdata/racemilestoneinformation.h"

#include <QtNumeric>

#include <cmath>
#include <cstdlib>

namespace {

// Two doubles are the same value when they are equal or both NaN, so that a lap without a
// number does not count as changed at every refresh.
bool sameDouble(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool copyDouble(double &member, double value)
{
    if (sameDouble(member, value))
        return false;
    member = value;
    return true;
}

template <typename T> bool copyValue(T &member, const T &value)
{
    if (member == value)
        return false;
    member = value;
    return true;
}

} // namespace

QString formatLapTime(double seconds)
{
    // Past this the milliseconds no longer fit a 64-bit count exactly; no lap lasts that long.
    constexpr double largest = 9.0e15;
    // Must come before the conversion to an integer, which has no meaning for NaN, infinity or a
    // value out of range.
    if (!std::isfinite(seconds) || std::abs(seconds) * 1000.0 >= largest)
        return {};
    // The sign is taken from the millisecond count, not from the seconds, so a time that comes out
    // as 0 ms gets no minus. The digits are then worked out from the absolute value.
    const qint64 signedMs = shownMilliseconds(seconds);
    const qint64 ms = std::llabs(signedMs);
    // For 3,725,250 ms this gives 1 hour, 62 % 60 = 2 minutes, 3725 % 60 = 5 seconds and 250 ms,
    // shown as "1:02:05.250".
    const qint64 hours = ms / 3'600'000;
    const qint64 minutes = ms / 60'000 % 60;
    const qint64 secs = ms / 1000 % 60;
    const qint64 millis = ms % 1000;
    QString text;
    if (signedMs < 0)
        text += QLatin1Char('-');
    if (hours > 0)
        text += QString::number(hours) + QLatin1Char(':');
    text += QStringLiteral("%1:%2.%3")
                .arg(minutes, 2, 10, QLatin1Char('0'))
                .arg(secs, 2, 10, QLatin1Char('0'))
                .arg(millis, 3, 10, QLatin1Char('0'));
    return text;
}

LapModel::LapModel(const LapSummary &lap, bool visible)
    : m_id(lap.id), m_name(lap.name), m_reference(lap.isReference),
      m_overlayIndex(lap.selectionIndex), m_lapVisible(visible), m_best(lap.best),
      m_inOut(lap.inLap || lap.outLap), m_offsetX(lap.offsetX),
      m_minimumOffsetX(lap.minimumOffsetX), m_maximumOffsetX(lap.maximumOffsetX)
{
    setTimeFromSeconds(lap.time);
}

bool LapModel::updateFrom(const LapSummary &lap, bool visible)
{
    bool changed = false;
    // The |= runs every copy whatever came before; a short-circuiting || would stop at the first
    // difference and leave the later fields old.
    changed |= copyValue(m_id, lap.id);
    changed |= copyValue(m_name, lap.name);
    changed |= copyDouble(m_offsetX, lap.offsetX);
    changed |= copyDouble(m_minimumOffsetX, lap.minimumOffsetX);
    changed |= copyDouble(m_maximumOffsetX, lap.maximumOffsetX);
    changed |= setTimeFromSeconds(lap.time);
    changed |= copyValue(m_reference, lap.isReference);
    changed |= copyValue(m_best, lap.best);
    changed |= copyValue(m_overlayIndex, lap.selectionIndex);
    changed |= copyValue(m_inOut, lap.inLap || lap.outLap);
    changed |= copyValue(m_lapVisible, visible);
    return changed;
}

bool LapModel::setTimeFromSeconds(double seconds)
{
    // Two times with the same text count as unchanged, even when their seconds differ slightly.
    return copyValue(m_time, formatLapTime(seconds));
}
