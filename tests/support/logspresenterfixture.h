#pragma once

#include "logs/logsdatapresenter.h"

#include "../presenter/logs/recordingopenlogsmodel.h"

#include <QCoreApplication>

#include <chrono>
#include <memory>

// The logs presenter as a view sees it, fed through the signals of a recording model that
// stands in for the open-logs model: the laps of the three sections, the visible window and the
// cursors. A view's own fixture adds the coordinate system and whatever else it draws.
namespace LogsPresenterTest {

inline const QString referenceLog = QStringLiteral("/logs/reference.qlo");
inline const QString overlayLog = QStringLiteral("/logs/overlay.qlo");
inline const LapIdentifier referenceLap{referenceLog, 1};
inline const LapIdentifier firstOverlayLap{overlayLog, 2};
inline const LapIdentifier secondOverlayLap{overlayLog, 3};

// The presenter reaches its model by queued calls and hears back by queued signals.
inline void deliverQueuedCalls()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

class LogsPresenterFixture
{
public:
    LogsPresenterFixture()
        : model(std::make_unique<RecordingOpenLogsModel>()),
          presenter(std::make_unique<LogsDataPresenter>(nullptr, model.get(), nullptr))
    {
        deliverQueuedCalls();
    }

    // The visible window as the model's answer to a pan or zoom brings it: with the bars of
    // the window, and nothing else.
    void showWindow(double left, double right)
    {
        const auto now = std::chrono::steady_clock::now();
        Q_EMIT model->barsUpdated({}, {}, qQNaN(), qQNaN(), {left, now}, {right, now},
                                  presenter->cursorPositions());
        deliverQueuedCalls();
    }

    void setCursors(const QList<LogXValue> &cursors)
    {
        presenter->applyCoordinateSystem(presenter->leftXBoundary(), presenter->rightXBoundary(),
                                         presenter->navigationLeftX(),
                                         presenter->navigationRightX(), cursors);
    }

    std::unique_ptr<RecordingOpenLogsModel> model;
    std::unique_ptr<LogsDataPresenter> presenter;
};

} // namespace LogsPresenterTest
