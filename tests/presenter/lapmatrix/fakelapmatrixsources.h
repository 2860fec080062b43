/*
 * Plays both sides that a lap matrix presenter is connected to, the data source and the pane, and
 * builds the values a test feeds through them. A test fills the public fields, the overrides read
 * them back, and a request for bars is only recorded. The test answers it by emitting
 * lapMatrixBarsReady itself, with cells made by statsOf. Writing a field emits no signal.
 */
#pragma once

#include "lapmatrix/lapmatrixsources.h"
#include "openlogs/lapmatrixstatistics.h"

#include <QMap>

// The logs presenter as the lap matrix sees it: sections, milestones and channel names set by
// the test, and every request recorded.
class FakeLapMatrixDataSource : public LapMatrixDataSource
{
    Q_OBJECT

public:
    // Keeps the generation and requesterId of a call so that the test's answer can carry the same
    // pair back.
    struct Request
    {
        QList<TorvakId> channels;
        QList<LapIdentifier> lapIds;
        int generation = 0;
        quintptr requesterId = 0;
    };

    QMap<TorvakId, ChannelProperties> props;
    QMap<int, LapIdentifier> sections;
    // Set apart from the sections map, which alone decides hasSection, so a test must keep the two
    // in step.
    int sections_count = 0;
    QString sectionNames[3];
    bool distanceMode = false;
    QMap<QString, RaceMilestoneList> milestones;
    QList<Request> requests;

    QMap<TorvakId, ChannelProperties> channelProps() const override { return props; }
    int sectionCount() const override { return sections_count; }
    bool hasSection(int sectionIndex) const override { return sections.contains(sectionIndex); }
    LapIdentifier lapIdOfSection(int sectionIndex) const override
    {
        // An index without an entry gives a default-constructed LapIdentifier, not a failure;
        // hasSection tells the two apart.
        return sections.value(sectionIndex);
    }
    QString referenceSectorName() const override { return sectionNames[0]; }
    QString firstOverlaySectorName() const override { return sectionNames[1]; }
    QString secondOverlaySectorName() const override { return sectionNames[2]; }
    bool isDistanceMode() const override { return distanceMode; }
    RaceMilestoneList fileRaceMilestones(const QString &path) const override
    {
        return milestones.value(path);
    }
    void requestLapMatrixBars(const QList<TorvakId> &channels, const QList<LapIdentifier> &lapIds,
                              int generation, quintptr requesterId) override
    {
        // Requests without channels or laps leave no record, so the size of requests counts only
        // those with cells to fill.
        if (channels.isEmpty() || lapIds.isEmpty())
            return;
        requests.append(Request{channels, lapIds, generation, requesterId});
    }
};

class FakeLapMatrixPane : public LapMatrixPane
{
    Q_OBJECT

public:
    QList<PlotChannelSettings> settings;
    QList<PlotChannelSettings> channelSettings() const override { return settings; }
};

// A lap start of the given kind from `startS` to `endS` seconds.
inline RaceMilestoneInformation lapStart(MilestoneLapType kind, double startS, double endS)
{
    RaceMilestoneInformation milestone;
    milestone.type = RaceMilestoneType::lapStart;
    milestone.lapType = kind;
    // Seconds become microseconds: a lap from 60 to 121 gets startTime 60000000 and duration
    // 61000000, which the matrix shows as 1:01.000.
    milestone.startTime = startS * 1e6;
    milestone.endTime = endS * 1e6;
    milestone.duration = (endS - startS) * 1e6;
    return milestone;
}

// The statistics of the values, as the model thread answers them for one cell.
inline LapMatrixCellStats statsOf(const QList<double> &values)
{
    QList<SimpleResult> samples;
    double x = 0;
    // x grows before each sample is stored, so {1, 2, 3} lands at x 1000, 2000 and 3000.
    for (double v : values)
        samples.append(SimpleResult{x += 1000, v});
    // The end pointer is one past the last sample; an empty list passes an empty range.
    return sampleStatistics(samples.constData(), samples.constData() + samples.size());
}
