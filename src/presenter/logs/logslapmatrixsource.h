#pragma once

#include "lapmatrix/lapmatrixsources.h"

class LogsDataPresenter;

// The logs presenter as the lap matrix sees it: its sections, milestones and channel
// properties, and its lap-matrix requests and answers, under the lap matrix's own interface.
// A child of the presenter, so it never outlives it.
class LogsLapMatrixSource : public LapMatrixDataSource
{
    Q_OBJECT

public:
    explicit LogsLapMatrixSource(LogsDataPresenter *presenter);

    QMap<TorvakId, ChannelProperties> channelProps() const override;
    int sectionCount() const override;
    bool hasSection(int sectionIndex) const override;
    LapIdentifier lapIdOfSection(int sectionIndex) const override;
    QString referenceSectorName() const override;
    QString firstOverlaySectorName() const override;
    QString secondOverlaySectorName() const override;
    bool isDistanceMode() const override;
    RaceMilestoneList fileRaceMilestones(const QString &path) const override;
    void requestLapMatrixBars(const QList<TorvakId> &channels, const QList<LapIdentifier> &lapIds,
                              int generation, quintptr requesterId) override;

private:
    LogsDataPresenter *m_presenter;
};
