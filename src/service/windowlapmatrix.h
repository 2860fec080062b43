#pragma once

#include "lapmatrix/lapmatrixsources.h"

class LapMatrixPresenter;
class SettingsPresenter;

// The lap matrix a window shows while it has no plot panes of its own: the laps on display
// against the speed channel of circuit analysis, which follows the settings.
class WindowLapMatrix : public LapMatrixPane
{
    Q_OBJECT

public:
    WindowLapMatrix(SettingsPresenter *settings, LapMatrixDataSource *dataSource,
                    QObject *parent = nullptr);

    QList<PlotChannelSettings> channelSettings() const override;
    LapMatrixPresenter *presenter() const { return m_presenter; }

private:
    SettingsPresenter *m_settings;
    LapMatrixPresenter *m_presenter;
};
