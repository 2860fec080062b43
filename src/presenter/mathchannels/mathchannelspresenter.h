#pragma once

#include "mathchannels/formulaspresenter.h"
#include "mathchannels/functionspresenter.h"
#include "qtutil/property.h"

#include <QObject>

class MathChannelsModel;

// The GUI-thread root of the math-channel setup dialog: its two pages' presenters, the page
// shown, and the store-wide commands to the model on the worker thread. Files the model cannot
// read or write are shown to the user as error toasts.
//
// The logs presenter connects mathChannelsRequireRecomputation (queued) to the open-logs
// model's recomputation of every open log.
class MathChannelsPresenter : public QObject
{
    Q_OBJECT
    TV_READONLY_PROPERTY(FormulasPresenter *, formulasPresenter)
    TV_READONLY_PROPERTY(FunctionsPresenter *, functionsPresenter)
    TV_PROPERTY(int, currentTabIndex)

public:
    MathChannelsPresenter(QObject *parent, MathChannelsModel *model);

public Q_SLOTS:
    void saveMathChannels();
    void loadMathChannels();
    void compileMathChannels();
    void computeMathChannels();

Q_SIGNALS:
    void mathChannelsRequireRecomputation();

private:
    MathChannelsModel *m_model;
};
