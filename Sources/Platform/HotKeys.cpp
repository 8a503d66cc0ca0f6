/*
 * Keeps the installed press handlers and offers each press to them from the newest back, stopping
 * at the first that takes it.
 */
#include "HotKeys.h"

#include <algorithm>

namespace platform {

HotKeyHandlerRef HotKeyHandlerList::add(HotKeyHandlerProc proc, void* userData)
{
    const HotKeyHandlerRef ref = m_nextRef++;
    m_handlers.push_back({ref, proc, userData});
    return ref;
}

void HotKeyHandlerList::remove(HotKeyHandlerRef handler)
{
    std::erase_if(m_handlers, [&](const Handler& h) { return h.ref == handler; });
}

std::int32_t HotKeyHandlerList::dispatchPress() const
{
    std::int32_t answer = HotKeyStatus::eventNotHandled;
    // Walks a copy, since a handler that adds or removes handlers would invalidate iterators into
    // m_handlers; one added meanwhile waits for the next press.
    const std::vector<Handler> current = m_handlers;
    for (auto it = current.rbegin(); it != current.rend(); ++it) {
        answer = it->proc(it->userData);
        if (answer != HotKeyStatus::eventNotHandled)
            break;
    }
    return answer;
}

std::int32_t HotKeyHandlerList::call(HotKeyHandlerRef handler, void* userData) const
{
    for (const Handler& h : m_handlers)
        if (h.ref == handler)
            return h.proc(userData);
    return HotKeyStatus::eventNotHandled;
}

} // namespace platform
