#pragma once
// States of our own windows that the window manager keeps: on a desktop with a dock, a floating panel
// never shows among the open applications.
class QWindow;

namespace platform {

// Asks the window manager to leave the window out of the task bar and the pager. Call it before each
// time the window is shown: a window manager forgets a window's states whenever it is hidden. Does
// nothing to a window already shown, or on a window system other than X11.
void keepOutOfTaskbar(QWindow& window);

} // namespace platform
