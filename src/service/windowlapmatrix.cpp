/*
 * Supplies a lap matrix with a single channel, whose id is read from the settings at each call;
 * nothing is cached here, so a change of that id only has to be announced by signal.
 */
#include "service/windowlapmatrix.h"

#include "lapmatrix/lapmatrixpresenter.h"
#include "settings/settingspresenter.h"

WindowLapMatrix::WindowLapMatrix(SettingsPresenter *settings, LapMatrixDataSource *dataSource,
                                 QObject *parent)
    : LapMatrixPane(parent), m_settings(settings), m_presenter(new LapMatrixPresenter(this, this))
{
    connect(settings, &SettingsPresenter::circuitSpeedChannelIdChanged, this,
            &LapMatrixPane::channelSettingsChanged);
    m_presenter->setDataSource(dataSource);
}

QList<PlotChannelSettings> WindowLapMatrix::channelSettings() const
{
    PlotChannelSettings speed;
    speed.channelID = TorvakId(m_settings->circuitSpeedChannelId());
    return {speed};
}
