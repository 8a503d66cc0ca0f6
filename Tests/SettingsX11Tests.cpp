// The real program on a private desktop: recording a new hot key in the Settings window with keys typed
// through XTest, and the menu-bar window opened from the tray icon and closed by a click elsewhere, as
// a menu is; a screen reader finds that window, its lines and rows on the accessibility bus, and hears
// the recorder and the menu's status line change.
#include "DesktopSession.h"
#include "FileUserDefaults.h"
#include "PrivacyService.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <optional>

namespace {

// X key codes (evdev + 8) and modifier masks.
constexpr std::uint8_t xKeyV = 47 + 8;
constexpr std::uint8_t xKeyK = 37 + 8;
constexpr std::uint16_t ctrl = XCB_MOD_MASK_CONTROL, shift = XCB_MOD_MASK_SHIFT, alt = XCB_MOD_MASK_1;

// Another client of the desktop's X server, to see which keys are grabbed: a passive grab of a key
// another client holds fails with BadAccess.
class GrabProbe {
public:
    explicit GrabProbe(const QString& display) : m_connection(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~GrabProbe() { xcb_disconnect(m_connection); }

    // Takes the key with these modifiers for good, as another application holding it as its hot key.
    bool hold(std::uint8_t key, std::uint16_t modifiers)
    {
        xcb_generic_error_t* error = xcb_request_check(
            m_connection, xcb_grab_key_checked(m_connection, 1, m_root, modifiers, key, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }

    // Whether another client holds the key with these modifiers (tried, and released again at once).
    bool isHeldElsewhere(std::uint8_t key, std::uint16_t modifiers)
    {
        xcb_generic_error_t* error = xcb_request_check(
            m_connection, xcb_grab_key_checked(m_connection, 1, m_root, modifiers, key, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC));
        if (error) {
            std::free(error);
            return true;
        }
        xcb_ungrab_key(m_connection, key, m_root, modifiers);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        return false;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
};

// The program's preference file, with onboarding done so that it opens no window of its own.
QString preferencesFile(const DesktopSession& desktop)
{
    return desktop.configHome() + "/app.corvane.Corvane/preferences.json";
}

bool writeOnboardingDone(const DesktopSession& desktop)
{
    QDir().mkpath(QFileInfo(preferencesFile(desktop)).absolutePath());
    QFile file(preferencesFile(desktop));
    return file.open(QIODevice::WriteOnly) &&
           file.write(R"({"hasCompletedOnboarding": {"type": "boolean", "value": true}})") > 0;
}

// Starting the program again, once it listens, opens Settings in the running one, on the General tab: that
// window, once it shows.
std::optional<WindowInfo> openSettings(DesktopSession& desktop, const TestProgram& program)
{
    if (!waitUntil([&] { return QFileInfo::exists(desktop.runtimeDir() + "/app.corvane.Corvane/reopen"); })
        || !program.isRunning())
        return std::nullopt;
    TestProgram& again = desktop.start(CORVANE_PROGRAM);
    if (again.waitForExit() != 0)
        return std::nullopt;
    return desktop.waitForWindowTitled("General");
}

// Onboarding done and capture on, paused until the given time if one is given.
void writeCapturing(const DesktopSession& desktop, const std::optional<QDateTime>& pausedUntil = std::nullopt)
{
    platform::FileUserDefaults defaults(preferencesFile(desktop));
    defaults.set(QStringLiteral("hasCompletedOnboarding"), true);
    defaults.set(QStringLiteral("monitoringEnabled"), true);
    if (pausedUntil)
        defaults.set(QStringLiteral("pausedUntil"), *pausedUntil);
}

// The stored hot key, as {"keyCode": …, "modifiers": …}.
QJsonObject storedShortcut(const DesktopSession& desktop)
{
    QFile file(preferencesFile(desktop));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject entry = QJsonDocument::fromJson(file.readAll()).object().value("shortcut").toObject();
    return QJsonDocument::fromJson(QByteArray::fromBase64(entry.value("value").toString().toLatin1())).object();
}

// The program's icon in the tray once the program has painted it (it is not one even colour): the tray
// has embedded it where it stays, and the program answers clicks on it.
std::optional<WindowInfo> paintedTrayIcon(const DesktopSession& desktop, const TestProgram& program)
{
    std::optional<WindowInfo> painted;
    waitUntil([&] {
        for (const WindowInfo& icon : desktop.trayIcons()) {
            const QImage image = desktop.image(icon);
            if (icon.pid != program.pid() || image.isNull())
                continue;
            QImage even(image.size(), image.format());
            even.fill(image.pixel(0, 0));
            if (image != even) {
                painted = icon;
                return true;
            }
        }
        return !program.isRunning();
    });
    return painted;
}

// Another application in front: a window whose focused text field writes its text to a file.
struct TextField {
    TestProgram* program = nullptr;
    QString output;
    quint32 window = 0;

    QByteArray text() const
    {
        QFile file(output);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

std::optional<TextField> startTextField(DesktopSession& desktop)
{
    TextField field;
    field.output = desktop.root() + "/field.txt";
    field.program = &desktop.start(TEXT_FIELD_FIXTURE, {"--output", field.output, "--title", "Notes"});
    if (!field.program->waitForOutput("window "))
        return std::nullopt;
    field.window = field.program->standardOutput().split(' ').value(1).trimmed().toUInt();
    if (!desktop.waitForWindow([&](const WindowInfo& w) { return w.id == field.window; }))
        return std::nullopt;
    return field;
}

// Types "a", the combination and "b" into the text field; what reached it, once "b" has (or, should the
// combination have opened a window of the program that took the keyboard, once that has).
QByteArray typeAround(DesktopSession& desktop, const TextField& field, const QString& combination)
{
    const QByteArray before = field.text();
    if (!desktop.activate(field.window) || !desktop.type("a") || !desktop.key(combination) || !desktop.type("b"))
        return "(could not type)";
    waitUntil([&] {
        const std::optional<WindowInfo> active = desktop.activeWindow();
        return field.text().count('b') > before.count('b') || (active && active->id != field.window);
    });
    return field.text().mid(before.size());
}

// The desktop's accessibility bus with a screen reader's listener for focus changes on it, listening, and
// the program started on that bus; no program when the listener did not come to listen.
struct ScreenReaderRun {
    TestProgram* listener = nullptr;
    TestProgram* program = nullptr;
};
ScreenReaderRun startWithScreenReader(DesktopSession& desktop)
{
    TestProgram& listener = desktop.startScreenReader({QStringLiteral("object:state-changed:focused")});
    if (!listener.waitForOutput("listening"))
        return {&listener, nullptr};
    return {&listener, &desktop.start(CORVANE_PROGRAM, {}, DesktopSession::onAccessibilityBus())};
}

// Opens the menu window with a click on the program's tray icon; whether it showed.
bool openMenu(DesktopSession& desktop, const TestProgram& program)
{
    const std::optional<WindowInfo> icon = paintedTrayIcon(desktop, program);
    return icon && desktop.click(icon->geometry.center()) && desktop.waitForWindow([&](const WindowInfo& w) {
               return w.pid == program.pid() && w.geometry.width() == 280;
           });
}

// The accessibility tree of the program, as a screen reader walks it (Support/atspi-tree.py), one line per
// object: two blanks per level, its role and its name, and with `states` what it is and what labels it.
QStringList accessibilityTree(const DesktopSession& desktop, const TestProgram& program, bool states = false)
{
    QStringList arguments{QStringLiteral(CORVANE_TEST_SUPPORT_DIR "/atspi-tree.py"), QString::number(program.pid())};
    if (states)
        arguments << QStringLiteral("--states");
    return QString::fromUtf8(desktop.run(QStringLiteral("/usr/bin/python3"), arguments).output)
        .split('\n', Qt::SkipEmptyParts);
}

// The line of the tree that starts with `object` ("radio button Light"), without its indentation.
QString lineOf(const QStringList& tree, const QString& object)
{
    for (const QString& line : tree)
        if (const QString trimmed = line.trimmed(); trimmed == object || trimmed.startsWith(object + " "))
            return trimmed;
    return {};
}

// Presses Tab until the screen reader's listener hears that `object` ("push button Add App…") has the
// keyboard, at most `presses` times; whether it did.
bool tabTo(DesktopSession& desktop, const TestProgram& listener, const QString& object, int presses = 20)
{
    const QByteArray focused = "object:state-changed:focused 1 " + object.toUtf8() + "\n";
    const QByteArray anyFocus = "object:state-changed:focused 1 ";
    for (int i = 0; i < presses; ++i) {
        const qsizetype heard = listener.standardOutput().count(focused);
        const qsizetype moves = listener.standardOutput().count(anyFocus);
        // Each press moves the keyboard somewhere: that is heard before the next one.
        if (!desktop.key(QStringLiteral("Tab")) ||
            !waitUntil([&] { return listener.standardOutput().count(anyFocus) > moves; }))
            return false;
        if (listener.standardOutput().count(focused) > heard)
            return true;
    }
    return false;
}

// The program's own key grabs are never probed while it may be registering, so that the probe never
// takes a key from under it.
TEST(SettingsX11Test, ARecordedHotKeyReplacesTheOldOneForReal)
{
    DesktopSession desktop;
    ASSERT_TRUE(desktop.isReady()) << desktop.errorText().toStdString();
    ASSERT_TRUE(writeOnboardingDone(desktop));
    GrabProbe probe(desktop.display());

    // Control: with no hot key on it, Alt+Shift+K types a capital K into another application.
    std::optional<TextField> field = startTextField(desktop);
    ASSERT_TRUE(field);
    ASSERT_EQ(typeAround(desktop, *field, "alt+shift+k"), "aKb");

    QProcessEnvironment logging;
    logging.insert("QT_LOGGING_RULES", "corvane.*=true");
    TestProgram& program = desktop.start(CORVANE_PROGRAM, {}, logging);
    // By the time Settings opens, the program has registered its hot key.
    const std::optional<WindowInfo> settings = openSettings(desktop, program);
    ASSERT_TRUE(settings) << program.standardError().toStdString();
    ASSERT_TRUE(probe.isHeldElsewhere(xKeyV, ctrl | shift)) << program.standardError().toStdString();

    // The keyboard starts on the toolbar's chosen tab (the others are reached with the arrow keys); next
    // come the capture switch, then the recorder.
    ASSERT_TRUE(desktop.activate(settings->id));
    ASSERT_TRUE(desktop.key("Tab Tab space"));
    ASSERT_TRUE(waitUntil([&] { return !probe.isHeldElsewhere(xKeyV, ctrl | shift); }))
        << "recording releases the hot key";

    // Alt and Shift arrive alone first and are ignored; then Alt+Shift+K is Option-Shift-K.
    ASSERT_TRUE(desktop.key("alt+shift+k"));
    ASSERT_TRUE(waitUntil([&] { return storedShortcut(desktop).value("keyCode").toInt() == 40; }))
        << QJsonDocument(storedShortcut(desktop)).toJson().toStdString();
    EXPECT_EQ(storedShortcut(desktop).value("modifiers").toInt(), 0xA00);
    EXPECT_FALSE(probe.isHeldElsewhere(xKeyV, ctrl | shift)) << "the old hot key is free";

    // Recording again (the recorder keeps the keyboard focus), the current hot key is recorded rather
    // than taken by the grab, and is the program's again afterwards.
    ASSERT_TRUE(desktop.key("space"));
    ASSERT_TRUE(waitUntil([&] { return !probe.isHeldElsewhere(xKeyK, alt | shift); }));
    ASSERT_TRUE(desktop.key("alt+shift+k"));
    ASSERT_TRUE(waitUntil([&] { return probe.isHeldElsewhere(xKeyK, alt | shift); }));
    EXPECT_EQ(storedShortcut(desktop).value("keyCode").toInt(), 40);
    EXPECT_EQ(storedShortcut(desktop).value("modifiers").toInt(), 0xA00);

    // The new hot key is the program's: pressed in another application it types nothing there and opens
    // the history panel, which takes the keyboard; Escape closes it and gives the keyboard back.
    const QByteArray before = field->text();
    ASSERT_TRUE(desktop.activate(field->window));
    ASSERT_TRUE(desktop.type("a"));
    ASSERT_TRUE(waitUntil([&] { return field->text().size() > before.size(); }));
    ASSERT_TRUE(desktop.key("alt+shift+k"));
    EXPECT_TRUE(waitUntil([&] {
        const std::optional<WindowInfo> active = desktop.activeWindow();
        return active && active->pid == program.pid();
    })) << "the panel takes the keyboard";
    EXPECT_EQ(field->text().mid(before.size()), "a") << program.standardError().toStdString();
    ASSERT_TRUE(desktop.key("Escape"));
    EXPECT_TRUE(waitUntil([&] {
        const std::optional<WindowInfo> active = desktop.activeWindow();
        return active && active->id == field->window;
    })) << "Escape gives the keyboard back";

    EXPECT_EQ(program.stop(SIGTERM), 0) << program.exitDescription().toStdString();
    EXPECT_FALSE(probe.isHeldElsewhere(xKeyK, alt | shift)) << "released when the program ends";
    EXPECT_EQ(typeAround(desktop, *field, "alt+shift+k"), "aKb") << "Alt+Shift+K types again";
}

TEST(SettingsX11Test, TheMenuOpensAtTheTrayIconAndClosesOnAClickElsewhere)
{
    DesktopSession desktop({.trayHost = true});
    ASSERT_TRUE(desktop.isReady()) << desktop.errorText().toStdString();
    ASSERT_TRUE(writeOnboardingDone(desktop));
    TestProgram& program = desktop.start(CORVANE_PROGRAM);

    const std::optional<WindowInfo> painted = paintedTrayIcon(desktop, program);
    ASSERT_TRUE(painted) << program.standardError().toStdString();
    const QRect icon = painted->geometry;
    ASSERT_TRUE(desktop.click(icon.center()));

    // The menu: 280 wide, next to the icon, inside the screen.
    const auto isMenu = [&](const WindowInfo& w) { return w.pid == program.pid() && w.geometry.width() == 280; };
    const std::optional<WindowInfo> menu = desktop.waitForWindow(isMenu);
    ASSERT_TRUE(menu) << program.standardError().toStdString();
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(menu->geometry));
    EXPECT_LE(std::abs(menu->geometry.left() - icon.left()), 280);

    // A click outside it closes it.
    const auto menuGone = [&] {
        for (const WindowInfo& w : desktop.windows())
            if (isMenu(w))
                return false;
        return true;
    };
    ASSERT_TRUE(desktop.click(QPoint(1200, 400)));
    EXPECT_TRUE(waitUntil(menuGone));

    // Open again, Command-comma (Ctrl+comma here) closes it and opens Settings.
    ASSERT_TRUE(desktop.click(icon.center()));
    ASSERT_TRUE(desktop.waitForWindow(isMenu));
    ASSERT_TRUE(desktop.key("ctrl+comma"));
    EXPECT_TRUE(desktop.waitForWindowTitled("General")) << program.standardError().toStdString();
    EXPECT_TRUE(waitUntil(menuGone));
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.exitDescription().toStdString();
}

// The menu window is a popup, which the toolkit leaves out of the application's accessibility tree; it is
// listed there all the same while it is open, so a screen reader walking the tree from the application
// finds it with its status line, the hot key's warning and its rows, and a row that takes the keyboard is
// named in the focus event. Escape still closes it.
TEST(SettingsX11Test, AScreenReaderFindsTheMenuWindowItsLinesAndRows)
{
    DesktopSession desktop({.trayHost = true});
    ASSERT_TRUE(desktop.isReady()) << desktop.errorText().toStdString();
    writeCapturing(desktop, QDateTime::currentDateTimeUtc().addSecs(3600));
    // Another application has the default hot key: the menu warns of it.
    GrabProbe otherApplication(desktop.display());
    ASSERT_TRUE(otherApplication.hold(xKeyV, ctrl | shift));

    const ScreenReaderRun run = startWithScreenReader(desktop);
    ASSERT_TRUE(run.program) << run.listener->standardError().constData();
    TestProgram& listener = *run.listener;
    TestProgram& program = *run.program;
    ASSERT_TRUE(openMenu(desktop, program)) << program.standardError().toStdString();
    const auto isMenu = [&](const WindowInfo& w) { return w.pid == program.pid() && w.geometry.width() == 280; };
    const auto menuShown = [&] { return std::ranges::any_of(desktop.windows(), isMenu); };

    // The tree from the application down, one line per object: its depth, role and name. The menu's
    // window is a child of the application, and its lines and rows are inside it.
    struct Node {
        int depth;
        QString line; // "role name"
    };
    const auto tree = [&] {
        QList<Node> nodes;
        const DesktopSession::Result walk = desktop.run(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(CORVANE_TEST_SUPPORT_DIR "/atspi-tree.py"), QString::number(program.pid())});
        for (const QString& line : QString::fromUtf8(walk.output).split('\n', Qt::SkipEmptyParts)) {
            const qsizetype indent = line.size() - QStringView(line).trimmed().size();
            nodes.append({int(indent / 2), line.trimmed()});
        }
        return nodes;
    };
    // What lies inside the application's child that holds the given line.
    const auto windowHolding = [](const QList<Node>& nodes, const QString& line) {
        QStringList window;
        for (qsizetype i = 0; i < nodes.size(); ++i) {
            if (nodes[i].depth != 1)
                continue;
            QStringList inside{nodes[i].line};
            for (qsizetype j = i + 1; j < nodes.size() && nodes[j].depth > 1; ++j)
                inside.append(nodes[j].line);
            if (inside.contains(line))
                window = inside;
        }
        return window;
    };
    QStringList menu;
    EXPECT_TRUE(waitUntil([&] { return !(menu = windowHolding(tree(), "push button Open History")).isEmpty(); }))
        << "no window of the application holds the rows";
    ASSERT_FALSE(menu.isEmpty());
    EXPECT_EQ(menu.first(), "frame Corvane");
    const QStringList expected = {
        "label Corvane",
        "label Another app already uses this shortcut. Choose a different one.",
        "push button Open History",
        "push button Resume Monitoring",
        "push button Settings…",
        "push button Quit Corvane",
    };
    for (const QString& line : expected)
        EXPECT_TRUE(menu.contains(line)) << line.toStdString() << " is not in:\n" << menu.join('\n').toStdString();
    EXPECT_TRUE(std::ranges::any_of(menu, [](const QString& line) { return line.startsWith("label Paused until "); }))
        << menu.join('\n').toStdString();

    // The keyboard's first row is named as it takes the focus.
    ASSERT_TRUE(desktop.key("Tab"));
    EXPECT_TRUE(listener.waitForOutput("object:state-changed:focused 1 push button Open History\n"))
        << listener.standardOutput().constData();

    // Escape closes the menu, and the application, still found on the bus, lists it no more.
    ASSERT_TRUE(desktop.key("Escape"));
    EXPECT_TRUE(waitUntil([&] { return !menuShown(); }));
    EXPECT_TRUE(waitUntil([&] {
        const QList<Node> nodes = tree();
        return !nodes.isEmpty() && nodes.first().line.startsWith("application ")
               && windowHolding(nodes, "push button Open History").isEmpty();
    }));
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.exitDescription().toStdString();
}

// What changes in place under the user's keys is read out: the recorder's name as recording starts and
// once a combination is taken, a refused combination's reason, and the menu's status line as a pause
// begins. Each is announced as a screen reader speaks it here: an object reported showing as a
// notification, named by the new text.
TEST(SettingsX11Test, AScreenReaderHearsTheRecorderAndTheMenusStatusChangeInPlace)
{
    DesktopSession desktop({.trayHost = true});
    ASSERT_TRUE(desktop.isReady()) << desktop.errorText().toStdString();
    writeCapturing(desktop);
    // Name changes too, as a screen reader listens to them: the accessibility library then reads a changed
    // name afresh rather than from its cache.
    TestProgram& listener = desktop.startScreenReader(
        {QStringLiteral("object:state-changed:showing"), QStringLiteral("object:property-change:accessible-name")});
    ASSERT_TRUE(listener.waitForOutput("listening")) << listener.standardError().constData();
    TestProgram& program = desktop.start(CORVANE_PROGRAM, {}, DesktopSession::onAccessibilityBus());
    const std::optional<WindowInfo> settings = openSettings(desktop, program);
    ASSERT_TRUE(settings) << program.standardError().toStdString();
    ASSERT_TRUE(desktop.activate(settings->id));

    const auto heard = [&](const QString& text) {
        return listener.waitForOutput(("object:state-changed:showing 1 notification " + text + "\n").toUtf8());
    };
    // The tab, the capture switch, then the recorder.
    ASSERT_TRUE(desktop.key("Tab Tab space"));
    EXPECT_TRUE(heard(QStringLiteral("Recording shortcut. Press keys, or Escape to cancel.")))
        << listener.standardOutput().constData();
    ASSERT_TRUE(desktop.key("shift+a"));
    EXPECT_TRUE(heard(QStringLiteral("Include ⌘, ⌥ or ⌃"))) << listener.standardOutput().constData();
    ASSERT_TRUE(desktop.key("ctrl+alt+j"));
    EXPECT_TRUE(heard(QStringLiteral("Shortcut ⌥⌘J. Change"))) << listener.standardOutput().constData();

    // The menu: its first rows are "Open History", then "Pause for 15 Minutes".
    ASSERT_TRUE(openMenu(desktop, program)) << program.standardError().toStdString();
    ASSERT_TRUE(desktop.key("Tab Tab space"));
    EXPECT_TRUE(listener.waitForOutput("object:state-changed:showing 1 notification Paused until "))
        << listener.standardOutput().constData();
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.exitDescription().toStdString();
}

// Space on a menu row that changes the menu in place leaves the keyboard on the row that took its place,
// so a second Space undoes the first rather than reaching Settings; the tree keeps the screen's order.
// The tray icon's window is titled with the display name.
TEST(SettingsX11Test, ChoosingAMenuRowKeepsTheKeyboardOnTheRowThatTakesItsPlace)
{
    DesktopSession desktop({.trayHost = true});
    ASSERT_TRUE(desktop.isReady()) << desktop.errorText().toStdString();
    writeCapturing(desktop);
    const ScreenReaderRun run = startWithScreenReader(desktop);
    ASSERT_TRUE(run.program) << run.listener->standardError().constData();
    TestProgram& listener = *run.listener;
    TestProgram& program = *run.program;
    ASSERT_TRUE(openMenu(desktop, program)) << program.standardError().toStdString();
    EXPECT_EQ(desktop.trayIcons().value(0).title, "Corvane");
    const auto isMenu = [&](const WindowInfo& w) { return w.pid == program.pid() && w.geometry.width() == 280; };

    const auto heard = [&](const QByteArray& object) {
        return listener.standardOutput().count("object:state-changed:focused 1 push button " + object + "\n");
    };
    const auto rows = [&] {
        QStringList buttons;
        for (const QString& line : accessibilityTree(desktop, program))
            if (line.trimmed().startsWith("push button "))
                buttons << line.trimmed().mid(12);
        return buttons;
    };
    ASSERT_TRUE(tabTo(desktop, listener, QStringLiteral("push button Pause for 15 Minutes"), 4))
        << listener.standardOutput().constData();
    ASSERT_TRUE(desktop.key(QStringLiteral("space")));
    EXPECT_TRUE(waitUntil([&] { return heard("Resume Monitoring") == 1; })) << listener.standardOutput().constData();
    EXPECT_EQ(heard("Settings…"), 0) << listener.standardOutput().constData();
    QStringList shown;
    EXPECT_TRUE(waitUntil([&] {
        return (shown = rows()) ==
               QStringList({"Open History", "Resume Monitoring", "Settings…", "Quit Corvane"});
    })) << shown.join('\n').toStdString();

    // A second Space resumes: the pause rows come back, the first of them with the keyboard.
    ASSERT_TRUE(desktop.key(QStringLiteral("space")));
    EXPECT_TRUE(waitUntil([&] { return heard("Pause for 15 Minutes") == 2; })) << listener.standardOutput().constData();
    EXPECT_EQ(heard("Settings…"), 0) << listener.standardOutput().constData();
    EXPECT_TRUE(waitUntil([&] {
        return (shown = rows()) == QStringList({"Open History", "Pause for 15 Minutes", "Pause Until Resumed",
                                                "Settings…", "Quit Corvane"});
    })) << shown.join('\n').toStdString();
    EXPECT_TRUE(std::ranges::any_of(desktop.windows(), isMenu)) << "the menu stays open";
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.exitDescription().toStdString();
}

// What a screen reader meets in Settings: the toolbar's tabs as page tabs, the appearance as radio
// buttons whose choice takes the keyboard, the history limits labelled by their titles, the excluded
// applications before "Add App…", and in the application picker the application the keyboard is on.
TEST(SettingsX11Test, AScreenReaderMeetsTheSettingsControlsAsWhatTheyAre)
{
    DesktopSession desktop;
    ASSERT_TRUE(desktop.isReady()) << desktop.errorText().toStdString();
    ASSERT_TRUE(writeOnboardingDone(desktop));
    const ScreenReaderRun run = startWithScreenReader(desktop);
    ASSERT_TRUE(run.program) << run.listener->standardError().constData();
    TestProgram& listener = *run.listener;
    TestProgram& program = *run.program;
    const std::optional<WindowInfo> settings = openSettings(desktop, program);
    ASSERT_TRUE(settings) << program.standardError().toStdString();
    ASSERT_TRUE(desktop.activate(settings->id));
    const auto focused = [&](const QString& object) {
        return listener.waitForOutput("object:state-changed:focused 1 " + object.toUtf8() + "\n");
    };

    // The tabs, the shown one selected.
    QStringList tree = accessibilityTree(desktop, program, true);
    EXPECT_TRUE(lineOf(tree, "page tab list").startsWith("page tab list")) << tree.join('\n').toStdString();
    for (const char* tab : {"General", "History", "Privacy", "Direct Paste"}) {
        const QString line = lineOf(tree, QStringLiteral("page tab ") + tab);
        ASSERT_FALSE(line.isEmpty()) << tab << " is not in:\n" << tree.join('\n').toStdString();
        EXPECT_EQ(line.contains(" selected "), QString(tab) == "General") << line.toStdString();
        EXPECT_FALSE(line.contains(" checked ")) << line.toStdString();
    }

    // The appearance: Tab reaches the chosen segment, Right chooses the next one and takes the keyboard.
    ASSERT_TRUE(tabTo(desktop, listener, QStringLiteral("radio button System"))) << listener.standardOutput().constData();
    ASSERT_TRUE(desktop.key(QStringLiteral("Right")));
    EXPECT_TRUE(focused(QStringLiteral("radio button Light"))) << listener.standardOutput().constData();
    tree = accessibilityTree(desktop, program, true);
    EXPECT_TRUE(lineOf(tree, "radio button Light").contains(" checked ")) << tree.join('\n').toStdString();
    EXPECT_FALSE(lineOf(tree, "radio button System").contains(" checked ")) << tree.join('\n').toStdString();
    const qsizetype light = tree.indexOf(QRegularExpression("^ *radio button Light .*"));
    ASSERT_GT(light, 0);
    const QStringList above = tree.mid(0, light).filter(QRegularExpression("Appearance"));
    const QString group = above.isEmpty() ? QString() : above.last().trimmed();
    EXPECT_TRUE(group.startsWith("panel Appearance") || group.startsWith("grouping Appearance"))
        << tree.join('\n').toStdString();

    // The History tab, reached from the toolbar with the arrow keys: each limit's picker is named and
    // labelled by its title, and its text is the option it shows.
    ASSERT_TRUE(tabTo(desktop, listener, QStringLiteral("page tab General"))) << listener.standardOutput().constData();
    ASSERT_TRUE(desktop.key(QStringLiteral("Right")));
    EXPECT_TRUE(focused(QStringLiteral("page tab History"))) << listener.standardOutput().constData();
    ASSERT_TRUE(desktop.waitForWindowTitled("History"));
    tree = accessibilityTree(desktop, program, true);
    for (const auto& [value, title] : {std::pair{"30 days", "Keep items for"}, std::pair{"10,000 items", "Keep up to"},
                                       std::pair{"500 MB", "Storage limit"}}) {
        const QString line = lineOf(tree, QStringLiteral("combo box ") + title);
        EXPECT_TRUE(line.endsWith(QStringLiteral("| labelled by: ") + title + " | text: " + value))
            << tree.join('\n').toStdString();
    }

    // The Privacy tab: Tab meets every excluded application's remove button before "Add App…".
    ASSERT_TRUE(desktop.key(QStringLiteral("Right")));
    EXPECT_TRUE(focused(QStringLiteral("page tab Privacy"))) << listener.standardOutput().constData();
    ASSERT_TRUE(desktop.waitForWindowTitled("Privacy"));
    const qsizetype start = listener.standardOutput().size();
    ASSERT_TRUE(tabTo(desktop, listener, QStringLiteral("push button Add App…"))) << listener.standardOutput().constData();
    const QByteArray walked = listener.standardOutput().mid(start);
    for (const QString& id : PrivacyService::defaultExcludedBundleIDs)
        EXPECT_TRUE(walked.contains("push button Stop excluding " + id.toUtf8() + "\n")) << walked.constData();
    EXPECT_EQ(walked.count("push button Restore Defaults"), 0) << walked.constData();

    // The application picker: its list is named, and going down into it the application is heard.
    ASSERT_TRUE(desktop.key(QStringLiteral("space")));
    EXPECT_TRUE(focused(QStringLiteral("text Search"))) << listener.standardOutput().constData();
    const qsizetype inPicker = listener.standardOutput().size();
    ASSERT_TRUE(desktop.key(QStringLiteral("Down")));
    // The list has the keyboard, and after it (the screen reader goes by the last) its current row.
    const auto rowAfterList = [&] {
        const QList<QByteArray> lines = listener.standardOutput().mid(inPicker).split('\n');
        qsizetype list = -1;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith("object:state-changed:focused 1 list ") &&
                !lines[i].startsWith("object:state-changed:focused 1 list item "))
                list = i;
        return list >= 0 && std::any_of(lines.begin() + list + 1, lines.end(), [](const QByteArray& line) {
                   return line.startsWith("object:state-changed:focused 1 list item ");
               });
    };
    EXPECT_TRUE(waitUntil(rowAfterList)) << listener.standardOutput().mid(inPicker).constData();
    tree = accessibilityTree(desktop, program);
    EXPECT_FALSE(lineOf(tree, "list Applications").isEmpty()) << tree.join('\n').toStdString();
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.exitDescription().toStdString();
}

} // namespace
