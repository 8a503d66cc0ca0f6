#pragma once
// The workspace: which application is in front, and where an application lives.
//
// Applications are named the way the rest of the program expects: a bundle identifier (on Linux the
// application's desktop-entry id, the .desktop file name without its suffix) and a localized name (the
// entry's Name=, or the window's WM_CLASS class name when no desktop entry matches). The front
// application is the owner of the X11 _NET_ACTIVE_WINDOW, identified by the window's _NET_WM_PID and
// WM_CLASS.
//
// Activations are reported as they happen (didActivateApplication): on X11 every change of the active
// window to one of another process, debounced, once a receiver is connected.
//
// This program's own windows (those of its process) are named by its configuration, set once at start
// with setOwnNames, whatever desktop entry is installed for it.
//
// Which application a copy came from is asked with the moment and the window of the pasteboard's change
// (frontmostApplicationAt): the answer is what was in front then, as the window system ordered its events,
// however the front has changed since. On X11 the workspace keeps a short record of every change of the
// active window for it, from the first use of the activations or of that question on.
#include "PasteboardChange.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <optional>

namespace platform {

struct RunningApplication {
    std::optional<QString> bundleIdentifier;
    std::optional<QString> localizedName;
    qint64 processIdentifier = 0;
    // The application's window that was active when it was seen (an X window id); 0 when unknown.
    quint32 windowID = 0;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

class Workspace : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Workspace() override = default;

    // The application that owns the active window; none when no window is active or no display is open.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;

    // The application a change of the pasteboard came from: the one in front at the moment of the change.
    // This program's own windows never stand in for another application: where one of them (or no
    // window) was in front, the application in front before counts; but when the window that took the
    // pasteboard is this program's own, the change is this program's, whatever was in front. Without a
    // moment, or one from before the record reaches, the front application now; none when that is one of
    // this program's own windows.
    virtual std::optional<RunningApplication> frontmostApplicationAt(const std::optional<PasteboardChange>& change) = 0;

    // The bundle identifier and display name that name this program itself wherever the workspace
    // reports it as the front or an activated application, whether a desktop entry is installed for it or
    // not. Until they are set, it is named as any other application.
    void setOwnNames(const QString& bundleIdentifier, const QString& displayName)
    {
        m_ownBundleIdentifier = bundleIdentifier;
        m_ownDisplayName = displayName;
    }

    // The location of the installed application with that bundle identifier (its desktop entry), or none.
    virtual std::optional<QString> urlForApplication(const QString& bundleIdentifier) = 0;

    // What a file manager shows for the item at that location: an application's Name=, else the file name.
    virtual QString displayName(const QString& path) = 0;

    // Asks the window manager to bring the application's window to the front (the window it was seen
    // with). False when no request could be made.
    virtual bool activate(const RunningApplication& app) = 0;
    // Whether the application has quit: its process or its window is gone.
    virtual bool isTerminated(const RunningApplication& app) = 0;

    // Where the application's front-most ordinary window is on screen, in the window system's pixels (on
    // X11 the root window's coordinates); none when it shows no such window or nothing can be read.
    virtual std::optional<QRect> frontWindowFrame(const RunningApplication& app) = 0;

signals:
    // Another application (or this one) became the front application.
    void didActivateApplication(const platform::RunningApplication& app);

protected:
    // This program, named as setOwnNames asked, as seen with one of its windows; none until names are set.
    std::optional<RunningApplication> ownApplication(quint32 windowID) const;

private:
    QString m_ownBundleIdentifier;
    QString m_ownDisplayName;
};

// The process-wide workspace of this desktop (X11 and the XDG desktop entries).
Workspace& sharedWorkspace();

} // namespace platform
