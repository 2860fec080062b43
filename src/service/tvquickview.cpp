#include "service/tvquickview.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>

#include <utility>

void applyApplicationPalette(QQuickWindow *window)
{
    // The window's palette is a QML object with a group for each state, and a colour property
    // for each role in each group.
    auto *palette = window ? window->property("palette").value<QObject *>() : nullptr;
    if (!palette)
        return;
    static const std::pair<const char *, QPalette::ColorRole> roles[] = {
        {"alternateBase", QPalette::AlternateBase},
        {"base", QPalette::Base},
        {"brightText", QPalette::BrightText},
        {"button", QPalette::Button},
        {"buttonText", QPalette::ButtonText},
        {"dark", QPalette::Dark},
        {"highlight", QPalette::Highlight},
        {"highlightedText", QPalette::HighlightedText},
        {"light", QPalette::Light},
        {"link", QPalette::Link},
        {"linkVisited", QPalette::LinkVisited},
        {"mid", QPalette::Mid},
        {"midlight", QPalette::Midlight},
        {"placeholderText", QPalette::PlaceholderText},
        {"shadow", QPalette::Shadow},
        {"text", QPalette::Text},
        {"toolTipBase", QPalette::ToolTipBase},
        {"toolTipText", QPalette::ToolTipText},
        {"window", QPalette::Window},
        {"windowText", QPalette::WindowText},
    };
    static const std::pair<const char *, QPalette::ColorGroup> groups[] = {
        {"active", QPalette::Active},
        {"inactive", QPalette::Inactive},
        {"disabled", QPalette::Disabled},
    };
    const QPalette application = QGuiApplication::palette();
    for (const auto &[groupName, group] : groups) {
        auto *colours = palette->property(groupName).value<QObject *>();
        if (!colours)
            continue;
        for (const auto &[roleName, role] : roles)
            colours->setProperty(roleName, application.color(group, role));
    }
}

TvQuickView::TvQuickView(QWindow *parent) : QQuickView(parent), m_visibilityHistory(2)
{
    applyApplicationPalette(this);
    m_visibilityHistory.push_back(visibility());
    connect(this, &QWindow::visibilityChanged, this, &TvQuickView::onVisibilityChanged);
}

TvQuickView::~TvQuickView()
{
    // The base window hides itself while it is destroyed; this part is gone by then.
    disconnect(this, &QWindow::visibilityChanged, this, &TvQuickView::onVisibilityChanged);
}

QList<QWindow::Visibility> TvQuickView::visibilityHistory() const
{
    return QList<QWindow::Visibility>(m_visibilityHistory.begin(), m_visibilityHistory.end());
}

void TvQuickView::keyPressEvent(QKeyEvent *event)
{
    // The item with the focus has the first say.
    QQuickView::keyPressEvent(event);
    if (!event->isAccepted() && event->key() == Qt::Key_Escape) {
        Q_EMIT unhandledEscape();
        event->accept();
    }
}

void TvQuickView::onVisibilityChanged(QWindow::Visibility newVisibility)
{
    // Some window systems restore a minimised window as a normal one even when it was
    // maximised before; the user expects it back as it was.
    const bool restoredFromMaximised = newVisibility == QWindow::Windowed &&
                                       m_visibilityHistory.full() &&
                                       m_visibilityHistory[0] == QWindow::Maximized &&
                                       m_visibilityHistory[1] == QWindow::Minimized;
    m_visibilityHistory.push_back(visibility());
    if (restoredFromMaximised)
        setVisibility(QWindow::Maximized);
}
