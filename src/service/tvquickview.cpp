#include "service/tvquickview.h"

#include <QKeyEvent>

TvQuickView::TvQuickView(QWindow *parent) : QQuickView(parent), m_visibilityHistory(2)
{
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
