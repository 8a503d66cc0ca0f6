#pragma once
// Global hot keys, in the manner of the Carbon event manager: hot keys are registered by Carbon key code
// and modifier mask and answered with a Carbon status; presses reach the installed handlers on the main
// thread; the system's own keyboard shortcuts are published as "symbolic hot keys".
#include <QVariant>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

namespace HotKeyStatus {
inline constexpr std::int32_t noError = 0;
inline constexpr std::int32_t param = -50;              // a key or modifier that cannot be registered
inline constexpr std::int32_t eventInternal = -9868;    // the window system failed or cannot be reached
inline constexpr std::int32_t eventNotHandled = -9874;  // a handler's answer: not mine
inline constexpr std::int32_t hotKeyExists = -9878;     // another application holds the combination
} // namespace HotKeyStatus

// Keys of one symbolic hot key's dictionary.
inline constexpr auto symbolicHotKeyEnabledKey = "kHISymbolicHotKeyEnabled";     // Boolean
inline constexpr auto symbolicHotKeyCodeKey = "kHISymbolicHotKeyCode";           // Carbon key code
inline constexpr auto symbolicHotKeyModifiersKey = "kHISymbolicHotKeyModifiers"; // Carbon modifier mask

using HotKeyRef = std::uint32_t;
using HotKeyHandlerRef = std::uint32_t;
// Called for a press of any registered hot key; answers noError when it handled the press, or
// eventNotHandled to let the next handler see it.
using HotKeyHandlerProc = std::int32_t (*)(void* userData);

class HotKeyCenter {
public:
    virtual ~HotKeyCenter() = default;

    // Installs a press handler; the newest handler is asked first. None when it cannot be installed.
    virtual std::optional<HotKeyHandlerRef> installHandler(HotKeyHandlerProc proc, void* userData) = 0;
    virtual void removeHandler(HotKeyHandlerRef handler) = 0;

    // Registers a hot key (signature and id name it for the caller). noError with the registration in
    // `hotKey`, or the failure's status (hotKeyExists when another application holds it); a failed
    // registration leaves nothing behind.
    virtual std::int32_t registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, std::uint32_t signature,
                                        std::uint32_t id, HotKeyRef* hotKey) = 0;
    virtual std::int32_t unregisterHotKey(HotKeyRef hotKey) = 0;

    // The system's keyboard shortcuts: a list of dictionaries with the keys above. noError with the list
    // in `hotKeys` (empty when the desktop publishes nothing that can be read), or a failure status.
    virtual std::int32_t copySymbolicHotKeys(QVariant* hotKeys) = 0;

    // What is typed right after a press. The press holds the keyboard for the program, and the keys typed
    // after it wait, in order, until the press's action has placed the window they are for: an action that
    // opens a window names it while the press is delivered (handKeyboardTo), and once that window can take
    // the keyboard it gets the focus as of the press and the keys that waited. Without a window named, and
    // when releaseKeyboard is called or keyboardHoldLimitMs has passed before the window could take it,
    // the keyboard goes on as it does after any hot key. Outside a held press both do nothing.
    static constexpr int keyboardHoldLimitMs = 2000;
    virtual void handKeyboardTo(std::uint32_t window) { (void)window; }
    virtual void releaseKeyboard() {}

    // The window system's hot keys (shared with the keyboard layouts; see X11Keyboard).
    static std::shared_ptr<HotKeyCenter> system();
};

// The press handlers installed in a hot-key center.
class HotKeyHandlerList {
public:
    HotKeyHandlerRef add(HotKeyHandlerProc proc, void* userData);
    void remove(HotKeyHandlerRef handler);
    // Asks the handlers, newest first, until one answers other than eventNotHandled; returns the last
    // answer (eventNotHandled when there is none). Handlers may add or remove handlers meanwhile.
    std::int32_t dispatchPress() const;
    // Calls one handler with the given user data; eventNotHandled when it is not installed.
    std::int32_t call(HotKeyHandlerRef handler, void* userData) const;
    std::size_t size() const { return m_handlers.size(); }

private:
    struct Handler {
        HotKeyHandlerRef ref;
        HotKeyHandlerProc proc;
        void* userData;
    };
    std::vector<Handler> m_handlers; // in installation order
    HotKeyHandlerRef m_nextRef = 1;
};

} // namespace platform
