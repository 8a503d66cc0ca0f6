// Capture in the real program on a private desktop (Xvfb with openbox, a session bus with a keyring, a
// tray host): a restart over an unchanged clipboard captures nothing, while a copy made meanwhile is
// captured, also where its owner took the clipboard with the window of the copy before (terminals, a
// window id the server gave again) and tells no time; what was copied stays on the clipboard when the application that copied it quits, unless it
// was never kept; an image an application makes only on request is kept in its best type while the hot
// key still answers; and a copy made in the program's own panel is kept as the program's own.
#include "DesktopSession.h"
#include "FileUserDefaults.h"
#include "HistoryRows.h"
#include "HistoryStore.h"
#include "PasteboardType.h"
#include "StoredPreference.h"
#include "XConnection.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xfixes.h>

namespace {

// Every window that takes the desktop's clipboard, in turn, as the X server reports it to a client of
// its own: a window that owned it only for a moment is seen as well.
class ClipboardOwners {
public:
    explicit ClipboardOwners(const QString& display) : m_x(display.toLocal8Bit())
    {
        if (!m_x.isConnected() || !m_x.extension(xcb_xfixes_id))
            return;
        m_x.reply(xcb_xfixes_query_version_reply, xcb_xfixes_query_version(m_x.get(), 5, 0));
        m_clipboard = m_x.atom("CLIPBOARD");
        m_watching = !m_x.check(xcb_xfixes_select_selection_input_checked(
            m_x.get(), m_x.root(), m_clipboard, XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER));
    }

    bool isWatching() const { return m_watching; }

    // The owner now.
    xcb_window_t current()
    {
        const auto owner = m_x.reply(xcb_get_selection_owner_reply, xcb_get_selection_owner(m_x.get(), m_clipboard));
        return owner ? owner->owner : XCB_NONE;
    }

    // The windows that took the clipboard since the last call.
    QList<xcb_window_t> takeNew()
    {
        // A round trip: what the server did before this call has been reported by its end.
        current();
        const quint8 notify = m_x.extension(xcb_xfixes_id)->first_event + XCB_XFIXES_SELECTION_NOTIFY;
        QList<xcb_window_t> owners;
        while (const platform::XEvent event = m_x.nextEvent())
            if ((event->response_type & 0x7f) == notify)
                owners.append(reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event.get())->owner);
        return owners;
    }

private:
    platform::XConnection m_x;
    xcb_atom_t m_clipboard = XCB_NONE;
    bool m_watching = false;
};

const QString bundleID = QStringLiteral("app.corvane.Corvane");
const SecretServiceClient::Attributes keyAttributes{{"service", bundleID}, {"account", "history-encryption-key"}};

class CaptureEndToEndTest : public ::testing::Test {
protected:
    DesktopSession desktop{DesktopSession::Options{.trayHost = true}};
    TestProgram* program = nullptr;

    void SetUp() override { ASSERT_TRUE(desktop.isReady()) << desktop.errorText().toStdString(); }

    QString databasePath() const { return desktop.dataHome() + "/" + bundleID + "/History.sqlite"; }
    QString preferencesPath() const { return desktop.configHome() + "/" + bundleID + "/preferences.json"; }
    int rows() const { return historyRowCount(databasePath()); }

    // The preferences of a user who finished onboarding, with capture on.
    void finishedOnboarding(const QStringList& excluded = {})
    {
        platform::FileUserDefaults defaults(preferencesPath());
        defaults.set(QStringLiteral("hasCompletedOnboarding"), true);
        defaults.set(QStringLiteral("monitoringEnabled"), true);
        if (!excluded.isEmpty())
            defaults.set(QStringLiteral("excludedBundleIDs"), excluded);
    }

    std::optional<qint64> storedChangeCount() const
    {
        return storedPreference<qint64>(preferencesPath(), QStringLiteral("lastObservedChangeCount"));
    }

    bool isProgramWindow(const WindowInfo& window) const { return program && window.pid == program->pid(); }

    // The panel, once it has the keyboard: the window manager calls it active and the server sends it the
    // keys (the window manager may call it active before it has given it the focus).
    std::optional<WindowInfo> activePanel() const
    {
        const auto active = desktop.activeWindow();
        if (active && isProgramWindow(*active) && active->mapped && inputFocus() == active->id)
            return active;
        return std::nullopt;
    }
    xcb_window_t inputFocus() const
    {
        const auto focus = m_x.reply(xcb_get_input_focus_reply, xcb_get_input_focus(m_x.get()));
        return focus ? focus->focus : XCB_NONE;
    }

    // Starts the program and waits until it is past its launch: its icon is in the tray and its hot key
    // opens the panel (the hot key is registered, and capture started, in the same step of the launch).
    void startProgram()
    {
        program = &desktop.start(QStringLiteral(CORVANE_PROGRAM));
        ASSERT_TRUE(desktop.waitForTrayIcon(*program, bundleID));
        ASSERT_TRUE(program->isRunning()) << program->exitDescription().toStdString()
                                          << program->standardError().toStdString();
        ASSERT_TRUE(desktop.key("ctrl+shift+v"));
        ASSERT_TRUE(waitUntil([&] { return activePanel().has_value(); })) << "the hot key did not open the panel";
        ASSERT_TRUE(desktop.key("Escape"));
        ASSERT_TRUE(waitUntil([&] { return !activePanel().has_value(); }));
    }

    void stopProgram()
    {
        ASSERT_EQ(program->stop(SIGTERM), std::optional(0)) << program->exitDescription().toStdString();
        program = nullptr;
    }

    // xclip copying the text as UTF8_STRING, serving it until it is stopped.
    TestProgram& copyWithXclip(const QByteArray& text)
    {
        const QString path = desktop.root() + QStringLiteral("/copied-%1.txt").arg(++m_copies);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        TestProgram& xclip = desktop.start("xclip", {"-selection", "clipboard", "-quiet", "-i", path});
        EXPECT_TRUE(waitUntil([&] { return desktop.clipboard("UTF8_STRING", std::chrono::milliseconds(2000)) == text; }))
            << "xclip did not take the clipboard";
        return xclip;
    }

    // Another application (the selection-owner fixture), offering these targets; its requests go to the log.
    TestProgram& copyWithOwner(const QStringList& arguments)
    {
        TestProgram& owner = desktop.start(SELECTION_OWNER_FIXTURE, QStringList(arguments) << "--log" << logPath());
        EXPECT_TRUE(owner.waitForOutput("ready")) << "the owner did not take the clipboard";
        return owner;
    }
    QString logPath() const { return desktop.root() + "/owner-requests.log"; }
    QStringList ownerLog() const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                              : QStringList();
    }

    // The history as the store reads it back with the key from the session's keyring.
    std::unique_ptr<HistoryStore> openHistory()
    {
        const SecretServiceClient::Lookup key = desktop.secretService()->lookUp(keyAttributes);
        if (key.state != SecretServiceClient::State::readable || key.secret.size() != 32) {
            ADD_FAILURE() << "the history key is not in the keyring";
            return nullptr;
        }
        SymmetricKey raw{};
        std::copy(key.secret.begin(), key.secret.end(), raw.begin());
        return std::make_unique<HistoryStore>(databasePath(), raw, ProductPolicy::defaultLimits);
    }

    // An application of its own for the desktop: a desktop entry of the session for its window class.
    bool installApplication(const QString& id, const QString& name, const QString& windowClass)
    {
        const QString applications = desktop.dataHome() + "/applications";
        QFile entry(applications + "/" + id + ".desktop");
        return QDir().mkpath(applications) && entry.open(QIODevice::WriteOnly)
               && entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=true\nStartupWMClass=%2\n")
                                  .arg(name, windowClass)
                                  .toUtf8())
                      > 0;
    }

    // Another application's window with a focused text field, of that window class, in front.
    std::optional<WindowInfo> startTextField(const QString& windowClass, const QString& title)
    {
        TestProgram& field = desktop.start(TEXT_FIELD_FIXTURE, {"--output", desktop.root() + "/field.txt", "--title",
                                                                title, "--class", windowClass});
        const std::optional<WindowInfo> window = desktop.waitForWindowTitled(title);
        EXPECT_TRUE(window) << field.exitDescription().toStdString();
        if (!window || !desktop.activate(window->id))
            return std::nullopt;
        return window;
    }

    // Another application's copy of the text, which names its application with the source marker.
    void copyAsApplication(const QString& text, const QString& application)
    {
        copyWithOwner({"--target", "UTF8_STRING=" + text, "--target", "org.nspasteboard.source=" + application});
    }

private:
    int m_copies = 0;
    mutable platform::XConnection m_x{desktop.display().toLocal8Bit()};
};

TEST_F(CaptureEndToEndTest, ARestartOverAnUnchangedOrEmptyClipboardCapturesNothingAndACopyMadeMeanwhileIsCaptured)
{
    finishedOnboarding();
    startProgram();
    QList<TestProgram*> copies{&copyWithXclip("copied before the restart")};
    ASSERT_TRUE(waitUntil([&] { return rows() == 1; }));
    stopProgram();
    const std::optional<qint64> seen = storedChangeCount();
    ASSERT_TRUE(seen);
    QDateTime lastUsed;
    {
        const auto history = openHistory();
        ASSERT_TRUE(history && history->items().size() == 1);
        lastUsed = history->items()[0].lastUsedAt;
    }

    // The same owner still holds the same copy: the new run reads the count the last one stored, so it
    // sees no change at all, and the item keeps its last use and its source.
    startProgram();
    EXPECT_EQ(storedChangeCount(), seen) << "the restart took the unchanged clipboard for a new copy";
    copies << &copyWithXclip("copied after the restart");
    ASSERT_TRUE(waitUntil([&] { return rows() == 2; }));
    stopProgram();
    {
        const auto history = openHistory();
        ASSERT_TRUE(history && history->items().size() == 2);
        EXPECT_EQ(history->items()[0].summary.title, "copied after the restart");
        EXPECT_EQ(history->items()[1].summary.title, "copied before the restart");
        EXPECT_EQ(history->items()[1].lastUsedAt, lastUsed);
    }

    // A copy made while the program was not running is captured at the next start.
    copies << &copyWithXclip("copied while it was not running");
    startProgram();
    ASSERT_TRUE(waitUntil([&] { return rows() == 3; })) << "the copy made meanwhile was not captured";
    stopProgram();

    // An empty clipboard at start is no change either.
    for (TestProgram* copy : copies)
        copy->stop(SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return !desktop.clipboard("UTF8_STRING", std::chrono::milliseconds(1000)); }));
    const std::optional<qint64> beforeEmptyStart = storedChangeCount();
    startProgram();
    EXPECT_EQ(storedChangeCount(), beforeEmptyStart) << "the empty clipboard was taken for a new copy";
    EXPECT_EQ(rows(), 3);
    stopProgram();
}

// A terminal whose shell copies every line the test hands it through a pipe, through the escape sequence
// that sets the clipboard (kitty and Alacritty take it). Each of them takes the clipboard with the same
// window for every copy and tells no time.
struct Terminal {
    const char* program;
    QStringList arguments; // before the shell's command
};

class TerminalCopies {
public:
    TerminalCopies(DesktopSession& desktop, const Terminal& terminal) : m_desktop(desktop)
    {
        const QString fifo = desktop.root() + "/" + terminal.program + "-lines";
        EXPECT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        // Open for both ends, so neither this nor the shell's open waits for the other.
        m_fd = ::open(fifo.toLocal8Bit().constData(), O_RDWR);
        EXPECT_GE(m_fd, 0);
        const QString each = QStringLiteral("printf '\\033]52;c;%s\\a' \"$(printf %s \"$line\" | base64 -w0)\"");
        const QString script = QStringLiteral("while IFS= read -r line; do %1; done < '%2'").arg(each, fifo);
        m_program = &desktop.start(terminal.program, QStringList(terminal.arguments) << "sh" << "-c" << script);
        m_window = desktop.waitForWindow([this](const WindowInfo& w) { return w.pid == m_program->pid(); });
        EXPECT_TRUE(m_window) << terminal.program << " showed no window: "
                              << m_program->exitDescription().toStdString() << m_program->standardError().toStdString();
    }
    ~TerminalCopies()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Copies the text there; true once it is on the clipboard.
    bool copy(const QByteArray& text)
    {
        if (!m_window || ::write(m_fd, text + "\n", text.size() + 1) != text.size() + 1)
            return false;
        return waitUntil([&] { return m_desktop.clipboard("UTF8_STRING", std::chrono::milliseconds(1000)) == text; });
    }

private:
    DesktopSession& m_desktop;
    int m_fd = -1;
    TestProgram* m_program = nullptr;
    std::optional<WindowInfo> m_window;
};

TEST_F(CaptureEndToEndTest, ACopyMadeWhileTheProgramWasNotRunningInATerminalThatKeepsItsWindowIsCapturedAtTheStart)
{
    const Terminal terminals[] = {
        {"kitty", {}},
        {"alacritty", {"-e"}},
    };
    finishedOnboarding();
    for (const Terminal& terminal : terminals) {
        SCOPED_TRACE(terminal.program);
        const QString name = QString::fromLatin1(terminal.program);
        TerminalCopies copies(desktop, terminal);
        startProgram();
        const int before = rows();
        ASSERT_TRUE(copies.copy((name + "-copied-before-the-restart").toUtf8()));
        ASSERT_TRUE(waitUntil([&] { return rows() == before + 1; })) << "the terminal's copy was not captured";
        const quint32 owner = desktop.clipboardOwner();
        stopProgram();
        QDateTime lastUsed;
        {
            const auto history = openHistory();
            ASSERT_TRUE(history && !history->items().isEmpty());
            lastUsed = history->items()[0].lastUsedAt;
        }

        // A restart over the same copy captures nothing: once the next copy is captured, the copy before
        // has kept its place and its last use.
        startProgram();
        ASSERT_TRUE(copies.copy((name + "-copied-after-the-restart").toUtf8()));
        ASSERT_TRUE(waitUntil([&] { return rows() == before + 2; }));
        stopProgram();
        {
            const auto history = openHistory();
            ASSERT_TRUE(history && history->items().size() >= 2);
            EXPECT_EQ(history->items()[0].summary.title, name + "-copied-after-the-restart");
            EXPECT_EQ(history->items()[1].summary.title, name + "-copied-before-the-restart");
            EXPECT_EQ(history->items()[1].lastUsedAt, lastUsed);
        }

        // A copy made while the program was not running, with the same window, is captured at the start.
        ASSERT_TRUE(copies.copy((name + "-copied-while-it-was-not-running").toUtf8()));
        ASSERT_EQ(desktop.clipboardOwner(), owner) << "the terminal copied with another window";
        startProgram();
        ASSERT_TRUE(waitUntil([&] { return rows() == before + 3; })) << "the copy made meanwhile was not captured";
        stopProgram();
        const auto history = openHistory();
        ASSERT_TRUE(history && !history->items().isEmpty());
        EXPECT_EQ(history->items()[0].summary.title, name + "-copied-while-it-was-not-running");
    }
}

TEST_F(CaptureEndToEndTest, ACopyMadeWhileTheProgramWasNotRunningIsCapturedThoughItsOwnerGotTheWindowIdOfTheOneBefore)
{
    // An owner that, like xclip or a terminal, offers only its text and tells no time. (xclip itself ends
    // when an answer of its finds the asking window gone, which a loaded machine's start can cause.)
    const QList<std::pair<QString, std::function<TestProgram&(const QByteArray&)>>> owners{
        {"an owner that tells no time",
         [this](const QByteArray& text) -> TestProgram& {
             return copyWithOwner({"--target", "UTF8_STRING=" + QString::fromUtf8(text)});
         }},
    };
    finishedOnboarding();
    // A run before, so that each start below continues from the count it left.
    startProgram();
    stopProgram();
    QList<TestProgram*> started;
    for (const auto& [name, copy] : owners) {
        SCOPED_TRACE(name.toStdString());
        for (TestProgram* owner : std::as_const(started))
            owner->stop(SIGKILL);
        ASSERT_TRUE(waitUntil([&] { return desktop.clipboardOwner() == 0; }));
        int copies = 0;
        const auto nextCopy = [&, name = name] { return name + QStringLiteral(": copy %1").arg(++copies); };
        // The first owner copies while the program is not running, and the next start captures it.
        TestProgram* owner = &copy(nextCopy().toUtf8());
        started << owner;
        const int before = rows();
        startProgram();
        ASSERT_TRUE(waitUntil([&] { return rows() == before + 1; })) << "the copy was not captured at the start";
        stopProgram();

        // The owner quits, and the next one copies while the program is not running. The server gives a
        // client the lowest place free, so the next owner mostly gets the window id of the one before
        // (unless a place below was still being freed): each start captures the new copy, and the owners
        // follow each other until one has had the window id of the one before.
        bool reused = false;
        for (int attempt = 0; attempt < 10 && !reused; ++attempt) {
            const quint32 window = desktop.clipboardOwner();
            owner->stop(SIGKILL);
            ASSERT_TRUE(waitUntil([&] { return desktop.clipboardOwner() == 0; }));
            const QString copied = nextCopy();
            owner = &copy(copied.toUtf8());
            started << owner;
            reused = desktop.clipboardOwner() == window;
            const int seen = rows();
            startProgram();
            ASSERT_TRUE(waitUntil([&] { return rows() == seen + 1; }))
                << "the copy made meanwhile was not captured" << (reused ? " (its owner had the same window id)" : "");
            stopProgram();
            const auto history = openHistory();
            ASSERT_TRUE(history && !history->items().isEmpty());
            EXPECT_EQ(history->items()[0].summary.title, copied);
        }
        EXPECT_TRUE(reused) << "no owner got the window id of the one before";
    }
}

TEST_F(CaptureEndToEndTest, WhatWasKeptStaysOnTheClipboardWhenTheApplicationThatCopiedItQuitsAndNothingElseDoes)
{
    finishedOnboarding({QStringLiteral("org.example.PasswordSafe")});
    startProgram();

    // Copied with xclip and kept; xclip quits: the program serves the item, in all its types, as its own
    // write: nothing new is captured and the history is as it was.
    TestProgram& xclip = copyWithXclip("stays when xclip quits");
    ASSERT_TRUE(waitUntil([&] { return rows() == 1; }));
    const std::optional<qint64> captured = storedChangeCount();
    xclip.stop(SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return desktop.clipboard() == QByteArray("stays when xclip quits"); }))
        << "the clipboard emptied with xclip";
    const QStringList types = desktop.clipboardTypes();
    EXPECT_TRUE(types.contains("UTF8_STRING")) << types.join(' ').toStdString();
    EXPECT_TRUE(types.contains("text/plain;charset=utf-8")) << types.join(' ').toStdString();
    EXPECT_EQ(desktop.clipboard("text/plain;charset=utf-8"), QByteArray("stays when xclip quits"));
    EXPECT_EQ(rows(), 1);
    EXPECT_NE(storedChangeCount(), captured); // the program's own write

    // A copy that was never kept goes with its owner: a concealed one, and one of an excluded application.
    // The next copy is made once the clipboard has stayed empty for the time of several polls; once the
    // program has taken it, it has looked at the clipboard since that owner left, and it never took the
    // clipboard meanwhile. The first comes after the program's own write, the second after a copy of another
    // application that is still there.
    ClipboardOwners owners(desktop.display());
    ASSERT_TRUE(owners.isWatching());
    const xcb_window_t programs = owners.current();
    const QList<QStringList> refused{
        {"--target", "UTF8_STRING=hunter2", "--target", "x-kde-passwordManagerHint=secret"},
        {"--target", "UTF8_STRING=from the safe", "--target", "org.nspasteboard.source=org.example.PasswordSafe"}};
    QStringList kept{"stays when xclip quits"};
    for (const QStringList& arguments : refused) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const std::optional<qint64> before = storedChangeCount();
        TestProgram& owner = copyWithOwner(arguments);
        ASSERT_TRUE(waitUntil([&] { return storedChangeCount() != before; })) << "the program never saw the copy";
        owners.takeNew();
        owner.stop(SIGKILL);
        ASSERT_TRUE(waitUntil([&] { return desktop.clipboardTypes().isEmpty(); }));
        waitUntil([&] { return !desktop.clipboardTypes().isEmpty(); }, std::chrono::milliseconds(2500));
        kept.prepend(QStringLiteral("the copy after %1").arg(kept.size()));
        copyWithXclip(kept.first().toUtf8());
        ASSERT_TRUE(waitUntil([&] { return rows() == kept.size(); })) << "the next copy was not captured";
        EXPECT_FALSE(owners.takeNew().contains(programs)) << "a refused copy was served again";
    }
    stopProgram();
    const auto history = openHistory();
    ASSERT_TRUE(history);
    QStringList titles;
    for (const ClipItem& item : history->items())
        titles << item.summary.title;
    EXPECT_EQ(titles, kept);
}

TEST_F(CaptureEndToEndTest, AnImageMadeOnRequestIsKeptAsItsPNGWhileTheHotKeyAnswers)
{
    // A picture as a browser's "Copy Image" offers it: a JPEG at once, and the PNG only after it has been
    // encoded on request, here two and a half seconds later.
    QImage picture(2400, 1600, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(30, 90, 160));
    painter.fillRect(QRect(400, 300, 1200, 800), QColor(220, 180, 40));
    painter.end();
    const QString pngPath = desktop.root() + "/picture.png";
    const QString jpegPath = desktop.root() + "/picture.jpg";
    ASSERT_TRUE(picture.save(pngPath, "PNG"));
    ASSERT_TRUE(picture.save(jpegPath, "JPEG"));
    QFile pngFile(pngPath);
    ASSERT_TRUE(pngFile.open(QIODevice::ReadOnly));
    const QByteArray png = pngFile.readAll();

    finishedOnboarding();
    startProgram();
    copyWithOwner({"--file", "image/png=" + pngPath, "--file", "image/jpeg=" + jpegPath, "--delay", "image/png=2500",
                   "--log-answers", "yes"});
    ASSERT_TRUE(waitUntil([&] { return ownerLog().contains("image/png"); })) << "the PNG was never asked for";

    // While the program waits for it, the hot key opens the panel.
    ASSERT_TRUE(desktop.key("ctrl+shift+v"));
    ASSERT_TRUE(waitUntil([&] { return activePanel().has_value(); })) << "the hot key did not open the panel";
    EXPECT_FALSE(ownerLog().contains("answered image/png")) << "the panel showed only after the image was read";
    ASSERT_TRUE(desktop.key("Escape"));

    ASSERT_TRUE(waitUntil([&] { return rows() == 1; }));
    stopProgram();
    const auto history = openHistory();
    ASSERT_TRUE(history && history->items().size() == 1);
    const ClipItem item = history->items()[0];
    EXPECT_EQ(item.summary.title, "Image 2400 \u00d7 1600");
    const ClipPayload payload = history->payload(item.id);
    ASSERT_EQ(payload.items.size(), 1);
    EXPECT_EQ(payload.items[0].value(PasteboardType::png), png);
    EXPECT_FALSE(payload.items[0].contains(PasteboardType::jpeg));
}

TEST_F(CaptureEndToEndTest, ACopyMadeInTheProgramsOwnPanelIsKeptAsTheProgramsOwn)
{
    finishedOnboarding();
    startProgram();
    copyWithXclip("something to search");
    ASSERT_TRUE(waitUntil([&] { return rows() == 1; }));

    // Typed into the panel's search field, selected and copied there.
    ASSERT_TRUE(desktop.key("ctrl+shift+v"));
    ASSERT_TRUE(waitUntil([&] { return activePanel().has_value(); }));
    ASSERT_TRUE(desktop.type("words typed in the panel"));
    ASSERT_TRUE(desktop.key("ctrl+a"));
    ASSERT_TRUE(desktop.key("ctrl+c"));
    ASSERT_TRUE(waitUntil([&] { return rows() == 2; })) << "the panel's own copy was not captured";
    ASSERT_TRUE(desktop.key("Escape"));
    stopProgram();

    const auto history = openHistory();
    ASSERT_TRUE(history && history->items().size() == 2);
    const ClipSummary own = history->items()[0].summary;
    EXPECT_EQ(own.title, "words typed in the panel");
    EXPECT_EQ(own.sourceBundleID, bundleID);
    EXPECT_EQ(own.sourceAppName, "Corvane");
}

// The hot key pressed at once after a copy (the same keystrokes' run) brings the program's panel to the
// front while the copy is still to be read: the copy is still the application's that made it. An
// excluded terminal's copies are refused every time, and the item already holding the same text neither
// moves nor changes its source.
TEST_F(CaptureEndToEndTest, AnExcludedApplicationsCopyIsRefusedHoweverFastThePanelOpensAfterIt)
{
    const QString terminalID = QStringLiteral("org.example.PrivateTerminal");
    const QString control = QStringLiteral("org.example.Control");
    finishedOnboarding({terminalID});
    ASSERT_TRUE(installApplication(terminalID, "Private Terminal", "PrivateTerm"));
    // Return in the terminal copies the words to the clipboard (with xclip, as from a command line).
    const QByteArray words("the private words");
    desktop.start("xterm", {"-class", "PrivateTerm", "-e", "sh", "-c",
                            "while read line; do printf %s '" + words + "' | xclip -selection clipboard; done"});
    const std::optional<WindowInfo> terminal = desktop.waitForWindowOfClass("PrivateTerm");
    ASSERT_TRUE(terminal && desktop.activate(terminal->id)) << "xterm did not come to the front";
    startProgram();

    // The same text kept from another application, then a later copy on top of it.
    copyAsApplication(QString::fromUtf8(words), control);
    ASSERT_TRUE(waitUntil([&] { return rows() == 1; }));
    copyAsApplication("a later copy", control);
    ASSERT_TRUE(waitUntil([&] { return rows() == 2; }));

    constexpr int tries = 6;
    for (int i = 0; i < tries; ++i) {
        SCOPED_TRACE("try " + std::to_string(i));
        ASSERT_TRUE(desktop.activate(terminal->id));
        const std::optional<qint64> before = storedChangeCount();
        ASSERT_TRUE(desktop.key("Return ctrl+shift+v"));
        ASSERT_TRUE(waitUntil([&] { return storedChangeCount() != before; })) << "the program never saw the copy";
        ASSERT_TRUE(waitUntil([&] { return activePanel().has_value(); })) << "the hot key did not open the panel";
        ASSERT_TRUE(desktop.key("Escape"));
        ASSERT_TRUE(waitUntil([&] { return !activePanel().has_value(); }));
        // A copy after it is captured once the program has decided on the terminal's.
        copyAsApplication(QStringLiteral("control copy %1").arg(i), control);
        ASSERT_TRUE(waitUntil([&] { return rows() >= 3 + i; }));
        ASSERT_EQ(rows(), 3 + i) << "the terminal's copy was kept";
    }
    stopProgram();

    const auto history = openHistory();
    ASSERT_TRUE(history);
    const QList<ClipItem> items = history->items();
    ASSERT_EQ(items.size(), 2 + tries);
    for (int i = 0; i < tries; ++i)
        EXPECT_EQ(items[i].summary.title, QStringLiteral("control copy %1").arg(tries - 1 - i));
    EXPECT_EQ(items[tries].summary.title, "a later copy");
    EXPECT_EQ(items[tries + 1].summary.title, QString::fromUtf8(words)) << "the item holding the text moved";
    EXPECT_LT(items[tries + 1].lastUsedAt, items[tries].createdAt) << "its last use changed";
    for (const ClipItem& item : items)
        EXPECT_EQ(item.summary.sourceBundleID, control) << item.summary.title.toStdString();
}

// A copy is the application's that was in front when it was made, however soon the panel opens or closes
// after it: an ordinary application's copy with the hot key pressed at once (the same keystrokes' run) is
// that application's, though the panel is in front when the copy is read, or even when it lands; and a
// copy made in the panel's search field, the panel closed at once, is the program's own, though the
// application is in front again.
TEST_F(CaptureEndToEndTest, ACopyIsTheApplicationsThatWasInFrontWhenItWasMadeHoweverSoonThePanelOpensOrCloses)
{
    finishedOnboarding();
    ASSERT_TRUE(installApplication("org.example.Notes", "Notes", "notesfield"));
    const std::optional<WindowInfo> notes = startTextField("notesfield", "Notes");
    ASSERT_TRUE(notes) << "the text field did not come to the front";
    // A terminal whose command line copies each line typed (with xclip): the copy lands a moment after
    // Return, when the panel may be in front already.
    ASSERT_TRUE(installApplication("org.example.Terminal", "Terminal", "NotesTerm"));
    desktop.start("xterm", {"-class", "NotesTerm", "-e", "sh", "-c",
                            "while read line; do printf %s \"$line\" | xclip -selection clipboard; done"});
    const std::optional<WindowInfo> terminal = desktop.waitForWindowOfClass("NotesTerm");
    ASSERT_TRUE(terminal) << "xterm did not start";
    startProgram();

    struct Case {
        const char* name;
        quint32 window; // in front first
        std::function<bool(const QString& text)> copy;
        bool panelOpen; // after the copy
        QString id, appName;
    };
    const Case cases[] = {
        {"a copy in another application, then the hot key", notes->id,
         [&](const QString& text) {
             return desktop.type(text) && desktop.key("ctrl+a") && desktop.key("ctrl+c ctrl+shift+v");
         },
         true, "org.example.Notes", "Notes"},
        {"a copy from a command line, then the hot key", terminal->id,
         [&](const QString& text) { return desktop.type(text) && desktop.key("Return ctrl+shift+v"); }, true,
         "org.example.Terminal", "Terminal"},
        {"a copy in the panel's search field, then Escape", notes->id,
         [&](const QString& text) {
             return desktop.key("ctrl+shift+v") && waitUntil([&] { return activePanel().has_value(); })
                    && desktop.type(text) && desktop.key("ctrl+a") && desktop.key("ctrl+c Escape");
         },
         false, bundleID, "Corvane"},
    };
    constexpr int tries = 4;
    int copies = 0;
    for (const Case& c : cases) {
        for (int i = 0; i < tries; ++i) {
            SCOPED_TRACE(std::string(c.name) + ", try " + std::to_string(i));
            ASSERT_TRUE(desktop.activate(c.window));
            ASSERT_TRUE(c.copy(QStringLiteral("%1 %2").arg(QString::fromUtf8(c.name)).arg(i)));
            ASSERT_TRUE(waitUntil([&] { return rows() == copies + 1; })) << "the copy was not captured";
            ++copies;
            if (c.panelOpen) {
                ASSERT_TRUE(waitUntil([&] { return activePanel().has_value(); })) << "the panel did not open";
                ASSERT_TRUE(desktop.key("Escape"));
            }
            ASSERT_TRUE(waitUntil([&] { return !activePanel().has_value(); }));
        }
    }
    stopProgram();

    const auto history = openHistory();
    ASSERT_TRUE(history);
    ASSERT_EQ(history->items().size(), copies);
    for (const ClipItem& item : history->items()) {
        SCOPED_TRACE(item.summary.title.toStdString());
        const auto made = std::find_if(std::begin(cases), std::end(cases),
                                       [&](const Case& c) { return item.summary.title.contains(c.name); });
        ASSERT_NE(made, std::end(cases));
        EXPECT_EQ(item.summary.sourceBundleID, made->id);
        EXPECT_EQ(item.summary.sourceAppName, made->appName);
    }
}

} // namespace
