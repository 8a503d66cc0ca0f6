/*
 * Answers which application is in front, now or at the time of a pasteboard change, and finds,
 * activates and checks applications on an X11 desktop. A reader with its own X connection fetches
 * window properties on demand, and desktop entries turn them into an application's identity. A
 * separate watch, started on first need, feeds each change of the active window into a timed
 * record, which is what answers questions about the past. Callers share one instance, which keeps
 * the reader, the record and the watch together.
 */
#include "Workspace.h"
#include "ActivationHistory.h"
#include "DesktopEntries.h"
#include "PlatformLogging.h"
#include "X11ActiveWindowWatch.h"
#include "XConnection.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaMethod>

#include <cstring>
#include <memory>

namespace platform {
namespace {

// Reads the active window and its owner from the X server. The connection is opened on first use and
// kept; a broken connection (the server went away) is reopened on the next call.
class ActiveWindowReader {
public:
    struct Window {
        xcb_window_t id = XCB_NONE;
        qint64 pid = 0;
        QString instanceName; // first WM_CLASS string
        QString className;    // second WM_CLASS string
    };

    std::optional<Window> activeWindow()
    {
        if (!ensureConnected())
            return std::nullopt;
        // A missing property reads as 0, which is also XCB_NONE, so "not set" and "no window" are
        // handled alike.
        const xcb_window_t window = windowProperty(m_x->root(), m_netActiveWindow);
        if (window == XCB_NONE) {
            qCDebug(workspaceLog) << "no active window: the root window has no _NET_ACTIVE_WINDOW";
            return std::nullopt;
        }
        return describe(window);
    }

    // A window and its owner; none for no window.
    std::optional<Window> describe(xcb_window_t window)
    {
        if (window == XCB_NONE || !ensureConnected())
            return std::nullopt;
        Window result;
        result.id = window;
        result.pid = cardinalProperty(window, m_netWmPid);
        // WM_CLASS holds two strings, each ended by a zero byte: "navigator\0Firefox\0" splits
        // into "navigator", "Firefox" and an empty rest, giving the instance and the class. A
        // missing property leaves both names empty, and the window is still described.
        const QByteArray wmClass = m_x->property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).value_or(QByteArray());
        const QList<QByteArray> parts = wmClass.split('\0');
        if (!parts.isEmpty())
            result.instanceName = QString::fromLocal8Bit(parts.value(0));
        if (parts.size() > 1)
            result.className = QString::fromLocal8Bit(parts.value(1));
        return result;
    }

    // The process a window's _NET_WM_PID names; 0 when it names none.
    qint64 processOf(xcb_window_t window)
    {
        return window != XCB_NONE && ensureConnected() ? cardinalProperty(window, m_netWmPid) : 0;
    }

    // The bits of a resource id that are the client's own; the rest name the client.
    quint32 resourceMask()
    {
        // With a mask of 0x1fffff, window 0x4600007 is the client's own number 7, and 0x4600000
        // names the client. Without a connection the mask is 0.
        return ensureConnected() ? xcb_get_setup(m_x->get())->resource_id_mask : 0;
    }

    // The frame of the process's top-most ordinary window that is on screen (no dock or desktop window,
    // not minimised), in root coordinates. Without a window manager's stacking list, only `known` (the
    // window the application was seen with) is looked at.
    std::optional<QRect> frontWindowFrame(qint64 pid, xcb_window_t known)
    {
        if (pid <= 0 || !ensureConnected())
            return std::nullopt;
        QList<xcb_window_t> windows;
        const std::optional<QByteArray> stacking =
            m_x->property(m_x->root(), m_x->atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 65536);
        if (stacking) {
            const auto* ids = reinterpret_cast<const xcb_window_t*>(stacking->constData());
            // The window manager lists windows from bottom to top, so reading from the end puts
            // the top-most first and the first match below wins.
            for (qsizetype i = stacking->size() / qsizetype(sizeof(xcb_window_t)) - 1; i >= 0; --i)
                windows.append(ids[i]);
        } else if (known != XCB_NONE) {
            windows.append(known);
        }
        for (const xcb_window_t window : windows) {
            if (cardinalProperty(window, m_netWmPid) != pid || !isOrdinary(window))
                continue;
            const auto attributes =
                m_x->reply(xcb_get_window_attributes_reply, xcb_get_window_attributes(m_x->get(), window));
            // Viewable means that the window and all its ancestors are mapped; a mapped window
            // inside an unmapped frame is passed over.
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            const auto geometry = m_x->reply(xcb_get_geometry_reply, xcb_get_geometry(m_x->get(), window));
            // A window's own position is relative to its parent, often the window manager's frame,
            // so its corner (0, 0) is translated to the root instead. Only the size is taken from
            // the geometry.
            const auto origin = m_x->reply(xcb_translate_coordinates_reply,
                                           xcb_translate_coordinates(m_x->get(), window, m_x->root(), 0, 0));
            // A window can vanish between these requests; the search then goes on with the next
            // one below it.
            if (!geometry || !origin)
                continue;
            return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        }
        return std::nullopt;
    }

private:
    // Not a dock, a desktop or a minimised window.
    bool isOrdinary(xcb_window_t window)
    {
        const auto contains = [&](const char* property, std::initializer_list<const char*> names) {
            const std::optional<QByteArray> value =
                m_x->property(window, m_x->atom(property), XCB_ATOM_ATOM, 256);
            // A window without the property has none of the names, so one that declares no type
            // counts as ordinary.
            if (!value)
                return false;
            const auto* atoms = reinterpret_cast<const xcb_atom_t*>(value->constData());
            for (qsizetype i = 0; i < value->size() / qsizetype(sizeof(xcb_atom_t)); ++i)
                for (const char* name : names)
                    if (atoms[i] == m_x->atom(name))
                        return true;
            return false;
        };
        return !contains("_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_DESKTOP"})
            && !contains("_NET_WM_STATE", {"_NET_WM_STATE_HIDDEN"});
    }

    bool ensureConnected()
    {
        if (m_x && m_x->isConnected())
            return true;
        // Replacing the connection also replaces the atoms below: their numbers belong to the
        // server that gave them and may differ after it restarts.
        m_x = std::make_unique<XConnection>();
        if (!m_x->isConnected()) {
            qCDebug(workspaceLog) << "cannot open the display" << qgetenv("DISPLAY");
            m_x.reset();
            return false;
        }
        m_netActiveWindow = m_x->atom("_NET_ACTIVE_WINDOW");
        m_netWmPid = m_x->atom("_NET_WM_PID");
        return m_netActiveWindow != XCB_NONE;
    }

    // The first 32-bit value of a property, or 0.
    quint32 firstValue(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
    {
        const std::optional<QByteArray> value = m_x->property(window, property, type, sizeof(quint32));
        if (!value || value->size() < int(sizeof(quint32)))
            return 0;
        quint32 result;
        // Copied out byte by byte because the array's data need not be aligned for a 32-bit read.
        std::memcpy(&result, value->constData(), sizeof result);
        return result;
    }

    xcb_window_t windowProperty(xcb_window_t window, xcb_atom_t property)
    {
        return firstValue(window, property, XCB_ATOM_WINDOW);
    }

    qint64 cardinalProperty(xcb_window_t window, xcb_atom_t property)
    {
        return firstValue(window, property, XCB_ATOM_CARDINAL);
    }

    std::unique_ptr<XConnection> m_x;
    xcb_atom_t m_netActiveWindow = XCB_NONE;
    xcb_atom_t m_netWmPid = XCB_NONE;
};

QString executableName(qint64 pid)
{
    if (pid <= 0)
        return {};
    // The link leads to the running program, so "/usr/bin/gedit" gives "gedit". When it cannot be
    // read, as for another user's process, the name is empty.
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().section('/', -1);
}

// Whether the window was made on the toolkit's own connection, where the toolkit's clipboard owner (a
// window without a process id of its own) is made too.
bool isToolkitWindow(quint32 window)
{
    // On another platform plugin, such as Wayland, the toolkit has no X connection and no window
    // can be its own.
    auto* x11 = qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb")
        ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
        : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || window == XCB_NONE)
        return false;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // The server gives each client a base and lets it choose only the bits in the mask. With base
    // 0x4600000 and mask 0x1fffff, 0x4600007 matches and 0x4800007 does not.
    return (window & ~setup->resource_id_mask) == setup->resource_id_base;
}

class LinuxWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() override
    {
        return applicationOf(m_reader.activeWindow());
    }

    std::optional<RunningApplication> frontmostApplicationAt(const std::optional<PasteboardChange>& change) override
    {
        // Every change of the active window up to the pasteboard's is in the record once the watch has
        // caught up with the server.
        watch().catchUp();
        // Ownership is asked before the record, because this program can change the pasteboard
        // while another application is in front. Without a bundle identifier set, there is no own
        // application to return and the search continues.
        if (change && isOwnWindow(change->ownerWindow))
            if (std::optional<RunningApplication> own = ownApplication(0))
                return own;
        if (change)
            if (std::optional<RunningApplication> app = m_activations.applicationAt(change->time))
                return app;
        // Reached without a change, or when the record has no application for its time; the window
        // in front now is the best remaining guess. This process is not offered as that guess,
        // since the change was not tied to it above.
        std::optional<RunningApplication> front = frontmostApplication();
        if (front && front->processIdentifier == QCoreApplication::applicationPid())
            return std::nullopt;
        return front;
    }

    std::optional<RunningApplication> applicationOf(const std::optional<ActiveWindowReader::Window>& window)
    {
        if (!window)
            return std::nullopt;
        // The program's own windows take the identity set on the workspace instead of a desktop
        // entry; if none is set, they are looked up like any other.
        if (window->pid == QCoreApplication::applicationPid())
            if (std::optional<RunningApplication> own = ownApplication(window->id))
                return own;
        RunningApplication app;
        app.processIdentifier = window->pid;
        app.windowID = window->id;
        const auto entry = DesktopEntries::shared().entryForWindow(window->instanceName, window->className,
                                                                    executableName(window->pid));
        if (entry) {
            app.bundleIdentifier = entry->id;
            if (!entry->name.isEmpty())
                app.localizedName = entry->name;
        }
        // The class name stands in only when no entry supplied a name. The bundle identifier then
        // stays unset unless an entry was found.
        if (!app.localizedName && !window->className.isEmpty())
            app.localizedName = window->className;
        return app;
    }

    std::optional<QString> urlForApplication(const QString& bundleIdentifier) override
    {
        const auto entry = DesktopEntries::shared().entry(bundleIdentifier);
        if (!entry)
            return std::nullopt;
        return entry->path;
    }

    QString displayName(const QString& path) override
    {
        const QFileInfo file(path);
        // The file's base name serves as the entry's id:
        // "/usr/share/applications/org.example.App.desktop" gives "org.example.App". A file that
        // is no entry, or has no name, is shown by its file name.
        const auto entry = XdgDesktopEntries::read(path, file.completeBaseName());
        if (entry && !entry->name.isEmpty())
            return entry->name;
        return file.fileName();
    }

    bool activate(const RunningApplication& app) override { return watch().activate(app.windowID); }

    std::optional<QRect> frontWindowFrame(const RunningApplication& app) override
    {
        return m_reader.frontWindowFrame(app.processIdentifier, app.windowID);
    }

    bool isTerminated(const RunningApplication& app) override
    {
        // A process id of 0 means unknown, not gone, so only the window can then show the end. An
        // application with neither id is never reported as terminated.
        const bool processGone =
            app.processIdentifier > 0 && !QFileInfo::exists(QStringLiteral("/proc/%1").arg(app.processIdentifier));
        return processGone || (app.windowID != 0 && !watch().windowExists(app.windowID));
    }

protected:
    void connectNotify(const QMetaMethod& signal) override
    {
        // Qt calls this when a receiver connects, so the watch starts with the first listener even
        // if nothing has asked about the past.
        if (signal == QMetaMethod::fromSignal(&Workspace::didActivateApplication))
            watch();
    }

private:
    // This program's: a window of its process, of the toolkit's connection, or of the same client as one
    // of its windows that was in front.
    bool isOwnWindow(quint32 window)
    {
        // The process id comes last because a clipboard owner is often a bare window without one;
        // the first two checks recognise it by its client's id range.
        return window != XCB_NONE
               && (isToolkitWindow(window) || m_activations.isOwnClient(window, m_reader.resourceMask())
                   || m_reader.processOf(window) == QCoreApplication::applicationPid());
    }

    // Notes what the active window became at that time; without a time, what it is as the record begins.
    void recordActiveWindow(std::optional<quint32> time, quint32 id)
    {
        // A timed change describes the window named by the event, since another may be active by
        // now. With XCB_NONE it records that no application was in front.
        const std::optional<ActiveWindowReader::Window> window = time ? m_reader.describe(id) : m_reader.activeWindow();
        const bool own = window && window->pid == QCoreApplication::applicationPid();
        if (time)
            m_activations.record(*time, applicationOf(window), own);
        else
            m_activations.begin(applicationOf(window), own);
    }

    X11ActiveWindowWatch& watch()
    {
        if (!m_watch) {
            m_watch = std::make_unique<X11ActiveWindowWatch>();
            QObject::connect(m_watch.get(), &X11ActiveWindowWatch::activeWindowSet, this,
                             [this](quint32 time, quint32 window) { recordActiveWindow(time, window); });
            QObject::connect(m_watch.get(), &X11ActiveWindowWatch::lastActiveWindowUnseen, this,
                             [this] { m_activations.forgetLast(); });
            // The record begins only after its handlers are connected, so a change the watch
            // reports from here on is added to it.
            recordActiveWindow(std::nullopt, XCB_NONE);
            QObject::connect(m_watch.get(), &X11ActiveWindowWatch::activeWindowChanged, this, [this] {
                const std::optional<RunningApplication> app = frontmostApplication();
                // Compared by window, so two windows of one application are both announced. With
                // no active window the last id is kept: 5, none, 5 announces window 5 once.
                if (app && app->windowID != m_lastReported) {
                    m_lastReported = app->windowID;
                    emit didActivateApplication(*app);
                }
            });
        }
        return *m_watch;
    }

    ActiveWindowReader m_reader;
    ActivationHistory m_activations;
    // Declared after the reader and the record, so it is destroyed before the members its handlers
    // use.
    std::unique_ptr<X11ActiveWindowWatch> m_watch;
    quint32 m_lastReported = 0;
};

} // namespace

std::optional<RunningApplication> Workspace::ownApplication(quint32 windowID) const
{
    // The bundle identifier is what makes the identity usable; a missing display name merely
    // leaves the name unset.
    if (m_ownBundleIdentifier.isEmpty())
        return std::nullopt;
    RunningApplication app;
    app.bundleIdentifier = m_ownBundleIdentifier;
    if (!m_ownDisplayName.isEmpty())
        app.localizedName = m_ownDisplayName;
    app.processIdentifier = QCoreApplication::applicationPid();
    // 0 when no particular window is meant, as for a pasteboard change; isTerminated() then skips
    // the window check.
    app.windowID = windowID;
    return app;
}

Workspace& sharedWorkspace()
{
    // Built by the first call; the X connections are opened later, when a question or a listener
    // needs them.
    static LinuxWorkspace instance;
    return instance;
}

} // namespace platform
