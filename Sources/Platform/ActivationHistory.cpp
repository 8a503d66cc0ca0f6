/*
 * Keeps a bounded, time-ordered list of what was in front and answers for a past moment by walking
 * back from it. The ids of the program's own windows sit in a separate list that a new beginning
 * does not clear, so they can outlast the changes that named them.
 */
#include "ActivationHistory.h"

namespace platform {
namespace {

// Whether `a` comes before `b` on a clock that wraps round: the nearer way round decides.
bool before(quint32 a, quint32 b) { return qint32(a - b) < 0; }

} // namespace

void ActivationHistory::begin(std::optional<RunningApplication> app, bool own)
{
    noteOwn(app, own);
    m_start = Entry{0, std::move(app), own};
    m_changes.clear();
}

void ActivationHistory::record(quint32 time, std::optional<RunningApplication> app, bool own)
{
    // The backward search relies on the list being in time order.
    if (!m_changes.isEmpty() && before(time, m_changes.last().time))
        time = m_changes.last().time;
    noteOwn(app, own);
    m_changes.append({time, std::move(app), own});
    if (m_changes.size() > capacity) {
        m_changes.removeFirst();
        // The start held until the change just dropped, so it no longer borders the oldest one
        // kept.
        m_start.reset();
    }
}

void ActivationHistory::forgetLast()
{
    // The time stays, so later changes are still ordered against it.
    if (!m_changes.isEmpty())
        m_changes.last() = Entry{m_changes.last().time, std::nullopt, false};
}

void ActivationHistory::noteOwn(const std::optional<RunningApplication>& app, bool own)
{
    if (!own || !app || app->windowID == 0 || m_ownWindows.contains(app->windowID))
        return;
    m_ownWindows.append(app->windowID);
    if (m_ownWindows.size() > capacity)
        m_ownWindows.removeFirst();
}

std::optional<RunningApplication> ActivationHistory::applicationAt(quint32 time) const
{
    // From the change in force at `time` (the last one not after it) back.
    qsizetype index = m_changes.size() - 1;
    // Works across the clock's wrap: a change at 0xFFFFFFF0 is 32 ms before time 0x10, so it is in
    // force.
    while (index >= 0 && before(time, m_changes[index].time))
        --index;
    for (; index >= 0; --index)
        if (m_changes[index].app && !m_changes[index].own)
            return m_changes[index].app;
    if (m_start && m_start->app && !m_start->own)
        return m_start->app;
    return std::nullopt;
}

bool ActivationHistory::isOwnClient(quint32 window, quint32 resourceMask) const
{
    if (window == 0)
        return false;
    for (const quint32 own : m_ownWindows)
        if ((own & ~resourceMask) == (window & ~resourceMask))
            return true;
    return false;
}

} // namespace platform
