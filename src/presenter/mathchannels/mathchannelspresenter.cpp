/*
 * Hands the dialog's commands to the model by slot name, so each call returns before the model has
 * acted, and shows the file failures that the model reports back as toasts. Recomputation is the
 * exception: it goes out as a signal and queues nothing on the model.
 */
#include "mathchannels/mathchannelspresenter.h"

#include "mathchannels/mathchannelsmodel.h"
#include "mathchannels/queuedcall.h"
#include "presenter/toastmanager.h"

MathChannelsPresenter::MathChannelsPresenter(QObject *parent, MathChannelsModel *model)
    : QObject(parent), m_model(model)
{
    m_formulasPresenter = new FormulasPresenter(this, model);
    m_functionsPresenter = new FunctionsPresenter(this, model);
    m_currentTabIndex = 0;
    // This connection has to exist before the announcement below is queued, because the model's
    // thread may run that call at once.
    connect(
        m_model, &MathChannelsModel::fileOperationFailed, this,
        [](const QString &message) {
            ToastManager::instance()->show(message, ToastManager::Error, 8000);
        },
        Qt::QueuedConnection);
    // A store refused while the model was made on its own waits for a listener.
    queueModelCall(m_model, "announceFileOperationFailures");
}

void MathChannelsPresenter::saveMathChannels()
{
    queueModelCall(m_model, "saveMathChannels");
}

void MathChannelsPresenter::loadMathChannels()
{
    queueModelCall(m_model, "loadMathChannels");
}

void MathChannelsPresenter::compileMathChannels()
{
    queueModelCall(m_model, "compileMathChannels");
}

void MathChannelsPresenter::computeMathChannels()
{
    Q_EMIT mathChannelsRequireRecomputation();
}
