/*
 * Restores the window first, then raises it and requests activation through QWindow.
 */
#include "platform/windowactivator.h"

#include <QWindow>

namespace platform::WindowActivator {

void bringToFront(QWindow *window)
{
    window->showNormal();
    window->raise();
    window->requestActivate();
}

} // namespace platform::WindowActivator
