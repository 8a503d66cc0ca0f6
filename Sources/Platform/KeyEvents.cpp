/*
 * Turns a Carbon key and modifier mask into fake X key events, and Command-V into the stroke that
 * pastes in the target application. Pasting picks the stroke from the application's desktop entry
 * and window class, fills PRIMARY first if the stroke is Shift+Insert, and then uses the same
 * keystroke routine as other keys. One X connection per object, opened on first use and replaced
 * when found broken, serves both the property reads and the strokes.
 */
#include "KeyEvents.h"

#include "DesktopEntries.h"
#include "KeyCodes.h"
#include "PlatformLogging.h"
#include "X11Pasteboard.h"
#include "XConnection.h"

#include <xcb/xtest.h>

#include <vector>

namespace platform {
namespace {

// Insert's position (the Help key of Apple keyboards).
constexpr std::uint16_t insertKey = 0x72;

// The X modifier map's rows, in the server's order.
enum ModifierRow { shiftRow = 0, lockRow = 1, controlRow = 2, mod1Row = 3, mod4Row = 6, rowCount = 8 };

class XTestKeyEvents final : public KeyEvents {
public:
    explicit XTestKeyEvents(std::shared_ptr<X11Pasteboard> clipboard = {}) : m_clipboard(std::move(clipboard)) {}

    PasteKey pasteKey(const RunningApplication& app) override
    {
        std::optional<DesktopEntry> entry;
        if (app.bundleIdentifier)
            entry = DesktopEntries::shared().entry(*app.bundleIdentifier);
        // WM_CLASS holds two strings, each ended by a zero byte, so xterm and XTerm split into
        // those two and an empty tail. The list stays empty for window 0 or an unreadable
        // property, and value() then yields empty names.
        QList<QByteArray> wmClass; // instance and class names
        // Read again on a new connection when the one we had turns out to be broken.
        for (int attempt = 0; attempt < 2 && app.windowID != 0 && wmClass.isEmpty(); ++attempt)
            if (ensureConnected())
                if (const auto value = m_x->property(app.windowID, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING))
                    wmClass = value->split('\0');
        return pasteKeyFor(entry, QString::fromLocal8Bit(wmClass.value(0)), QString::fromLocal8Bit(wmClass.value(1)));
    }

    bool postCommandV(std::uint16_t keyCode, const RunningApplication& target) override
    {
        switch (pasteKey(target)) {
        case PasteKey::controlV:
            return postKeystroke(keyCode, CarbonModifier::command);
        case PasteKey::shiftInsert:
            // PRIMARY must hold the text before the stroke goes out: an application that reads it
            // on Shift+Insert would otherwise paste whatever was selected earlier.
            if (!copyToPrimary()) {
                qCDebug(accessibilityLog) << "the clipboard is not ours to offer as PRIMARY: no Shift+Insert is sent";
                return false;
            }
            // The caller's key is not used here; Insert's position 0x72 becomes evdev 110 and X
            // key 118.
            return postKeystroke(insertKey, CarbonModifier::shift);
        case PasteKey::none:
            qCDebug(accessibilityLog) << "no key pastes in the application in front: none is sent";
            return false;
        }
        return false;
    }

    bool offerAsPrimary(const RunningApplication& app) override
    {
        // Compared first so that PRIMARY is left alone for a Ctrl+V application. PasteKey::none
        // passes the test, so an application without a paste key still gets the offer.
        return pasteKey(app) != PasteKey::controlV && copyToPrimary();
    }

    // Looks up each key before sending the first event, so a missing one leaves the keyboard
    // untouched. Command with V, for example: key 0x09 becomes evdev 47 and X key 55, and mask
    // 0x100 becomes Control, pressed with the first key of row 2.
    bool postKeystroke(std::uint16_t keyCode, std::uint32_t carbonModifiers) override
    {
        if (!ensureConnected())
            return false;
        const std::optional<std::uint32_t> evdev = evdevKeyCode(keyCode);
        if (!evdev) {
            qCDebug(accessibilityLog) << "no key code for the Carbon key" << keyCode;
            return false;
        }
        const auto key = xcb_keycode_t(*evdev + xKeyCodeOffset);

        const auto map = m_x->reply(xcb_get_modifier_mapping_reply, xcb_get_modifier_mapping(m_x->get()));
        const auto keymap = m_x->reply(xcb_query_keymap_reply, xcb_query_keymap(m_x->get()));
        if (!map || !keymap)
            return false;
        const int perRow = map->keycodes_per_modifier;
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
        // The server reports one bit per key, eight to a byte: key 37 is bit 5 of byte 4.
        const auto isDown = [&](xcb_keycode_t code) { return (keymap->keys[code / 8] >> (code % 8)) & 1; };
        // Rows lie one after another with perRow slots each, and 0 marks an unused slot. With four
        // per row, Control's slots are codes[8] to codes[11]. An answer of 0 means the row has no
        // key.
        const auto firstOfRow = [&](int row) -> xcb_keycode_t {
            for (int i = 0; i < perRow; ++i)
                if (codes[row * perRow + i] != 0)
                    return codes[row * perRow + i];
            return 0;
        };

        // The modifiers of the stroke, as keys of this keyboard.
        std::vector<xcb_keycode_t> modifiers;
        const std::uint16_t mask = xModifiers(carbonModifiers);
        const std::pair<std::uint16_t, int> rows[] = {{XModifier::control, controlRow},
                                                      {XModifier::shift, shiftRow},
                                                      {XModifier::mod1, mod1Row},
                                                      {XModifier::mod4, mod4Row}};
        for (const auto& [bit, row] : rows) {
            if (!(mask & bit))
                continue;
            const xcb_keycode_t code = firstOfRow(row);
            if (code == 0) {
                qCDebug(accessibilityLog) << "the keyboard has no key for the modifier row" << row;
                return false;
            }
            modifiers.push_back(code);
        }

        // Modifier keys still held by the user (lock keys aside) would change the stroke: let them go.
        for (int row = 0; row < rowCount; ++row) {
            if (row == lockRow)
                continue;
            // Goes through the whole row because the user may hold both the left and the right
            // key. This precedes the presses below, so a held Ctrl that the stroke also needs is
            // released and then pressed anew.
            for (int i = 0; i < perRow; ++i) {
                const xcb_keycode_t code = codes[row * perRow + i];
                if (code != 0 && isDown(code))
                    fake(XCB_KEY_RELEASE, code);
            }
        }
        for (const xcb_keycode_t code : modifiers)
            fake(XCB_KEY_PRESS, code);
        fake(XCB_KEY_PRESS, key);
        fake(XCB_KEY_RELEASE, key);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
            fake(XCB_KEY_RELEASE, *it);
        // A round trip: the server has handled every event before this returns.
        return m_x->reply(xcb_get_input_focus_reply, xcb_get_input_focus(m_x->get())) != nullptr;
    }

private:
    bool copyToPrimary() { return m_clipboard && m_clipboard->copyToPrimary(); }

    // On true, m_x is a live connection with XTEST; on false it is empty, so the next call tries
    // again from the start.
    bool ensureConnected()
    {
        if (m_x && m_x->isConnected())
            return true;
        m_x = std::make_unique<XConnection>();
        if (!m_x->isConnected()) {
            qCDebug(accessibilityLog) << "no display: no synthetic keystrokes";
            m_x.reset();
            return false;
        }
        if (!m_x->extension(xcb_test_id)) {
            qCDebug(accessibilityLog) << "the display offers no XTEST extension";
            // Dropped although it works, because the check at the top would otherwise accept it on
            // the next call without asking for XTEST.
            m_x.reset();
            return false;
        }
        return true;
    }

    void fake(std::uint8_t type, xcb_keycode_t code)
    {
        // This only queues the request; the round trip that ends postKeystroke sends it out.
        xcb_test_fake_input(m_x->get(), type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }

    std::shared_ptr<X11Pasteboard> m_clipboard;
    std::unique_ptr<XConnection> m_x;
};

} // namespace

std::shared_ptr<KeyEvents> KeyEvents::system()
{
    // Shared by all callers and built without a clipboard, so copyToPrimary fails and Shift+Insert
    // applications are sent nothing.
    static const auto instance = std::make_shared<XTestKeyEvents>();
    return instance;
}

std::shared_ptr<KeyEvents> KeyEvents::system(std::shared_ptr<X11Pasteboard> clipboard)
{
    return std::make_shared<XTestKeyEvents>(std::move(clipboard));
}

} // namespace platform
