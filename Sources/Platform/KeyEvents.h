#pragma once
// Synthetic keystrokes for whatever window has the keyboard focus, as if typed on the keyboard: the
// program's direct paste sends Command-V this way. On X11 they go through XTEST.
//
// Keys are Carbon virtual key codes (positions on the keyboard) and modifiers the Carbon modifier mask,
// translated at this edge (Command <-> Ctrl, Shift <-> Shift, Option <-> Alt, Control <-> Super).
#include "DesktopEntries.h"
#include "Workspace.h"

#include <cstdint>
#include <memory>

namespace platform {

class X11Pasteboard;

class KeyEvents {
public:
    virtual ~KeyEvents() = default;

    // Sends one keystroke: the modifier keys the user still holds are released first (so that exactly
    // the given modifiers are down during the stroke; they are not pressed again afterwards), then the
    // given modifiers go down, the key goes down and up, and the modifiers go up. False when nothing
    // could be sent: no display, no XTEST, or a key or modifier without a key code.
    virtual bool postKeystroke(std::uint16_t keyCode, std::uint32_t carbonModifiers) = 0;

    // How `app` pastes the clipboard with one key (pasteKeyFor in DesktopEntries.h, from its desktop entry
    // and its window's WM_CLASS).
    virtual PasteKey pasteKey(const RunningApplication& app) = 0;

    // Command-V for `target`, the application in front, as the keystroke that pastes the clipboard there
    // (pasteKey): Ctrl with the given key for most applications. An application that reads Ctrl+V as a key
    // of its own (terminal emulators, whose shell takes it as "insert the next key literally"; Emacs, where
    // it scrolls; the Vim GUIs) never gets it: the clipboard's contents are offered as the PRIMARY selection
    // too (offerAsPrimary) and it gets Shift+Insert, which xterm, VTE terminals, Konsole and gVim paste
    // PRIMARY with, and Emacs the clipboard. An application where no single key pastes gets nothing. False
    // when nothing was sent.
    virtual bool postCommandV(std::uint16_t keyCode, const RunningApplication& target) = 0;

    // For pasting by hand into `app`: when it does not paste with Ctrl+V (see postCommandV), what the
    // clipboard holds becomes the PRIMARY selection as well, until another client takes PRIMARY; an
    // application that pastes the clipboard with Ctrl+V is offered nothing. True when PRIMARY now holds the
    // clipboard's contents; false for such an application, or when the clipboard is no longer ours.
    virtual bool offerAsPrimary(const RunningApplication& app) = 0;

    // XTEST on $DISPLAY; the applications that do not paste with Ctrl+V are offered what `clipboard` wrote
    // (none: they get nothing).
    static std::shared_ptr<KeyEvents> system();
    static std::shared_ptr<KeyEvents> system(std::shared_ptr<X11Pasteboard> clipboard);
};

} // namespace platform
