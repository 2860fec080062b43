#include "mathchannels/mathchannelspresenter.h"

#include "mathchannels/mathchannelsmodel.h"
#include "presenter/toastmanager.h"

#include <QMetaObject>

MathChannelsPresenter::MathChannelsPresenter(QObject *parent, MathChannelsModel *model)
    : QObject(parent), m_model(model)
{
    m_formulasPresenter = new FormulasPresenter(this, model);
    m_functionsPresenter = new FunctionsPresenter(this, model);
    m_currentTabIndex = 0;
    connect(
        m_model, &MathChannelsModel::fileOperationFailed, this,
        [](const QString &message) {
            ToastManager::instance()->show(message, ToastManager::Error, 8000);
        },
        Qt::QueuedConnection);
    // A store refused while the model was made on its own waits for a listener.
    QMetaObject::invokeMethod(m_model, "announceFileOperationFailures", Qt::QueuedConnection);
}

void MathChannelsPresenter::saveMathChannels()
{
    QMetaObject::invokeMethod(m_model, "saveMathChannels", Qt::QueuedConnection);
}

void MathChannelsPresenter::loadMathChannels()
{
    QMetaObject::invokeMethod(m_model, "loadMathChannels", Qt::QueuedConnection);
}

void MathChannelsPresenter::compileMathChannels()
{
    QMetaObject::invokeMethod(m_model, "compileMathChannels", Qt::QueuedConnection);
}

void MathChannelsPresenter::computeMathChannels()
{
    Q_EMIT mathChannelsRequireRecomputation();
}
