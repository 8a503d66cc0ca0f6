// The private desktop that end-to-end tests run programs in: typing, copying and pasting reach another
// application, tray icons show and change, the keyring locks and unlocks, programs stop with their exit
// codes, and nothing the desktop started outlives it.
#include "DesktopSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <set>

namespace {

// A file that cannot be opened reads as empty, just like an empty one. Pollers can therefore call
// this before the file exists, and a scan of /proc gets past processes that have gone or may not
// be read.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The text field fixture, up and active: its window.
struct TextField {
    // Not owned here: the address of the program that the desktop's start() returned by reference.
    TestProgram* program = nullptr;
    QString output;
    // Empty when the program printed no window line, its window did not turn up in time, or it
    // could not be activated. Tests assert on it before they type or paste.
    std::optional<WindowInfo> window;

    QByteArray text() const { return readFile(output); }
    // Compares the whole text, not its end, so an expected value has to include everything entered
    // earlier in the same test.
    bool waitForText(const QByteArray& expected) const
    {
        return waitUntil([&] { return text() == expected; });
    }
};

// Returns a field in which program is set even on failure, so the caller can still ask it how it
// ended, while window is set only once the field is ready for keys.
TextField startTextField(DesktopSession& desktop, const QString& title, const QStringList& options = {})
{
    TextField field;
    // A fresh name for each call keeps two fields on one desktop from reading each other's text.
    field.output = desktop.root() + "/field-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    field.program = &desktop.start(TEXT_FIELD_FIXTURE, QStringList{"--output", field.output, "--title", title} + options);
    if (!field.program->waitForOutput("window "))
        return field;
    // From "window 4194311" the second word gives 4194311. If there is no second word, value(1) is
    // empty and the id becomes 0.
    const quint32 id = field.program->standardOutput().split(' ').value(1).trimmed().toUInt();
    // Matches the id the program printed rather than the title, so another window with the same
    // title cannot be taken for it.
    field.window = desktop.waitForWindow([&](const WindowInfo& w) { return w.id == id; });
    // Keys go to the active window, so a field that was not activated is reported the same way as
    // one with no window.
    if (field.window && !desktop.activate(id))
        field.window.reset();
    return field;
}

// The share of pixels close to the colour.
double shareOf(const QImage& image, QColor colour)
{
    // A missing picture counts as no match, so a poll simply tries again; this also keeps the
    // division below from having zero pixels.
    if (image.isNull())
        return 0;
    qsizetype close = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Adds one when the differences of the three channels sum to less than 60. Against
            // pure red, (235, 20, 0) gives 20 + 20 + 0 = 40 and counts; (215, 20, 0) gives exactly
            // 60 and does not.
            close += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                         + std::abs(c.blue() - colour.blue())
                     < 60;
        }
    return double(close) / (qsizetype(image.width()) * image.height());
}

// The picture lies under the desktop's root and goes away with it. A second call with the same
// name overwrites the first file; a failed save gives an empty path.
QString iconFile(const DesktopSession& desktop, const QString& name, QColor colour)
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = desktop.root() + "/" + name + ".png";
    return image.save(path) ? path : QString();
}

// Processes whose environment names this HOME: whatever a desktop started, down to grandchildren.
std::set<qint64> processesWithHome(const QString& home)
{
    std::set<qint64> found;
    // Compared as a whole entry, so neither XDG_DATA_HOME nor a longer path that merely starts
    // with this home matches.
    const QByteArray entry = "HOME=" + home.toLocal8Bit();
    // /proc also holds directories such as "self" and "sys", which the number check drops.
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        bool isNumber = false;
        const qint64 id = pid.toLongLong(&isNumber);
        // Entries in environ are separated by NUL bytes and show what the process was started
        // with. One that has exited but was not yet waited for has an empty environ and is not
        // found here.
        if (isNumber && readFile("/proc/" + pid + "/environ").split('\0').contains(entry))
            found.insert(id);
    }
    return found;
}

TEST(DesktopSession, TypingAndPastingReachTheFocusedWindow)
{
    DesktopSession desktop;
    ASSERT_TRUE(desktop.isReady()) << desktop.errorText().toStdString();
    const TextField field = startTextField(desktop, "Typing Target", {"--class", "TypingTarget"});
    ASSERT_TRUE(field.window) << field.program->exitDescription().toStdString();

    const auto active = desktop.activeWindow();
    ASSERT_TRUE(active);
    // The id comes from the program's own output and the active window from the desktop, so the
    // two sources have to agree; the pid ties the window to the process that was started.
    EXPECT_EQ(active->id, field.window->id);
    EXPECT_EQ(active->title, "Typing Target");
    EXPECT_EQ(active->className, "TypingTarget");
    EXPECT_EQ(active->pid, field.program->pid());

    // Another process receives the keys, so its text is polled rather than compared once.
    ASSERT_TRUE(desktop.type("typed 1, "));
    EXPECT_TRUE(field.waitForText("typed 1, ")) << field.text().toStdString();

    // A key held past the repeat delay still types once.
    ASSERT_EQ(desktop.run("xdotool", {"keydown", "x", "sleep", "1.5", "keyup", "x"}).exitCode, 0);
    // The clipboard must hold the text before Ctrl+V is sent. The three escaped bytes are a check
    // mark in UTF-8, so more than ASCII has to survive the trip.
    ASSERT_TRUE(desktop.copy("pasted \xe2\x9c\x93"));
    ASSERT_TRUE(desktop.key("ctrl+v"));
    // Exactly one "x" may stand between the typed and the pasted part; with a repeated key the
    // texts would never be equal and the wait would run out.
    EXPECT_TRUE(field.waitForText("typed 1, xpasted \xe2\x9c\x93")) << field.text().toStdString();
}

TEST(DesktopSession, PastesLineBreaksIntoAMultilineField)
{
    DesktopSession desktop({.secretService = false});
    ASSERT_TRUE(desktop.isReady()) << desktop.errorText().toStdString();
    const TextField field = startTextField(desktop, "Lines", {"--multiline"});
    ASSERT_TRUE(field.window);
    // The comparison below is exact, so a lost line break or one turned into "\r\n" fails.
    ASSERT_TRUE(desktop.copy("first line\nsecond line"));
    ASSERT_TRUE(desktop.key("ctrl+v"));
    EXPECT_TRUE(field.waitForText("first line\nsecond line")) << field.text().toStdString();
}

TEST(DesktopSession, CopiedDataReadsBackAsTheTypeOffered)
{
    DesktopSession desktop({.secretService = false});
    ASSERT_TRUE(desktop.isReady()) << desktop.errorText().toStdString();
    // No owner is told apart from an owner offering zero bytes: the first is nullopt, the second
    // would be an empty array.
    EXPECT_EQ(desktop.clipboard(), std::nullopt) << "a new desktop's clipboard has no owner";
    EXPECT_TRUE(desktop.clipboardTypes().isEmpty());

    ASSERT_TRUE(desktop.copy("first \xc3\xa9"));
    EXPECT_EQ(desktop.clipboard(), QByteArray("first \xc3\xa9"));

    // A later copy replaces the earlier one, whose owner then leaves.
    const QByteArray html("<b>bold</b>\0tail", 16);
    // The length of 16 is 11 bytes of markup, the NUL and 4 bytes of "tail". Without it the array
    // would end at the NUL, and the test would not show that binary data comes back whole.
    ASSERT_TRUE(desktop.copy(html, "text/html"));
    EXPECT_EQ(desktop.clipboard("text/html"), html);
    // TARGETS is the X selection's own list of types. A text type left over from the first copy
    // would make the lists differ.
    EXPECT_EQ(desktop.clipboardTypes(), QStringList({"TARGETS", "text/html"}));
}

TEST(DesktopSession, ListsAndPhotographsWindows)
{
    DesktopSession desktop({.width = 1024, .height = 600, .secretService = false});
    ASSERT_TRUE(desktop.isReady()) << desktop.errorText().toStdString();
    const TextField field = startTextField(desktop, "Looked At");
    ASSERT_TRUE(field.window);

    const auto found = desktop.waitForWindowTitled("Looked At");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, field.window->id);
    EXPECT_TRUE(found->types.contains("_NET_WM_WINDOW_TYPE_NORMAL")) << found->types.join(' ').toStdString();
    EXPECT_FALSE(found->states.contains("_NET_WM_STATE_HIDDEN")) << found->states.join(' ').toStdString();
    EXPECT_FALSE(found->overrideRedirect);
    // True only if the window lies wholly on the screen. The same geometry cuts the window out of
    // the screenshot below, so it must be in screen coordinates.
    EXPECT_TRUE(QRect(0, 0, 1024, 600).contains(found->geometry)) << found->geometry.x() << "," << found->geometry.y();
    EXPECT_EQ(found->geometry.size(), QSize(400, 60));
    // No window has this title, so the wait runs its full length each time; hence the short limit.
    EXPECT_FALSE(desktop.waitForWindow([](const WindowInfo& w) { return w.title == "Elsewhere"; },
                                       std::chrono::milliseconds(200)));

    const QImage screen = desktop.screenshot();
    ASSERT_EQ(screen.size(), QSize(1024, 600));
    // Taken from the corner, which the window must leave uncovered, to tell a drawn window from
    // bare background.
    const QColor background = screen.pixelColor(0, 0);
    // The text cursor blinks: a region and the same part of the whole screen agree between blinks, once
    // the window has been drawn.
    EXPECT_TRUE(waitUntil([&] {
        const QImage window = desktop.image(*found);
        // The size comes first because a null image has a background share of 0 and would pass the
        // last condition on its own.
        return window.size() == found->geometry.size() && window == desktop.screenshot().copy(found->geometry)
               && shareOf(window, background) < 0.5;
    }));
    // A region reaching past the screen is cut at its edge.
    EXPECT_EQ(desktop.screenshot(QRect(1000, 590, 100, 100)).size(), QSize(24, 10));

    field.program->stop();
    // The window disappears some time after its program, so its id is polled; once that is gone, a
    // single pass over the list is enough.
    EXPECT_TRUE(waitUntil([&] { return !desktop.describe(field.window->id).has_value(); }));
    for (const WindowInfo& w : desktop.windows())
        EXPECT_NE(w.title, "Looked At");
}

TEST(DesktopSession, TrayIconShowsAndChangesItsImage)
{
    DesktopSession desktop({.secretService = false, .trayHost = true});
    ASSERT_TRUE(desktop.isReady()) << desktop.errorText().toStdString();
    EXPECT_TRUE(desktop.trayIcons().isEmpty());
    const QString red = iconFile(desktop, "red", Qt::red), blue = iconFile(desktop, "blue", Qt::blue);
    TestProgram& tray = desktop.start(TRAY_ICON_FIXTURE, {red, blue});

    QImage image;
    const bool shown = waitUntil([&] {
        const QList<WindowInfo> icons = desktop.trayIcons();
        // With no icon yet, or more than one, the image stays null, its share is 0 and the poll
        // goes on.
        image = icons.size() == 1 ? desktop.image(icons.first()) : QImage();
        return shareOf(image, Qt::red) > 0.5;
    });
    ASSERT_TRUE(shown) << tray.exitDescription().toStdString() << "; icons: " << desktop.trayIcons().size();
    // value(0) gives a default WindowInfo if the icon has just vanished, where first() on an empty
    // list would be invalid.
    const WindowInfo icon = desktop.trayIcons().value(0);
    EXPECT_EQ(icon.pid, tray.pid());
    EXPECT_GE(icon.geometry.width(), 16);
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(icon.geometry));

    ASSERT_TRUE(tray.sendSignal(SIGUSR1));
    // The list is read anew on each try, so an icon whose window was replaced is still found.
    EXPECT_TRUE(waitUntil([&] { return shareOf(desktop.image(desktop.trayIcons().value(0)), Qt::blue) > 0.5; }));
    // Sent only after blue was waited for: pending signals of the same number merge, so two sent
    // back to back could arrive as one.
    ASSERT_TRUE(tray.sendSignal(SIGUSR1));
    EXPECT_TRUE(waitUntil([&] { return shareOf(desktop.image(desktop.trayIcons().value(0)), Qt::red) > 0.5; }));

    tray.stop();
    EXPECT_TRUE(waitUntil([&] { return desktop.trayIcons().isEmpty(); }));
}

TEST(DesktopSession, LockingTheKeyringMakesASecretUnreadableUntilUnlocked)
{
    DesktopSession desktop;
    ASSERT_TRUE(desktop.isReady()) << desktop.errorText().toStdString();
    SecretServiceClient* secrets = desktop.secretService();
    ASSERT_TRUE(secrets);
    using State = SecretServiceClient::State;
    // Both sets share the service and differ only in the account, so a lookup that ignored one
    // attribute would find the wrong item.
    const SecretServiceClient::Attributes stored{{"service", "desktop-session-test"}, {"account", "stored"}};
    const SecretServiceClient::Attributes absent{{"service", "desktop-session-test"}, {"account", "absent"}};
    // Eight bytes: a leading NUL, six letters and 0xff, which is not valid UTF-8. A secret handled
    // as text would come back changed or empty.
    const QByteArray secret("\0secret\xff", 8);

    EXPECT_EQ(secrets->lookUp(stored).state, State::absent);
    ASSERT_TRUE(secrets->store(stored, secret));
    EXPECT_EQ(secrets->lookUp(stored).state, State::readable);
    EXPECT_EQ(secrets->lookUp(stored).secret, secret);

    ASSERT_TRUE(desktop.lockKeyring());
    // A locked keyring still tells an item it cannot read from one that is not there, and still
    // counts its items.
    EXPECT_EQ(secrets->lookUp(stored).state, State::locked);
    EXPECT_EQ(secrets->lookUp(absent).state, State::absent);
    EXPECT_FALSE(secrets->store(absent, "not while locked"));
    EXPECT_EQ(secrets->itemCount(stored), 1);

    ASSERT_TRUE(desktop.unlockKeyring());
    EXPECT_EQ(secrets->lookUp(stored).state, State::readable);
    EXPECT_EQ(secrets->lookUp(stored).secret, secret);
    // Checked after unlocking, to show that the store refused above left nothing behind.
    EXPECT_EQ(secrets->itemCount(absent), 0);
}

TEST(DesktopSession, WithoutASecretServiceNothingAnswersForIt)
{
    DesktopSession desktop({.secretService = false});
    ASSERT_TRUE(desktop.isReady()) << desktop.errorText().toStdString();
    EXPECT_EQ(desktop.secretService(), nullptr);
    EXPECT_FALSE(desktop.lockKeyring());
    // The bus starts no services, so asking for the keyring does not start one either.
    QDBusConnection bus = QDBusConnection::connectToBus(desktop.busAddress(), "without-keyring");
    ASSERT_TRUE(bus.isConnected());
    // Built by hand on the desktop's bus, since secretService() returns null here. The password
    // plays no part when nobody answers.
    SecretServiceClient client(bus, "password");
    // No service at all is a state of its own, not the same as an item being absent.
    EXPECT_EQ(client.lookUp({{"service", "any"}}).state, SecretServiceClient::State::unreachable);
    // Asked after the lookup, so that a service started by the lookup would show up.
    EXPECT_FALSE(bus.interface()->isServiceRegistered("org.freedesktop.secrets").value());
    // Qt keeps connections by name; dropping the name stops a later connectToBus with it from
    // getting this one back.
    QDBusConnection::disconnectFromBus("without-keyring");
}

TEST(DesktopSession, ProgramsGetOnlyTheDesktopsEnvironment)
{
    // Set in the test process before the desktop exists, so a program that simply inherited the
    // environment would show them.
    qputenv("XDG_CURRENT_DESKTOP", "Elsewhere");
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    qputenv("SECRET_BACKEND", "file");
    DesktopSession desktop({.secretService = false});
    ASSERT_TRUE(desktop.isReady()) << desktop.errorText().toStdString();
    const QString entries = desktop.root() + "/entries";
    // Must come before the field starts, because a process keeps the environment it was given at
    // its start.
    desktop.setDataDirs({entries, "/usr/share"});
    const TextField field = startTextField(desktop, "Environment");
    ASSERT_TRUE(field.window);

    QMap<QByteArray, QByteArray> seen;
    // Splits at the first "=", so a value may hold more of them:
    // "DBUS_SESSION_BUS_ADDRESS=unix:path=/x" keeps "unix:path=/x". The empty piece after the last
    // NUL has no "=" and is skipped.
    for (const QByteArray& entry : readFile(QString("/proc/%1/environ").arg(field.program->pid())).split('\0'))
        if (const qsizetype eq = entry.indexOf('='); eq > 0)
            seen.insert(entry.left(eq), entry.mid(eq + 1));
    for (const char* name : {"XDG_CURRENT_DESKTOP", "WAYLAND_DISPLAY", "SECRET_BACKEND", "SESSION_MANAGER"})
        EXPECT_FALSE(seen.contains(name)) << name;
    EXPECT_EQ(seen.value("DISPLAY"), desktop.display().toLocal8Bit());
    EXPECT_EQ(seen.value("DBUS_SESSION_BUS_ADDRESS"), desktop.busAddress().toLocal8Bit());
    EXPECT_EQ(seen.value("QT_QPA_PLATFORM"), "xcb");
    EXPECT_EQ(seen.value("HOME"), desktop.home().toLocal8Bit());
    EXPECT_EQ(seen.value("XDG_DATA_HOME"), desktop.dataHome().toLocal8Bit());
    EXPECT_EQ(seen.value("XDG_CONFIG_HOME"), desktop.configHome().toLocal8Bit());
    EXPECT_EQ(seen.value("XDG_CACHE_HOME"), desktop.cacheHome().toLocal8Bit());
    EXPECT_EQ(seen.value("XDG_RUNTIME_DIR"), desktop.runtimeDir().toLocal8Bit());
    EXPECT_EQ(seen.value("XDG_DATA_DIRS"), (entries + ":/usr/share").toLocal8Bit());
    // Mode 0700. Qt reports both the owner and the user bits for a directory the current user
    // owns; a group or other bit would break the equality.
    EXPECT_EQ(QFile::permissions(desktop.runtimeDir()),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
                  | QFile::ExeUser);
    // The environment is shared by the whole test process, so these would otherwise reach the
    // tests that follow.
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("SECRET_BACKEND");
}

TEST(DesktopSession, StoppingAProgramReportsHowItEnded)
{
    DesktopSession desktop({.secretService = false});
    ASSERT_TRUE(desktop.isReady()) << desktop.errorText().toStdString();
    // A program that a signal ends has no exit code, so exitCode is nullopt there and only the
    // description carries the signal number.
    struct Case {
        const char* name;
        const char* program;
        QStringList arguments;
        QByteArray ready; // what it prints once it is up
        int signal;
        std::optional<int> exitCode;
        const char* description;
    };
    // The cases can share one output path because each program has stopped before the next starts.
    const QStringList field{"--output", desktop.root() + "/field"};
    const QStringList tray{iconFile(desktop, "icon", Qt::green)};
    const Case cases[] = {
        {"quits on SIGTERM", TEXT_FIELD_FIXTURE, field, "window ", SIGTERM, 0, "exited with code 0"},
        {"quits on SIGINT", TEXT_FIELD_FIXTURE, field, "window ", SIGINT, 0, "exited with code 0"},
        {"ended by SIGTERM", TRAY_ICON_FIXTURE, tray, "ready", SIGTERM, std::nullopt, "ended by signal 15"},
        {"ended by SIGKILL", TEXT_FIELD_FIXTURE, field, "window ", SIGKILL, std::nullopt, "ended by signal 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestProgram& program = desktop.start(c.program, c.arguments);
        // The signal must wait for this line: a program hit before it has set up its handling
        // would be ended by SIGTERM instead of leaving with code 0.
        ASSERT_TRUE(program.waitForOutput(c.ready)) << program.exitDescription().toStdString();
        EXPECT_EQ(program.exitDescription(), "running");
        EXPECT_EQ(program.stop(c.signal), c.exitCode);
        EXPECT_EQ(program.exitDescription(), c.description);
        EXPECT_FALSE(program.isRunning());
        EXPECT_FALSE(program.sendSignal(SIGTERM));
    }

    // start() returns a program object even when nothing could be run; pid 0 marks it.
    TestProgram& missing = desktop.start(desktop.root() + "/no-such-program");
    EXPECT_EQ(missing.pid(), 0);
    // No exit code, as after a signal, so the description is what tells the two apart. The zero
    // timeout shows that the failure is already known.
    EXPECT_EQ(missing.waitForExit(std::chrono::milliseconds(0)), std::nullopt);
    EXPECT_TRUE(missing.exitDescription().startsWith("did not start")) << missing.exitDescription().toStdString();
}

TEST(DesktopSession, NothingOutlivesTheDesktop)
{
    // Declared outside the block, so that they can be checked after the desktop's destructor has
    // run.
    QString root, home;
    QList<qint64> started;
    {
        DesktopSession desktop({.trayHost = true});
        ASSERT_TRUE(desktop.isReady()) << desktop.errorText().toStdString();
        root = desktop.root();
        home = desktop.home();
        // An X clipboard is served by its owner, so this copy leaves a process running that the
        // destructor has to end.
        ASSERT_TRUE(desktop.copy("served by xclip"));
        const TextField field = startTextField(desktop, "Left Running");
        ASSERT_TRUE(field.window);
        desktop.start(TRAY_ICON_FIXTURE, {iconFile(desktop, "icon", Qt::green)}).waitForOutput("ready");

        started = desktop.processIds();
        // Xvfb, openbox, the bus, the keyring, the tray host, xclip and the two fixtures.
        EXPECT_EQ(started.size(), 8);
        // Shows that the search by HOME does find these processes; otherwise its empty result
        // after the block would prove nothing.
        const std::set<qint64> running = processesWithHome(home);
        for (const qint64 pid : started)
            EXPECT_TRUE(running.count(pid)) << "process " << pid << " is not seen as the desktop's";
    }
    EXPECT_FALSE(QFileInfo::exists(root));
    // Also catches descendants that processIds() did not list.
    EXPECT_TRUE(processesWithHome(home).empty());
    // Signal 0 delivers nothing and only tests whether the process exists. A child that has ended
    // but was not waited for still exists, so ESRCH means it was reaped too.
    for (const qint64 pid : started)
        EXPECT_TRUE(::kill(pid_t(pid), 0) == -1 && errno == ESRCH) << "process " << pid << " is still there";
}

} // namespace
