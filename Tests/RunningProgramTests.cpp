// The real program on a private desktop (Xvfb with openbox, a session bus with a keyring, a tray host):
// it captures what is copied and keeps it through a termination, answers a second start by showing
// Settings, keeps its history in memory when the keyring is locked without touching the file, shows its
// tray icon by the capture state, and stays reachable without a tray; without an X server it says so.
#include "DesktopSession.h"
#include "FileUserDefaults.h"
#include "HistoryRows.h"
#include "HistoryStore.h"
#include "StoredPreference.h"
#include "XConnection.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>

namespace {

const QString bundleID = QStringLiteral("app.corvane.Corvane");
const SecretServiceClient::Attributes keyAttributes{{"service", bundleID}, {"account", "history-encryption-key"}};

QString programPath()
{
    return QStringLiteral(CORVANE_PROGRAM);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class RunningProgramTest : public ::testing::Test {
protected:
    std::unique_ptr<DesktopSession> desktop;

    void SetUp() override { makeDesktop({.trayHost = true}); }

    void makeDesktop(DesktopSession::Options options)
    {
        desktop = std::make_unique<DesktopSession>(options);
        ASSERT_TRUE(desktop->isReady()) << desktop->errorText().toStdString();
    }

    QString historyFolder() const { return desktop->dataHome() + "/" + bundleID; }
    QString databasePath() const { return historyFolder() + "/History.sqlite"; }
    QString preferencesPath() const { return desktop->configHome() + "/" + bundleID + "/preferences.json"; }

    // The preferences of a user who finished onboarding, with capture on unless told otherwise.
    void finishedOnboarding(bool monitoring = true, std::optional<QDateTime> pausedUntil = std::nullopt)
    {
        platform::FileUserDefaults defaults(preferencesPath());
        defaults.set(QStringLiteral("hasCompletedOnboarding"), true);
        defaults.set(QStringLiteral("monitoringEnabled"), monitoring);
        if (pausedUntil)
            defaults.set(QStringLiteral("pausedUntil"), *pausedUntil);
    }

    // Starts the program and waits until its icon is in the tray (it is then past its start-up).
    TestProgram& startProgram(const DesktopSession::StartIn& how = {})
    {
        TestProgram& program = desktop->start(programPath(), {}, how);
        EXPECT_TRUE(waitUntil([&] { return !trayIconsOf(program).isEmpty() || !program.isRunning(); }))
            << "the tray icon never appeared";
        EXPECT_TRUE(program.isRunning()) << program.exitDescription().toStdString()
                                         << program.standardError().toStdString();
        return program;
    }

    QList<WindowInfo> trayIconsOf(const TestProgram& program) const
    {
        QList<WindowInfo> icons;
        for (const WindowInfo& icon : desktop->trayIcons())
            if (icon.pid == program.pid() || icon.className == bundleID)
                icons << icon;
        return icons;
    }

    // The program's one tray icon as the screen shows it once the program has drawn into it (not one even
    // colour); a null image before that.
    QImage trayIconImage(const TestProgram& program) const
    {
        const QList<WindowInfo> icons = trayIconsOf(program);
        if (icons.size() != 1)
            return {};
        const QImage image = desktop->image(icons[0]);
        if (image.isNull())
            return {};
        const QRgb first = image.pixel(0, 0);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != first)
                    return image;
        return {};
    }

    std::optional<bool> storedBoolean(const QString& key) const { return storedPreference<bool>(preferencesPath(), key); }

    std::optional<qint64> storedChangeCount() const
    {
        return storedPreference<qint64>(preferencesPath(), QStringLiteral("lastObservedChangeCount"));
    }

    qint64 walSize() const { return QFileInfo(databasePath() + "-wal").size(); }

    int storedRowCount() const { return historyRowCount(databasePath()); }

    // Copies a text and waits until the history holds `rows` items. The tray icon shows before capture has
    // started, and a first start takes what is on the clipboard as seen: the copy is made again while it
    // has not been taken (the same text again adds no row).
    bool copyAndWaitForCapture(const QByteArray& text, int rows)
    {
        return waitUntil([&] {
            return desktop->copy(text) && waitUntil([&] { return storedRowCount() == rows; }, std::chrono::seconds(5));
        });
    }

    // Chooses in the program's panel the item that `query` finds (the hot key, the query, Return) and
    // returns once the program says it has copied it back (direct paste is off); tries again while the
    // query finds nothing, as a copy just made may not have been taken yet.
    bool chooseInPanel(const TestProgram& program, const QString& query)
    {
        const auto panelHasKeyboard = [&] {
            const std::optional<WindowInfo> active = desktop->activeWindow();
            return active && active->pid == program.pid() && active->mapped;
        };
        const auto toastShown = [&] {
            for (const WindowInfo& window : desktop->windows())
                if (window.overrideRedirect && window.pid == program.pid()
                    && window.title == QStringLiteral("Copied — press ⌘V to paste."))
                    return true;
            return false;
        };
        return waitUntil([&] {
            if (!desktop->key("ctrl+shift+v") || !waitUntil(panelHasKeyboard) || !desktop->type(query)
                || !desktop->key("Return"))
                return false;
            if (waitUntil(toastShown, std::chrono::seconds(3)))
                return true;
            desktop->key("Escape"); // nothing found: the panel is still open
            waitUntil([&] { return !panelHasKeyboard(); });
            return false;
        });
    }

    // The history as the store reads it back with the key from the session's keyring.
    QStringList storedTitles()
    {
        const SecretServiceClient::Lookup key = desktop->secretService()->lookUp(keyAttributes);
        if (key.state != SecretServiceClient::State::readable || key.secret.size() != 32) {
            ADD_FAILURE() << "the history key is not in the keyring";
            return {};
        }
        SymmetricKey raw{};
        std::copy(key.secret.begin(), key.secret.end(), raw.begin());
        HistoryStore store(databasePath(), raw, ProductPolicy::defaultLimits);
        QStringList titles;
        for (const ClipItem& item : store.items())
            titles << item.summary.title;
        return titles;
    }
};

TEST_F(RunningProgramTest, WhatIsCopiedIsCapturedAndKeptThroughATermination)
{
    finishedOnboarding();
    TestProgram& program = startProgram();

    int rows = 0;
    for (const QByteArray& text : {QByteArray("first copied text"), QByteArray("second copied text"),
                                  QByteArray("third copied text, the newest")})
        ASSERT_TRUE(copyAndWaitForCapture(text, ++rows)) << text.constData();

    ASSERT_EQ(program.stop(SIGTERM), std::optional(0)) << program.exitDescription().toStdString();
    // Closed in order: the write-ahead log is checkpointed into the database and gone.
    EXPECT_LE(walSize(), 0);
    EXPECT_EQ(storedTitles(),
              (QStringList{"third copied text, the newest", "second copied text", "first copied text"}));
    // The history is private to the user.
    EXPECT_EQ(QFileInfo(historyFolder()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // An interrupt from a terminal ends it as cleanly, and the history is still all there.
    TestProgram& again = startProgram();
    ASSERT_EQ(again.stop(SIGINT), std::optional(0)) << again.exitDescription().toStdString();
    EXPECT_EQ(storedTitles().size(), 3);
    EXPECT_TRUE(again.standardError().isEmpty()) << again.standardError().toStdString();
}

TEST_F(RunningProgramTest, ASecondStartShowsSettingsInTheRunningOneAndLeaves)
{
    finishedOnboarding();
    TestProgram& first = startProgram();
    EXPECT_FALSE(desktop->waitForWindow([&](const WindowInfo& w) { return w.pid == first.pid(); },
                                        std::chrono::milliseconds(500)))
        << "a later start opens no window of its own";

    TestProgram& second = desktop->start(programPath());
    EXPECT_EQ(second.waitForExit(), std::optional(0)) << second.exitDescription().toStdString();
    const auto settings = desktop->waitForWindow(
        [&](const WindowInfo& w) { return w.pid == first.pid() && w.title == "General" && w.mapped; });
    ASSERT_TRUE(settings) << "the running program did not show Settings";
    EXPECT_TRUE(first.isRunning());
    EXPECT_EQ(first.stop(SIGTERM), std::optional(0));
}

TEST_F(RunningProgramTest, TheMenuWindowAndThePanelAreTitledWithTheDisplayName)
{
    // What window lists show (_NET_WM_NAME, else WM_NAME): the program's name, not its bundle identifier.
    finishedOnboarding();
    TestProgram& program = startProgram();
    const QList<WindowInfo> icons = trayIconsOf(program);
    ASSERT_EQ(icons.size(), 1);
    ASSERT_TRUE(desktop->click(icons[0].geometry.center()));
    const auto menu = desktop->waitForWindow(
        [&](const WindowInfo& w) { return w.pid == program.pid() && w.overrideRedirect && w.mapped; });
    ASSERT_TRUE(menu) << "the menu window did not open";
    EXPECT_EQ(menu->title, "Corvane");
    ASSERT_TRUE(desktop->key("Escape"));
    ASSERT_TRUE(waitUntil([&] {
        const QList<WindowInfo> shown = desktop->windows();
        return std::none_of(shown.begin(), shown.end(), [&](const WindowInfo& w) { return w.id == menu->id; });
    })) << "the menu window did not close";

    ASSERT_TRUE(desktop->key("ctrl+shift+v"));
    const auto panel = desktop->waitForWindow(
        [&](const WindowInfo& w) { return w.pid == program.pid() && !w.overrideRedirect && w.mapped; });
    ASSERT_TRUE(panel) << "the panel did not open";
    EXPECT_EQ(panel->title, "Corvane");
    EXPECT_EQ(program.stop(SIGTERM), std::optional(0));
}

TEST_F(RunningProgramTest, WithoutARuntimeFolderStartsFromAnyFolderFindTheRunningOne)
{
    finishedOnboarding();
    // No runtime folder: only the user's own folders decide where a start looks for the running
    // instance, not the folder it is started in nor the temporary folder it is given.
    const QString elsewhere = desktop->root() + "/elsewhere";
    const QString otherTemporary = desktop->root() + "/other-tmp";
    ASSERT_TRUE(QDir().mkpath(elsewhere) && QDir().mkpath(otherTemporary));
    const auto startIn = [&](const QString& folder, const QString& temporary) {
        DesktopSession::StartIn how{.workingDirectory = folder, .unset = {"XDG_RUNTIME_DIR"}};
        how.extra.insert("TMPDIR", temporary);
        return how;
    };
    TestProgram& first = startProgram(startIn("/", desktop->root() + "/tmp"));
    TestProgram& second = desktop->start(programPath(), {}, startIn(elsewhere, otherTemporary));
    EXPECT_EQ(second.waitForExit(), std::optional(0)) << second.exitDescription().toStdString()
                                                       << second.standardError().toStdString();
    EXPECT_TRUE(desktop->waitForWindow(
        [&](const WindowInfo& w) { return w.pid == first.pid() && w.title == "General" && w.mapped; }))
        << "the running program did not show Settings";

    // The instance's folder is in the user's cache folder, and the user's alone.
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(desktop->cacheHome() + "/" + bundleID).constData(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_FALSE(QFileInfo::exists("/" + bundleID));
    EXPECT_EQ(first.stop(SIGTERM), std::optional(0)) << first.exitDescription().toStdString();
}

TEST_F(RunningProgramTest, ALockedKeyringKeepsTheHistoryInMemoryAndLeavesTheFileAsItWas)
{
    finishedOnboarding();
    TestProgram& first = startProgram();
    ASSERT_TRUE(copyAndWaitForCapture("kept on disk", 1));
    ASSERT_EQ(first.stop(SIGTERM), std::optional(0));
    const QByteArray before = fileBytes(databasePath());
    ASSERT_FALSE(before.isEmpty());

    ASSERT_TRUE(desktop->lockKeyring());
    TestProgram& locked = startProgram();
    // The copy is kept in memory: the panel finds it, and the program copies it back when it is chosen.
    ASSERT_TRUE(desktop->copy("held in memory only"));
    EXPECT_TRUE(chooseInPanel(locked, "held in memory")) << "the copy was not kept";
    // Another application's copy: once the panel finds it, the program has kept it, and in memory alone.
    ASSERT_TRUE(desktop->copy("still on the clipboard"));
    EXPECT_TRUE(chooseInPanel(locked, "still on the clipboard")) << "the copy was not kept";
    EXPECT_FALSE(QFile::exists(databasePath() + "-wal")) << "the history was written to the file";
    // Copied again, it is seen by this run and still on the clipboard when it ends.
    const std::optional<qint64> countBefore = storedChangeCount();
    ASSERT_TRUE(desktop->copy("still on the clipboard"));
    // Seen, and done with: what the run kept of it is stored beside the count (a copy stopped while it is
    // read counts as not seen, and is taken at the next start).
    ASSERT_TRUE(waitUntil([&] {
        return storedChangeCount() != countBefore
               && storedPreference<QByteArray>(preferencesPath(), QStringLiteral("lastObservedContent"));
    })) << "the copy was never seen";
    ASSERT_EQ(locked.stop(SIGTERM), std::optional(0)) << locked.exitDescription().toStdString();
    EXPECT_EQ(fileBytes(databasePath()), before) << "the database was touched";
    EXPECT_EQ(QDir(historyFolder()).entryList({"History-unreadable-*"}, QDir::Files), QStringList())
        << "the database was moved aside";

    // Unlocked again, the program opens the same history. What is still on the clipboard from the locked
    // run was seen then (the change count seen last is a preference, not history), so it is not taken
    // again: the restart continues from that count.
    ASSERT_TRUE(desktop->unlockKeyring());
    TestProgram& unlocked = startProgram();
    ASSERT_TRUE(copyAndWaitForCapture("after unlocking", 2));
    ASSERT_EQ(unlocked.stop(SIGTERM), std::optional(0));
    EXPECT_EQ(storedTitles(), (QStringList{"after unlocking", "kept on disk"}));
}

TEST_F(RunningProgramTest, TheTrayIconShowsAPausedCaptureUntilThePauseRunsOut)
{
    // Paused for a few seconds: the paused image first, the active one once the pause has run out.
    finishedOnboarding(true, QDateTime::currentDateTimeUtc().addSecs(4));
    TestProgram& program = startProgram();
    ASSERT_EQ(trayIconsOf(program).size(), 1);
    QImage paused;
    ASSERT_TRUE(waitUntil([&] { return !(paused = trayIconImage(program)).isNull(); }));
    // The icon is evaluated again every 30 seconds, so the change shows within that.
    EXPECT_TRUE(waitUntil([&] { return trayIconImage(program) != paused; }, std::chrono::seconds(60)));
    const QImage active = trayIconImage(program);
    EXPECT_EQ(program.stop(SIGTERM), std::optional(0));

    // With capture switched off the icon is the paused image again.
    platform::FileUserDefaults(preferencesPath()).set(QStringLiteral("monitoringEnabled"), false);
    TestProgram& off = startProgram();
    ASSERT_EQ(trayIconsOf(off).size(), 1);
    QImage offImage;
    ASSERT_TRUE(waitUntil([&] { return !(offImage = trayIconImage(off)).isNull(); }));
    EXPECT_NE(offImage, active);
    EXPECT_EQ(offImage, paused);
    EXPECT_EQ(off.stop(SIGTERM), std::optional(0));
}

TEST_F(RunningProgramTest, AnOnboardingInterruptedAfterStartMonitoringAndClosedOnTheNextStartLeavesCaptureRunning)
{
    const auto onboardingOf = [&](const TestProgram& program) {
        return desktop->waitForWindow(
            [&](const WindowInfo& w) { return w.pid == program.pid() && w.title == "Welcome to Corvane" && w.mapped; });
    };
    const auto onboardingShown = [&](const TestProgram& program) {
        for (const WindowInfo& w : desktop->windows())
            if (w.pid == program.pid() && w.title == "Welcome to Corvane")
                return true;
        return false;
    };

    // The first start: "Start Monitoring" (Return on the first page), then the program is ended before
    // onboarding is complete.
    TestProgram& first = startProgram();
    const std::optional<WindowInfo> welcome = onboardingOf(first);
    ASSERT_TRUE(welcome);
    QImage off;
    ASSERT_TRUE(waitUntil([&] { return !(off = trayIconImage(first)).isNull(); }));
    ASSERT_TRUE(desktop->activate(welcome->id));
    ASSERT_TRUE(desktop->key("Return"));
    ASSERT_TRUE(waitUntil([&] { return storedBoolean("monitoringEnabled") == true; }));
    ASSERT_TRUE(waitUntil([&] { return trayIconImage(first) != off && !trayIconImage(first).isNull(); }));
    const QImage on = trayIconImage(first);
    ASSERT_EQ(first.stop(SIGTERM), std::optional(0)) << first.exitDescription().toStdString();
    ASSERT_FALSE(storedBoolean("hasCompletedOnboarding").has_value());

    // The next start shows the onboarding again; capture is not running, and the icon says so.
    TestProgram& second = startProgram();
    const std::optional<WindowInfo> again = onboardingOf(second);
    ASSERT_TRUE(again);
    QImage shown;
    ASSERT_TRUE(waitUntil([&] { return !(shown = trayIconImage(second)).isNull(); }));
    EXPECT_EQ(shown, off);
    ASSERT_TRUE(desktop->copy("copied while the onboarding is open"));

    // Closed with its close button on its first page: capture starts, taking what was copied meanwhile, and
    // the icon shows it running.
    ASSERT_TRUE(desktop->closeWindow(again->id));
    ASSERT_TRUE(waitUntil([&] { return !onboardingShown(second); }));
    EXPECT_TRUE(waitUntil([&] { return storedBoolean("hasCompletedOnboarding") == true; }));
    EXPECT_TRUE(waitUntil([&] { return storedRowCount() == 1; })) << "what was copied during the onboarding";
    EXPECT_TRUE(copyAndWaitForCapture("copied after the onboarding was closed", 2));
    EXPECT_TRUE(waitUntil([&] { return trayIconImage(second) == on; }));
    ASSERT_EQ(second.stop(SIGTERM), std::optional(0)) << second.exitDescription().toStdString();
    EXPECT_EQ(storedTitles(),
              (QStringList{"copied after the onboarding was closed", "copied while the onboarding is open"}));
}

TEST_F(RunningProgramTest, AFirstStartOpensTheOnboardingAndAJunkPreferenceFileIsLeftAlone)
{
    QDir().mkpath(QFileInfo(preferencesPath()).absolutePath());
    const QByteArray junk = R"({"hasCompletedOnboarding": {"type": "string", "value": "yes"},
        "appearance": {"type": "boolean", "value": 1}, "shortcut": 17, "historyLimits": {"type": "data",
        "value": "not base64!"}, "monitoringEnabled": [1, 2, 3]})";
    {
        QFile file(preferencesPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(junk);
    }
    TestProgram& program = startProgram();
    const auto onboarding = desktop->waitForWindow(
        [&](const WindowInfo& w) { return w.pid == program.pid() && w.title == "Welcome to Corvane"; });
    ASSERT_TRUE(onboarding);
    EXPECT_EQ(onboarding->geometry.size(), QSize(640, 580));
    ASSERT_EQ(program.stop(SIGTERM), std::optional(0));
    EXPECT_EQ(fileBytes(preferencesPath()), junk) << "the preference file was rewritten";
}

TEST_F(RunningProgramTest, WhenTheDisplayGoesAwayTheHistoryIsStillClosedInOrder)
{
    // The first start, with the onboarding and Settings open: the session ends under them.
    TestProgram& program = startProgram();
    TestProgram& second = desktop->start(programPath());
    ASSERT_EQ(second.waitForExit(), std::optional(0));
    ASSERT_TRUE(desktop->waitForWindow([&](const WindowInfo& w) { return w.pid == program.pid() && w.title == "General"; }));
    ASSERT_TRUE(QFile::exists(databasePath() + "-wal"));

    qint64 server = 0;
    for (const qint64 pid : desktop->processIds())
        if (fileBytes(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed() == "Xvfb")
            server = pid;
    ASSERT_NE(server, 0);
    ::kill(pid_t(server), SIGTERM);
    ASSERT_TRUE(program.waitForExit()) << program.exitDescription().toStdString();
    EXPECT_FALSE(QFile::exists(databasePath() + "-wal")) << "the history was not closed";
}

TEST(RunningProgramWithoutTrayTest, ItRunsOnAndSaysSoOnceAndASecondStartStillReachesIt)
{
    DesktopSession desktop({.trayHost = false});
    ASSERT_TRUE(desktop.isReady()) << desktop.errorText().toStdString();
    {
        platform::FileUserDefaults defaults(desktop.configHome() + "/" + bundleID + "/preferences.json");
        defaults.set(QStringLiteral("hasCompletedOnboarding"), true);
        defaults.set(QStringLiteral("monitoringEnabled"), true);
    }
    TestProgram& program = desktop.start(programPath());
    ASSERT_TRUE(waitUntil([&] { return program.standardError().contains("no system tray"); }))
        << program.exitDescription().toStdString();
    TestProgram& second = desktop.start(programPath());
    EXPECT_EQ(second.waitForExit(), std::optional(0));
    EXPECT_TRUE(desktop.waitForWindow(
        [&](const WindowInfo& w) { return w.pid == program.pid() && w.title == "General" && w.mapped; }));
    EXPECT_TRUE(program.isRunning());
    EXPECT_EQ(program.standardError().count("no system tray"), 1);
    EXPECT_EQ(program.stop(SIGTERM), std::optional(0));
}

TEST(RunningProgramWithoutDisplayTest, ItSaysItNeedsAnX11DisplayAndExitsWithAFailure)
{
    ASSERT_FALSE(platform::XConnection(":9999").isConnected()) << "display :9999 must not exist here";
    struct Case {
        std::optional<QString> display;
        QStringList arguments;
        QString message;
    };
    const Case cases[] = {
        {std::nullopt, {}, "Corvane needs an X11 display: DISPLAY is not set\n"},
        {":9999", {}, "Corvane needs an X11 display: couldn't connect to the display “:9999”\n"},
        {std::nullopt, {"-display", ":9999"}, "Corvane needs an X11 display: couldn't connect to the display “:9999”\n"},
    };
    for (const auto& [display, arguments, message] : cases) {
        SCOPED_TRACE((display.value_or("(unset)") + " " + arguments.join(" ")).toStdString());
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("QT_QPA_PLATFORM"); // as a user starts it: Qt's own choice, the X11 platform
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("DISPLAY");
        if (display)
            environment.insert("DISPLAY", *display);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            environment.insert(name, home.path());
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(programPath(), arguments);
        ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by a signal";
        EXPECT_NE(program.exitCode(), 0);
        EXPECT_EQ(QString::fromUtf8(program.readAllStandardError()), message);
    }
}

} // namespace
