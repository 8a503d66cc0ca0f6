// The history panel in the real program on a private desktop: another application with a text field is
// in front; texts copied with xclip are captured; the hot key opens the panel with the keyboard; typing
// narrows the list and Return pastes the chosen text into the field (direct paste on) or leaves it on the
// clipboard with the toast saying so (direct paste off); the actions menu and a row's menu leave the panel
// open; Escape closes it and the field has the keyboard again. A client on the accessibility bus hears the
// toast, the selected row and the actions menu's entries as a screen reader does.
#include "DesktopSession.h"
#include "FileUserDefaults.h"
#include "HistoryRows.h"
#include "TerminalRecorder.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString bundleID = QStringLiteral("app.corvane.Corvane");

class PanelEndToEndTest : public ::testing::Test {
protected:
    DesktopSession desktop{DesktopSession::Options{.trayHost = true}};
    TestProgram* field = nullptr;
    quint32 fieldWindow = 0;
    TestProgram* program = nullptr;

    QString fieldOutput() const { return desktop.root() + "/field.txt"; }
    QString fieldText() const
    {
        QFile file(fieldOutput());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString databasePath() const { return desktop.dataHome() + "/" + bundleID + "/History.sqlite"; }

    void SetUp() override
    {
        ASSERT_TRUE(desktop.isReady()) << desktop.errorText().toStdString();
        field = &desktop.start(TEXT_FIELD_FIXTURE, {"--output", fieldOutput(), "--title", "Notes"});
        const auto window = desktop.waitForWindowTitled("Notes");
        ASSERT_TRUE(window) << field->exitDescription().toStdString();
        fieldWindow = window->id;
        ASSERT_TRUE(desktop.activate(fieldWindow));
    }

    void startProgram(bool directPaste, const QProcessEnvironment& extra = {})
    {
        {
            platform::FileUserDefaults defaults(desktop.configHome() + "/" + bundleID + "/preferences.json");
            defaults.set(QStringLiteral("hasCompletedOnboarding"), true);
            defaults.set(QStringLiteral("monitoringEnabled"), true);
            defaults.set(QStringLiteral("directPasteEnabled"), directPaste);
        }
        program = &desktop.start(QStringLiteral(CORVANE_PROGRAM), {}, extra);
        // Past its start-up once its icon is in the tray.
        ASSERT_TRUE(desktop.waitForTrayIcon(*program, bundleID));
        ASSERT_TRUE(program->isRunning()) << program->exitDescription().toStdString()
                                          << program->standardError().toStdString();
    }

    // A client listening on the desktop's accessibility bus as a screen reader does, to the kinds of events;
    // then the program without direct paste, on that bus.
    TestProgram* screenReader = nullptr;
    void startProgramHeardBy(const QStringList& eventKinds)
    {
        screenReader = &desktop.startScreenReader(eventKinds);
        ASSERT_TRUE(screenReader->waitForOutput("listening")) << screenReader->standardError().constData();
        ASSERT_NO_FATAL_FAILURE(startProgram(false, DesktopSession::onAccessibilityBus()));
    }

    // Copies the text until the program has captured it: it may still be opening its history when the
    // first copy comes, and it takes only what is copied once it watches the clipboard.
    void copyAndWaitForCapture(const QByteArray& text, int rows)
    {
        QElapsedTimer sinceCopy;
        ASSERT_TRUE(waitUntil([&] {
            if (historyRowCount(databasePath()) == rows)
                return true;
            if (!sinceCopy.isValid() || sinceCopy.elapsed() > 2000) {
                desktop.copy(text);
                sinceCopy.start();
            }
            return false;
        })) << "not captured: " << text.constData();
    }

    bool fieldIsActive() const
    {
        const auto active = desktop.activeWindow();
        return active && active->id == fieldWindow;
    }
    // The panel: the program's window that has the keyboard.
    std::optional<WindowInfo> activePanel() const
    {
        const auto active = desktop.activeWindow();
        if (active && active->pid == program->pid() && active->mapped)
            return active;
        return std::nullopt;
    }
    bool panelIsMapped() const
    {
        for (const WindowInfo& window : desktop.windows())
            if (window.pid == program->pid() && !window.overrideRedirect)
                return true;
        return false;
    }
    // An override-redirect window of the program (a menu, or the toast) titled as given, or any menu.
    std::optional<WindowInfo> programPopup(const QString& title = {}) const
    {
        for (const WindowInfo& window : desktop.windows())
            if (window.overrideRedirect && window.pid == program->pid() && (title.isEmpty() || window.title == title))
                return window;
        return std::nullopt;
    }
    bool programPopupShown(const QString& title = {}) const { return programPopup(title).has_value(); }

    // Opens the panel over the field with the hot key and waits until it has the keyboard.
    std::optional<WindowInfo> openPanel()
    {
        EXPECT_TRUE(waitUntil([&] { return fieldIsActive(); })) << "the field is not in front";
        EXPECT_TRUE(desktop.key("ctrl+shift+v"));
        std::optional<WindowInfo> panel;
        EXPECT_TRUE(waitUntil([&] { return (panel = activePanel()).has_value(); })) << "the panel did not take the keyboard";
        return panel;
    }
};

TEST_F(PanelEndToEndTest, TypingNarrowsAndReturnPastesIntoTheApplicationInFront)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(true));
    ASSERT_NO_FATAL_FAILURE(copyAndWaitForCapture("to be pasted", 1));
    ASSERT_NO_FATAL_FAILURE(copyAndWaitForCapture("first line", 2));
    ASSERT_NO_FATAL_FAILURE(copyAndWaitForCapture("the last one", 3));

    // The actions menu (Ctrl+K) and a row's menu take the keyboard through their grab: the panel stays.
    const std::optional<WindowInfo> panel = openPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(desktop.key("ctrl+k"));
    ASSERT_TRUE(waitUntil([&] { return programPopupShown(); })) << "no actions menu";
    ASSERT_TRUE(desktop.key("Escape"));
    ASSERT_TRUE(waitUntil([&] { return !programPopupShown(); }));
    EXPECT_TRUE(waitUntil([&] { return activePanel().has_value(); })) << "the actions menu closed the panel";
    // The first row: below the search bar (60) and its day's heading.
    const QPoint row = panel->geometry.topLeft() + QPoint(120, 60 + 60);
    ASSERT_TRUE(desktop.click(row, 3));
    ASSERT_TRUE(waitUntil([&] { return programPopupShown(); })) << "no row menu";
    EXPECT_TRUE(panelIsMapped()) << "the row menu closed the panel";
    ASSERT_TRUE(desktop.key("Escape"));
    ASSERT_TRUE(waitUntil([&] { return !programPopupShown(); }));
    EXPECT_TRUE(waitUntil([&] { return activePanel().has_value(); })) << "the row menu closed the panel";

    // Escape closes the panel and the field has the keyboard again; nothing was typed into it.
    ASSERT_TRUE(desktop.key("Escape"));
    EXPECT_TRUE(waitUntil([&] { return !panelIsMapped(); })) << "Escape left the panel open";
    EXPECT_TRUE(waitUntil([&] { return fieldIsActive(); })) << "the field did not get the keyboard back";
    EXPECT_EQ(fieldText(), QString());

    // Typing narrows the list to the older item; Return pastes it into the field and closes the panel.
    ASSERT_TRUE(openPanel());
    ASSERT_TRUE(desktop.type("be pas"));
    ASSERT_TRUE(desktop.key("Return"));
    EXPECT_TRUE(waitUntil([&] { return fieldText() == "to be pasted"; })) << fieldText().toStdString();
    EXPECT_FALSE(panelIsMapped());
    EXPECT_TRUE(fieldIsActive());
    EXPECT_EQ(desktop.clipboard(), "to be pasted");
}

TEST_F(PanelEndToEndTest, WithoutDirectPasteTheClipboardHoldsTheChoiceAndTheToastSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(false));
    ASSERT_NO_FATAL_FAILURE(copyAndWaitForCapture("alpha", 1));
    ASSERT_NO_FATAL_FAILURE(copyAndWaitForCapture("bravo", 2));
    ASSERT_NO_FATAL_FAILURE(copyAndWaitForCapture("charlie", 3));

    ASSERT_TRUE(openPanel());
    ASSERT_TRUE(desktop.type("alp"));
    ASSERT_TRUE(desktop.key("Return"));
    EXPECT_TRUE(waitUntil([&] { return desktop.clipboard() == "alpha"; }))
        << desktop.clipboard().value_or("(none)").constData();
    EXPECT_TRUE(waitUntil([&] { return programPopupShown(QStringLiteral("Copied — press ⌘V to paste.")); }))
        << "no toast with the message";
    EXPECT_TRUE(waitUntil([&] { return !panelIsMapped() && fieldIsActive(); }));
    EXPECT_EQ(fieldText(), QString()) << "nothing is pasted without direct paste";
}

TEST_F(PanelEndToEndTest, AScreenReaderIsToldOfTheToastAsANotificationShowingItsMessage)
{
    ASSERT_NO_FATAL_FAILURE(startProgramHeardBy({QStringLiteral("object:state-changed:showing")}));
    const TestProgram& listener = *screenReader;
    ASSERT_NO_FATAL_FAILURE(copyAndWaitForCapture("alpha", 1));

    ASSERT_TRUE(openPanel());
    ASSERT_TRUE(desktop.key("Return"));
    EXPECT_TRUE(listener.waitForOutput(
        QStringLiteral("object:state-changed:showing 1 notification Copied — press ⌘V to paste.\n").toUtf8()))
        << listener.standardOutput().constData() << listener.standardError().constData();
}

// The lines a listener printed that begin with the prefix and hold the text.
qsizetype heardLines(const TestProgram& listener, const QString& prefix, const QString& text)
{
    const QStringList lines = QString::fromUtf8(listener.standardOutput()).split(u'\n');
    return std::ranges::count_if(lines, [&](const QString& line) { return line.startsWith(prefix) && line.contains(text); });
}

// Every move of the selection (arrow and page keys, a click, typing) gives the new row its selected state
// and makes it the list's active descendant, as a screen reader hears it, while the list reports the focus
// the search field holds; the keyboard stays in the field, so Return copies the row heard last.
TEST_F(PanelEndToEndTest, AScreenReaderHearsEachRowTheSelectionMovesTo)
{
    ASSERT_NO_FATAL_FAILURE(startProgramHeardBy(
        {QStringLiteral("object:state-changed:selected"), QStringLiteral("object:active-descendant-changed")}));
    const TestProgram& listener = *screenReader;
    ASSERT_NO_FATAL_FAILURE(copyAndWaitForCapture("alpha one", 1));
    ASSERT_NO_FATAL_FAILURE(copyAndWaitForCapture("bravo two", 2));
    ASSERT_NO_FATAL_FAILURE(copyAndWaitForCapture("charlie three", 3));

    const std::optional<WindowInfo> panel = openPanel();
    ASSERT_TRUE(panel);
    // The rows, newest first: charlie, bravo, alpha. Each step and the row it selects, named by its title
    // (its subtitle and time follow).
    struct Step {
        const char* name;
        std::function<bool()> act;
        const char* row;
    };
    const QPoint firstRow = panel->geometry.topLeft() + QPoint(120, 60 + 60);
    const Step steps[] = {
        {"Down", [&] { return desktop.key("Down"); }, "bravo two, "},
        {"Page Down", [&] { return desktop.key("Next"); }, "alpha one, "},
        {"Up", [&] { return desktop.key("Up"); }, "bravo two, "},
        {"a click on the first row", [&] { return desktop.click(firstRow); }, "charlie three, "},
        {"typing", [&] { return desktop.type("alp"); }, "alpha one, "},
    };
    const QString selected = QStringLiteral("object:state-changed:selected 1 push button ");
    const QString descendant = QStringLiteral("object:active-descendant-changed ");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const QString row = QString::fromUtf8(step.row);
        const qsizetype selections = heardLines(listener, selected, row);
        const qsizetype descendants = heardLines(listener, descendant, " -> push button " + row);
        ASSERT_TRUE(step.act());
        EXPECT_TRUE(waitUntil([&] { return heardLines(listener, selected, row) > selections; }))
            << listener.standardOutput().constData();
        EXPECT_TRUE(waitUntil([&] { return heardLines(listener, descendant, " -> push button " + row) > descendants; }))
            << listener.standardOutput().constData();
    }
    EXPECT_GT(heardLines(listener, QStringLiteral("object:state-changed:selected 0 push button "), "bravo two"), 0)
        << "a row that loses the selection says so";

    ASSERT_TRUE(desktop.key("Return"));
    EXPECT_TRUE(waitUntil([&] { return desktop.clipboard() == "alpha one"; }))
        << desktop.clipboard().value_or("(none)").constData();
}

// Once the panel has closed, its rows and headers report themselves hidden, with no place on the screen,
// as its window does. The actions menu's entries are named by their titles alone.
TEST_F(PanelEndToEndTest, AScreenReaderFindsThePanelsRowsHiddenOnceItClosesAndTheMenuEntriesNamedByTitle)
{
    ASSERT_NO_FATAL_FAILURE(startProgramHeardBy({QStringLiteral("object:state-changed:focused")}));
    const TestProgram& listener = *screenReader;
    ASSERT_NO_FATAL_FAILURE(copyAndWaitForCapture("alpha one", 1));
    const auto rowLines = [&] {
        const DesktopSession::Result walk =
            desktop.run(QStringLiteral("/usr/bin/python3"), {QStringLiteral(CORVANE_TEST_SUPPORT_DIR "/atspi-tree.py"),
                                                             QString::number(program->pid()), QStringLiteral("--details")});
        QStringList rows;
        for (const QString& line : QString::fromUtf8(walk.output).split(u'\n'))
            if (line.trimmed().startsWith("push button alpha one, ") || line.trimmed().startsWith("heading "))
                rows.append(line.trimmed());
        return rows;
    };

    ASSERT_TRUE(openPanel());
    QStringList rows;
    EXPECT_TRUE(waitUntil([&] {
        rows = rowLines();
        return rows.size() == 2 && std::ranges::all_of(rows, [](const QString& l) { return l.contains("[showing visible] at "); });
    })) << rows.join(u'\n').toStdString();

    // The highlighted entry of the menu takes the focus, named by its title alone.
    ASSERT_TRUE(desktop.key("ctrl+k"));
    ASSERT_TRUE(waitUntil([&] { return programPopupShown(); })) << "no actions menu";
    ASSERT_TRUE(desktop.key("Down"));
    EXPECT_TRUE(listener.waitForOutput("object:state-changed:focused 1 menu item Copy to Clipboard\n"))
        << listener.standardOutput().constData();
    EXPECT_FALSE(listener.standardOutput().contains('\t')) << listener.standardOutput().constData();
    ASSERT_TRUE(desktop.key("Escape"));
    ASSERT_TRUE(waitUntil([&] { return !programPopupShown(); }));

    ASSERT_TRUE(desktop.key("Escape"));
    ASSERT_TRUE(waitUntil([&] { return !panelIsMapped(); }));
    EXPECT_TRUE(waitUntil([&] {
        rows = rowLines();
        return rows.size() == 2 && std::ranges::all_of(rows, [](const QString& l) { return l.endsWith("[]"); });
    })) << rows.join(u'\n').toStdString();
}

// Clicks in the panel leave the keyboard with the search field: a click on a row selects it, and the
// buttons and their menus take no keyboard focus, so what is typed next still narrows the list. Each case
// types the start of an item and Return after its clicks: the one item that matches is pasted into the
// field, where a lost keystroke would paste the clicked or first row instead. The item pasted moves to the
// top, so the cases take the two older items in turn: no case's item is on top when the case begins.
TEST_F(PanelEndToEndTest, TypingAfterAClickInThePanelStillSearches)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(true));
    ASSERT_NO_FATAL_FAILURE(copyAndWaitForCapture("hello world", 1));
    ASSERT_NO_FATAL_FAILURE(copyAndWaitForCapture("second item", 2));
    ASSERT_NO_FATAL_FAILURE(copyAndWaitForCapture("the last one", 3));

    // Where to click, in the panel's window: the first row (below the search bar and its day's heading),
    // the list below its rows, the scope button at the search bar's trailing end, the Actions button at
    // the action bar's.
    const auto firstRow = [](const QRect& panel) { return panel.topLeft() + QPoint(120, 60 + 60); };
    const auto belowTheRows = [](const QRect& panel) { return panel.topLeft() + QPoint(120, panel.height() - 80); };
    const auto scopeButton = [](const QRect& panel) { return panel.topLeft() + QPoint(panel.width() - 60, 30); };
    const auto actionsButton = [](const QRect& panel) {
        return panel.topLeft() + QPoint(panel.width() - 75, panel.height() - 23);
    };
    enum class Then { nothing, escape, chooseFirstEntry };
    struct Case {
        const char* name;
        std::function<QPoint(const QRect&)> click;
        Then then;
        const char* typed;
        const char* item;
    };
    const Case cases[] = {
        {"a row", firstRow, Then::nothing, "hel", "hello world"},
        {"the list below its rows", belowTheRows, Then::nothing, "sec", "second item"},
        {"the scope button, then Escape", scopeButton, Then::escape, "hel", "hello world"},
        {"the scope button, then \"All Items\"", scopeButton, Then::chooseFirstEntry, "sec", "second item"},
        {"the Actions button, then Escape", actionsButton, Then::escape, "hel", "hello world"},
    };
    QString pasted;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<WindowInfo> panel = openPanel();
        ASSERT_TRUE(panel);
        ASSERT_TRUE(desktop.click(c.click(panel->geometry)));
        if (c.then != Then::nothing) {
            std::optional<WindowInfo> menu;
            ASSERT_TRUE(waitUntil([&] { return (menu = programPopup()).has_value(); })) << "no menu";
            if (c.then == Then::escape)
                ASSERT_TRUE(desktop.key("Escape"));
            else
                ASSERT_TRUE(desktop.click(menu->geometry.topLeft() + QPoint(40, 16)));
            ASSERT_TRUE(waitUntil([&] { return !programPopupShown(); }));
        }
        ASSERT_TRUE(waitUntil([&] { return activePanel().has_value(); })) << "the panel lost the keyboard";
        ASSERT_TRUE(desktop.type(c.typed));
        ASSERT_TRUE(desktop.key("Return"));
        pasted += c.item;
        EXPECT_TRUE(waitUntil([&] { return fieldText() == pasted; })) << fieldText().toStdString();
        ASSERT_TRUE(waitUntil([&] { return !panelIsMapped() && fieldIsActive(); }));
        pasted = fieldText();
    }
}

// Without a compositor nothing of a window can be see-through, so the rounded panel and the toast's
// capsule are cut to their shapes: the corners of their windows show the desktop beneath, not black.
TEST_F(PanelEndToEndTest, WithoutACompositorThePanelAndTheToastShowTheDesktopAtTheirCorners)
{
    const QColor desktopColour(48, 120, 200);
    ASSERT_TRUE(desktop.setBackground(desktopColour));
    // The field out from under the panel.
    ASSERT_EQ(desktop.run("xdotool", {"windowmove", "--sync", QString::number(fieldWindow), "0", "0"}).exitCode, 0);
    ASSERT_TRUE(desktop.activate(fieldWindow));
    ASSERT_NO_FATAL_FAILURE(startProgram(false));
    ASSERT_NO_FATAL_FAILURE(copyAndWaitForCapture("alpha", 1));

    // The window's picture once its face is drawn (the middle no longer shows the desktop).
    const auto drawn = [&](const WindowInfo& window) {
        QImage image;
        EXPECT_TRUE(waitUntil([&] {
            image = desktop.image(window);
            return !image.isNull() && image.size() == window.geometry.size()
                && image.pixelColor(image.rect().center()) != desktopColour;
        })) << "the window was not drawn";
        return image;
    };
    const auto expectDesktopAtCorners = [&](const QImage& image) {
        const QRect r = image.rect();
        for (const QPoint& corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
            EXPECT_EQ(image.pixelColor(corner).name().toStdString(), desktopColour.name().toStdString())
                << "at (" << corner.x() << ", " << corner.y() << ") of " << r.width() << " x " << r.height();
    };

    const std::optional<WindowInfo> panel = openPanel();
    ASSERT_TRUE(panel);
    {
        SCOPED_TRACE("the panel");
        expectDesktopAtCorners(drawn(*panel));
    }

    // The toast stays for about two seconds: a picture taken after it went is taken again, with another
    // copy-back.
    const QString message = QStringLiteral("Copied — press ⌘V to paste.");
    bool taken = false;
    for (int attempt = 0; attempt < 3 && !taken; ++attempt) {
        if (attempt > 0) {
            ASSERT_TRUE(waitUntil([&] { return !programPopupShown(message); }));
            ASSERT_TRUE(openPanel());
        }
        ASSERT_TRUE(desktop.key("Return"));
        std::optional<WindowInfo> toast;
        ASSERT_TRUE(waitUntil([&] { return (toast = programPopup(message)).has_value(); })) << "no toast";
        const QImage image = drawn(*toast);
        if (!programPopupShown(message))
            continue;
        taken = true;
        SCOPED_TRACE("the toast");
        expectDesktopAtCorners(image);
    }
    EXPECT_TRUE(taken) << "the toast went before its picture was taken";
}

// Keys typed right after the hot key, in one burst with it as fast as XTest sends them, all reach the
// panel, in order: with a terminal in front, Escape closes the panel, and a query with Return pastes the
// item it finds; the terminal receives the pasted item and no key of the burst. Each round ends with a key
// typed into the terminal once it is in front again (sent again while it does not arrive): whatever the
// burst had sent to the terminal came before it.
TEST_F(PanelEndToEndTest, KeysTypedRightAfterTheHotKeyAllGoToThePanel)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(true));
    ASSERT_NO_FATAL_FAILURE(copyAndWaitForCapture("alpha one", 1));
    ASSERT_NO_FATAL_FAILURE(copyAndWaitForCapture("bravo two", 2));
    ASSERT_NO_FATAL_FAILURE(copyAndWaitForCapture("charlie three", 3));

    const TerminalRecorder terminal;
    desktop.start(QStringLiteral("xterm"), {"-e", terminal.script()});
    const auto window = desktop.waitForWindowOfClass(QStringLiteral("XTerm"));
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(terminal.ready()); })) << "the terminal's program did not start";
    ASSERT_TRUE(desktop.activate(window->id));
    const auto terminalIsActive = [&] {
        const auto active = desktop.activeWindow();
        return active && active->id == window->id;
    };

    // The burst, then what the terminal received from its start until the marker arrived (the marker not
    // included), once the panel has gone.
    const auto round = [&](const QStringList& keys, const QByteArray& expected) {
        EXPECT_TRUE(waitUntil([&] { return terminalIsActive() && !panelIsMapped(); })) << "the terminal is not in front";
        const qsizetype start = terminal.received().size();
        EXPECT_EQ(desktop.run("xdotool", QStringList{"key", "--delay", "0", "ctrl+shift+v"} + keys).exitCode, 0);
        if (!expected.isEmpty())
            waitUntil([&] { return terminal.received().mid(start).size() >= expected.size(); });
        QElapsedTimer sinceMarker;
        EXPECT_TRUE(waitUntil([&] {
            if (terminal.received().mid(start).endsWith('x'))
                return true;
            if ((!sinceMarker.isValid() || sinceMarker.elapsed() > 1000) && terminalIsActive() && !panelIsMapped()) {
                desktop.key("x");
                sinceMarker.start();
            }
            return false;
        })) << "the terminal did not get the keyboard back";
        QByteArray received = terminal.received().mid(start);
        while (received.endsWith('x'))
            received.chop(1);
        EXPECT_FALSE(panelIsMapped());
        return received;
    };

    constexpr int rounds = 15;
    for (int i = 0; i < rounds; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(round({"Escape"}, {}), QByteArray()) << "Escape went to the terminal";
        // Each query finds one item that is not on top: the one pasted before moved there.
        const bool first = i % 2 == 0;
        const QStringList query = first ? QStringList{"a", "l", "p"} : QStringList{"b", "r", "a"};
        const QByteArray item = first ? "alpha one" : "bravo two";
        EXPECT_EQ(round(query + QStringList{"Return"}, item), item);
        if (HasFailure())
            break;
    }
}

// The hot key acts whatever window or menu of the program holds the keyboard: with the tray's window open,
// the window closes and the panel shows; with a menu open in the panel (the actions menu, a row's menu),
// the menu and the panel close. The hot key goes on working afterwards.
TEST_F(PanelEndToEndTest, TheHotKeyActsWhileTheTrayWindowOrAPanelMenuIsOpen)
{
    ASSERT_NO_FATAL_FAILURE(startProgram(false));
    ASSERT_NO_FATAL_FAILURE(copyAndWaitForCapture("alpha", 1));

    const auto programIcon = [&]() -> std::optional<WindowInfo> {
        for (const WindowInfo& icon : desktop.trayIcons())
            if (icon.pid == program->pid())
                return icon;
        return std::nullopt;
    };
    const std::optional<WindowInfo> icon = programIcon();
    ASSERT_TRUE(icon);
    ASSERT_TRUE(desktop.click(icon->geometry.center()));
    ASSERT_TRUE(waitUntil([&] { return programPopupShown(); })) << "the tray's window did not open";
    ASSERT_TRUE(desktop.key("ctrl+shift+v"));
    EXPECT_TRUE(waitUntil([&] { return !programPopupShown() && activePanel().has_value(); }))
        << "with the tray's window open: window shown " << programPopupShown() << ", panel active "
        << activePanel().has_value();
    ASSERT_TRUE(desktop.key("Escape"));
    ASSERT_TRUE(waitUntil([&] { return !panelIsMapped() && fieldIsActive(); }));

    enum class Menu { actions, row };
    for (const Menu menu : {Menu::actions, Menu::row}) {
        SCOPED_TRACE(menu == Menu::actions ? "the actions menu" : "a row's menu");
        const std::optional<WindowInfo> panel = openPanel();
        ASSERT_TRUE(panel);
        if (menu == Menu::actions)
            ASSERT_TRUE(desktop.key("ctrl+k"));
        else
            ASSERT_TRUE(desktop.click(panel->geometry.topLeft() + QPoint(120, 60 + 60), 3));
        ASSERT_TRUE(waitUntil([&] { return programPopupShown(); })) << "no menu";
        ASSERT_TRUE(desktop.key("ctrl+shift+v"));
        EXPECT_TRUE(waitUntil([&] { return !programPopupShown() && !panelIsMapped() && fieldIsActive(); }))
            << "menu shown " << programPopupShown() << ", panel shown " << panelIsMapped();
    }

    // Pressed again, it opens the panel as ever.
    EXPECT_TRUE(openPanel());
}

} // namespace
