// Choosing an item pastes it into real applications on a private desktop (Xvfb and openbox), through
// the program's own clipboard, keystrokes and workspace: terminal emulators (xterm, and LXTerminal, a VTE
// terminal), editors whose Ctrl+V is a command (Emacs, gVim), Neovim-Qt, where no key pastes, and file
// managers (Thunar, Caja). An item chosen without a direct paste is pasted by hand with the application's
// own key.
#include "Accessibility.h"
#include "ClipReader.h"
#include "DesktopSession.h"
#include "HUD.h"
#include "KeyEvents.h"
#include "PanelTestSupport.h"
#include "PasteboardType.h"
#include "TerminalRecorder.h"
#include "X11Pasteboard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <variant>

namespace {

class PasteIntoApplicationsTest : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        desktop = new DesktopSession(DesktopSession::Options{.secretService = false});
        if (!desktop->isReady())
            return;
        // Our own code (workspace, clipboard, keystrokes) works on this desktop, as the program would.
        qputenv("DISPLAY", desktop->display().toLocal8Bit());
        qputenv("XDG_DATA_HOME", desktop->dataHome().toLocal8Bit());
        qputenv("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    }
    static void TearDownTestSuite()
    {
        delete desktop;
        desktop = nullptr;
    }

    // The program's own parts, with direct paste on: the clipboard, the keystrokes that paste from it,
    // the trust check and the workspace.
    struct Program {
        Program()
        {
            AppEnvironment environment = doubles.environment();
            const auto clipboard = std::make_shared<platform::X11Pasteboard>();
            environment.pasteboard = clipboard;
            environment.keyEvents = platform::KeyEvents::system(clipboard);
            environment.workspace = &platform::sharedWorkspace();
            environment.accessibility = platform::Accessibility::system();
            environment.processIdentifier = QCoreApplication::applicationPid();
            model = std::make_unique<AppModel>(environment);
            model->setDirectPasteEnabled(true);
        }

        // Keeps the clip in the history; its item.
        std::optional<ClipItem> add(const CapturedClip& clip)
        {
            const QUuid id = model->store().add(clip);
            const QList<ClipItem>& items = model->store().items();
            const auto item = std::find_if(items.cbegin(), items.cend(), [&](const ClipItem& i) { return i.id == id; });
            if (item == items.cend()) {
                ADD_FAILURE() << "the item was not kept";
                return std::nullopt;
            }
            return *item;
        }

        // Chooses the item with the application in front as the target; true when the keystroke was sent.
        bool choose(const CapturedClip& clip, const platform::RunningApplication& target)
        {
            const std::optional<ClipItem> item = add(clip);
            if (!item)
                return false;
            QSignalSpy finished(&model->paste(), &PasteCoordinator::pasteFinished);
            model->paste().retrieve(*item, false, target);
            if (!waitUntil([&] { return !finished.isEmpty(); })) {
                ADD_FAILURE() << "the direct paste did not end";
                return false;
            }
            return finished.first().at(0).toBool();
        }

        AppDoubles doubles;
        std::unique_ptr<AppModel> model;
    };

    // Starts an application and brings its window to the front; the application as the workspace sees it.
    // Windows that earlier tests left open are not its own: its window is known by its process.
    static std::optional<platform::RunningApplication> startInFront(const QString& program, const QStringList& arguments,
                                                                    const QString& className)
    {
        TestProgram& started = desktop->start(program, arguments);
        const std::optional<WindowInfo> window = desktop->waitForWindow(
            [&](const WindowInfo& w) { return w.className == className && w.pid == started.pid(); });
        if (!window) {
            ADD_FAILURE() << program.toStdString() << " shows no window: " << started.exitDescription().toStdString();
            return std::nullopt;
        }
        if (!desktop->activate(window->id)) {
            ADD_FAILURE() << program.toStdString() << " did not come to the front";
            return std::nullopt;
        }
        platform::Workspace& workspace = platform::sharedWorkspace();
        std::optional<platform::RunningApplication> front;
        waitUntil([&] {
            front = workspace.frontmostApplication();
            return front && front->windowID == window->id;
        });
        if (!front || front->windowID != window->id) {
            ADD_FAILURE() << "the workspace does not see " << program.toStdString() << " in front";
            return std::nullopt;
        }
        return front;
    }

    // Chooses the item again while nothing has arrived in the folder: a file manager's new folder view
    // takes a paste only once it has loaded the folder, which its window does not show. Whether every
    // choice was pasted directly.
    static bool pasteIntoFolder(const std::function<bool()>& choose, const QString& folder)
    {
        const auto arrived = [&] { return !QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); };
        bool pasted = true;
        waitUntil([&] { return !(pasted = choose()) || waitUntil(arrived, std::chrono::seconds(5)); });
        return pasted;
    }

    static inline DesktopSession* desktop = nullptr;
};

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Terminal {
    const char* name;
    QString program;
    QStringList arguments; // before the script it runs
    QString className;     // WM_CLASS
    QString localizedName; // as the panel names the target
};
const Terminal terminals[] = {
    {"xterm", "xterm", {"-e"}, "XTerm", "XTerm"},
    {"LXTerminal", "lxterminal", {"--no-remote", "-e"}, "Lxterminal", "LXTerminal"},
};

// Each terminal runs the recorder.
TEST_F(PasteIntoApplicationsTest, AnItemArrivesInTheTerminalInFrontWithNoKeyOfItsOwn)
{
    ASSERT_TRUE(desktop->isReady()) << desktop->errorText().toStdString();
    const QString text = QStringLiteral("echo pasted from the history");

    for (const Terminal& t : terminals) {
        SCOPED_TRACE(t.name);
        const TerminalRecorder recorder;
        ASSERT_TRUE(QFileInfo(recorder.script()).isExecutable());
        const QString typed = recorder.typed();

        const auto target = startInFront(t.program, t.arguments + QStringList{recorder.script()}, t.className);
        ASSERT_TRUE(target);
        EXPECT_EQ(target->localizedName, t.localizedName);
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(recorder.ready()); })) << "the terminal's program did not start";

        Program program;
        EXPECT_TRUE(program.choose(textClip(text), *target)) << "the direct paste did not happen";
        // Whatever arrives first: the whole text, or a stray control character.
        QByteArray arrived;
        waitUntil([&] {
            arrived = contents(typed);
            return arrived.size() >= text.toUtf8().size() || arrived.contains('\x16');
        });
        EXPECT_EQ(arrived, text.toUtf8());
        // Nothing else was sent: a key typed now comes right after the text.
        ASSERT_TRUE(desktop->type("x"));
        EXPECT_TRUE(waitUntil([&] { return contents(typed).endsWith('x'); }));
        EXPECT_EQ(contents(typed), text.toUtf8() + 'x');
    }
}

// Emacs reads Ctrl+V as "scroll a page", gVim as "insert the next key literally": the item is pasted where
// the user was typing, and the keys typed next follow it. Each editor then saves its buffer by its own keys.
TEST_F(PasteIntoApplicationsTest, AnItemArrivesWhereTheUserTypesInEmacsAndGVim)
{
    ASSERT_TRUE(desktop->isReady()) << desktop->errorText().toStdString();
    struct Editor {
        const char* name;
        QString program;
        QStringList arguments; // before the file
        QString className;     // WM_CLASS
        QString typing;        // keys that start typing text
        QString save;          // keys that save the buffer to its file
    };
    const Editor editors[] = {
        {"gVim", "gvim", {"-f"}, "Gvim", "i", "Escape colon w Return"},
        {"Emacs", "emacs", {"--no-splash"}, "Emacs", "", "ctrl+x ctrl+s"},
    };
    const QString text = QStringLiteral("pasted from the history");

    for (const Editor& e : editors) {
        SCOPED_TRACE(e.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath("notes.txt");
        const auto target = startInFront(e.program, e.arguments + QStringList{path}, e.className);
        ASSERT_TRUE(target);
        ASSERT_TRUE(desktop->type(e.typing + "start "));

        Program program;
        EXPECT_TRUE(program.choose(textClip(text), *target)) << "the direct paste did not happen";
        ASSERT_TRUE(desktop->type("xy"));
        ASSERT_TRUE(desktop->key(e.save));
        QByteArray saved;
        EXPECT_TRUE(waitUntil([&] { return !(saved = contents(path)).isEmpty(); })) << "the editor did not save";
        EXPECT_EQ(saved.trimmed().toStdString(), "start " + text.toStdString() + "xy");
    }
}

// Neovim-Qt reads Ctrl+V as "insert the next key literally" and Shift+Insert as the text "<S-Insert>": a
// direct paste there sends no key, so the keys typed next arrive as typed (an Escape after a Ctrl+V would be
// inserted as the character ^[). The item is on the clipboard and in PRIMARY, for Neovim's "+ and "*
// registers, and the user is told to paste.
TEST_F(PasteIntoApplicationsTest, NothingIsSentToNeovimQtAndTheItemWaitsOnTheClipboardAndPrimary)
{
    ASSERT_TRUE(desktop->isReady()) << desktop->errorText().toStdString();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("notes.txt"), registers = folder.filePath("registers"),
                  ready = folder.filePath("ready");
    // Neovim behind the window takes keys once the window has attached to it.
    const QString onAttach = QStringLiteral("autocmd UIEnter * call writefile([], '%1')").arg(ready);
    const auto target = startInFront("nvim-qt", {"--nofork", "--", "--cmd", onAttach, path}, "nvim-qt");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->bundleIdentifier, "nvim-qt");
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(ready); })) << "Neovim did not attach to its window";
    ASSERT_TRUE(desktop->type("istart "));
    ASSERT_TRUE(desktop->select("selected before"));

    Program program;
    const QString text = QStringLiteral("chosen in the history");
    const std::optional<ClipItem> item = program.add(textClip(text));
    ASSERT_TRUE(item);
    QSignalSpy finished(&program.model->paste(), &PasteCoordinator::pasteFinished);
    program.model->paste().retrieve(*item, false, target);
    EXPECT_EQ(program.model->paste().runningPastes(), 0) << "nothing is pasted directly";
    EXPECT_EQ(HUD::message().toStdString(), "Copied — press ⌘V to paste.");
    // Were a paste under way, whatever it sends goes before the keys typed next.
    if (program.model->paste().runningPastes() > 0) {
        EXPECT_TRUE(waitUntil([&] { return !finished.isEmpty(); })) << "the direct paste did not end";
    }

    // Leave insert mode, append, save; then the registers, as Neovim reads them, go to a file.
    ASSERT_TRUE(desktop->key("Escape"));
    ASSERT_TRUE(desktop->type("Axy"));
    ASSERT_TRUE(desktop->key("Escape colon w Return"));
    QByteArray saved;
    EXPECT_TRUE(waitUntil([&] { return !(saved = contents(path)).isEmpty(); })) << "Neovim did not save";
    EXPECT_EQ(saved.toStdString(), "start xy\n");
    ASSERT_TRUE(desktop->type(QStringLiteral(":call writefile([getreg('+'), getreg('*')], '%1')").arg(registers)));
    ASSERT_TRUE(desktop->key("Return"));
    QByteArray read;
    EXPECT_TRUE(waitUntil([&] { return !(read = contents(registers)).isEmpty(); })) << "Neovim wrote no registers";
    EXPECT_EQ(read.toStdString(), (text + "\n" + text + "\n").toStdString());
}

// With direct paste off, or with "Copy Without Pasting", the user pastes by hand. A terminal's own paste key,
// Shift+Insert, pastes PRIMARY: the item chosen while the terminal was in front is there, not what was
// selected before (Ctrl+Shift+V, the terminals' clipboard key, is the program's hot key).
TEST_F(PasteIntoApplicationsTest, AnItemChosenOverATerminalIsPastedThereByShiftInsert)
{
    ASSERT_TRUE(desktop->isReady()) << desktop->errorText().toStdString();
    for (const Terminal& t : terminals) {
        SCOPED_TRACE(t.name);
        const TerminalRecorder recorder;
        ASSERT_TRUE(QFileInfo(recorder.script()).isExecutable());
        const auto target = startInFront(t.program, t.arguments + QStringList{recorder.script()}, t.className);
        ASSERT_TRUE(target);
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(recorder.ready()); })) << "the terminal's program did not start";

        // Older items than the one on top, as the clipboard holds the newest.
        Program program;
        const QString olderText = QStringLiteral("echo the older item"), otherText = QStringLiteral("echo another item");
        const std::optional<ClipItem> older = program.add(textClip(olderText));
        const std::optional<ClipItem> other = program.add(textClip(otherText));
        ASSERT_TRUE(older && other && program.add(textClip("echo the newest item")));
        struct Case {
            const char* name;
            ClipItem item;
            QString text;
            bool directPaste;
            bool paste; // Return, rather than "Copy Without Pasting"
        };
        const Case cases[] = {
            {"direct paste off", *older, olderText, false, true},
            {"Copy Without Pasting", *other, otherText, true, false},
        };
        QByteArray expected;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(desktop->select("echo selected before"));
            program.model->setDirectPasteEnabled(c.directPaste);
            PanelCoordinator& panel = program.model->panel();
            panel.show(); // over the terminal, which it remembers
            ASSERT_EQ(panel.targetApp(), target);
            program.model->paste().retrieve(c.item, false, c.paste ? panel.targetApp() : std::nullopt);
            EXPECT_EQ(program.model->paste().runningPastes(), 0) << "nothing is pasted directly";

            ASSERT_TRUE(desktop->key("shift+Insert"));
            expected += c.text.toUtf8();
            QByteArray arrived;
            waitUntil([&] { return (arrived = contents(recorder.typed())).size() >= expected.size(); });
            EXPECT_EQ(arrived.toStdString(), expected.toStdString());
            expected = arrived;
        }
    }
}

// A files item, chosen with the file manager in front, is pasted into its folder as a copy.
TEST_F(PasteIntoApplicationsTest, FilesArrivePastedIntoTheFileManagersFolder)
{
    ASSERT_TRUE(desktop->isReady()) << desktop->errorText().toStdString();
    QTemporaryDir source, destination;
    ASSERT_TRUE(source.isValid() && destination.isValid());
    QList<ClipPayload::Item> items;
    for (const QString name : {"first note.txt", "second.txt"}) {
        QFile file(source.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
        items.append({{PasteboardType::fileURL, QUrl::fromLocalFile(file.fileName()).toEncoded()}});
    }
    const auto clip = ClipReader::make(items, std::nullopt, std::nullopt, ProductPolicy::maxItemBytes);
    ASSERT_TRUE(std::holds_alternative<CapturedClip>(clip));
    ASSERT_EQ(std::get<CapturedClip>(clip).kind, ClipKind(ClipKind::files));

    const auto target = startInFront("thunar", {destination.path()}, "Thunar");
    ASSERT_TRUE(target);
    Program program;
    EXPECT_TRUE(pasteIntoFolder([&] { return program.choose(std::get<CapturedClip>(clip), *target); }, destination.path()))
        << "the direct paste did not happen";
    EXPECT_TRUE(waitUntil([&] {
        return contents(destination.filePath("first note.txt")) == "first note.txt"
               && contents(destination.filePath("second.txt")) == "second.txt";
    })) << QDir(destination.path()).entryList(QDir::Files).join(", ").toStdString();
    EXPECT_TRUE(QFile::exists(source.filePath("second.txt"))) << "copied, not moved";
}

// Caja (MATE's file manager) pastes only what it reads as x-special/mate-copied-files. Files copied in
// Caja are captured as those files; chosen with Caja in front, in another folder, they are pasted there.
TEST_F(PasteIntoApplicationsTest, FilesCopiedInCajaAreCapturedAndPastedBackIntoAnotherFolder)
{
    ASSERT_TRUE(desktop->isReady()) << desktop->errorText().toStdString();
    QTemporaryDir source, destination;
    ASSERT_TRUE(source.isValid() && destination.isValid());
    const QString name = QStringLiteral("from caja.txt");
    QFile file(source.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("copied in Caja");
    file.close();

    const auto target = startInFront("caja", {"--no-desktop", source.path()}, "Caja");
    ASSERT_TRUE(target);
    ASSERT_TRUE(desktop->waitForWindow([&](const WindowInfo& w) { return w.pid == target->processIdentifier
                                                                       && w.title == QDir(source.path()).dirName(); }));

    // Copied in Caja: captured as the file. Caja's window shows before its folder view has listed the
    // folder, and until then Ctrl+A Ctrl+C copy nothing: the keys are pressed again while Caja offers no
    // files on the clipboard.
    Program program;
    program.model->monitor().start(false);
    const auto filesOffered = [&] { return desktop->clipboardTypes().contains("x-special/mate-copied-files"); };
    ASSERT_TRUE(waitUntil([&] { return desktop->key("ctrl+a ctrl+c") && waitUntil(filesOffered, std::chrono::seconds(2)); }))
        << "Caja copied nothing";
    const auto captured = [&]() -> std::optional<ClipItem> {
        for (const ClipItem& item : program.model->store().items())
            if (item.kind == ClipKind(ClipKind::files))
                return item;
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return captured().has_value(); })) << "Caja's copy was not captured as files";
    const ClipPayload payload = program.model->store().payload(captured()->id);
    ASSERT_EQ(payload.items.size(), 1);
    EXPECT_EQ(payload.items[0].value(PasteboardType::fileURL), QUrl::fromLocalFile(file.fileName()).toEncoded());
    program.model->monitor().stop();

    // Caja goes to the other folder; the item chosen there is written back and pasted.
    ASSERT_TRUE(desktop->key("ctrl+l"));
    ASSERT_TRUE(desktop->type(destination.path()));
    ASSERT_TRUE(desktop->key("Return"));
    ASSERT_TRUE(desktop->waitForWindow([&](const WindowInfo& w) { return w.pid == target->processIdentifier
                                                                       && w.title == QDir(destination.path()).dirName(); }));
    ASSERT_TRUE(desktop->key("Escape")); // the location bar lets the folder view have the keys again
    const auto choose = [&] {
        QSignalSpy finished(&program.model->paste(), &PasteCoordinator::pasteFinished);
        program.model->paste().retrieve(*captured(), false, target);
        return waitUntil([&] { return !finished.isEmpty(); }) && finished.first().at(0).toBool();
    };
    EXPECT_TRUE(pasteIntoFolder(choose, destination.path())) << "the direct paste did not happen";
    EXPECT_TRUE(waitUntil([&] { return contents(destination.filePath(name)) == "copied in Caja"; }))
        << QDir(destination.path()).entryList(QDir::Files).join(", ").toStdString();
    EXPECT_TRUE(QFile::exists(file.fileName())) << "copied, not moved";
}

} // namespace
