#pragma once
// The workspace: which application is in front, and where an application lives.
//
// Applications are named the way the rest of the program expects: a bundle identifier (on Linux the
// application's desktop-entry id, the .desktop file name without its suffix) and a localized name (the
// entry's Name=, or the window's WM_CLASS class name when no desktop entry matches). The front
// application is the owner of the X11 _NET_ACTIVE_WINDOW, identified by the window's _NET_WM_PID and
// WM_CLASS.
#include <QHash>
#include <QString>
#include <optional>

namespace platform {

struct RunningApplication {
    std::optional<QString> bundleIdentifier;
    std::optional<QString> localizedName;
    qint64 processIdentifier = 0;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

class Workspace {
public:
    virtual ~Workspace() = default;

    // The application that owns the active window; none when no window is active or no display is open.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;

    // The location of the installed application with that bundle identifier (its desktop entry), or none.
    virtual std::optional<QString> urlForApplication(const QString& bundleIdentifier) = 0;

    // What a file manager shows for the item at that location: an application's Name=, else the file name.
    virtual QString displayName(const QString& path) = 0;
};

// The process-wide workspace of this desktop (X11 and the XDG desktop entries).
Workspace& sharedWorkspace();

} // namespace platform
