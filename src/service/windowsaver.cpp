#include "service/windowsaver.h"

#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {

// The strip at the top of a window that holds its title bar: as long as some of it is on a
// screen, the user can grab the window and move it.
constexpr int titleAreaHeight = 40;

std::optional<int> storedSize(const QVariant &value)
{
    bool ok = false;
    const int size = value.toInt(&ok);
    if (!ok || size < 1)
        return std::nullopt;
    return size;
}

// In 64 bits: a stored position may be anywhere in the range of int, and the strip's far
// edges must not overflow.
bool titleAreaOnScreen(const QRect &screen, qint64 left, qint64 top, qint64 width, qint64 height)
{
    if (screen.isEmpty() || width < 1 || height < 1)
        return false;
    return left < qint64(screen.x()) + screen.width() && qint64(screen.x()) < left + width &&
           top < qint64(screen.y()) + screen.height() && qint64(screen.y()) < top + height;
}

} // namespace

WindowSaver::WindowSaver(const QString &name, QWindow *window, QObject *parent)
    : QObject(parent), m_name(name), m_window(window)
{
    connect(window, &QWindow::xChanged, this, &WindowSaver::onXChanged);
    connect(window, &QWindow::yChanged, this, &WindowSaver::onYChanged);
    connect(window, &QWindow::widthChanged, this, &WindowSaver::onWidthChanged);
    connect(window, &QWindow::heightChanged, this, &WindowSaver::onHeightChanged);
    connect(window, &QWindow::windowStateChanged, this, &WindowSaver::onStateChanged);
}

void WindowSaver::restore(QWindow *window, const QString &name)
{
    // Attached first, so that what is applied below is stored again.
    new WindowSaver(name, window, window);

    const QSettings settings;
    const StoredGeometry stored{settings.value(name + QLatin1String("/x")),
                                settings.value(name + QLatin1String("/y")),
                                settings.value(name + QLatin1String("/width")),
                                settings.value(name + QLatin1String("/height")),
                                settings.value(name + QLatin1String("/state"))};
    QList<QRect> availableScreens;
    QRect virtualGeometry;
    if (const QScreen *screen = window->screen()) {
        virtualGeometry = screen->virtualGeometry();
        const QList<QScreen *> siblings = screen->virtualSiblings();
        for (const QScreen *sibling : siblings)
            availableScreens.append(sibling->availableGeometry());
    }

    const RestoredGeometry restored =
        restoredGeometry(stored, window->size(), availableScreens, virtualGeometry);
    if (restored.position)
        window->setPosition(*restored.position);
    if (restored.width)
        window->setWidth(*restored.width);
    if (restored.height)
        window->setHeight(*restored.height);
    window->setWindowStates(restored.state);
}

WindowSaver::RestoredGeometry WindowSaver::restoredGeometry(const StoredGeometry &stored,
                                                            const QSize &windowSize,
                                                            const QList<QRect> &availableScreens,
                                                            const QRect &virtualGeometry)
{
    RestoredGeometry restored;

    // Without a desktop to measure against, a size is taken as stored.
    restored.width = storedSize(stored.width);
    if (restored.width && virtualGeometry.isValid())
        restored.width = std::min(*restored.width, virtualGeometry.width());
    restored.height = storedSize(stored.height);
    if (restored.height && virtualGeometry.isValid())
        restored.height = std::min(*restored.height, virtualGeometry.height());

    // The bounding box of the desktop is not enough: a screen may have been disconnected, and
    // a position between two screens of different sizes or under a panel would leave the
    // title bar out of reach.
    const int x = stored.x.toInt();
    const int y = stored.y.toInt();
    const int width = restored.width.value_or(windowSize.width());
    const int height = std::min(titleAreaHeight, restored.height.value_or(windowSize.height()));
    const bool reachable =
        std::any_of(availableScreens.begin(), availableScreens.end(), [&](const QRect &screen) {
            return titleAreaOnScreen(screen, x, y, width, height);
        });
    if (reachable)
        restored.position = QPoint(x, y);

    // A window that was closed while minimised would otherwise start out of sight.
    switch (stored.state.toInt()) {
    case Qt::WindowMaximized:
        restored.state = Qt::WindowMaximized;
        break;
    case Qt::WindowFullScreen:
        restored.state = Qt::WindowFullScreen;
        break;
    default:
        restored.state = Qt::WindowNoState;
        break;
    }
    return restored;
}

void WindowSaver::onXChanged(int x)
{
    storeNormalGeometry(QLatin1String("/x"), x);
}

void WindowSaver::onYChanged(int y)
{
    storeNormalGeometry(QLatin1String("/y"), y);
}

void WindowSaver::onWidthChanged(int w)
{
    storeNormalGeometry(QLatin1String("/width"), w);
}

void WindowSaver::onHeightChanged(int h)
{
    storeNormalGeometry(QLatin1String("/height"), h);
}

void WindowSaver::onStateChanged(Qt::WindowState state)
{
    m_settings.setValue(m_name + QLatin1String("/state"), int(state));
}

void WindowSaver::storeNormalGeometry(QLatin1String suffix, int value)
{
    // The geometry of a maximised, minimised or full-screen window is the system's; keeping
    // only the normal one lets the window return to it.
    if (m_window->windowState() == Qt::WindowNoState)
        m_settings.setValue(m_name + suffix, value);
}
