// The key vocabulary of the platform layer that works on Qt's key events.
#include "KeyCodes.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

namespace {

TEST(KeyCodes, TheModifierKeysAreTheElevenThatChangeTheModifiersAndNoOther)
{
    struct Case {
        int key;
        bool modifier;
    };
    const Case cases[] = {
        {Qt::Key_Shift, true},
        {Qt::Key_Control, true},
        {Qt::Key_Alt, true},
        {Qt::Key_AltGr, true},
        {Qt::Key_Meta, true},
        {Qt::Key_Super_L, true},
        {Qt::Key_Super_R, true},
        {Qt::Key_Hyper_L, true},
        {Qt::Key_Hyper_R, true},
        {Qt::Key_CapsLock, true},
        {Qt::Key_Mode_switch, true},
        {Qt::Key_A, false},
        {Qt::Key_V, false},
        {Qt::Key_1, false},
        {Qt::Key_Space, false},
        {Qt::Key_Return, false},
        {Qt::Key_Escape, false},
        {Qt::Key_Tab, false},
        {Qt::Key_Up, false},
        {Qt::Key_F1, false},
        {Qt::Key_NumLock, false},
        {Qt::Key_ScrollLock, false},
        {Qt::Key_Menu, false},
        {Qt::Key_unknown, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::isModifierKey(c.key), c.modifier) << std::hex << c.key;
}

TEST(KeyCodes, AKeyEventIsPlacedByItsXKeyCodeElseByItsQtKey)
{
    struct Case {
        int key;
        quint32 scanCode; // X key code; 0 when the event carries none
        std::optional<std::uint16_t> expected;
    };
    const Case cases[] = {
        {Qt::Key_V, 47 + 8, 9},
        {0x41c /* Cyrillic em, where US has V */, 47 + 8, 9},
        {Qt::Key_F1, 59 + 8, 122},
        {Qt::Key_V, 0, 9},       // synthetic: placed by its Qt key
        {Qt::Key_Return, 0, 36},
        {Qt::Key_Return, 5, 36}, // below the X key codes: not a position
        {Qt::Key_unknown, 0, std::nullopt},
        {Qt::Key_Print, 99 + 8, std::nullopt}, // a key neither table knows
    };
    for (const Case& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, Qt::NoModifier, c.scanCode, 0, 0);
        EXPECT_EQ(platform::carbonKeyCode(event), c.expected) << c.key << " " << c.scanCode;
    }
}

} // namespace
