#include "layouts/layoutpresenter.h"

LayoutPresenter::LayoutPresenter(SettingsPresenter *settingsPresenter)
    : QObject(nullptr), m_settingsPresenter(settingsPresenter)
{}

void LayoutPresenter::closeWindow()
{
    Q_EMIT closeWindowRequest();
}

void LayoutPresenter::setLapMatrixChannelIds(const QList<TorvakId> &ids)
{
    if (ids == m_lapMatrixChannelIds)
        return;
    m_lapMatrixChannelIds = ids;
    updateAllPlottedChannelIds();
}

void LayoutPresenter::updateAllPlottedChannelIds()
{
    Q_EMIT normalFidelityPlottedChannelIdsChanged({});
    Q_EMIT fullFidelityPlottedChannelIdsChanged(m_lapMatrixChannelIds);
}

void LayoutPresenter::updateAllDrawnEventIds()
{
    Q_EMIT drawnEventChannelIdsChanged({});
}
