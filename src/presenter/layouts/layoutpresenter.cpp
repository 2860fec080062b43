#include "layouts/layoutpresenter.h"

LayoutPresenter::LayoutPresenter(SettingsPresenter *settingsPresenter)
    : QObject(nullptr), m_settingsPresenter(settingsPresenter)
{}

void LayoutPresenter::closeWindow()
{
    Q_EMIT closeWindowRequest();
}

void LayoutPresenter::updateAllPlottedChannelIds()
{
    Q_EMIT normalFidelityPlottedChannelIdsChanged({});
    Q_EMIT fullFidelityPlottedChannelIdsChanged({});
}

void LayoutPresenter::updateAllDrawnEventIds()
{
    Q_EMIT drawnEventChannelIdsChanged({});
}
