#pragma once
// Synthetic keystrokes for whatever window has the keyboard focus, as if typed on the keyboard: the
// program's direct paste sends Command-V (Ctrl+V here) this way. On X11 they go through XTEST.
//
// Keys are Carbon virtual key codes (positions on the keyboard) and modifiers the Carbon modifier mask,
// translated at this edge (Command <-> Ctrl, Shift <-> Shift, Option <-> Alt, Control <-> Super).
#include <cstdint>
#include <memory>

namespace platform {

class KeyEvents {
public:
    virtual ~KeyEvents() = default;

    // Sends one keystroke: the modifier keys the user still holds are released first (so that exactly
    // the given modifiers are down during the stroke; they are not pressed again afterwards), then the
    // given modifiers go down, the key goes down and up, and the modifiers go up. False when nothing
    // could be sent: no display, no XTEST, or a key or modifier without a key code.
    virtual bool postKeystroke(std::uint16_t keyCode, std::uint32_t carbonModifiers) = 0;

    // XTEST on $DISPLAY.
    static std::shared_ptr<KeyEvents> system();
};

} // namespace platform
