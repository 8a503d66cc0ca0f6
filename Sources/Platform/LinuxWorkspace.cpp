#include "Workspace.h"
#include "DesktopEntries.h"
#include "PlatformLogging.h"
#include "X11ActiveWindowWatch.h"
#include "XConnection.h"

#include <QFileInfo>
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
        const xcb_window_t window = windowProperty(m_x->root(), m_netActiveWindow);
        if (window == XCB_NONE) {
            qCDebug(workspaceLog) << "no active window: the root window has no _NET_ACTIVE_WINDOW";
            return std::nullopt;
        }
        Window result;
        result.id = window;
        result.pid = cardinalProperty(window, m_netWmPid);
        const QByteArray wmClass = m_x->property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).value_or(QByteArray());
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
        if (m_x && m_x->isConnected())
            return true;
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
