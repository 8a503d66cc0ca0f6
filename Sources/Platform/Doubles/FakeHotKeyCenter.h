#pragma once
// Test double of the hot-key center: remembers registrations, answers with statuses the test chooses,
// publishes the symbolic hot keys the test gives it, and presses a hot key on request.
#include "HotKeys.h"

#include <QList>
#include <deque>
#include <map>
#include <vector>

namespace platform {

class FakeHotKeyCenter : public HotKeyCenter {
public:
    struct Registration {
        std::uint32_t keyCode;
        std::uint32_t modifiers;
        std::uint32_t signature;
        std::uint32_t id;
    };

    std::optional<HotKeyHandlerRef> installHandler(HotKeyHandlerProc proc, void* userData) override;
    void removeHandler(HotKeyHandlerRef handler) override;
    std::int32_t registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, std::uint32_t signature,
                                std::uint32_t id, HotKeyRef* hotKey) override;
    std::int32_t unregisterHotKey(HotKeyRef hotKey) override;
    std::int32_t copySymbolicHotKeys(QVariant* hotKeys) override;

    // Records where the keyboard was handed, and how often it was let go.
    void handKeyboardTo(std::uint32_t window) override { keyboardHandedTo.push_back(window); }
    void releaseKeyboard() override { ++keyboardReleases; }
    std::vector<std::uint32_t> keyboardHandedTo;
    int keyboardReleases = 0;

    // Presses a hot key: asks the handlers, newest first, as the window system would; returns the last
    // answer (eventNotHandled when there is no handler).
    std::int32_t press();
    // Calls one handler directly with the given user data, as a press would.
    std::int32_t callHandler(HotKeyHandlerRef handler, void* userData);

    // Statuses for the next registrations, in turn; when none is queued a registration succeeds, unless
    // the combination is registered already or held by "another application".
    std::deque<std::int32_t> nextStatuses;
    std::vector<Registration> heldByOthers;
    bool failInstallingHandlers = false;
    // What copySymbolicHotKeys answers.
    std::int32_t symbolicStatus = HotKeyStatus::noError;
    QVariant symbolicHotKeys = QVariantList{};

    // Registrations in force, and a log of every call.
    std::map<HotKeyRef, Registration> registered;
    int registerCalls = 0;
    int unregisterCalls = 0;
    int installCalls = 0;
    HotKeyHandlerList handlers;

private:
    std::uint32_t m_nextRef = 1;
};

} // namespace platform
