#pragma once

#include "layouts/layoutpresenter.h"
#include "layouts/pagespresenter.h"
#include "pages/pagepresenter.h"
#include "plot/plotpresenter.h"
#include "privatehome/privatehome.h"
#include "service/application.h"
#include "service/tvquickview.h"
#include "sessiongen/circuit.h"
#include "sessiongen/sessionsimulator.h"
#include "sessiongen/sessionwriter.h"
#include "sessiongen/trackfilewriter.h"
#include "tracks/tracklibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QStandardPaths>
#include <QTest>

#include <memory>

// The application in this process with a generated session open, for tests of the panes of
// its window: the session, the circuit's track file in the library, the window's pages.
namespace PaneTestSupport {

// The visible items named `objectName` under `item`, through the item tree (the items of
// loaders and rows of views have no QObject parent).
inline void collectItems(QQuickItem *item, const QString &objectName, QList<QQuickItem *> &found)
{
    if (!item || !item->isVisible())
        return;
    if (item->objectName() == objectName)
        found.append(item);
    const auto children = item->childItems();
    for (QQuickItem *child : children)
        collectItems(child, objectName, found);
}

inline QList<QQuickItem *> itemsNamed(QQuickWindow *window, const QString &objectName)
{
    QList<QQuickItem *> found;
    collectItems(window->contentItem(), objectName, found);
    return found;
}

// The session's laps are listed once the log is open and analysed.
inline bool waitForLaps(QQuickWindow *window)
{
    return QTest::qWaitFor(
        [window] { return itemsNamed(window, QStringLiteral("lapDelegate")).size() >= 2; }, 60000);
}

// Writes a generated session of `seconds` at 20 Hz and its circuit's track file into the
// track library; the session's path, or an empty string (with the reason in a warning).
inline QString writeSessionWithTrack(const QString &folder, int seconds,
                                     SessionSummary *summary = nullptr)
{
    SessionOptions options;
    options.seed = 11;
    options.durationSeconds = seconds;
    options.baseRateHz = 20;
    const QString path = QDir(folder).filePath(QStringLiteral("session.qlo"));
    QString error;
    if (!writeSessionLog(path, options, summary, &error)) {
        qWarning() << "cannot write" << path << error;
        return {};
    }
    if (!QDir().mkpath(userTracksFolder()) ||
        !writeTrackFile(
            QDir(userTracksFolder()).filePath(QString::fromLatin1(TrackFileLayout::fileName)),
            Circuit::standard(), &error)) {
        qWarning() << "cannot write the track file" << error;
        return {};
    }
    return path;
}

// A new page opened as the current tab of the window's selected subwindow; its root pane.
inline PlotPresenter *newPage(LayoutPresenter *layout)
{
    layout->createPage();
    PagesPresenter *pages = layout->pagesPresenters().value(layout->selectedSubWindowIndex());
    if (!pages || !pages->currentPage())
        return nullptr;
    return pages->currentPage()->rootPlot();
}

// Lets the event loop delete what was handed to it, panes and QML items alike.
inline void settle(int ms = 100)
{
    QTest::qWait(ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace PaneTestSupport
