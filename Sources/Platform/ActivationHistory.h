#pragma once
// What was in front, in the order the window system made it so: each change holds from its moment (on the
// window system's clock, in milliseconds, which wraps round) until the next one, and the front found when
// the record began holds before the first change. A short record: beyond `capacity` changes the oldest
// go, and with them what was in front before the ones kept.
#include "Workspace.h"

#include <QList>
#include <optional>

namespace platform {

class ActivationHistory {
public:
    static constexpr qsizetype capacity = 256;

    // The front when the record began: an application, or none (no window active). `own`: a window of
    // this program's.
    void begin(std::optional<RunningApplication> app, bool own);
    // What came to the front at `time`. A moment earlier than the last one noted is taken as the last.
    void record(quint32 time, std::optional<RunningApplication> app, bool own);

    // What the last change made active is not known after all: it is passed over like no window.
    void forgetLast();

    // The application that was in front at `time`. Moments when no window, or one of this program's own,
    // was active are passed over: the application in front before them counts. None when the record does
    // not reach back that far, or holds no such application up to then.
    std::optional<RunningApplication> applicationAt(quint32 time) const;

    // Whether the window belongs to the same X client as one of this program's own windows noted here
    // (the bits of a resource id outside `resourceMask` name its client).
    bool isOwnClient(quint32 window, quint32 resourceMask) const;

private:
    struct Entry {
        quint32 time = 0;
        std::optional<RunningApplication> app;
        bool own = false;
    };
    void noteOwn(const std::optional<RunningApplication>& app, bool own);

    std::optional<Entry> m_start; // until the changes after it are no longer all kept
    QList<Entry> m_changes;
    QList<quint32> m_ownWindows;
};

} // namespace platform
