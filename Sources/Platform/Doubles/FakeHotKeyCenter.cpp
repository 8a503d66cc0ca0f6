/*
 * Simulates hot-key registration in memory, with a map from reference to registration and a
 * handler list that takes the presses. A registration's answer comes from the queued statuses
 * first, and from a conflict check when the queue is empty. Call counters go up before the outcome
 * is decided, so failed calls are counted too.
 */
#include "FakeHotKeyCenter.h"

#include <algorithm>

namespace platform {

std::optional<HotKeyHandlerRef> FakeHotKeyCenter::installHandler(HotKeyHandlerProc proc, void* userData)
{
    ++installCalls;
    if (failInstallingHandlers)
        return std::nullopt;
    return handlers.add(proc, userData);
}

void FakeHotKeyCenter::removeHandler(HotKeyHandlerRef handler)
{
    handlers.remove(handler);
}

std::int32_t FakeHotKeyCenter::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                              std::uint32_t signature, std::uint32_t id, HotKeyRef* hotKey)
{
    ++registerCalls;
    std::int32_t status = HotKeyStatus::noError;
    // A queued status replaces the conflict check: a queued noError registers even a combination
    // that is already taken.
    if (!nextStatuses.empty()) {
        status = nextStatuses.front();
        nextStatuses.pop_front();
    } else {
        // Signature and id play no part in a conflict; the same key code with other modifiers is
        // free.
        const auto same = [&](const Registration& r) { return r.keyCode == keyCode && r.modifiers == modifiers; };
        if (std::any_of(heldByOthers.begin(), heldByOthers.end(), same)
            || std::any_of(registered.begin(), registered.end(), [&](const auto& entry) { return same(entry.second); }))
            status = HotKeyStatus::hotKeyExists;
    }
    if (status != HotKeyStatus::noError)
        return status;
    // References start at 1 and are not reused after unregistering; a refused registration uses
    // none up.
    const HotKeyRef ref = m_nextRef++;
    registered[ref] = {keyCode, modifiers, signature, id};
    if (hotKey)
        *hotKey = ref;
    return status;
}

std::int32_t FakeHotKeyCenter::unregisterHotKey(HotKeyRef hotKey)
{
    ++unregisterCalls;
    // erase returns the number of entries removed, so an unknown or already removed reference
    // yields param.
    return registered.erase(hotKey) ? HotKeyStatus::noError : HotKeyStatus::param;
}

std::int32_t FakeHotKeyCenter::copySymbolicHotKeys(QVariant* hotKeys)
{
    // On a failing status the caller's variable is left untouched.
    if (symbolicStatus == HotKeyStatus::noError && hotKeys)
        *hotKeys = symbolicHotKeys;
    return symbolicStatus;
}

std::int32_t FakeHotKeyCenter::press() { return handlers.dispatchPress(); }

std::int32_t FakeHotKeyCenter::callHandler(HotKeyHandlerRef handler, void* userData)
{
    return handlers.call(handler, userData);
}

} // namespace platform
