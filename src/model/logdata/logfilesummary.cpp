/*
 * Turns a log's milestones into its list of laps, with a separate function for the single entry
 * that covers a whole session. Lap-start milestones each yield a freshly built entry, the shortest
 * timed one is flagged best, and the user's settings are then laid over by position. Nothing is
 * kept between calls, so the caller has to pass the earlier list in.
 */
#include "logdata/logfilesummary.h"

#include <cmath>
#include <limits>

void carryOverLapSettings(QList<LapSummary> &laps, const QList<LapSummary> &previous)
{
    // With 3 new laps and 5 previous ones, indices 0 to 2 are copied; a new lap without a
    // predecessor keeps its defaults.
    const qsizetype n = std::min(laps.size(), previous.size());
    for (qsizetype i = 0; i < n; ++i) {
        LapSummary &lap = laps[i];
        const LapSummary &before = previous[i];
        lap.offsetX = before.offsetX;
        lap.offsetUnits = before.offsetUnits;
        lap.isReference = before.isReference;
        lap.selectionIndex = before.selectionIndex;
    }
}

QList<LapSummary> lapSummaries(const QList<RaceMilestoneInformation> &milestones,
                               const QList<LapSummary> &previous, const LapSummaryInputs &inputs)
{
    // On a time axis showing 0 to 80e6 µs, half and centre are both 40e6, which gives an offset
    // range of 20 to 60 s. NaN bounds make both limits NaN.
    const double half = (inputs.visibleRightX - inputs.visibleLeftX) / 2;
    const double centre = inputs.visibleLeftX + half;
    const double scale = inputs.timeAxis ? 1e6 : 1.0;
    const double minimumOffset = (centre - half / 2) / scale;
    const double maximumOffset = (centre + half / 2) / scale;

    QList<LapSummary> laps;
    qsizetype best = -1;
    double shortest = std::numeric_limits<double>::max();
    for (const RaceMilestoneInformation &m : milestones) {
        if (m.type != RaceMilestoneType::lapStart)
            continue;
        // In- and out-laps count too, so after an out-lap at index 0 the next lap is "Lap 1". The
        // number equals the list position, which lets `best` index the list later.
        const int k = int(laps.size());
        LapSummary lap;
        lap.id = {inputs.pathAndFilename, k};
        switch (m.lapType) {
        case MilestoneLapType::in:
            lap.name = QStringLiteral("In");
            lap.inLap = true;
            break;
        case MilestoneLapType::out:
            lap.name = QStringLiteral("Out");
            lap.outLap = true;
            break;
        default:
            lap.name = QStringLiteral("Lap %1").arg(k);
            lap.time = m.duration / 1e6;
            // Strictly shorter: of two equal laps the earlier one stays best.
            if (m.duration < shortest) {
                shortest = m.duration;
                best = k;
            }
            break;
        }
        lap.startTime = m.startTime - inputs.timeOffsetUS;
        lap.startDistance = m.startDistance - inputs.distanceOffsetM;
        lap.minimumOffsetX = minimumOffset;
        lap.maximumOffsetX = maximumOffset;
        laps.append(lap);
    }
    // Still -1 when no timed lap was found, as with in- and out-laps alone.
    if (best >= 0)
        laps[best].best = true;
    carryOverLapSettings(laps, previous);
    return laps;
}

LapSummary sessionLapSummary(const QString &pathAndFilename, double firstRecordTime,
                             double lastRecordTime)
{
    LapSummary lap;
    lap.id = {pathAndFilename, 0};
    lap.name = QStringLiteral("Session");
    // A log running from 10e6 to 70e6 µs lasts 60 s, not 70. A NaN bound makes the time NaN.
    lap.time = (lastRecordTime - firstRecordTime) / 1e6;
    // Where the log's clock starts, as every other lap's start is given: placing the lap at
    // an X then puts the log's first sample there, whatever time the clock started at.
    lap.startTime = std::isnan(firstRecordTime) ? 0 : firstRecordTime;
    lap.startDistance = 0;
    lap.best = true;
    return lap;
}
