#pragma once

#include "logs/logsdatapresenter.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "openlogs/logsdatamodel.h"

#include "support/modelworker.h"

#include <QCoreApplication>
#include <QTest>

#include <functional>

// The open-logs model and its channel manager on a model worker thread, the logs presenter on
// the test thread, as the application runs them. The presenter's queued calls wait in the
// worker's queue until exchange() lets the worker run them; the model's answers then wait in the
// test thread's queue until exchange() takes them in. Made in a test's initTestCase by start(),
// given back in its cleanupTestCase by stop().
class ModelThreadSession
{
public:
    // Each exchange lets the worker run for `ms` milliseconds and then delivers its answers,
    // `rounds` times: more than once where answers set off requests of their own. Views over the
    // presenter also want their own timers and deferred work run: WithEvents.
    enum Events { AnswersOnly, WithEvents };
    explicit ModelThreadSession(int rounds = 1, int ms = 120, Events events = AnswersOnly)
        : m_rounds(rounds), m_ms(ms), m_events(events)
    {}
    ModelThreadSession(const ModelThreadSession &) = delete;
    ModelThreadSession &operator=(const ModelThreadSession &) = delete;
    ~ModelThreadSession()
    {
        if (model)
            stop();
    }

    // The presenter, and whatever else `alsoMake` makes over the model, is made while the model
    // is still on this thread, so its start-up reads run here; the model then moves to its
    // worker before any log is opened.
    void start(const std::function<void()> &alsoMake = {})
    {
        channels = new LVChannelManager;
        model = new LogsDataModel(nullptr, channels, nullptr);
        presenter = new LogsDataPresenter(nullptr, model, nullptr);
        if (alsoMake)
            alsoMake();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        model->moveToThread(&worker);
        worker.start();
    }

    // The model goes on its own thread; what it queued to the presenter on its way out is
    // delivered before the presenter goes.
    void stop()
    {
        // A test case that failed before start() left no thread to call on.
        if (!worker.isRunning())
            return;
        worker.call([this] {
            delete model;
            delete channels;
        });
        model = nullptr;
        channels = nullptr;
        worker.stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        delete presenter;
        presenter = nullptr;
    }

    void exchange(int ms = -1)
    {
        for (int round = 0; round < m_rounds; ++round) {
            worker.runEventsFor(ms < 0 ? m_ms : ms);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            if (m_events == WithEvents)
                QCoreApplication::processEvents();
        }
    }

    // A call the application makes on the model outside the presenter, by slot name.
    template <typename... Args> void callModel(const char *slot, Args... args)
    {
        QVERIFY2(QMetaObject::invokeMethod(model, slot, Qt::QueuedConnection, args...), slot);
        exchange();
    }

    ModelWorker worker;
    LVChannelManager *channels = nullptr;
    LogsDataModel *model = nullptr;
    LogsDataPresenter *presenter = nullptr;

private:
    const int m_rounds;
    const int m_ms;
    const Events m_events;
};
