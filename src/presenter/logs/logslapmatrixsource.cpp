/*
 * Serves the lap matrix from the logs presenter: reads go straight to the presenter and its change
 * signals are re-emitted as the data source's own. Nothing is cached here, so a read returns what
 * the presenter holds at that moment. Statistics are the exception, being requested with one call
 * and delivered later by signal.
 */
#include "logs/logslapmatrixsource.h"

#include "logs/logsdatapresenter.h"

LogsLapMatrixSource::LogsLapMatrixSource(LogsDataPresenter *presenter)
    : LapMatrixDataSource(presenter), m_presenter(presenter)
{
    using P = LogsDataPresenter;
    using S = LapMatrixDataSource;
    connect(presenter, &P::channelPropertiesChanged, this, &S::channelPropsChanged);
    // This and the per-file signal below end in the same signal, so a listener cannot tell which
    // one fired and has to read the milestones again.
    connect(presenter, &P::raceMilestonesChanged, this, &S::raceMilestonesChanged);
    // Every shown log's laps are rows, not only the reference log's.
    connect(presenter, &P::fileRaceMilestonesChanged, this, &S::raceMilestonesChanged);
    connect(presenter, &P::logOpenChanged, this, &S::logOpenChanged);
    connect(presenter, &P::sectionCountChanged, this, &S::sectionCountChanged);
    connect(presenter, &P::selectedLapMarkersChanged, this, &S::selectedLapMarkersChanged);
    // The answer goes to every listener of this source, which is why it carries the generation and
    // requester id to match against the request.
    connect(presenter, &P::lapMatrixBarsReady, this, &S::lapMatrixBarsReady);
}

QMap<TorvakId, ChannelProperties> LogsLapMatrixSource::channelProps() const
{
    return m_presenter->channelProperties();
}

int LogsLapMatrixSource::sectionCount() const
{
    return m_presenter->sectionCount();
}

bool LogsLapMatrixSource::hasSection(int sectionIndex) const
{
    return m_presenter->sectionIsBeingDisplayed(sectionIndex);
}

LapIdentifier LogsLapMatrixSource::lapIdOfSection(int sectionIndex) const
{
    return m_presenter->lapIdOfSection(sectionIndex);
}

QString LogsLapMatrixSource::referenceSectorName() const
{
    return m_presenter->referenceSectorName();
}

QString LogsLapMatrixSource::firstOverlaySectorName() const
{
    return m_presenter->firstOverlaySectorName();
}

QString LogsLapMatrixSource::secondOverlaySectorName() const
{
    return m_presenter->secondOverlaySectorName();
}

bool LogsLapMatrixSource::isDistanceMode() const
{
    return m_presenter->isDistanceMode();
}

RaceMilestoneList LogsLapMatrixSource::fileRaceMilestones(const QString &path) const
{
    return m_presenter->fileRaceMilestones(path);
}

void LogsLapMatrixSource::requestLapMatrixBars(const QList<TorvakId> &channels,
                                               const QList<LapIdentifier> &lapIds, int generation,
                                               quintptr requesterId)
{
    // With an empty channel or lap list no lapMatrixBarsReady follows, so a caller must not wait
    // for one.
    m_presenter->requestLapMatrixBars(channels, lapIds, generation, requesterId);
}
