// The desktop's display settings for real: the desktop portal on a private session bus, the
// compositing manager's selection on a private X server, and the environment's overrides.
#include "CompositorWatch.h"
#include "DesktopDisplaySettings.h"
#include "PrivateBus.h"
#include "ScopedEnvironment.h"
#include "Theme.h"
#include "XServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QApplication>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>

using platform::Appearance;

namespace {

// Runs the event loop until `done` holds or the time is up.
// Polls for the condition while the event loop runs. The bound is generous: it only ends a wait for
// something that is not coming, and a busy machine may take seconds over what an idle one does at once.
template <typename Predicate>
bool waitFor(Predicate done, int timeoutMs = 30'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

using Key = std::pair<QString, QString>;

// The desktop portal's Settings interface, answering from a table. `readOne` false plays a portal
// older than version 2, which has only Read.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit FakePortal(std::map<Key, QVariant> values) : m_values(std::move(values)) {}

public slots:
    QDBusVariant Read(const QString& group, const QString& key, const QDBusMessage& message)
    {
        // The old method wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(ReadOne(group, key, message)));
    }
    QDBusVariant ReadOne(const QString& group, const QString& key, const QDBusMessage& message)
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_values.find({group, key});
        if (it == m_values.end()) {
            message.setDelayedReply(true);
            QDBusConnection(m_connectionName)
                .send(message.createErrorReply("org.freedesktop.portal.Error.NotFound", "Requested setting not found"));
            return {};
        }
        return QDBusVariant(it->second);
    }

public:
    QString m_connectionName;

private:
    QMutex m_mutex;
    std::map<Key, QVariant> m_values;
};

class OldFakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit OldFakePortal(FakePortal* inner) : m_inner(inner) {}
public slots:
    QDBusVariant Read(const QString& group, const QString& key, const QDBusMessage& message)
    {
        return m_inner->Read(group, key, message);
    }

private:
    FakePortal* m_inner;
};

const QString portalService = "org.freedesktop.portal.Desktop";
const QString portalPath = "/org/freedesktop/portal/desktop";

// A private session bus for the test program; a fake portal on it for each test.
class PortalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_bus = std::make_unique<PrivateBus>();
        if (!s_bus->address().isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", s_bus->address().toUtf8());
    }
    static void TearDownTestSuite() { s_bus.reset(); }

    void SetUp() override
    {
        ASSERT_FALSE(s_bus->address().isEmpty()) << "the private session bus did not start";
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no private session bus";
        for (const char* name : {"CORVANE_APPEARANCE", "CORVANE_INCREASE_CONTRAST", "CORVANE_REDUCE_TRANSPARENCY",
                                 "CORVANE_REDUCE_MOTION"})
            env.unset(name);
    }

    void TearDown() override
    {
        if (m_thread) {
            QDBusConnection connection(m_connectionName);
            connection.unregisterObject(portalPath);
            connection.unregisterService(portalService);
            QDBusConnection::disconnectFromBus(m_connectionName);
            m_thread->quit();
            m_thread->wait();
        }
    }

    // Serves the portal from a thread of its own, so that the program's blocking calls are answered.
    void startPortal(std::map<Key, QVariant> values, bool readOne = true)
    {
        m_connectionName = QString("fake-portal-%1").arg(++s_portals);
        QDBusConnection connection = QDBusConnection::connectToBus(QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                                                   m_connectionName);
        ASSERT_TRUE(connection.isConnected());
        m_thread = std::make_unique<QThread>();
        m_portal = std::make_unique<FakePortal>(std::move(values));
        m_portal->m_connectionName = m_connectionName;
        m_old = std::make_unique<OldFakePortal>(m_portal.get());
        m_portal->moveToThread(m_thread.get());
        m_old->moveToThread(m_thread.get());
        m_thread->start();
        QObject* served = readOne ? static_cast<QObject*>(m_portal.get()) : m_old.get();
        ASSERT_TRUE(connection.registerObject(portalPath, served, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(connection.registerService(portalService));
    }

    void emitChange(const QString& group, const QString& key, const QVariant& value)
    {
        waitUntilReady();
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, "org.freedesktop.portal.Settings", "SettingChanged");
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        QDBusConnection(m_connectionName).send(signal);
    }

    // The program subscribes to the portal's signal without waiting for the bus to take the subscription
    // in, so a signal sent at once can pass before it. The bus handles what one connection sends in
    // order: once a call on the program's connection is answered, every subscription sent before it is
    // in place. The call asks for the fake portal's name, which is there as soon as it is served.
    void waitUntilReady()
    {
        const QDBusReply<bool> served = QDBusConnection::sessionBus().interface()->isServiceRegistered(portalService);
        ASSERT_TRUE(served.isValid()) << served.error().message().toStdString();
        ASSERT_TRUE(served.value());
    }

    ScopedEnvironment env;

private:
    static inline std::unique_ptr<PrivateBus> s_bus;
    static inline int s_portals = 0;
    QString m_connectionName;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<FakePortal> m_portal;
    std::unique_ptr<OldFakePortal> m_old;
};

const QString appearance = "org.freedesktop.appearance";
const QString interface = "org.gnome.desktop.interface";

} // namespace

TEST_F(PortalTest, ReadsTheDesktopsChoices)
{
    startPortal({{{appearance, "color-scheme"}, QVariant(uint(1))},
                 {{appearance, "contrast"}, QVariant(uint(1))},
                 {{interface, "enable-animations"}, QVariant(false)}});
    platform::DesktopDisplaySettings settings;
    EXPECT_EQ(settings.systemAppearance(), Appearance::highContrastDarkAqua);
    EXPECT_TRUE(settings.increaseContrast());
    EXPECT_TRUE(settings.reduceMotion());
    EXPECT_TRUE(settings.reduceTransparency()); // offscreen: nothing composes
}

TEST_F(PortalTest, AnOlderPortalIsReadThroughRead)
{
    startPortal({{{appearance, "color-scheme"}, QVariant(uint(1))}, {{interface, "enable-animations"}, QVariant(true)}},
                false);
    platform::DesktopDisplaySettings settings;
    EXPECT_EQ(settings.systemAppearance(), Appearance::darkAqua);
    EXPECT_FALSE(settings.increaseContrast()); // not published: off
    EXPECT_FALSE(settings.reduceMotion());
}

TEST_F(PortalTest, FollowsChangesLive)
{
    startPortal({{{appearance, "color-scheme"}, QVariant(uint(2))}});
    platform::DesktopDisplaySettings settings;
    int changes = 0;
    QObject::connect(&settings, &platform::DisplaySettings::changed, [&] { ++changes; });
    EXPECT_EQ(settings.systemAppearance(), Appearance::aqua);

    emitChange(appearance, "color-scheme", QVariant(uint(1)));
    ASSERT_TRUE(waitFor([&] { return changes == 1; }));
    EXPECT_EQ(settings.systemAppearance(), Appearance::darkAqua);

    emitChange(interface, "enable-animations", QVariant(false));
    ASSERT_TRUE(waitFor([&] { return changes == 2; }));
    EXPECT_TRUE(settings.reduceMotion());

    // Unrelated settings and repeated values change nothing.
    emitChange(interface, "gtk-theme", QVariant(QString("Adwaita")));
    emitChange(appearance, "color-scheme", QVariant(uint(1)));
    emitChange(appearance, "contrast", QVariant(uint(1)));
    ASSERT_TRUE(waitFor([&] { return changes == 3; }));
    EXPECT_TRUE(settings.increaseContrast());
    EXPECT_EQ(settings.systemAppearance(), Appearance::highContrastDarkAqua);
    waitFor([] { return false; }, 200);
    EXPECT_EQ(changes, 3);
}

TEST_F(PortalTest, TheColoursAndThePaletteFollowTheDesktopLive)
{
    startPortal({{{appearance, "color-scheme"}, QVariant(uint(2))}});
    platform::DisplaySettings::setShared(nullptr); // the desktop's own settings, made now
    Theme::setAppearance(std::nullopt);
    EXPECT_FALSE(Theme::isDarkNow());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgb(), QColor(0xFAFAF8).rgb());

    emitChange(appearance, "color-scheme", QVariant(uint(1)));
    ASSERT_TRUE(waitFor([] { return Theme::isDarkNow(); }));
    EXPECT_EQ(Theme::graphite.current().rgb(), QColor(0xF2F2F4).rgb());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgb(), QColor(0x1D1D20).rgb());

    // The application's own choice wins over the desktop's.
    Theme::setAppearance(Appearance::aqua);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgb(), QColor(0xFAFAF8).rgb());
    Theme::setAppearance(std::nullopt);
    EXPECT_TRUE(Theme::isDarkNow());

    // And back to light, which also leaves the application's palette as the tests after this one expect.
    emitChange(appearance, "color-scheme", QVariant(uint(2)));
    ASSERT_TRUE(waitFor([] { return !Theme::isDarkNow(); }));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgb(), QColor(0xFAFAF8).rgb());
}

TEST_F(PortalTest, NoPreferenceFallsBackToThePlatformPalette)
{
    startPortal({{{appearance, "color-scheme"}, QVariant(uint(0))}});
    // The offscreen platform's palette is light.
    const QPalette light = QApplication::palette();
    ASSERT_GE(light.color(QPalette::Window).lightness(), 128);
    EXPECT_EQ(platform::DesktopDisplaySettings().systemAppearance(), Appearance::aqua);

    // A dark desktop theme's palette, put back afterwards.
    const struct Restore {
        QPalette palette;
        ~Restore() { QApplication::setPalette(palette); }
    } restore{light};
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x2B2B2B));
    dark.setColor(QPalette::WindowText, QColor(0xEEEEEE));
    QApplication::setPalette(dark);
    EXPECT_EQ(platform::DesktopDisplaySettings().systemAppearance(), Appearance::darkAqua);
}

TEST_F(PortalTest, WithoutAPortalTheDefaultsComeQuickly)
{
    QElapsedTimer timer;
    timer.start();
    platform::DesktopDisplaySettings settings;
    // Each call is answered at once by the bus, or given up after the settings' own short timeout; either
    // way far sooner than the bus's default of 25 seconds a call, whatever the machine's load.
    EXPECT_LT(timer.elapsed(), 20'000);
    EXPECT_EQ(settings.systemAppearance(), Appearance::aqua);
    EXPECT_FALSE(settings.increaseContrast());
    EXPECT_FALSE(settings.reduceMotion());
}

TEST_F(PortalTest, EnvironmentOverridesThePortal)
{
    startPortal({{{appearance, "color-scheme"}, QVariant(uint(1))},
                 {{appearance, "contrast"}, QVariant(uint(1))},
                 {{interface, "enable-animations"}, QVariant(false)}});
    env.set("CORVANE_APPEARANCE", "light");
    env.set("CORVANE_INCREASE_CONTRAST", "0");
    env.set("CORVANE_REDUCE_TRANSPARENCY", "0");
    env.set("CORVANE_REDUCE_MOTION", "0");
    platform::DesktopDisplaySettings settings;
    EXPECT_EQ(settings.systemAppearance(), Appearance::aqua);
    EXPECT_FALSE(settings.increaseContrast());
    EXPECT_FALSE(settings.reduceTransparency());
    EXPECT_FALSE(settings.reduceMotion());

    env.set("CORVANE_APPEARANCE", "dark");
    env.set("CORVANE_INCREASE_CONTRAST", "1");
    env.set("CORVANE_REDUCE_TRANSPARENCY", "1");
    env.set("CORVANE_REDUCE_MOTION", "maybe"); // not 0 or 1: the desktop's value stands
    platform::DesktopDisplaySettings forced;
    EXPECT_EQ(forced.systemAppearance(), Appearance::highContrastDarkAqua);
    EXPECT_TRUE(forced.reduceTransparency());
    EXPECT_TRUE(forced.reduceMotion());
}

namespace {

// Takes the compositing manager's selection on a display, as a compositor does.
class FakeCompositor {
public:
    explicit FakeCompositor(const QString& display)
    {
        m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const xcb_window_t window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, 13, "_NET_WM_CM_S0"), nullptr);
        xcb_set_selection_owner(m_connection, window, atom->atom, XCB_CURRENT_TIME);
        free(atom);
        xcb_aux_sync();
    }
    ~FakeCompositor() { xcb_disconnect(m_connection); }

private:
    void xcb_aux_sync() { free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }
    xcb_connection_t* m_connection;
};

} // namespace

TEST(CompositorWatch, FollowsTheCompositingManagersSelection)
{
    XServer server;
    ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
    platform::CompositorWatch watch(server.display().toLocal8Bit());
    ASSERT_TRUE(watch.isConnected());
    EXPECT_FALSE(watch.compositorRunning());
    std::vector<bool> reports;
    QObject::connect(&watch, &platform::CompositorWatch::compositorRunningChanged,
                     [&](bool running) { reports.push_back(running); });

    auto compositor = std::make_unique<FakeCompositor>(server.display());
    ASSERT_TRUE(waitFor([&] { return reports.size() == 1; }));
    EXPECT_TRUE(watch.compositorRunning());
    compositor.reset(); // the compositor quits
    ASSERT_TRUE(waitFor([&] { return reports.size() == 2; }));
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    EXPECT_FALSE(watch.compositorRunning());

    // A compositor that already runs is seen at once.
    FakeCompositor running(server.display());
    platform::CompositorWatch later(server.display().toLocal8Bit());
    EXPECT_TRUE(later.compositorRunning());
}

TEST(CompositorWatch, AnUnreachableDisplayIsNotConnected)
{
    platform::CompositorWatch watch(":4093");
    EXPECT_FALSE(watch.isConnected());
    EXPECT_FALSE(watch.compositorRunning());
}

#include "DisplaySettingsTests.moc"
