/*
 * Turns slot calls into entries of one list, so a test can let other code invoke the slots and
 * then read what was asked and in which order. No slot emits or computes anything: a test has to
 * emit the summary signal itself, for which makeSummary builds predictable data.
 */
#pragma once

#include "logdata/logfilesummary.h"
#include "logdata/logxvalue.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

// Stands in for the open-logs model: the slots the log explorer calls by name, each recorded
// as the slot's name and its arguments, and the summary signal it listens to.
class RecordingLogsModel : public QObject
{
    Q_OBJECT

public:
    struct Call
    {
        QString slot;
        QVariantList args;
    };
    // Oldest call first; nothing here clears it, so a test that wants only later calls empties it.
    QList<Call> calls;

Q_SIGNALS:
    void fileSummariesChanged(const QList<LogFileSummary> &fileSummaries,
                              const LapIDToInt &selectedLapMarkers,
                              const QSet<LapIdentifier> &invisibleLaps);

public Q_SLOTS:
    void changeLapSelection(const LapIdentifier &lapId, int markerIndex)
    {
        record("changeLapSelection", {QVariant::fromValue(lapId), markerIndex});
    }
    void changeLapReference(const LapIdentifier &lapId, bool forceSelection)
    {
        record("changeLapReference", {QVariant::fromValue(lapId), forceSelection});
    }
    // Forwards to the two-argument slot, so it is recorded with two arguments, the second false.
    void changeLapReference(const LapIdentifier &lapId) { changeLapReference(lapId, false); }
    void changeLapOffset(const LapIdentifier &lapId, double offsetX)
    {
        record("changeLapOffset", {QVariant::fromValue(lapId), offsetX});
    }
    void changeLapOffsetByDelta(const LapIdentifier &lapId, double delta)
    {
        record("changeLapOffsetByDelta", {QVariant::fromValue(lapId), delta});
    }
    void changeLapOffsetByDeltaAndScroll(const LapIdentifier &lapId, double delta)
    {
        record("changeLapOffsetByDeltaAndScroll", {QVariant::fromValue(lapId), delta});
    }
    void changeLapVisibility(const LapIdentifier &lapId, bool visible)
    {
        record("changeLapVisibility", {QVariant::fromValue(lapId), visible});
    }
    // Recorded under a longer name than the QString overload, so a test can tell which of the two
    // was called.
    void closeFile(const FileIdentifier &file)
    {
        record("closeFile(FileIdentifier)", {QVariant::fromValue(file)});
    }
    void closeFile(const QString &pathAndFilename) { record("closeFile", {pathAndFilename}); }

private:
    void record(const char *slot, QVariantList args)
    {
        calls.append(Call{QString::fromLatin1(slot), std::move(args)});
    }
};

// A summary of a log with `lapCount` laps named "Lap n", lap n taking 60 + n seconds.
inline LogFileSummary makeSummary(const QString &path, int lapCount)
{
    LogFileSummary summary;
    summary.id = FileIdentifier{path, -1};
    summary.pathAndFilename = path;
    // Takes the part after the last slash: "/logs/a.log" gives "a.log", and a path without a slash
    // is kept whole.
    summary.name = path.section(QLatin1Char('/'), -1);
    // Numbering starts at 0: a count of 2 gives "Lap 0" with 60 s and "Lap 1" with 61 s, and a
    // count of 0 leaves the laps empty.
    for (int i = 0; i < lapCount; ++i) {
        LapSummary lap;
        lap.id = LapIdentifier{path, i};
        lap.name = QStringLiteral("Lap %1").arg(i);
        lap.time = 60.0 + i;
        lap.minimumOffsetX = -30;
        lap.maximumOffsetX = 30;
        summary.laps.append(lap);
    }
    return summary;
}
