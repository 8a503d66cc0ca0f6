#pragma once
// Local key-down monitors: handlers that see every key press of this program before any of its windows
// handles it, and may consume it. A press is offered to the monitors once, as it reaches its window (never
// again as it travels from the focused widget to its parents), the most recently added monitor first;
// the first handler that consumes it ends its journey.
//
// Main thread only; handlers may add and remove monitors, themselves included.
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QKeyEvent;
class QWidget;
class QWindow;

namespace LocalKeyMonitors {

using Token = std::uint64_t;

// Answers true to consume the press; `window` is the window it was sent to.
using Handler = std::function<bool(QKeyEvent& event, QWindow* window)>;

// Installs a monitor; none without an application object to watch.
std::optional<Token> add(Handler handler);
// Removes a monitor; a token that is no longer installed is ignored.
void remove(Token token);
// How many monitors are installed.
int count();

// The program's top-level widget shown in `window`, if any.
QWidget* widgetOf(const QWindow* window);
// The user-interface identifier of the widget shown in `window` (its object name); empty when the event
// has no window or the window has none.
QString identifier(const QWindow* window);

} // namespace LocalKeyMonitors
