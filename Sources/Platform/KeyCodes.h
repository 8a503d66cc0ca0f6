#pragma once
// The keyboard's vocabulary at the platform's edge. The program names keys by Carbon virtual key codes
// (hardware positions, independent of the layout) and modifiers by the Carbon modifier mask, so a stored
// hot key means the same key everywhere. Here they are translated to and from evdev key codes (the X key
// code is the evdev code + 8) and X modifier masks.
//
// Modifiers follow Qt's cross-platform convention: Command <-> Ctrl, Shift <-> Shift,
// Option <-> Alt (Mod1), Control <-> Super (Mod4).
#include <QtGlobal>
#include <qnamespace.h>
#include <cstdint>
#include <optional>

class QKeyEvent;

namespace platform {

namespace CarbonModifier {
inline constexpr std::uint32_t command = 0x100;
inline constexpr std::uint32_t shift = 0x200;
inline constexpr std::uint32_t alphaLock = 0x400;
inline constexpr std::uint32_t option = 0x800;
inline constexpr std::uint32_t control = 0x1000;
inline constexpr std::uint32_t rightShift = 0x2000;
inline constexpr std::uint32_t rightOption = 0x4000;
inline constexpr std::uint32_t rightControl = 0x8000;
} // namespace CarbonModifier

namespace XModifier {
inline constexpr std::uint16_t shift = 0x01;
inline constexpr std::uint16_t lock = 0x02;
inline constexpr std::uint16_t control = 0x04;
inline constexpr std::uint16_t mod1 = 0x08; // Alt
inline constexpr std::uint16_t mod2 = 0x10; // Num Lock on most keymaps
inline constexpr std::uint16_t mod4 = 0x40; // Super
} // namespace XModifier

// The evdev key code at the hardware position of a Carbon virtual key code; none outside the table.
std::optional<std::uint32_t> evdevKeyCode(std::uint16_t carbonKeyCode);
// The Carbon virtual key code of an evdev key code; none outside the table.
std::optional<std::uint16_t> carbonKeyCode(std::uint32_t evdevKeyCode);
inline constexpr std::uint32_t xKeyCodeOffset = 8;

// The Carbon virtual key code at the position where a US layout has this Qt key; used for key events
// that carry no hardware key code (synthetic events). None for keys without a fixed position.
std::optional<std::uint16_t> carbonKeyCodeForQtKey(int qtKey);
// The Carbon virtual key code of a key event: its position from the X key code when the window system
// gives one the table knows, else where a US layout has its Qt key; none when neither is known.
std::optional<std::uint16_t> carbonKeyCode(const QKeyEvent& event);
// Whether the Qt key is a modifier key pressed on its own: Shift, Ctrl, Alt, AltGr, Meta, Super, Hyper,
// Caps Lock or the group switch (Mode_switch).
bool isModifierKey(int qtKey);

// X modifier mask (Ctrl, Shift, Mod1, Mod4) of the Command, Shift, Option and Control bits of a Carbon
// mask; the left and right variants count alike, every other bit is ignored.
std::uint16_t xModifiers(std::uint32_t carbonModifiers);
// Carbon modifier mask of Qt keyboard modifiers (Ctrl -> Command, Shift, Alt -> Option, Meta -> Control).
std::uint32_t carbonModifiers(Qt::KeyboardModifiers modifiers);

} // namespace platform
