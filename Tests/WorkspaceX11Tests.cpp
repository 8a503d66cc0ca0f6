// The workspace on a real X server: the front application is the owner of the root window's
// _NET_ACTIVE_WINDOW, named by its desktop entry or else by its WM_CLASS (this program by its
// configuration); changes are reported as activations; an application is brought to the front through
// its window and is gone with it.
#include "ActivationHistory.h"
#include "DesktopSession.h"
#include "Workspace.h"
#include "X11ActiveWindowWatch.h"
#include "XConnection.h"
#include "XServer.h"
#include "XServerTest.h"

#include <QDir>
#include <QTest>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace platform {
// How a failing expectation shows an application.
void PrintTo(const RunningApplication& app, std::ostream* out)
{
    *out << "{" << app.bundleIdentifier.value_or("(none)").toStdString() << ", "
         << app.localizedName.value_or("(none)").toStdString() << ", pid " << app.processIdentifier << ", window "
         << app.windowID << "}";
}
} // namespace platform

namespace {

// Another application's window, made on the server by hand: its WM_CLASS and _NET_WM_PID.
xcb_window_t makeWindow(platform::XConnection& x, const QByteArray& wmClass, quint32 pid)
{
    const xcb_window_t window = xcb_generate_id(x.get());
    xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, window, x.root(), 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        wmClass.size(), wmClass.constData());
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, window, x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
    return window;
}

// What a window manager does when a window becomes active.
void activate(platform::XConnection& x, xcb_window_t window)
{
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, x.root(), x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW,
                        32, 1, &window);
    // A round trip, so the server has the property before the workspace asks.
    x.reply(xcb_get_input_focus_reply, xcb_get_input_focus(x.get()));
}

// The server's time now: that of a change to a property of a window of the test's own.
quint32 serverTime(platform::XConnection& x)
{
    static xcb_window_t clock = XCB_NONE;
    static xcb_connection_t* made = nullptr;
    if (made != x.get()) {
        made = x.get();
        clock = xcb_generate_id(x.get());
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, clock, x.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    }
    xcb_change_property(x.get(), XCB_PROP_MODE_APPEND, clock, x.atom("CORVANE_TEST_CLOCK"), XCB_ATOM_INTEGER, 32, 0,
                        nullptr);
    x.flush();
    for (;;) {
        const platform::XEvent event(xcb_wait_for_event(x.get()));
        if (!event)
            return 0;
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
            return reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->time;
    }
}

// Each test on a server of its own, named in DISPLAY for the process-wide workspace.
using LinuxWorkspace = XServerTest;

TEST_F(LinuxWorkspace, TheFrontApplicationIsTheOwnerOfTheActiveWindow)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(QDir(data.path()).mkpath("home/applications"));
    ASSERT_TRUE(QDir(data.path()).mkpath("system"));
    qputenv("XDG_DATA_HOME", data.filePath("home").toLocal8Bit());
    qputenv("XDG_DATA_DIRS", data.filePath("system").toLocal8Bit());

    ASSERT_NO_FATAL_FAILURE(startServer());
    platform::XConnection& x = connection();
    platform::Workspace& workspace = platform::sharedWorkspace();

    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt) << "no window is active yet";

    // Another program's window (the X server's process stands for it: this process's windows are named
    // apart).
    const quint32 pid = quint32(server().processIds().value(0));
    ASSERT_NE(pid, 0u);
    const xcb_window_t notes = makeWindow(x, QByteArray("notes\0Notes\0", 12), pid);
    activate(x, notes);
    platform::RunningApplication expected{std::nullopt, QStringLiteral("Notes"), pid, notes};
    EXPECT_EQ(workspace.frontmostApplication(), expected) << "without a desktop entry: the class name";

    QFile entry(data.filePath("home/applications/org.example.Notebook.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Notebook\nExec=notebook %U\nStartupWMClass=Notes\n");
    entry.close();
    expected = {QStringLiteral("org.example.Notebook"), QStringLiteral("Notebook"), pid, notes};
    EXPECT_EQ(workspace.frontmostApplication(), expected) << "the desktop entry names it";

    // Another window becomes active.
    const xcb_window_t editor = makeWindow(x, QByteArray("editor\0Editor\0", 14), 4242);
    activate(x, editor);
    expected = {std::nullopt, QStringLiteral("Editor"), 4242, editor};
    EXPECT_EQ(workspace.frontmostApplication(), expected);
}

TEST_F(LinuxWorkspace, ThisProgramsOwnWindowsAreNamedByItsConfigurationWhateverEntryIsInstalled)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(QDir(data.path()).mkpath("home/applications"));
    qputenv("XDG_DATA_HOME", data.filePath("home").toLocal8Bit());
    qputenv("XDG_DATA_DIRS", data.filePath("system").toLocal8Bit());
    const auto install = [&](const QString& id, const QByteArray& text) {
        QFile entry(data.filePath("home/applications/" + id + ".desktop"));
        return entry.open(QIODevice::WriteOnly) && entry.write(text) == text.size();
    };

    ASSERT_NO_FATAL_FAILURE(startServer());
    platform::XConnection& x = connection();
    platform::Workspace& workspace = platform::sharedWorkspace();
    workspace.setOwnNames(QStringLiteral("app.corvane.Corvane"), QStringLiteral("Corvane"));
    QList<platform::RunningApplication> reported;
    QObject receiver;
    QObject::connect(&workspace, &platform::Workspace::didActivateApplication, &receiver,
                     [&](const platform::RunningApplication& app) { reported.append(app); });

    // Windows of this process, as Qt makes them (its _NET_WM_PID, WM_CLASS "<program>", "<Program>"), and
    // of another program with the same class.
    const quint32 pid = quint32(getpid());
    const QByteArray wmClass("corvane\0Corvane\0", 16);
    const xcb_window_t own = makeWindow(x, wmClass, pid);
    const xcb_window_t another = makeWindow(x, wmClass, quint32(server().processIds().value(0)));
    const xcb_window_t other = makeWindow(x, QByteArray("notes\0Notes\0", 12), quint32(server().processIds().value(0)));

    struct Case {
        const char* installed;
        QString id;
        QByteArray entry;
    };
    const Case cases[] = {
        {"no desktop entry", {}, {}},
        {"another application's entry for its window class", "org.example.Other",
         "[Desktop Entry]\nType=Application\nName=Other\nStartupWMClass=Corvane\n"},
        {"an entry of its own id with another name", "app.corvane.Corvane",
         "[Desktop Entry]\nType=Application\nName=Clipboard History\nExec=corvane\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installed);
        if (!c.id.isEmpty()) {
            ASSERT_TRUE(install(c.id, c.entry));
        }
        reported.clear();
        activate(x, own);
        const platform::RunningApplication expected{QStringLiteral("app.corvane.Corvane"), QStringLiteral("Corvane"),
                                                    qint64(pid), own};
        EXPECT_EQ(workspace.frontmostApplication(), expected);
        ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }));
        EXPECT_EQ(reported.last(), expected) << "reported as activated";
        // Another program's windows are named as before: it is not this program, whatever its class.
        activate(x, other);
        ASSERT_TRUE(waitUntil([&] { return reported.last().windowID == other; }));
    }
    activate(x, another);
    const std::optional<platform::RunningApplication> front = workspace.frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->bundleIdentifier, QStringLiteral("org.example.Other"));
    EXPECT_EQ(front->localizedName, QStringLiteral("Other"));
}

// The application a change of the clipboard came from is the one whose window was active at the change's
// moment, as the server ordered the changes of the active window: this program's own windows (and no
// window) are passed over, unless the window that took the clipboard is of this program's own client.
TEST_F(LinuxWorkspace, TheSourceOfAChangeIsTheApplicationInFrontAtItsMomentPassingOverThisProgramsWindows)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    platform::XConnection& x = connection();
    platform::Workspace& workspace = platform::sharedWorkspace();
    workspace.setOwnNames(QStringLiteral("app.corvane.Corvane"), QStringLiteral("Corvane"));
    const QByteArray display = server().display().toLocal8Bit();
    // Other programs, and this one (its windows on a connection of their own, as the toolkit's are).
    platform::XConnection others(display);
    platform::XConnection ours(display);
    const xcb_window_t mail = makeWindow(others, QByteArray("mail\0Mail\0", 10), 501);
    const xcb_window_t chat = makeWindow(others, QByteArray("chat\0Chat\0", 10), 502);
    const xcb_window_t panel = makeWindow(ours, QByteArray("corvane\0Corvane\0", 16), quint32(getpid()));
    // Clipboard owners: another program's window, and one of this program's client without a process id.
    const xcb_window_t theirOwner = makeWindow(others, {}, 0);
    const xcb_window_t ownOwner = xcb_generate_id(ours.get());
    xcb_create_window(ours.get(), XCB_COPY_FROM_PARENT, ownOwner, ours.root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    for (platform::XConnection* c : {&others, &ours})
        c->reply(xcb_get_input_focus_reply, xcb_get_input_focus(c->get()));

    // The program keeps up with the changes: each is handled before the next. Every step is a millisecond
    // of the server's clock of its own.
    const auto keepUp = [&] { workspace.frontmostApplicationAt(std::nullopt); };
    const auto moment = [&] {
        const quint32 now = serverTime(x);
        for (quint32 next = now; next == now;)
            next = serverTime(x);
        return serverTime(x);
    };
    // Brings the window to the front, then a moment while it is there, and one more before the next.
    const auto inFront = [&](xcb_window_t window) {
        activate(x, window);
        keepUp();
        const quint32 during = moment();
        moment();
        return during;
    };
    keepUp();
    const quint32 mailInFront = inFront(mail);
    const quint32 panelInFront = inFront(panel);
    const quint32 noneInFront = inFront(XCB_NONE);
    const quint32 chatInFront = inFront(chat);
    activate(x, panel);
    keepUp();

    const std::optional<QString> mailName = QStringLiteral("Mail"), chatName = QStringLiteral("Chat"),
                                 ownName = QStringLiteral("Corvane");
    struct Case {
        const char* name;
        quint32 time;
        xcb_window_t owner;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"another application in front", mailInFront, theirOwner, mailName},
        {"this program's panel in front: the application before it", panelInFront, theirOwner, mailName},
        {"no window in front: the application before", noneInFront, theirOwner, mailName},
        {"a later application in front", chatInFront, theirOwner, chatName},
        {"this program's own copy in its panel", panelInFront, ownOwner, ownName},
        {"this program's own copy, another application in front", chatInFront, ownOwner, ownName},
        {"its own copy, told by its window's process", mailInFront, panel, ownName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<platform::RunningApplication> source =
            workspace.frontmostApplicationAt(platform::PasteboardChange{c.time, c.owner});
        ASSERT_TRUE(source);
        EXPECT_EQ(source->localizedName, c.expected);
    }
    EXPECT_EQ(workspace.frontmostApplicationAt(platform::PasteboardChange{chatInFront, ownOwner})->bundleIdentifier,
              QStringLiteral("app.corvane.Corvane"));

    // Changes that came faster than the program handled them: what one of them made active is read only
    // after the next, so it is not known; it is never taken for the later one's.
    const xcb_window_t notes = makeWindow(others, QByteArray("notes\0Notes\0", 12), 503);
    others.reply(xcb_get_input_focus_reply, xcb_get_input_focus(others.get()));
    moment();
    activate(x, mail);
    keepUp();
    moment();
    activate(x, chat);
    const quint32 chatBriefly = moment();
    moment();
    activate(x, notes);
    const quint32 notesInFront = moment();
    keepUp();
    EXPECT_EQ(workspace.frontmostApplicationAt(platform::PasteboardChange{chatBriefly, theirOwner})->localizedName,
              mailName);
    EXPECT_EQ(workspace.frontmostApplicationAt(platform::PasteboardChange{notesInFront, theirOwner})->localizedName,
              QStringLiteral("Notes"));
}

// The record's clock wraps round, and the record is short.
TEST(ActivationHistory, FindsWhatWasInFrontAcrossTheClocksWrapAndForgetsWhatItDropped)
{
    const auto app = [](const char* name) {
        return platform::RunningApplication{std::nullopt, QString::fromLatin1(name), 1, 0};
    };
    platform::ActivationHistory history;
    history.begin(app("first"), false);
    history.record(0xfffffff0u, app("before the wrap"), false);
    history.record(0x10u, app("after the wrap"), false);
    EXPECT_EQ(history.applicationAt(0xfffffff8u)->localizedName, QStringLiteral("before the wrap"));
    EXPECT_EQ(history.applicationAt(0x20u)->localizedName, QStringLiteral("after the wrap"));
    EXPECT_EQ(history.applicationAt(0xffff0000u)->localizedName, QStringLiteral("first"));

    for (qsizetype i = 0; i < platform::ActivationHistory::capacity; ++i)
        history.record(0x100u + quint32(i), app("later"), false);
    EXPECT_EQ(history.applicationAt(0xffff0000u), std::nullopt) << "from before what the record still holds";
}

TEST_F(LinuxWorkspace, ActivationsAreReportedOnceTheyHaveSettled)
{
    ASSERT_NO_FATAL_FAILURE(startServer());
    platform::XConnection& x = connection();
    platform::Workspace& workspace = platform::sharedWorkspace();
    QList<platform::RunningApplication> reported;
    QObject receiver;
    QObject::connect(&workspace, &platform::Workspace::didActivateApplication, &receiver,
                     [&](const platform::RunningApplication& app) { reported.append(app); });

    const xcb_window_t first = makeWindow(x, QByteArray("mail\0Mail\0", 10), 501);
    const xcb_window_t second = makeWindow(x, QByteArray("chat\0Chat\0", 10), 502);
    activate(x, first);
    ASSERT_TRUE(waitUntil([&] { return reported.size() == 1; }));
    EXPECT_EQ(reported[0].processIdentifier, 501);
    EXPECT_EQ(reported[0].windowID, first);

    // A burst of changes ends on one window: it is the last one reported, and a window is never reported
    // twice in a row (a busy machine may split the burst, but never repeats itself).
    activate(x, second);
    activate(x, first);
    activate(x, second);
    ASSERT_TRUE(waitUntil([&] { return reported.size() >= 2 && reported.last().windowID == second; }));
    QTest::qWait(platform::X11ActiveWindowWatch::quietTimeMs * 5);
    EXPECT_EQ(reported.last().processIdentifier, 502);
    for (qsizetype i = 1; i < reported.size(); ++i)
        EXPECT_NE(reported[i].windowID, reported[i - 1].windowID);
}

TEST_F(LinuxWorkspace, AnApplicationComesToTheFrontThroughItsWindowAndIsGoneWithIt)
{
    ASSERT_NO_FATAL_FAILURE(startServer({.windowManager = true}));
    platform::XConnection& x = connection();
    platform::Workspace& workspace = platform::sharedWorkspace();

    const quint32 pid = quint32(getpid());
    const xcb_window_t window = makeWindow(x, QByteArray("notes\0Notes\0", 12), pid);
    // Taken by the window manager first: openbox ignores a request to activate a window it does not manage.
    ASSERT_TRUE(XServer::mapFramed(x.get(), window)) << "the window manager did not take the window";
    platform::RunningApplication app{std::nullopt, QStringLiteral("Notes"), pid, window};
    // The window manager makes it the active window when asked as a pager would ask.
    ASSERT_TRUE(waitUntil([&] {
        workspace.activate(app);
        const auto front = workspace.frontmostApplication();
        return front && front->windowID == window;
    }));
    EXPECT_FALSE(workspace.isTerminated(app));

    xcb_destroy_window(x.get(), window);
    x.flush();
    EXPECT_TRUE(waitUntil([&] { return workspace.isTerminated(app); }));
    EXPECT_FALSE(workspace.activate(app));
    // A process that is gone counts as terminated whatever its window.
    EXPECT_TRUE(workspace.isTerminated(platform::RunningApplication{std::nullopt, std::nullopt, 0x7ffffff0, 0}));
}

TEST_F(LinuxWorkspace, AnApplicationWorksOnItsTopMostOrdinaryWindow)
{
    ASSERT_NO_FATAL_FAILURE(startServer({.windowManager = true}));
    platform::XConnection& x = connection();
    platform::Workspace& workspace = platform::sharedWorkspace();

    const quint32 pid = quint32(getpid());
    const platform::RunningApplication app{std::nullopt, QStringLiteral("Sheets"), pid, 0};
    const auto sized = [&](int width, int height) {
        const xcb_window_t window = makeWindow(x, QByteArray("sheets\0Sheets\0", 14), pid);
        const quint32 size[] = {quint32(width), quint32(height)};
        xcb_configure_window(x.get(), window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        return window;
    };
    // openbox may sleep on requests it has read already until another event comes: every wait gives it
    // one, a change of a root property it watches.
    const auto wake = [&] {
        const quint32 value = 0;
        xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, x.root(), x.atom("CORVANE_TEST_WAKE"), XCB_ATOM_CARDINAL,
                            32, 1, &value);
        x.flush();
        return true;
    };
    const auto frameSize = [&] {
        const std::optional<QRect> frame = workspace.frontWindowFrame(app);
        return frame ? frame->size() : QSize();
    };
    EXPECT_EQ(workspace.frontWindowFrame(app), std::nullopt) << "no window yet";

    const xcb_window_t lower = sized(300, 200);
    const xcb_window_t upper = sized(500, 400);
    // Each mapped until the window manager has taken it: under load openbox can leave a single map
    // request unanswered for good.
    ASSERT_TRUE(XServer::mapFramed(x.get(), lower) && XServer::mapFramed(x.get(), upper))
        << "the window manager did not take the windows";
    const auto managed = [&](xcb_window_t window) {
        const std::optional<QByteArray> list = x.property(x.root(), x.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 4096);
        return list && QByteArrayView(*list).contains(QByteArrayView(reinterpret_cast<const char*>(&window), 4));
    };
    ASSERT_TRUE(waitUntil([&] { return wake() && managed(lower) && managed(upper); }, std::chrono::seconds(60)))
        << "the window manager did not take the windows";
    EXPECT_TRUE(waitUntil([&] { return wake() && frameSize() == QSize(500, 400); })) << "the window mapped last is on top";

    // A dock window of the same program on top does not count.
    const xcb_window_t dock = sized(800, 30);
    const xcb_atom_t dockType = x.atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, dock, x.atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &dockType);
    ASSERT_TRUE(XServer::mapFramed(x.get(), dock)) << "the window manager did not take the dock";
    ASSERT_TRUE(waitUntil([&] { return wake() && managed(dock); }, std::chrono::seconds(60)));
    EXPECT_EQ(frameSize(), QSize(500, 400));

    // Raised, the lower window is the front one; minimised windows are not on screen.
    const quint32 above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(x.get(), lower, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    x.flush();
    EXPECT_TRUE(waitUntil([&] { return wake() && frameSize() == QSize(300, 200); }));
    const std::optional<QRect> frame = workspace.frontWindowFrame(app);
    ASSERT_TRUE(frame);
    const auto origin = x.reply(xcb_translate_coordinates_reply,
                                xcb_translate_coordinates(x.get(), lower, x.root(), 0, 0));
    ASSERT_TRUE(origin);
    EXPECT_EQ(frame->topLeft(), QPoint(origin->dst_x, origin->dst_y)) << "in root coordinates";

    xcb_unmap_window(x.get(), lower);
    x.flush();
    EXPECT_TRUE(waitUntil([&] { return wake() && frameSize() == QSize(500, 400); }));
    xcb_unmap_window(x.get(), upper);
    x.flush();
    EXPECT_TRUE(waitUntil([&] { return wake() && !workspace.frontWindowFrame(app); }));
    EXPECT_EQ(workspace.frontWindowFrame(platform::RunningApplication{std::nullopt, std::nullopt, qint64(pid) + 1, 0}),
              std::nullopt);
}

} // namespace
