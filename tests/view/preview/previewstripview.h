#pragma once

#include "logs/logsdatapresenter.h"
#include "sessiongen/sessionchannels.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickView>
#include <QTest>

#include <memory>

// The preview strip as a window hosts it, over `presenter` with drive speed as its channel and
// laps shown, 1210 x 80 on screen. Gives what went wrong, or nothing once it is shown.
inline QString showPreviewStrip(LogsDataPresenter *presenter,
                                std::unique_ptr<QQmlPropertyMap> &layout,
                                std::unique_ptr<QQuickView> &view)
{
    presenter->set_normalFidelityIds({TorvakId(SessionChannels::DriveSpeed)});
    presenter->reportPlotDataAreaWidth(1000);

    layout = std::make_unique<QQmlPropertyMap>();
    layout->insert(QStringLiteral("previewChannelId"), SessionChannels::DriveSpeed);
    layout->insert(QStringLiteral("showLaps"), true);
    view = std::make_unique<QQuickView>();
    view->engine()->addImportPath(QStringLiteral("qrc:/modules"));
    view->rootContext()->setContextProperty(QStringLiteral("logsDataPresenter"), presenter);
    view->rootContext()->setContextProperty(QStringLiteral("layoutPresenter"), layout.get());
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->setSource(QUrl(QStringLiteral("qrc:/qml/plots/PreviewPlot.qml")));
    if (!view->errors().isEmpty())
        return view->errors().value(0).toString();
    view->resize(1210, 80);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return QStringLiteral("the strip's window was not shown");
    return {};
}
