// The history panel on a real X server with a window manager: it takes the keyboard from the application
// in front and remembers it; our own menus and dialogs over it leave it open; another application's
// window taking the focus closes it; Escape gives the focus back; typing narrows the list and Return
// pastes into the application that was in front.
//
// The panel needs Qt on the X server, so the session runs in a child process of this test program on
// the xcb platform, against a server of its own.
#include "Accessibility.h"
#include "DesktopSession.h"
#include "KeyEvents.h"
#include "PanelTestSupport.h"
#include "PanelView.h"
#include "PanelViewsSupport.h"
#include "X11Pasteboard.h"
#include "XConnection.h"
#include "XServer.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr char sessionVariable[] = "CORVANE_PANEL_X11_SESSION";
constexpr char frameVariable[] = "CORVANE_PANEL_X11_FRAME";
constexpr int generousMs = 20'000;

// Runs a session (one of the disabled tests below) in a child process on the xcb platform, against an X
// server of its own with openbox, its environment added to the child's.
void runSession(const QString& name, XServer::Options server = {}, const QProcessEnvironment& extra = {})
{
    server.windowManager = true;
    XServer x(server);
    ASSERT_TRUE(x.isRunning()) << x.errorText().toStdString();
    QProcess session;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", x.display());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert(sessionVariable, "1");
    for (const QString& key : extra.keys())
        environment.insert(key, extra.value(key));
    session.setProcessEnvironment(environment);
    session.setProcessChannelMode(QProcess::MergedChannels);
    session.start(QCoreApplication::applicationFilePath(),
                  {"--gtest_also_run_disabled_tests", "--gtest_filter=PanelOnX11.DISABLED_" + name});
    ASSERT_TRUE(session.waitForFinished(280'000)) << "the session did not end";
    const QByteArray output = session.readAll();
    EXPECT_EQ(session.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

bool inSession()
{
    return qgetenv(sessionVariable) == "1";
}

TEST(PanelOnX11, FocusMenusAndDirectPaste)
{
    runSession(QStringLiteral("Session"));
}

// Ctrl (Command) held alone shows the rows' key caps. A menu opened with Ctrl+K takes the keyboard, so
// the key's release goes to the menu: when the panel gets the keyboard back, the caps follow the keys
// held then.
TEST(PanelOnX11, KeyCapsFollowTheKeysHeldWhenThePanelGetsTheKeyboardBack)
{
    runSession(QStringLiteral("KeyCapsSession"));
}

// A screen reader listens to events and keys on the desktop's accessibility bus, as Orca does; the
// toolkit's bridge then holds every key back, asks the listeners about it and sends it on to the panel's
// widgets afterwards. The caps still follow the keys held: shown while Ctrl is down, gone once it is up, also
// after Ctrl+P.
TEST(PanelOnX11, KeyCapsFollowTheKeysHeldWhileAScreenReaderListensToKeys)
{
    DesktopSession desktop({.secretService = false});
    ASSERT_TRUE(desktop.isReady()) << desktop.errorText().toStdString();
    TestProgram& listener =
        desktop.startScreenReader({QStringLiteral("object:state-changed:focused"), QStringLiteral("keystroke")});
    ASSERT_TRUE(listener.waitForOutput("listening")) << listener.standardError().constData();

    QProcessEnvironment extra = DesktopSession::onAccessibilityBus();
    extra.insert(sessionVariable, "1");
    TestProgram& session = desktop.start(QCoreApplication::applicationFilePath(),
                                         {"--gtest_also_run_disabled_tests",
                                          "--gtest_filter=PanelOnX11.DISABLED_KeyCapsWithAKeyListenerSession"},
                                         extra);
    EXPECT_EQ(session.waitForExit(std::chrono::seconds(280)), 0) << session.exitDescription().toStdString();
    EXPECT_TRUE(session.standardOutput().contains("[  PASSED  ] 1 test"))
        << session.standardOutput().constData() << session.standardError().constData();
    EXPECT_TRUE(listener.standardOutput().contains("keystroke released Control_L"))
        << "the keys did not go past the listener: " << listener.standardOutput().constData();
}

// The mapped window has the frame the panel is placed in on every showing, whatever the strips and the
// preview shown need: on a large and a small screen, and with the toolkit scaling by 2 (the frame is in
// the screen's pixels: x, y, width, height).
TEST(PanelOnX11, TheWindowHasThePanelsFrameOnEveryShowing)
{
    struct Case {
        const char* name;
        int width, height;
        const char* scale;
        const char* frame;
    };
    const Case cases[] = {
        {"1440 x 900", 1440, 900, "1", "360,158,720,461"},
        {"800 x 480", 800, 480, "1", "40,11,720,449"},
        {"1440 x 900 at scale 2", 1440, 900, "2", "32,22,1376,838"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment extra;
        extra.insert("QT_SCALE_FACTOR", c.scale);
        extra.insert(frameVariable, c.frame);
        runSession(QStringLiteral("FrameSession"), {.width = c.width, .height = c.height}, extra);
    }
}

// The target application: a window with a focused text field that writes what it holds to a file.
class PasteTarget {
public:
    PasteTarget()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TEXT_FIELD_FIXTURE), {"--output", m_folder.filePath("field")});
    }
    ~PasteTarget()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    qint64 pid() const { return m_process.processId(); }
    // Waits until its window is shown.
    bool waitForWindow()
    {
        return QTest::qWaitFor(
            [&] {
                m_output += m_process.readAllStandardOutput();
                return m_output.contains("window ");
            },
            generousMs);
    }
    // Waits until the field holds this text.
    bool waitForText(const QString& text)
    {
        return QTest::qWaitFor([&] { return this->text() == text; }, generousMs);
    }
    QString text() const
    {
        QFile file(m_folder.filePath("field"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    QByteArray m_output;
};

TEST(PanelOnX11, DISABLED_Session)
{
    if (!inSession())
        GTEST_SKIP() << "runs inside FocusMenusAndDirectPaste";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    PasteTarget target;
    ASSERT_TRUE(target.waitForWindow());

    platform::Workspace& workspace = platform::sharedWorkspace();
    const auto frontPID = [&] {
        const auto front = workspace.frontmostApplication();
        return front ? front->processIdentifier : qint64(0);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return frontPID() == target.pid(); }, generousMs));
    // Out from under the panel, so that it can be clicked while the panel shows.
    const platform::RunningApplication targetApp = *workspace.frontmostApplication();
    QProcess::execute("xdotool", {"windowmove", QString::number(targetApp.windowID), "20", "20"});
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const std::optional<QRect> frame = workspace.frontWindowFrame(targetApp);
        return frame && frame->bottom() < 100;
    }, generousMs));

    AppDoubles doubles;
    AppEnvironment environment = doubles.environment();
    environment.workspace = &workspace;
    environment.pasteboard = std::make_shared<platform::X11Pasteboard>();
    environment.keyEvents = platform::KeyEvents::system();
    environment.accessibility = platform::Accessibility::system();
    environment.views = std::make_shared<SearchFieldViews>();
    environment.processIdentifier = QCoreApplication::applicationPid();
    AppModel model(environment);
    model.setDirectPasteEnabled(true);
    model.store().add(textClip(QStringLiteral("first")));
    model.store().add(textClip(QStringLiteral("to be pasted")));
    model.store().add(textClip(QStringLiteral("last")));
    PanelCoordinator& panel = model.panel();
    platform::KeyEvents& keys = *model.environment().keyEvents;
    // The panel has the keyboard: for the toolkit, and for the window manager.
    const auto panelIsKey = [&] {
        return panel.panel() && panel.panel()->isActiveWindow() && frontPID() == QCoreApplication::applicationPid();
    };
    const auto press = [&](std::uint16_t key) { ASSERT_TRUE(keys.postKeystroke(key, 0)); };
    // Lets the event loop run long enough for a deferred close to have happened.
    const auto settle = [] { QTest::qWait(300); };

    // What the window manager is asked of the panel's window: to leave it out of the task bar and pager.
    platform::XConnection x;
    const auto skipsTaskbarAndPager = [&] {
        const std::optional<QByteArray> states =
            x.property(xcb_window_t(panel.panel()->winId()), x.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 4096);
        if (!states)
            return false;
        QList<xcb_atom_t> atoms(states->size() / qsizetype(sizeof(xcb_atom_t)));
        std::memcpy(atoms.data(), states->constData(), size_t(atoms.size()) * sizeof(xcb_atom_t));
        return atoms.contains(x.atom("_NET_WM_STATE_SKIP_TASKBAR")) && atoms.contains(x.atom("_NET_WM_STATE_SKIP_PAGER"));
    };

    // The panel takes the keyboard, and remembers the application that had it.
    panel.show();
    ASSERT_TRUE(QTest::qWaitFor(panelIsKey, generousMs));
    EXPECT_TRUE(skipsTaskbarAndPager());
    ASSERT_TRUE(panel.targetApp());
    EXPECT_EQ(panel.targetApp()->processIdentifier, target.pid());
    EXPECT_TRUE(QTest::qWaitFor([&] { return frontPID() == QCoreApplication::applicationPid(); }, generousMs));

    // The actions menu takes the keyboard through its grab: the panel stays.
    panel.showActionsMenu();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, generousMs));
    settle();
    EXPECT_TRUE(panel.isVisible()) << "the actions menu closed the panel";
    press(53); // Escape closes the menu, not the panel
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, generousMs));
    settle();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(QTest::qWaitFor(panelIsKey, generousMs));

    // So does the scope menu, and a dialog of ours over the panel.
    panel.showScopeMenu();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, generousMs));
    settle();
    EXPECT_TRUE(panel.isVisible()) << "the scope menu closed the panel";
    QApplication::activePopupWidget()->close();
    ASSERT_TRUE(QTest::qWaitFor(panelIsKey, generousMs));
    {
        QDialog dialog(panel.panel());
        dialog.resize(200, 100);
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isActiveWindow(); }, generousMs));
        settle();
        EXPECT_TRUE(panel.isVisible()) << "a dialog over the panel closed it";
    }
    ASSERT_TRUE(QTest::qWaitFor(panelIsKey, generousMs));

    // Escape closes the panel, and the application that was in front has the keyboard again.
    press(53);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.isVisible(); }, generousMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return frontPID() == target.pid(); }, generousMs));

    // Another application's window taking the focus closes the panel.
    // Shown again at once, before the toolkit has given up the closed panel's focus; still out of the
    // task bar (the window manager forgets a window's states when it is hidden).
    panel.show();
    ASSERT_TRUE(QTest::qWaitFor(panelIsKey, generousMs));
    EXPECT_TRUE(skipsTaskbarAndPager());
    const std::optional<QRect> field = workspace.frontWindowFrame(*panel.targetApp());
    ASSERT_TRUE(field);
    QProcess::execute("xdotool", {"mousemove", QString::number(field->center().x()),
                                  QString::number(field->center().y()), "click", "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.isVisible(); }, generousMs));

    // Typing narrows the list; Return pastes the chosen item into the application that was in front.
    panel.show();
    ASSERT_TRUE(QTest::qWaitFor(panelIsKey, generousMs));
    press(0x0B); // b
    press(0x0E); // e
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.query() == "be"; }, generousMs)) << panel.query().toStdString();
    ASSERT_EQ(panel.results().size(), 1);
    QSignalSpy finished(&model.paste(), &PasteCoordinator::pasteFinished);
    press(36); // Return
    ASSERT_TRUE(finished.wait(generousMs) || !finished.isEmpty());
    EXPECT_TRUE(finished.first().at(0).toBool()) << "the direct paste did not happen";
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(target.waitForText("to be pasted")) << target.text().toStdString();
}

// Real keys through XTest, as a user presses them.
void xdotool(const QStringList& arguments)
{
    ASSERT_EQ(QProcess::execute("xdotool", arguments), 0) << arguments.join(' ').toStdString();
}

TEST(PanelOnX11, DISABLED_KeyCapsSession)
{
    if (!inSession())
        GTEST_SKIP() << "runs inside KeyCapsFollowTheKeysHeldWhenThePanelGetsTheKeyboardBack";
    PanelWorld world;
    world.fillMany(12);
    PanelCoordinator& panel = world.panel();
    panel.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.panel()->isActiveWindow(); }, generousMs));
    const auto menuShown = [] { return QApplication::activePopupWidget() != nullptr; };
    const auto panelHasKeyboardBack = [&] {
        return !QApplication::activePopupWidget() && panel.panel()->isActiveWindow();
    };
    const auto expectHeld = [&](bool held) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel.isCommandHeld() == held; }, generousMs))
            << "Command held: " << panel.isCommandHeld();
    };

    // Ctrl+K, Escape, then an arrow: no key is held.
    xdotool({"key", "ctrl+k"});
    ASSERT_TRUE(QTest::qWaitFor(menuShown, generousMs)) << "no actions menu";
    xdotool({"key", "Escape"});
    ASSERT_TRUE(QTest::qWaitFor(panelHasKeyboardBack, generousMs));
    const std::optional<QUuid> first = panel.selectedItem()->id;
    xdotool({"key", "Down"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.selectedItem()->id != first; }, generousMs)) << "the arrow went astray";
    expectHeld(false);

    // Ctrl still down when the menu goes (closed without a key): the caps show, and go with its release.
    xdotool({"keydown", "ctrl"});
    xdotool({"key", "k"});
    ASSERT_TRUE(QTest::qWaitFor(menuShown, generousMs)) << "no actions menu";
    QApplication::activePopupWidget()->close();
    ASSERT_TRUE(QTest::qWaitFor(panelHasKeyboardBack, generousMs));
    expectHeld(true);
    xdotool({"keyup", "ctrl"});
    expectHeld(false);
    panel.close();
}

// Counts the presses and releases of each key that reach the focused widget of a window.
class KeysReaching : public QObject {
public:
    explicit KeysReaching(const QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    QHash<int, int> presses, releases;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        const bool isKey = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
        if (isKey && receiver == m_window->focusWidget())
            ++(event->type() == QEvent::KeyPress ? presses : releases)[static_cast<QKeyEvent*>(event)->key()];
        return false;
    }

private:
    const QWidget* m_window;
};

TEST(PanelOnX11, DISABLED_KeyCapsWithAKeyListenerSession)
{
    if (!inSession())
        GTEST_SKIP() << "runs inside KeyCapsFollowTheKeysHeldWhileAScreenReaderListensToKeys";
    PanelWorld world;
    world.fillMany(12);
    PanelCoordinator& panel = world.panel();
    panel.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.panel()->isActiveWindow(); }, generousMs));
    // The toolkit's bridge has asked which listeners there are once this program is on the accessibility
    // bus: from then on it holds the keys back.
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            QProcess tree;
            tree.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(CORVANE_TEST_SUPPORT_DIR "/atspi-tree.py"),
                                                            QString::number(QCoreApplication::applicationPid())});
            // Answering the walk through the tree takes this program's event loop.
            return QTest::qWaitFor([&] { return tree.state() == QProcess::NotRunning; }, generousMs)
                && tree.exitStatus() == QProcess::NormalExit && tree.exitCode() == 0;
        },
        generousMs))
        << "not on the accessibility bus";
    KeysReaching keys(panel.panel());
    // Whether the caps show once the panel's widgets have had the key.
    const auto heldAfter = [&](QHash<int, int>& counts, int key, int expected) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return counts.value(key) == expected; }, generousMs))
            << "the key did not reach the panel: " << counts.value(key);
        return panel.isCommandHeld();
    };

    xdotool({"keydown", "ctrl"});
    EXPECT_TRUE(heldAfter(keys.presses, Qt::Key_Control, 1)) << "no caps while Ctrl is held";
    xdotool({"keyup", "ctrl"});
    EXPECT_FALSE(heldAfter(keys.releases, Qt::Key_Control, 1)) << "caps after Ctrl was let go";

    const QUuid selected = panel.selectedItem()->id;
    const bool pinned = world.item(selected).isPinned;
    xdotool({"key", "ctrl+p"});
    EXPECT_FALSE(heldAfter(keys.releases, Qt::Key_Control, 2)) << "caps after Ctrl+P with no key held";
    EXPECT_NE(world.item(selected).isPinned, pinned) << "Ctrl+P did not pin";
    // Every key is through the bridge before the session ends: one it still holds back when the program
    // quits is never freed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return keys.releases.value(Qt::Key_P) == 1; }, generousMs))
        << "P's release did not reach the panel";
    panel.close();
}

// The frame of the window on the X server, in the screen's pixels; nothing while it is not mapped.
std::optional<QRect> mappedFrame(platform::XConnection& x, const QWidget& window)
{
    const auto id = xcb_window_t(window.winId());
    const auto attributes = x.reply(xcb_get_window_attributes_reply, xcb_get_window_attributes(x.get(), id));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return std::nullopt;
    const auto geometry = x.reply(xcb_get_geometry_reply, xcb_get_geometry(x.get(), id));
    const auto origin = x.reply(xcb_translate_coordinates_reply, xcb_translate_coordinates(x.get(), id, x.root(), 0, 0));
    if (!geometry || !origin)
        return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

TEST(PanelOnX11, DISABLED_FrameSession)
{
    if (!inSession())
        GTEST_SKIP() << "runs inside TheWindowHasThePanelsFrameOnEveryShowing";
    const QList<QByteArray> numbers = qgetenv(frameVariable).split(',');
    ASSERT_EQ(numbers.size(), 4);
    const QRect frame(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(), numbers[3].toInt());
    platform::XConnection x;

    // Showings with no strip, the pause notice, and all three strips; each first shows a text (the first
    // result), then the link card, the tallest preview.
    struct Showing {
        const char* name;
        bool storageFails, paused, pinnedNearLimit;
        int strips;
    };
    const Showing showings[] = {
        {"no strip", false, false, false, 0},
        {"the pause notice", false, true, false, 1},
        {"all three strips", true, true, true, 3},
    };
    for (const Showing& showing : showings) {
        SCOPED_TRACE(showing.name);
        PanelWorld world({.storageFails = showing.storageFails});
        if (showing.pinnedNearLimit)
            world.model->setLimits({2'592'000, 10, 524'288'000});
        const PanelWorld::Realistic items = world.fillRealistic();
        if (showing.pinnedNearLimit)
            for (const ClipItem& item : world.store().items())
                world.store().setPinned(item.id, true);
        if (showing.paused)
            world.model->privacy().pause(3600, QDateTime::currentDateTime());
        PanelCoordinator& panel = world.panel();
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "first showing" : "shown again");
            panel.show();
            ASSERT_TRUE(QTest::qWaitFor([&] { return mappedFrame(x, *panel.panel()).has_value(); }, generousMs));
            const auto* view = qobject_cast<PanelView*>(panel.panel()->contentView());
            ASSERT_TRUE(view);
            EXPECT_TRUE(QTest::qWaitFor([&] { return view->banners().size() == showing.strips; }, generousMs));
            for (const std::optional<QUuid>& selection : {std::optional<QUuid>(), std::optional<QUuid>(items.link)}) {
                panel.setSelectionID(selection);
                // The frame holds once the window has settled: the window manager has had its say.
                QTest::qWait(200);
                std::optional<QRect> mapped;
                EXPECT_TRUE(QTest::qWaitFor([&] { return (mapped = mappedFrame(x, *panel.panel())) == frame; }, generousMs))
                    << "mapped at " << (mapped ? mapped->x() : -1) << ", " << (mapped ? mapped->y() : -1) << " as "
                    << (mapped ? mapped->width() : -1) << " x " << (mapped ? mapped->height() : -1);
            }
            panel.close();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !mappedFrame(x, *panel.panel()); }, generousMs));
        }
    }
}

} // namespace
