#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>
#include <vector>

class CursorPositionProvider;
class KeyboardShortcuts;
class LayoutPresenter;
class LayoutWorkspacePresenter;
class LogsDataModel;
class LogsDataPresenter;
class LogsSummaryPresenter;
class LVChannelManager;
class MathChannelsModel;
class MathChannelsPresenter;
class ObjectSerializer;
class PlottedChannelUnion;
class QWindow;
class SettingsPresenter;
class TvQuickView;
class WorkspaceManager;

// The running application: every long-lived object of the program, made in a fixed order on
// the GUI thread (the three models moved to the model worker thread before it starts), the one
// to four windows over them, and the shutdown that undoes it all in reverse. The entry point
// makes one after the single-instance decision; tests make one in-process.
class Application : public QObject
{
    Q_OBJECT

public:
    // The folder the serializer keeps its files in, and the log to open once the primary window
    // exists (empty for none).
    Application(const QString &appDataFolder, const QString &startUpFile);
    ~Application() override;

    // The numbers of windows the settings may ask for.
    static constexpr int minimumWindowCount = 1;
    static constexpr int maximumWindowCount = 4;
    static int clampedWindowCount(int stored);

    // Gives the open-logs model `model`, living on another thread, the four settings it needs
    // before any log opens; each call waits until that thread has run it.
    static void pushStartUpSettings(QObject *model, const SettingsPresenter &settings);

    SettingsPresenter *settingsPresenter() const { return m_settingsPresenter.get(); }
    LogsDataPresenter *logsDataPresenter() const { return m_logsDataPresenter.get(); }
    LogsSummaryPresenter *logsSummaryPresenter() const { return m_logsSummaryPresenter.get(); }
    QThread *modelThread() { return &m_modelThread; }
    LogsDataModel *logsDataModel() const { return m_logsDataModel.get(); }

    int windowCount() const { return int(m_windows.size()); }
    TvQuickView *window(int index) const;
    LayoutPresenter *layoutPresenter(int index) const;
    LayoutWorkspacePresenter *workspacePresenter(int index) const;
    WorkspaceManager *workspaceManager() const { return m_workspaceManager.get(); }
    // The name each open window was created with, in window order.
    QStringList windowNames() const;

    // What the command protocol reads and does.
    QStringList openLogPaths() const;
    QString referenceLogPath() const;
    void closeAllLogs();
    // Queued, so that a command's reply leaves before the open starts.
    void openLogQueued(const QString &path);
    void focusAllWindows();

public Q_SLOTS:
    // Creates windows until their number reaches the settings' count; never closes any.
    void addWindowsToCount();

private:
    void createWindowAt(std::unique_ptr<LayoutPresenter> layout, const QString &name);
    std::unique_ptr<TvQuickView> createWindow(LayoutPresenter *layout, QObject *workspace,
                                              const QString &name);
    void closeWindowOf(LayoutPresenter *layout);
    void stopModelThread();
    bool eventFilter(QObject *watched, QEvent *event) override;

    const QString m_startUpFile;
    bool m_startUpFileOpened = false;

    // Members in the order of creation, so that what is not torn down explicitly goes in
    // reverse.
    std::unique_ptr<ObjectSerializer> m_serializer;
    std::unique_ptr<SettingsPresenter> m_settingsPresenter;
    // The log-download and release-notes presenters are not part of the program yet: their
    // context properties are null and their places in the order are kept.
    std::unique_ptr<WorkspaceManager> m_workspaceManager;
    std::vector<std::unique_ptr<LayoutPresenter>> m_layoutPresenters;
    std::vector<std::unique_ptr<LayoutWorkspacePresenter>> m_workspacePresenters;
    QThread m_modelThread;
    std::unique_ptr<LVChannelManager> m_channelManager;
    std::unique_ptr<MathChannelsModel> m_mathChannelsModel;
    std::unique_ptr<LogsDataModel> m_logsDataModel;
    std::unique_ptr<MathChannelsPresenter> m_mathChannelsPresenter;
    std::unique_ptr<LogsSummaryPresenter> m_logsSummaryPresenter;
    std::unique_ptr<LogsDataPresenter> m_logsDataPresenter;
    std::unique_ptr<PlottedChannelUnion> m_plottedChannels;
    std::unique_ptr<KeyboardShortcuts> m_keyboardShortcuts;
    std::unique_ptr<QObject> m_logDownloadPresenter;
    std::unique_ptr<QObject> m_releaseNotesPresenter;
    std::unique_ptr<CursorPositionProvider> m_cursorPositionProvider;
    std::vector<std::unique_ptr<TvQuickView>> m_windows;
    std::vector<QString> m_windowNames;
    int m_windowIndexCounter = 0;
    bool m_addingWindows = false;
};
