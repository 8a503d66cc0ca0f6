#pragma once
// The history panel's keys: the key table (what a key pressed in the panel does) and the panel's key
// monitor, which applies it to the key events on their way to the panel's widgets.
//
// A key is a Carbon virtual key code (a position on the keyboard) with the Carbon modifier mask of
// Command (Ctrl here), Shift, Option (Alt) and Control (Super).
#include "LocalKeyMonitor.h"

#include <QPointer>

#include <cstdint>

class PanelCoordinator;

namespace PanelKeys {
enum class Action {
    none, // passed on to the search field
    moveUp,
    moveDown,
    pageUp,
    pageDown,
    paste,          // Return or keypad Enter
    pastePlain,     // Shift-Return
    copyOnly,       // Option-Return
    close,          // Escape, with any modifiers
    togglePin,      // Command-P
    actionsMenu,    // Command-K
    settings,       // Command-comma
    deleteSelected, // Command-Delete
    quickSelect,    // Command-1 to Command-9; the digit is quickSelectDigit
};

// The number-row digit of a key code (18 -> 1, 19 -> 2, ...); 0 for any other key.
int digit(std::uint16_t keyCode);
// What the key does; for quickSelect, digit(keyCode) is the number.
Action action(std::uint16_t keyCode, std::uint32_t carbonModifiers);
// Whether, of Shift, Control, Option and Command, exactly Command is down.
bool isCommandAlone(std::uint32_t carbonModifiers);
} // namespace PanelKeys

// The panel's key monitor, while the panel is shown: looks at key events on their way to the panel's
// widgets (the search field), has the coordinator act on those of the key table and swallows them, and
// follows the modifier keys for the coordinator's isCommandHeld.
class PanelKeyMonitor final {
public:
    explicit PanelKeyMonitor(PanelCoordinator& coordinator);

private:
    bool filter(QEvent& event, QObject* receiver);

    QPointer<PanelCoordinator> m_coordinator;
    bool m_composing = false;    // an input method shows preedit text
    bool m_keyboardLeft = false; // the keyboard went from the panel's widgets to another window
    LocalKeyMonitor m_monitor;   // last: it goes first
};
