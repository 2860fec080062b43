#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QString>
#include <QVariant>

#include <optional>

class QWindow;

// Keeps one window's normal position and size and its window state in the settings store,
// under the window's name, and gives them back to the window of that name at the next start.
class WindowSaver : public QObject
{
    Q_OBJECT

public:
    // The values stored under a window's name as they were read: any may be missing or hold
    // something that is not a number.
    struct StoredGeometry
    {
        QVariant x{};
        QVariant y{};
        QVariant width{};
        QVariant height{};
        QVariant state{};
    };

    // What restoring does to a window. An empty position or size leaves the window's own.
    struct RestoredGeometry
    {
        std::optional<QPoint> position{};
        std::optional<int> width{};
        std::optional<int> height{};
        Qt::WindowState state = Qt::WindowNoState;

        bool operator==(const RestoredGeometry &) const = default;
    };

    // Stores every change of `window`'s geometry and state from now on.
    WindowSaver(const QString &name, QWindow *window, QObject *parent = nullptr);

    // Attaches a saver to `window` (its parent) and applies what is stored under `name`.
    static void restore(QWindow *window, const QString &name);

    // Decides what `restore` applies to a window of `windowSize`, given the available
    // geometries of the screens that make up the virtual desktop `virtualGeometry`.
    static RestoredGeometry restoredGeometry(const StoredGeometry &stored, const QSize &windowSize,
                                             const QList<QRect> &availableScreens,
                                             const QRect &virtualGeometry);

public Q_SLOTS:
    void onXChanged(int x);
    void onYChanged(int y);
    void onWidthChanged(int w);
    void onHeightChanged(int h);
    void onStateChanged(Qt::WindowState state);

private:
    void storeNormalGeometry(QLatin1String suffix, int value);

    const QString m_name;
    QWindow *const m_window;
    QSettings m_settings;
};
