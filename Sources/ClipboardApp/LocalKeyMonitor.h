#pragma once
// Local key monitors: handlers that see the program's keyboard events before the window or widget they
// are sent to handles them, and may consume them. Every monitor of the program is served by one
// application event filter, which offers an event to the monitors that asked for its kind and for the
// kind of its receiver, the most recently made monitor first; the first handler that consumes the event
// ends its journey.
//
// Where a monitor is offered a key press follows from the receivers it asks for. A press from the window
// system is sent to its window first, then by the window to the focused widget and up through its
// parents while none takes it; a press sent straight to a widget starts there. A monitor of windows sees
// each press of a window once, before any widget; a monitor of widgets sees it at every widget it
// reaches.
//
// Main thread only; handlers may make and end monitors, their own included.
#include <QString>

#include <cstdint>
#include <functional>

class QEvent;
class QObject;
class QWidget;
class QWindow;

class LocalKeyMonitor final {
public:
    // The events a monitor is offered.
    enum Event : unsigned {
        keyPress = 0x1,
        keyRelease = 0x2,
        // Asked of the focused widget before a press, to learn whether the press is a key for it rather
        // than a keyboard shortcut of the program: accepted, no shortcut takes the press.
        shortcutOverride = 0x4,
        inputMethod = 0x8, // an input method's composition, or its end
        focusChange = 0x10, // a widget gaining or losing the keyboard focus
    };
    // Of the receivers an event is sent to, those at which a monitor is offered it.
    enum Receiver : unsigned {
        windows = 0x1,
        widgets = 0x2,
    };

    // Answers true to consume the event; `receiver` is the window or widget it is being sent to.
    using Handler = std::function<bool(QEvent& event, QObject* receiver)>;

    // Starts offering the events to the handler (nothing happens without an application object).
    LocalKeyMonitor(unsigned events, unsigned receivers, Handler handler);
    // Stops offering them.
    ~LocalKeyMonitor();
    LocalKeyMonitor(const LocalKeyMonitor&) = delete;
    LocalKeyMonitor& operator=(const LocalKeyMonitor&) = delete;

    // How many monitors there are.
    static int count();

    // The program's top-level widget shown in `window`, if any.
    static QWidget* widgetOf(const QWindow* window);
    // The user-interface identifier of the widget shown in `window` (its object name); empty when there is
    // no window or the window has none.
    static QString identifier(const QWindow* window);

private:
    friend class LocalKeyMonitorFilter;

    std::uint64_t m_serial;
    unsigned m_events;
    unsigned m_receivers;
    Handler m_handler;
};
