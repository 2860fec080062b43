#pragma once

#include "channels/torvakid.h"
#include "qtutil/property.h"

#include <QList>
#include <QObject>

class SettingsPresenter;

// The presenter of one window's layout: whether the window is the primary one, the request
// that closes a secondary window, and the channels the window's pages plot, which decide
// what the model thread loads.
class LayoutPresenter : public QObject
{
    Q_OBJECT
    TV_PROPERTY(bool, isPrimaryWindow)

public:
    explicit LayoutPresenter(SettingsPresenter *settingsPresenter);

    // Asks for this window to be closed; only a secondary window's request is honoured.
    Q_INVOKABLE void closeWindow();

    // The channels of the window's lap matrix, which reads their every sample: they are plotted
    // at full fidelity.
    void setLapMatrixChannelIds(const QList<TorvakId> &ids);

Q_SIGNALS:
    void closeWindowRequest();
    void normalFidelityPlottedChannelIdsChanged(const QList<TorvakId> &ids);
    void fullFidelityPlottedChannelIdsChanged(const QList<TorvakId> &ids);
    void drawnEventChannelIdsChanged(const QList<TorvakId> &ids);

public Q_SLOTS:
    void updateAllPlottedChannelIds();
    void updateAllDrawnEventIds();

private:
    SettingsPresenter *m_settingsPresenter;
    QList<TorvakId> m_lapMatrixChannelIds;
};
