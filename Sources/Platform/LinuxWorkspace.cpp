#include "Workspace.h"
#include "DesktopEntries.h"
#include "X11ActiveWindowWatch.h"

#include <QFileInfo>
#include <QMetaMethod>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace platform {
namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Reads the active window and its owner from the X server. The connection is opened on first use and
// kept; a broken connection (the server went away) is reopened on the next call.
class ActiveWindowReader {
public:
    ~ActiveWindowReader() { disconnect(); }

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
        const xcb_window_t window = windowProperty(m_root, m_netActiveWindow);
        if (window == XCB_NONE)
            return std::nullopt;
        Window result;
        result.id = window;
        result.pid = cardinalProperty(window, m_netWmPid);
        const QByteArray wmClass = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        const QList<QByteArray> parts = wmClass.split('\0');
        if (!parts.isEmpty())
            result.instanceName = QString::fromLocal8Bit(parts.value(0));
        if (parts.size() > 1)
            result.className = QString::fromLocal8Bit(parts.value(1));
        return result;
    }

private:
    bool ensureConnected()
    {
        if (m_connection && xcb_connection_has_error(m_connection))
            disconnect();
        if (m_connection)
            return true;
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_connection)) {
            disconnect();
            return false;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem) {
            disconnect();
            return false;
        }
        m_root = it.data->root;
        m_netActiveWindow = atom("_NET_ACTIVE_WINDOW");
        m_netWmPid = atom("_NET_WM_PID");
        return m_netActiveWindow != XCB_NONE;
    }

    void disconnect()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        m_connection = nullptr;
    }

    xcb_atom_t atom(const char* name)
    {
        const auto cookie = xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name);
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection, cookie, nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    QByteArray property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
    {
        const auto cookie = xcb_get_property(m_connection, 0, window, property, type, 0, 1024);
        XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection, cookie, nullptr));
        if (!reply || reply->type == XCB_NONE)
            return {};
        const int length = xcb_get_property_value_length(reply.get());
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
    }

    xcb_window_t windowProperty(xcb_window_t window, xcb_atom_t property)
    {
        const QByteArray value = this->property(window, property, XCB_ATOM_WINDOW);
        if (value.size() < int(sizeof(xcb_window_t)))
            return XCB_NONE;
        xcb_window_t result;
        memcpy(&result, value.constData(), sizeof result);
        return result;
    }

    qint64 cardinalProperty(xcb_window_t window, xcb_atom_t property)
    {
        const QByteArray value = this->property(window, property, XCB_ATOM_CARDINAL);
        if (value.size() < int(sizeof(uint32_t)))
            return 0;
        uint32_t result;
        memcpy(&result, value.constData(), sizeof result);
        return result;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_netActiveWindow = XCB_NONE;
    xcb_atom_t m_netWmPid = XCB_NONE;
};

QString executableName(qint64 pid)
{
    if (pid <= 0)
        return {};
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().section('/', -1);
}

class LinuxWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() override
    {
        const auto window = m_reader.activeWindow();
        if (!window)
            return std::nullopt;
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
        const auto entry = XdgDesktopEntries::read(path, file.completeBaseName());
        if (entry && !entry->name.isEmpty())
            return entry->name;
        return file.fileName();
    }

    bool activate(const RunningApplication& app) override { return watch().activate(app.windowID); }

    bool isTerminated(const RunningApplication& app) override
    {
        const bool processGone =
            app.processIdentifier > 0 && !QFileInfo::exists(QStringLiteral("/proc/%1").arg(app.processIdentifier));
        return processGone || (app.windowID != 0 && !watch().windowExists(app.windowID));
    }

protected:
    void connectNotify(const QMetaMethod& signal) override
    {
        if (signal == QMetaMethod::fromSignal(&Workspace::didActivateApplication))
            watch();
    }

private:
    X11ActiveWindowWatch& watch()
    {
        if (!m_watch) {
            m_watch = std::make_unique<X11ActiveWindowWatch>();
            QObject::connect(m_watch.get(), &X11ActiveWindowWatch::activeWindowChanged, this, [this] {
                const std::optional<RunningApplication> app = frontmostApplication();
                if (app && app->windowID != m_lastReported) {
                    m_lastReported = app->windowID;
                    emit didActivateApplication(*app);
                }
            });
        }
        return *m_watch;
    }

    ActiveWindowReader m_reader;
    std::unique_ptr<X11ActiveWindowWatch> m_watch;
    quint32 m_lastReported = 0;
};

} // namespace

Workspace& sharedWorkspace()
{
    static LinuxWorkspace instance;
    return instance;
}

} // namespace platform
