#include "service/application.h"

#include "lapmatrix/lapmatrixpresenter.h"
#include "layouts/layoutpresenter.h"
#include "layouts/plottedchannelunion.h"
#include "logdata/aggmanager.h"
#include "logs/logsdatapresenter.h"
#include "logs/logssummarypresenter.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "mathchannels/mathchannelsmodel.h"
#include "mathchannels/mathchannelspresenter.h"
#include "openlogs/logsdatamodel.h"
#include "platform/windowactivator.h"
#include "print/printpresenter.h"
#include "qtutil/keyboardshortcuts.h"
#include "service/cursorpositionprovider.h"
#include "service/objectserializer.h"
#include "service/tvquickview.h"
#include "service/windowsaver.h"
#include "settings/settingspresenter.h"
#include "workspaces/layoutworkspacepresenter.h"
#include "workspaces/workspacemanager.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QJSEngine>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScopedValueRollback>
#include <QtDebug>

#include <algorithm>

namespace {

constexpr bool isBetaBuild = false;

// A window that goes for good is hidden first, with its scene graph: the track map's 3D scene
// lets go of its window only once the scene has gone and its part of the window's scene graph
// with it (the last of the two deletes the scene's engine from the event loop), and a window
// deleted before that is used after it is freed. Hiding lets the scene go; without a kept scene
// graph, hiding releases the rest.
void hideForGood(QQuickWindow *window)
{
    window->setPersistentSceneGraph(false);
    window->hide();
}

void setOwnedByCpp(QObject *object)
{
    if (object)
        QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
}

} // namespace

int Application::clampedWindowCount(int stored)
{
    return std::clamp(stored, minimumWindowCount, maximumWindowCount);
}

Application::Application(const QString &appDataFolder, const QString &startUpFile)
    : m_startUpFile(startUpFile)
{
    m_serializer = std::make_unique<ObjectSerializer>(appDataFolder);
    m_settingsPresenter = std::make_unique<SettingsPresenter>();
    m_workspaceManager = std::make_unique<WorkspaceManager>(m_settingsPresenter.get());
    if (!m_workspaceManager->initialize())
        qWarning() << "Failed to initialize workspace manager";

    auto primary = std::make_unique<LayoutPresenter>(m_settingsPresenter.get());
    primary->set_isPrimaryWindow(true);
    m_layoutPresenters.push_back(std::move(primary));
    m_workspacePresenters.push_back(std::make_unique<LayoutWorkspacePresenter>(
        m_workspaceManager.get(), m_layoutPresenters.back().get()));

    // Before any log is opened: the raw samples of every log count against one budget.
    RawSampleCache::instance().loadBudgetSetting();
    m_modelThread.setObjectName(QStringLiteral("model"));
    m_channelManager = std::make_unique<LVChannelManager>();
    m_channelManager->moveToThread(&m_modelThread);
    m_mathChannelsModel = std::make_unique<MathChannelsModel>(nullptr, m_channelManager.get());
    m_mathChannelsModel->moveToThread(&m_modelThread);
    m_logsDataModel =
        std::make_unique<LogsDataModel>(nullptr, m_channelManager.get(), m_mathChannelsModel.get());
    m_logsDataModel->moveToThread(&m_modelThread);
    m_modelThread.start(QThread::InheritPriority);

    pushStartUpSettings(m_logsDataModel.get(), *m_settingsPresenter);

    m_mathChannelsPresenter =
        std::make_unique<MathChannelsPresenter>(nullptr, m_mathChannelsModel.get());
    m_logsSummaryPresenter = std::make_unique<LogsSummaryPresenter>(m_logsDataModel.get());
    m_logsDataPresenter = std::make_unique<LogsDataPresenter>(
        m_settingsPresenter.get(), m_logsDataModel.get(), m_mathChannelsPresenter.get());
    // Every window's plotted channels and drawn events, together, are what the logs load.
    m_plottedChannels = std::make_unique<PlottedChannelUnion>();
    connect(m_plottedChannels.get(), &PlottedChannelUnion::normalFidelityIdsChanged,
            m_logsDataPresenter.get(), &LogsDataPresenter::set_normalFidelityIds);
    connect(m_plottedChannels.get(), &PlottedChannelUnion::fullFidelityIdsChanged,
            m_logsDataPresenter.get(), &LogsDataPresenter::set_fullFidelityIds);
    connect(m_plottedChannels.get(), &PlottedChannelUnion::eventIdsChanged,
            m_logsDataPresenter.get(), &LogsDataPresenter::set_eventIds);
    m_keyboardShortcuts = std::make_unique<KeyboardShortcuts>();
    addDefaultShortcuts(*m_keyboardShortcuts);
    m_cursorPositionProvider = std::make_unique<CursorPositionProvider>();

    // The primary window's close request is the title bar's quit, handled in QML.
    createWindowAt(nullptr, QStringLiteral("window%1").arg(0));
    addWindowsToCount();
    connect(m_settingsPresenter.get(), &SettingsPresenter::windowCountChanged, this,
            &Application::addWindowsToCount);
}

Application::~Application()
{
    // The last layout change of each window is written before its views go.
    for (const auto &workspace : m_workspacePresenters)
        workspace->flushPendingSave();
    // Windows go first, while everything their QML reads still exists.
    disconnect(m_settingsPresenter.get(), nullptr, this, nullptr);
    for (auto &window : m_windows) {
        window->removeEventFilter(this);
        hideForGood(window.get());
    }
    // The scenes' deletions run now, while their windows are still there: anything that runs
    // an event loop after the application (a test, a tool) would otherwise run them later.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (auto &window : m_windows)
        window.reset();
    m_windows.clear();
    stopModelThread();
    // The rest goes in reverse order of creation, through the members' own order.
}

// Every worker object is destroyed on the worker thread, where its timers run, before the
// thread is asked to quit; an evaluation of math channels in progress is told to stop first,
// so that quitting never waits for a long formula. The calls still waiting for the open-logs
// model (the rest of a handful of dropped logs, say) are dropped, not run for windows that are
// gone: only the call under way is waited for. None of them keeps anything of the user's, as
// the math-channel model's saves do, which still run.
void Application::stopModelThread()
{
    if (!m_modelThread.isRunning())
        return;
    m_mathChannelsModel->stopEvaluations();
    QCoreApplication::removePostedEvents(m_logsDataModel.get(), QEvent::MetaCall);
    QObject context;
    context.moveToThread(&m_modelThread);
    QMetaObject::invokeMethod(
        &context,
        [this] {
            m_logsDataModel.reset();
            m_mathChannelsModel.reset();
            m_channelManager.reset();
        },
        Qt::BlockingQueuedConnection);
    m_modelThread.quit();
    m_modelThread.wait();
}

// Each call waits until the worker thread has run it, so the settings are in effect before the
// first window shows.
void Application::pushStartUpSettings(QObject *model, const SettingsPresenter &settings)
{
    const auto call = [model](const char *slot, QGenericArgument argument) {
        if (!QMetaObject::invokeMethod(model, slot, Qt::BlockingQueuedConnection, argument))
            qWarning() << "Application: the open-logs model did not take" << slot;
    };
    call("switchCircuitSpeedChannel", Q_ARG(TorvakId::Raw, settings.circuitSpeedChannelId()));
    call("switchDragSpeedChannel", Q_ARG(TorvakId::Raw, settings.dragSpeedChannelId()));
    call("switchDragEventTriggerChannel",
         Q_ARG(TorvakId::Raw, settings.dragEventTriggerChannelId()));
    call("switchXAxisMode", Q_ARG(SettingsPresenter::XAxisMode, settings.xAxisMode()));
}

// Making a window runs the event loop once, where a further raise of the count may be waiting
// (a held spin box arrow, a second click on the new-window button). A nested call would count
// the window still being made as missing and pair its own window with that window's presenters,
// so it is left to the running loop, which reads the count again after each window.
void Application::addWindowsToCount()
{
    if (m_addingWindows)
        return;
    const QScopedValueRollback<bool> adding(m_addingWindows, true);
    while (windowCount() < clampedWindowCount(m_settingsPresenter->windowCount()))
        createWindowAt(std::make_unique<LayoutPresenter>(m_settingsPresenter.get()),
                       QStringLiteral("window%1").arg(m_windowIndexCounter));
}

// Appends one window with its presenters to the three parallel lists; a null layout presenter
// means the primary one, made before the models.
void Application::createWindowAt(std::unique_ptr<LayoutPresenter> layout, const QString &name)
{
    if (layout) {
        LayoutPresenter *presenter = layout.get();
        connect(presenter, &LayoutPresenter::closeWindowRequest, this,
                [this, presenter] { closeWindowOf(presenter); });
        m_layoutPresenters.push_back(std::move(layout));
        m_workspacePresenters.push_back(
            std::make_unique<LayoutWorkspacePresenter>(m_workspaceManager.get(), presenter));
    }
    ++m_windowIndexCounter;
    const std::size_t index = m_windows.size();
    m_windows.push_back(createWindow(m_layoutPresenters.at(index).get(),
                                     m_workspacePresenters.at(index).get(), name));
    m_windowNames.push_back(name);
}

std::unique_ptr<TvQuickView> Application::createWindow(LayoutPresenter *layout, QObject *workspace,
                                                       const QString &name)
{
    auto view = std::make_unique<TvQuickView>(nullptr);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    QQmlContext *context = view->rootContext();
    context->setContextProperty(QStringLiteral("quickView"), view.get());
    context->setContextProperty(QStringLiteral("isBetaBuild"), QVariant(isBetaBuild));
    context->setContextProperty(QStringLiteral("layoutPresenter"), layout);
    context->setContextProperty(QStringLiteral("workspacePresenter"), workspace);
    setOwnedByCpp(workspace);
    // The window's printer of pages goes with the window.
    auto *printer = new PrintPresenter(view.get());
    context->setContextProperty(QStringLiteral("printPresenter"), printer);
    setOwnedByCpp(printer);

    LogsDataPresenter *logs = m_logsDataPresenter.get();
    m_plottedChannels->addLayout(layout);
    layout->updateAllPlottedChannelIds();
    layout->updateAllDrawnEventIds();

    context->setContextProperty(QStringLiteral("logsDataPresenter"), logs);
    context->setContextProperty(QStringLiteral("logsSummaryPresenter"),
                                m_logsSummaryPresenter.get());
    context->setContextProperty(QStringLiteral("settingsPresenter"), m_settingsPresenter.get());
    context->setContextProperty(QStringLiteral("keyboardShortcuts"), m_keyboardShortcuts.get());
    context->setContextProperty(QStringLiteral("screenMousePosition"),
                                m_cursorPositionProvider.get());
    context->setContextProperty(QStringLiteral("channelManager"), m_channelManager.get());
    setOwnedByCpp(m_channelManager.get());
    context->setContextProperty(QStringLiteral("serializer"), m_serializer.get());
    setOwnedByCpp(m_serializer.get());
    context->setContextProperty(QStringLiteral("logDownloadPresenter"),
                                m_logDownloadPresenter.get());
    setOwnedByCpp(m_logDownloadPresenter.get());
    context->setContextProperty(QStringLiteral("releaseNotesPresenter"),
                                m_releaseNotesPresenter.get());
    setOwnedByCpp(m_releaseNotesPresenter.get());
    view->engine()->addImportPath(QStringLiteral("qrc:/modules"));
    view->setColor(Qt::black);
    view->setTitle(QStringLiteral("Quintrel"));
    view->resize(1250, 720);
    view->setMinimumSize(QSize(1250, 720));
    // Only the primary window can be closed from outside: that ends the application.
    Qt::WindowFlags flags = view->flags() | Qt::CustomizeWindowHint;
    if (layout->isPrimaryWindow())
        flags |= Qt::WindowCloseButtonHint;
    else
        flags &= ~Qt::WindowCloseButtonHint;
    view->setFlags(flags);

    WindowSaver::restore(view.get(), name);

    view->setSource(QUrl(QStringLiteral("qrc:/qml/Main.qml")));
    if (view->status() == QQuickView::Error) {
        for (const QQmlError &error : view->errors())
            qWarning().noquote() << "Main window:" << error.toString();
    }
    if (QQuickItem *root = view->rootObject()) {
        if (auto *style = root->property("styleObject").value<QObject *>()) {
            if (!m_serializer->load(style, QStringLiteral("style")))
                qInfo() << "Didn't load style file";
        }
    }
    qputenv("QT3D_SCENE3D_STOP_RENDER_HIDDEN", "1");

    if (!m_startUpFile.isEmpty() && layout->isPrimaryWindow() && !m_startUpFileOpened) {
        m_startUpFileOpened = true;
        logs->openFile(m_startUpFile);
    }
    connect(view->engine(), &QQmlEngine::quit, QCoreApplication::instance(),
            &QCoreApplication::quit, Qt::QueuedConnection);
    view->installEventFilter(this);

    QCoreApplication::processEvents();
    view->setVisible(true);
    return view;
}

// Closing runs from inside the window's own QML (its title bar calls the layout presenter), so
// nothing the running script uses may go at once: the window is hidden and taken out of the
// lists now, and the view and then its presenters are deleted from the event loop, the view
// first so that its QML never sees a presenter that is gone.
void Application::closeWindowOf(LayoutPresenter *layout)
{
    const auto found = std::find_if(m_layoutPresenters.begin(), m_layoutPresenters.end(),
                                    [layout](const auto &p) { return p.get() == layout; });
    if (found == m_layoutPresenters.end())
        return;
    const auto index = std::size_t(found - m_layoutPresenters.begin());
    if (index == 0 || index >= m_windows.size())
        return;
    Q_ASSERT(index < m_workspacePresenters.size());

    TvQuickView *view = m_windows[index].release();
    m_windows.erase(m_windows.begin() + qsizetype(index));
    m_windowNames.erase(m_windowNames.begin() + qsizetype(index));
    LayoutPresenter *presenter = m_layoutPresenters[index].release();
    m_layoutPresenters.erase(m_layoutPresenters.begin() + qsizetype(index));
    LayoutWorkspacePresenter *workspace = m_workspacePresenters[index].release();
    m_workspacePresenters.erase(m_workspacePresenters.begin() + qsizetype(index));

    view->removeEventFilter(this);
    hideForGood(view);
    disconnect(presenter, nullptr, this, nullptr);
    m_plottedChannels->removeLayout(presenter);
    view->deleteLater();
    if (workspace)
        workspace->deleteLater();
    presenter->deleteLater();

    m_settingsPresenter->set_windowCount(windowCount());
}

// A window closed by the window manager takes the path of the title bar's buttons: a secondary
// window is removed with its presenters, the primary window ends the application.
bool Application::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    const auto found = std::find_if(m_windows.begin(), m_windows.end(),
                                    [watched](const auto &w) { return w.get() == watched; });
    if (found == m_windows.end())
        return QObject::eventFilter(watched, event);
    const auto index = std::size_t(found - m_windows.begin());
    event->ignore();
    if (index == 0) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    } else {
        LayoutPresenter *layout = m_layoutPresenters.at(index).get();
        QMetaObject::invokeMethod(
            this,
            [this, layout = QPointer<LayoutPresenter>(layout)] {
                if (layout)
                    closeWindowOf(layout);
            },
            Qt::QueuedConnection);
    }
    return true;
}

TvQuickView *Application::window(int index) const
{
    return index >= 0 && index < windowCount() ? m_windows[std::size_t(index)].get() : nullptr;
}

LayoutPresenter *Application::layoutPresenter(int index) const
{
    return index >= 0 && std::size_t(index) < m_layoutPresenters.size()
               ? m_layoutPresenters[std::size_t(index)].get()
               : nullptr;
}

LayoutWorkspacePresenter *Application::workspacePresenter(int index) const
{
    return index >= 0 && std::size_t(index) < m_workspacePresenters.size()
               ? m_workspacePresenters[std::size_t(index)].get()
               : nullptr;
}

QStringList Application::windowNames() const
{
    return QStringList(m_windowNames.begin(), m_windowNames.end());
}

QStringList Application::openLogPaths() const
{
    QStringList paths;
    const QAbstractItemModel *logs = m_logsSummaryPresenter->logsListModel();
    const int role = logs->roleNames().key(QByteArrayLiteral("pathAndFilename"), -1);
    if (role < 0)
        return paths;
    for (int row = 0; row < logs->rowCount(); ++row)
        paths.append(logs->data(logs->index(row, 0), role).toString());
    return paths;
}

QString Application::referenceLogPath() const
{
    return m_logsDataPresenter->referenceFileID().path;
}

void Application::closeAllLogs()
{
    m_logsDataPresenter->closeFile();
}

void Application::openLogQueued(const QString &path)
{
    QMetaObject::invokeMethod(m_logsDataPresenter.get(), "openFile", Qt::QueuedConnection,
                              Q_ARG(QString, path));
}

void Application::focusAllWindows()
{
    for (const auto &window : m_windows)
        platform::WindowActivator::bringToFront(window.get());
}
