#pragma once

#include <QList>
#include <QQuickView>

#include <boost/circular_buffer.hpp>

// Gives the window's controls the application palette. Qt Quick Controls take their colours
// from the window, whose palette starts from the style's own (light) one rather than from the
// application's: without this, every dialog that sets no colours of its own comes up light in
// the dark application.
void applyApplicationPalette(QQuickWindow *window);

// The window of the application: a view of the QML user interface, whose own title bar takes
// the place of the system's, in the application palette. It reports Escape presses that no item
// took, and brings a window that was minimised from the maximised state back maximised.
class TvQuickView : public QQuickView
{
    Q_OBJECT

public:
    explicit TvQuickView(QWindow *parent = nullptr);
    ~TvQuickView() override;

    // The last two visibilities the window had, oldest first.
    QList<QWindow::Visibility> visibilityHistory() const;

Q_SIGNALS:
    // An Escape press that no item of the user interface accepted.
    void unhandledEscape();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void onVisibilityChanged(QWindow::Visibility newVisibility);

    boost::circular_buffer<QWindow::Visibility> m_visibilityHistory;
};
