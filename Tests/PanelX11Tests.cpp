// The history panel on a real X server with a window manager: it takes the keyboard from the application
// in front and remembers it; our own menus and dialogs over it leave it open; another application's
// window taking the focus closes it; Escape gives the focus back; typing narrows the list and Return
// pastes into the application that was in front.
//
// The panel needs Qt on the X server, so the session runs in a child process of this test program on
// the xcb platform, against a server of its own.
#include "Accessibility.h"
#include "KeyEvents.h"
#include "PanelTestSupport.h"
#include "X11Pasteboard.h"
#include "XConnection.h"
#include "XServer.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr char sessionVariable[] = "CORVANE_PANEL_X11_SESSION";
constexpr int generousMs = 20'000;

TEST(PanelOnX11, FocusMenusAndDirectPaste)
{
    XServer server(XServer::Options{.windowManager = true});
    ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
    QProcess session;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", server.display());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert(sessionVariable, "1");
    session.setProcessEnvironment(environment);
    session.setProcessChannelMode(QProcess::MergedChannels);
    session.start(QCoreApplication::applicationFilePath(),
                  {"--gtest_also_run_disabled_tests", "--gtest_filter=PanelOnX11.DISABLED_Session"});
    ASSERT_TRUE(session.waitForFinished(280'000)) << "the session did not end";
    const QByteArray output = session.readAll();
    EXPECT_EQ(session.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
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
    if (qgetenv(sessionVariable) != "1")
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

} // namespace
