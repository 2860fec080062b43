#pragma once

class QWindow;

namespace platform {

// Brings a window of the application in front of the user, as when another start of the
// program hands its files over to the running one.
namespace WindowActivator {

// Restores `window` from the minimised or maximised state, raises it and asks the window
// manager to activate it. The window manager may refuse to move the focus (focus-stealing
// prevention, Wayland without an activation token); the window is then at least shown.
void bringToFront(QWindow *window);

} // namespace WindowActivator

} // namespace platform
