#pragma once
// Where a change of the pasteboard came from, as the window system recorded it: the moment it took
// effect, on the window system's own clock (the X server's time, in milliseconds, which wraps round), and
// the window that took the pasteboard then. The workspace finds from it the application that was in
// front at that moment.
#include <QtGlobal>

namespace platform {

struct PasteboardChange {
    quint32 time = 0;
    quint32 ownerWindow = 0;

    friend bool operator==(const PasteboardChange&, const PasteboardChange&) = default;
};

} // namespace platform
