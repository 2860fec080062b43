#pragma once

#include "logdata/logxvalue.h"
#include "logdata/racemilestoneinformation.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QtNumeric>

// One lap of an open log as the log explorer lists it: its name and time, where it starts in
// the log, and where the user has placed it on the X axis.
struct LapSummary
{
    Q_GADGET
    Q_PROPERTY(LapIdentifier id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(double offsetX MEMBER offsetX)
    Q_PROPERTY(QString offsetUnits MEMBER offsetUnits)
    Q_PROPERTY(double minimumOffsetX MEMBER minimumOffsetX)
    Q_PROPERTY(double maximumOffsetX MEMBER maximumOffsetX)
    Q_PROPERTY(double time MEMBER time)
    Q_PROPERTY(double startTime MEMBER startTime)
    Q_PROPERTY(double startDistance MEMBER startDistance)
    Q_PROPERTY(bool isReference MEMBER isReference)
    Q_PROPERTY(bool best MEMBER best)
    Q_PROPERTY(int selectionIndex MEMBER selectionIndex)
    Q_PROPERTY(bool inLap MEMBER inLap)
    Q_PROPERTY(bool outLap MEMBER outLap)

public:
    LapIdentifier id;
    QString name;              // "In", "Out", "Lap %1" or "Session"
    double offsetX = 0;        // where the lap's start is placed, in displayed units
    QString offsetUnits;       // "s" or "m"
    double minimumOffsetX = 0; // the range the offset may be set in
    double maximumOffsetX = 0;
    double time = qQNaN();          // seconds; NaN for in- and out-laps
    double startTime = qQNaN();     // µs of log time, no offset
    double startDistance = qQNaN(); // m, no offset
    bool isReference = false;
    bool best = false;
    int selectionIndex = 0;
    bool inLap = false;
    bool outLap = false;

    // Doubles compare as numbers: a NaN anywhere makes two laps differ.
    friend bool operator==(const LapSummary &, const LapSummary &) = default;
};

// An open log and its laps, as the log explorer lists it.
struct LogFileSummary
{
    Q_GADGET
    Q_PROPERTY(FileIdentifier id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString pathAndFilename MEMBER pathAndFilename)
    Q_PROPERTY(QList<LapSummary> laps MEMBER laps)

public:
    FileIdentifier id;
    QString name;            // file name without folder
    QString pathAndFilename; // full path
    QList<LapSummary> laps;

    // Lap by lap, so that a NaN makes two summaries differ even when they share their list.
    friend bool operator==(const LogFileSummary &a, const LogFileSummary &b)
    {
        return a.id == b.id && a.name == b.name && a.pathAndFilename == b.pathAndFilename &&
               std::equal(a.laps.cbegin(), a.laps.cend(), b.laps.cbegin(), b.laps.cend());
    }
};

// What the laps of a summary are derived from besides the milestones.
struct LapSummaryInputs
{
    QString pathAndFilename;
    double timeOffsetUS = 0;
    double distanceOffsetM = 0;
    // The visible interval, in X with the offset; the middle half of it is each lap's offset
    // range.
    LogXValue visibleLeftX = qQNaN();
    LogXValue visibleRightX = qQNaN();
    // The range is in seconds when the requested axis is time.
    bool timeAxis = true;
};

// The laps of a log: one per lap-start milestone, in milestone order. They are made anew from
// the milestones every time, so that laps, best flags and in/out flags of an earlier list do
// not outlive the milestones that made them; only what the user set on a lap (its offset and
// units, the reference flag, the selection) is carried over from `previous` by lap index.
QList<LapSummary> lapSummaries(const QList<RaceMilestoneInformation> &milestones,
                               const QList<LapSummary> &previous, const LapSummaryInputs &inputs);

// The one entry of a log without lap starts: the whole session, starting at the log's first
// record and as long as the log runs from it to its last (log times, µs). A log's clock need not
// start at 0 (a device counting from power-on, say), so its end time alone is not its length.
LapSummary sessionLapSummary(const QString &pathAndFilename, double firstRecordTime,
                             double lastRecordTime);

// Carries the user's settings of each lap of `previous` over to the lap of the same index.
void carryOverLapSettings(QList<LapSummary> &laps, const QList<LapSummary> &previous);

Q_DECLARE_METATYPE(LapSummary)
Q_DECLARE_METATYPE(LogFileSummary)
