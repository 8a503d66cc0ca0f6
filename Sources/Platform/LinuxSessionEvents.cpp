/*
 * Translates D-Bus signals about sleep, screen locking and session switching into the signals of
 * SessionEvents. The constructor subscribes to logind's sleep announcement on the system bus and
 * to the screen savers on the session bus, and asks logind which session this process belongs to.
 * Only once that answer arrives are the session's own lock, unlock and activity signals followed.
 * A bus that is not connected is skipped without affecting the other.
 */
#include "SessionEvents.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariantMap>
#include <unistd.h>

namespace platform {
namespace {

constexpr auto kLogin1Service = "org.freedesktop.login1";
constexpr auto kLogin1Path = "/org/freedesktop/login1";
constexpr auto kLogin1Manager = "org.freedesktop.login1.Manager";
constexpr auto kLogin1Session = "org.freedesktop.login1.Session";
constexpr int kCallTimeoutMs = 2000;

class LinuxSessionEvents final : public SessionEvents {
    Q_OBJECT
public:
    LinuxSessionEvents()
    {
        QDBusConnection system = QDBusConnection::systemBus();
        if (system.isConnected()) {
            system.connect(kLogin1Service, kLogin1Path, kLogin1Manager, "PrepareForSleep", this,
                           SLOT(onPrepareForSleep(bool)));
            findOwnSession(system);
        }
        QDBusConnection session = QDBusConnection::sessionBus();
        // The empty service name accepts the signal from any sender, so the screen saver need not
        // be running yet.
        if (session.isConnected()) {
            // Both the freedesktop and the GNOME screen savers announce ActiveChanged(bool).
            session.connect(QString(), "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                            "ActiveChanged", this, SLOT(onScreenSaverActiveChanged(bool)));
            session.connect(QString(), "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver",
                            "ActiveChanged", this, SLOT(onScreenSaverActiveChanged(bool)));
        }
    }

private slots:
    void onPrepareForSleep(bool starting)
    {
        if (starting)
            emit willSleep();
        else
            emit didWake();
    }

    void onScreenSaverActiveChanged(bool active)
    {
        if (active)
            emit screensDidSleep();
        else
            emit screensDidWake();
    }

    // Locking ends in the same signals as the screen saver, so one locking of the screen can be
    // announced more than once; receivers must tolerate repeats.
    void onLock() { emit screensDidSleep(); }
    void onUnlock() { emit screensDidWake(); }

    void onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        if (interface != QLatin1String(kLogin1Session))
            return;
        // The map holds only properties that changed: a missing Active means no news, not an
        // inactive session.
        const auto active = changed.constFind("Active");
        if (active == changed.cend())
            return;
        if (active->toBool())
            emit sessionDidBecomeActive();
        else
            emit sessionDidResignActive();
    }

private:
    void findOwnSession(QDBusConnection system)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kLogin1Service, kLogin1Path, kLogin1Manager,
                                                           "GetSessionByPID");
        call << quint32(getpid());
        // Asynchronous, so construction does not wait for logind; a timeout arrives as an error
        // reply.
        auto* watcher = new QDBusPendingCallWatcher(system.asyncCall(call, kCallTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, system](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            QDBusPendingReply<QDBusObjectPath> reply = *w;
            if (reply.isError())
                return; // not inside a logind session: only sleep and the screen saver are followed
            const QString path = reply.value().path();
            // The captured connection is const inside the lambda and connect() is not; the copy
            // refers to the same bus connection.
            QDBusConnection bus = system;
            bus.connect(kLogin1Service, path, kLogin1Session, "Lock", this, SLOT(onLock()));
            bus.connect(kLogin1Service, path, kLogin1Session, "Unlock", this, SLOT(onUnlock()));
            bus.connect(kLogin1Service, path, "org.freedesktop.DBus.Properties", "PropertiesChanged", this,
                        SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
        });
    }
};

} // namespace

SessionEvents& systemSessionEvents()
{
    // Never deleted: the subscriptions are made by the first call and last until the process ends.
    static LinuxSessionEvents* instance = new LinuxSessionEvents;
    return *instance;
}

} // namespace platform

#include "LinuxSessionEvents.moc"
