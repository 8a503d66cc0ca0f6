#pragma once
// The X11 keyboard: global hot keys as passive key grabs on the root window, and the current keyboard
// layout through xkbcommon. One connection of its own to the X server serves both.
//
// A hot key is grabbed four times: as given, and with Caps Lock, with Num Lock, and with both, so the
// lock keys do not disable it. BadAccess on any grab means another client holds the combination
// (hotKeyExists), and every grab already made for it is undone. The grabs are renewed when the keyboard
// mapping changes, and the keymap is read again then, so a layout change shows in the next lookup.
// Presses reach the handlers on the thread that created the object (the main thread), through the event
// loop, never from inside a call.
//
// The grabs freeze the keyboard when they fire: what is typed after the hot key waits in the server, in
// order, until the press has been delivered. Then either the window the press's action opened gets the
// focus and the keys that waited (handKeyboardTo), or the grab goes on as an ordinary one until the key is
// released (the keys typed while it is held are the program's, as with any grab).
//
// While a window of the program holds the keyboard (a menu's grab), the server does not fire the grabs:
// the toolkit's key press of a registered combination is taken as its press then.
#include "HotKeys.h"
#include "KeyboardLayouts.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <map>
#include <memory>
#include <vector>

namespace platform {

class XConnection;

class X11Keyboard : public QObject, public HotKeyCenter, public KeyboardLayoutSource {
    Q_OBJECT
public:
    // Connects to the named display (empty: $DISPLAY). Without a connection every registration fails
    // with eventInternal and there is no current layout.
    explicit X11Keyboard(const QByteArray& displayName = {});
    ~X11Keyboard() override;

    bool isConnected() const { return m_x != nullptr; }

    std::optional<HotKeyHandlerRef> installHandler(HotKeyHandlerProc proc, void* userData) override;
    void removeHandler(HotKeyHandlerRef handler) override;
    std::int32_t registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, std::uint32_t signature,
                                std::uint32_t id, HotKeyRef* hotKey) override;
    std::int32_t unregisterHotKey(HotKeyRef hotKey) override;
    // The desktop's key bindings (see DesktopShortcuts) read against the keymap; an empty list where the
    // desktop publishes none that can be read, as in a bare X session.
    std::int32_t copySymbolicHotKeys(QVariant* hotKeys) override;

    std::shared_ptr<const KeyLayout> currentLayout() override;

    void handKeyboardTo(std::uint32_t window) override;
    void releaseKeyboard() override;
    // Whether the keyboard waits for the window a press opens.
    bool isHoldingKeyboard() const { return m_holding; }

    // The process's keyboard on $DISPLAY, made on first use.
    static std::shared_ptr<X11Keyboard> shared();

private:
    struct Grab {
        std::uint8_t keyCode = 0;      // X key code
        std::uint16_t modifiers = 0;   // X modifier mask, without the lock modifiers
        std::uint16_t numLockMask = 0; // the Num Lock modifier when the grabs were made
    };

    std::vector<std::uint16_t> lockVariants(std::uint16_t numLockMask) const;
    std::int32_t grab(Grab& grab);
    void ungrab(const Grab& grab);
    void readEvents();
    void handleEvent(const void* event); // an xcb_generic_event_t
    void keyboardChanged();
    void loadKeymap();
    std::uint16_t findNumLockMask() const;
    void deliverPress();
    bool isRegistered(std::uint8_t keyCode, std::uint16_t state) const;
    void tryHandOver();
    void endHold(bool handedOver);
    bool eventFilter(QObject* watched, QEvent* event) override;

    class ThawGuard;

    std::unique_ptr<XConnection> m_x;
    // Thaws a frozen keyboard from its own thread when the main thread is not seen to end a hold in time.
    std::unique_ptr<ThawGuard> m_thawGuard;
    std::int32_t m_deviceId = -1;
    std::uint8_t m_xkbEventBase = 0;
    XkbContext m_context;
    XkbKeymap m_keymap;
    std::uint16_t m_numLockMask = 0;
    std::map<HotKeyRef, Grab> m_grabs;
    HotKeyHandlerList m_handlers;
    std::uint32_t m_nextRef = 1;
    std::uint8_t m_heldKey = 0; // the grabbed key that is down now (auto-repeat sends no new press)
    std::uint32_t m_heldKeyTime = 0; // its last press or repeat (server time)
    std::uint32_t m_repeatDelayMs = 660;
    // A press that holds the keyboard: since when, and the window it goes to.
    bool m_holding = false;
    std::uint32_t m_holdTime = 0;
    std::uint32_t m_handOverWindow = 0;
    bool m_delivering = false;
    QTimer m_holdLimit;
    QTimer m_mainThreadSeen;
};

} // namespace platform
