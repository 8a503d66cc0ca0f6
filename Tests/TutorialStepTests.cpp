// The practice page: its filter and key rules as tables, its outcome texts, and the page on Qt's offscreen
// platform with real key presses sent to its window (and to another window of the program).
#include "AppTestSupport.h"
#include "Components.h"
#include "FakeDisplaySettings.h"
#include "LocalKeyMonitor.h"
#include "Theme.h"
#include "TutorialStep.h"
#include "WindowCoordinator.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Shared by the tables and the page tests. The digits, colon, question mark and hash sign in these
// two titles are used by the filter cases.
const QString lunch = "Lunch at 12:30 on Thursday?";
const QString invoice = "Invoice #1042, due 30 September";

// Keeps the list's order, so comparing the result checks which samples are left and also how they
// are arranged.
QStringList titles(const QList<TutorialSample>& samples)
{
    QStringList result;
    for (const TutorialSample& sample : samples)
        result << sample.title;
    return result;
}

// Read from the presenter instead of being spelled out, so the other tests depend on its position
// at index 1 and not on its wording. The next test checks what the address looks like.
QString link()
{
    return TutorialStepPresenter::samples()[1].title;
}

TEST(TutorialStepPresenter, TheSamplesAreFourMadeUpItemsInTheirOrder)
{
    const auto& samples = TutorialStepPresenter::samples();
    EXPECT_EQ(samples[0], (TutorialSample{"text.alignleft", lunch, "Messages"}));
    EXPECT_EQ(samples[1].symbol, "link");
    EXPECT_EQ(samples[1].source, "Safari");
    EXPECT_EQ(samples[2], (TutorialSample{"text.alignleft", invoice, "Mail"}));
    EXPECT_EQ(samples[3], (TutorialSample{"photo", "Image", "Preview"}));
    // The link is a bare web address of a recipe page for a lemon tart: no scheme, a host and a path.
    const QString address = samples[1].title;
    EXPECT_FALSE(address.contains("://"));
    EXPECT_FALSE(address.contains(' '));
    EXPECT_TRUE(address.contains("lemon"));
    EXPECT_TRUE(address.contains("tart"));
    // The slash must come after the first dot, which puts the host before the path. A missing
    // slash gives -1 and fails as well.
    EXPECT_GT(address.indexOf('/'), address.indexOf('.'));
}

// A sample stays when each word of the query occurs in its title and source joined by a space,
// after case, width and accents are folded. "lunch mail" finds nothing because the two words sit
// in different samples. "e" finds all four, the lunch message only through its source, "Messages".
TEST(TutorialStepPresenter, TheQueryFiltersTheSamplesByEveryFoldedWord)
{
    const QString image = "Image";
    const struct {
        QString query;
        QStringList expected;
    } cases[] = {
        {"", {lunch, link(), invoice, image}},
        {"   \t", {lunch, link(), invoice, image}},
        {"mail", {invoice}},                         // the source counts
        {"lunch thursday", {lunch}},
        {"thursday lunch", {lunch}},                 // word order does not matter
        {"LUNCH", {lunch}},                          // case
        {"ｌｕｎｃｈ", {lunch}},                      // width
        {"invoíce", {invoice}},                      // diacritics
        {"lunch mail", {}},                          // every word must match
        {"lemon", {link()}},
        {"safari", {link()}},
        {"preview", {image}},
        {"e", {lunch, link(), invoice, image}},
        {"12:30", {lunch}},
        {"#1042", {invoice}},
        {"\nlunch\t", {lunch}},                      // line breaks and tabs separate words too
        {"thursday?messages", {}},                   // title and source are joined by a space
        {"thursday? messages", {lunch}},
        {"lemons", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        // A new presenter for each row keeps one query from affecting the next.
        TutorialStepPresenter state;
        state.setQuery(c.query);
        EXPECT_EQ(titles(state.filtered()), c.expected);
    }
}

// Each case sets a query, plays its steps and compares the end state. The selection stops at both
// ends without wrapping, and it stays at 0 on an empty list, where stopping at the last index
// would give -1.
TEST(TutorialStepPresenter, KeysMoveTheSelectionWithinTheListAndReturnChooses)
{
    // The first three values index the codes array below, so both must keep the same order. type
    // has no key code and must stay last, since its value 3 lies past the array's end.
    enum Step { down, up, enter, type };
    const std::uint16_t codes[] = {TutorialStepPresenter::downArrowKey, TutorialStepPresenter::upArrowKey, TutorialStepPresenter::returnKey};
    const struct {
        const char* name;
        QString query;
        std::vector<Step> steps;
        int selected;
        // No value means nothing has been chosen yet, which is different from having chosen an
        // empty title.
        std::optional<QString> chosen;
    } cases[] = {
        {"nothing pressed", "", {}, 0, std::nullopt},
        {"Return chooses the first row", "", {enter}, 0, lunch},
        {"Down then Return", "", {down, enter}, 1, link()},
        {"Down stops at the last row", "", {down, down, down, down, down, enter}, 3, "Image"},
        {"Up stops at the first row", "", {up, up, enter}, 0, lunch},
        {"Down and Up", "", {down, down, up, enter}, 1, link()},
        {"Down on a one-row list", "mail", {down, enter}, 0, invoice},
        {"Down on an empty list", "lunch mail", {down, down}, 0, std::nullopt},
        {"Up on an empty list", "lunch mail", {up}, 0, std::nullopt},
        {"Return on an empty list", "lunch mail", {enter}, 0, std::nullopt},
        {"typing selects the first row and keeps the choice", "", {down, down, enter, type}, 0, invoice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TutorialStepPresenter state;
        state.setQuery(c.query);
        // Every arrow or Return must be reported as consumed, even on an empty list where it
        // changes nothing. In the last case two Downs and Return choose the invoice at row 2, then
        // typing "e" still lists all four samples, moves the selection to 0 and leaves the choice
        // alone.
        for (Step step : c.steps) {
            if (step == type)
                state.setQuery(state.query() + "e");
            else
                EXPECT_TRUE(state.handleKeyDown(codes[step], WindowCoordinator::onboardingID));
        }
        EXPECT_EQ(state.selected(), c.selected);
        EXPECT_EQ(state.chosen(), c.chosen);
    }
}

// A press is consumed only when both the key and the window match, and the window identifier is
// compared exactly, including case. The codes are written as numbers, so changing a constant in
// the presenter makes this table fail.
TEST(TutorialStepPresenter, OnlyReturnAndTheArrowsInTheOnboardingWindowAreConsumed)
{
    const struct {
        const char* name;
        std::uint16_t keyCode;
        QString window;
        bool consumed;
    } cases[] = {
        {"Return", 36, "onboarding", true},
        {"Down", 125, "onboarding", true},
        {"Up", 126, "onboarding", true},
        {"keypad Enter", 76, "onboarding", false},
        {"a letter", 0, "onboarding", false},
        {"Left", 123, "onboarding", false},
        {"Escape", 53, "onboarding", false},
        {"Return in Settings", 36, "settings", false},
        {"Down in a window without an identifier", 125, "", false},
        {"Up in a window named alike", 126, "Onboarding", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TutorialStepPresenter state;
        // Together with the next line this leaves row 0 selected and the invoice chosen, two
        // values that disagree on purpose. A Return wrongly acted on would change the choice to
        // the lunch message, and a Down would move the selection to 1.
        state.click(2);
        state.setQuery("e"); // back to the first row, the invoice still chosen
        EXPECT_EQ(state.handleKeyDown(c.keyCode, c.window), c.consumed);
        if (!c.consumed) {
            EXPECT_EQ(state.selected(), 0);
            EXPECT_EQ(state.chosen(), invoice);
        }
    }
}

TEST(TutorialStepPresenter, AClickSelectsAndChoosesTheRow)
{
    TutorialStepPresenter state;
    state.click(2);
    EXPECT_EQ(state.selected(), 2);
    EXPECT_EQ(state.chosen(), invoice);
    // A click outside the list selects nothing that can be chosen; the last choice stays.
    state.click(7);
    EXPECT_EQ(state.chosen(), invoice);
    // The same query again is no change: the selection stays.
    state.click(1);
    // A different query would have put the selection back to 0; this one equals the initial empty
    // query.
    state.setQuery("");
    EXPECT_EQ(state.selected(), 1);
}

// The flag says whether direct paste is on. It switches between the copied and the pasted wording,
// and makes no difference while nothing is chosen.
TEST(TutorialStepPresenter, TheOutcomeTellsWhatChoosingWouldHaveDone)
{
    EXPECT_EQ(TutorialStepPresenter::outcomeText(std::nullopt, false), "These are made-up examples, not your clipboard.");
    EXPECT_EQ(TutorialStepPresenter::outcomeText(std::nullopt, true), "These are made-up examples, not your clipboard.");
    EXPECT_EQ(TutorialStepPresenter::outcomeText(lunch, false),
              "In real use, \u201CLunch at 12:30 on Thursday?\u201D would now be copied, ready for \u2318V in the "
              "app you were using.");
    EXPECT_EQ(TutorialStepPresenter::outcomeText(lunch, true),
              "In real use, \u201CLunch at 12:30 on Thursday?\u201D would now be pasted into the app you were using.");
}

// The page

// A window of the program's that records the keys that reach it.
class RecordingWindow : public QWidget {
public:
    // Filled in order of arrival, so one comparison shows a missing, repeated or reordered key.
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys << event->key(); }
};

// Shows the page in a window that carries the onboarding identifier. The model is built from the
// doubles and the page refers to the model, so the members are declared in that order and the
// window, which owns the page, goes first when they are destroyed.
class TutorialStepTest : public ::testing::Test {
protected:
    platform::FakeDisplaySettings settings;
    AppDoubles doubles;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QWidget> window;
    // Not an owner: adding the page to the window's layout makes the window its parent, which
    // deletes it.
    TutorialStep* page = nullptr;

    void SetUp() override
    {
        // Installed before the model and the page are built, so neither starts out with the real
        // desktop's settings.
        platform::DisplaySettings::setShared(&settings);
        model = std::make_unique<AppModel>(doubles.environment());
        window = std::make_unique<QWidget>();
        // The page's keys only work in a window with this identifier; under another name every
        // press would pass through.
        window->setObjectName(WindowCoordinator::onboardingID);
        auto* layout = new QVBoxLayout(window.get());
        page = new TutorialStep(*model);
        layout->addWidget(page);
        window->resize(544, 504);
        window->show();
        // Showing a window is asynchronous, and the tests send their keys to its native handle. A
        // failed ASSERT in SetUp skips the test body but still runs TearDown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // Deletes the page while the model, the doubles and the display settings it uses are still
        // alive.
        window.reset();
        platform::DisplaySettings::setShared(nullptr);
    }

    // A key pressed and released in a window, as the window system delivers it.
    static void press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Sending to the window handle takes the route of real input through the application,
        // where a key monitor can act before any widget. An event sent straight to the widget
        // would skip that part. The handle is null until the window has been created, so the
        // target must be shown first.
        QTest::keyClick(target->windowHandle(), key, modifiers);
    }
    // Text typed in the onboarding window, one key at a time.
    void type(const QString& text) const
    {
        // Each character is narrowed to Latin-1, so the text passed in must stay within that
        // range.
        for (const QChar c : text)
            QTest::keyClick(window->windowHandle(), c.toLatin1());
    }
    // Asks the page for its rows on each call, so the result reflects the filter at that moment.
    QStringList shownTitles() const
    {
        QStringList result;
        for (TutorialRow* row : page->rows())
            result << row->sample().title;
        return result;
    }
    // Gives the first selected row's own index, or -1 when no row is selected, as with an empty
    // list.
    int selectedRow() const
    {
        for (TutorialRow* row : page->rows())
            if (row->isSelected())
                return row->index();
        return -1;
    }
};

TEST_F(TutorialStepTest, ThePageOpensWithAllSamplesTheFirstSelectedAndTheNote)
{
    EXPECT_EQ(shownTitles(), QStringList({lunch, link(), invoice, "Image"}));
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_FALSE(page->noMatchesLabel()->isVisible());
    EXPECT_EQ(page->outcomeText(), TutorialStepPresenter::madeUpNote);
    EXPECT_FALSE(page->showsChoice());
    // The search field has the keyboard and the monitor is installed.
    EXPECT_EQ(QApplication::focusWidget(), page->searchField());
    EXPECT_EQ(page->searchField()->placeholderText(), "Search sample items");
    EXPECT_EQ(page->searchField()->accessibleName(), "Search");
    ASSERT_TRUE(page->monitor().has_value());
    EXPECT_EQ(page->panel()->width(), 480);
    EXPECT_EQ(page->outcomeLine()->size(), QSize(460, 36));
    for (TutorialRow* row : page->rows())
        EXPECT_EQ(row->height(), 38);
}

TEST_F(TutorialStepTest, TypingFiltersAndArrowsAndReturnChooseInTheOnboardingWindow)
{
    // Sent as real key presses, so this also shows that ordinary letters get past the page's key
    // handling and reach the field.
    type("LUNCH");
    EXPECT_EQ(page->searchField()->text(), "LUNCH");
    EXPECT_EQ(shownTitles(), QStringList{lunch});

    type(" mail");
    EXPECT_TRUE(shownTitles().isEmpty());
    EXPECT_TRUE(page->noMatchesLabel()->isVisible());
    EXPECT_EQ(page->noMatchesLabel()->text(), "No sample items match");
    // With no rows left, Return has nothing to choose and the made-up note stays.
    press(window.get(), Qt::Key_Return);
    EXPECT_FALSE(page->showsChoice());

    page->searchField()->clear();
    EXPECT_EQ(shownTitles().size(), 4);
    // Emptying the field put the selection back on row 0, so the two Downs reach row 2, Up goes
    // back to row 1, and Return chooses the link there.
    press(window.get(), Qt::Key_Down);
    press(window.get(), Qt::Key_Down, Qt::ControlModifier); // modifiers are not examined
    EXPECT_EQ(selectedRow(), 2);
    press(window.get(), Qt::Key_Up);
    EXPECT_EQ(selectedRow(), 1);
    press(window.get(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(page->state().chosen(), link());
    EXPECT_TRUE(page->showsChoice());
    // The arrows and Return never reached the search field.
    EXPECT_TRUE(page->searchField()->text().isEmpty());

    // Typing after moving puts the selection back on the first row; the outcome keeps the choice.
    press(window.get(), Qt::Key_Down);
    // "e" matches all four samples, so the list keeps its length and only the selection changes,
    // from row 2 to row 0.
    type("e");
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_EQ(page->state().chosen(), link());
}

TEST_F(TutorialStepTest, TheKeypadEnterKeyIsNotHandled)
{
    // Qt reports the keypad's key as Key_Enter and the main one as Key_Return. The main key would
    // have chosen the first row here, so the unchanged note shows that this press was ignored.
    press(window.get(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(page->showsChoice());
    EXPECT_EQ(page->outcomeText(), TutorialStepPresenter::madeUpNote);
}

TEST_F(TutorialStepTest, TheOutcomeFollowsDirectPasteAsItChanges)
{
    press(window.get(), Qt::Key_Return);
    // Direct paste is off in a new model, so the first wording is the copied one.
    EXPECT_EQ(page->outcomeText(), TutorialStepPresenter::outcomeText(lunch, false));
    EXPECT_TRUE(page->outcomeText().endsWith("would now be copied, ready for ⌘V in the app you were using."));
    EXPECT_EQ(page->outcomeLine()->accessibleName(), page->outcomeText());
    // No key is pressed after this; the model's change alone must rewrite the line, including the
    // name that screen readers get.
    model->setDirectPasteEnabled(true);
    EXPECT_EQ(page->outcomeLine()->accessibleName(),
              "In real use, “Lunch at 12:30 on Thursday?” would now be pasted into the app you were using.");
}

// The onboarding page is still on screen with its monitor installed while these keys go to the
// second window. Each press must arrive there once and in order, and must leave the page's
// selection and choice alone.
TEST_F(TutorialStepTest, KeysInAnotherWindowOfTheProgramPassThroughUntouched)
{
    RecordingWindow settingsWindow;
    settingsWindow.setObjectName("settings");
    settingsWindow.resize(200, 100);
    settingsWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settingsWindow));
    press(&settingsWindow, Qt::Key_Down);
    press(&settingsWindow, Qt::Key_Up);
    press(&settingsWindow, Qt::Key_Return);
    EXPECT_EQ(settingsWindow.keys, QList<int>({Qt::Key_Down, Qt::Key_Up, Qt::Key_Return}));
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_FALSE(page->showsChoice());
}

TEST_F(TutorialStepTest, AClickOnTheThirdRowSelectsAndChoosesIt)
{
    // Rows count from 0, so index 2 is the third row, the invoice.
    TutorialRow* third = page->rows()[2];
    // Anywhere in the row, the empty space between title and source included.
    QTest::mouseClick(third, Qt::LeftButton, {}, QPoint(third->width() - 80, third->height() / 2));
    EXPECT_EQ(selectedRow(), 2);
    EXPECT_EQ(page->state().chosen(), invoice);
}

TEST_F(TutorialStepTest, ARowIsOneSelectableButtonForAccessibility)
{
    TutorialRow* second = page->rows()[1];
    // The interface is kept and read again after the press below, so choosing has to update this
    // row in place and not replace it with a new widget.
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(second);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::Button);
    EXPECT_EQ(row->text(QAccessible::Name), link() + ", Safari");
    // The icon and the two texts inside are not exposed separately; the row's name already joins
    // title and source.
    EXPECT_EQ(row->childCount(), 0);
    EXPECT_FALSE(row->state().selected);
    ASSERT_NE(row->actionInterface(), nullptr);
    // Pressing through accessibility must do what a mouse click does: select the row and choose
    // its sample.
    row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(row->state().selected);
    EXPECT_EQ(page->state().chosen(), link());
}

TEST_F(TutorialStepTest, TheLinkTileIsTintedWithTheAccent)
{
    page->searchField()->setText("lemon");
    // Stops the test if the filter left another number of rows, because the next lines index the
    // first one.
    ASSERT_EQ(page->rows().size(), 1);
    const auto tiles = page->rows()[0]->findChildren<IconTile*>();
    ASSERT_EQ(tiles.size(), 1);
    EXPECT_EQ(tiles[0]->symbol(), "link");
    // Compares the palette entry itself and not a resolved value, so the result does not depend on
    // the current appearance.
    EXPECT_EQ(tiles[0]->tint(), Theme::accent);
    page->searchField()->setText("image");
    // "image" leaves only the photo sample, whose tile takes the secondary text colour.
    EXPECT_EQ(page->rows()[0]->findChildren<IconTile*>()[0]->tint(), Theme::secondaryText);
}

TEST_F(TutorialStepTest, ChoosingNeverTouchesTheClipboardOrTheHistory)
{
    // Both figures are taken before anything is chosen and compared at the end, so whatever the
    // setup did does not matter.
    const qint64 changeCount = doubles.pasteboard->changeCount();
    const qsizetype items = model->store().items().size();
    press(window.get(), Qt::Key_Down);
    press(window.get(), Qt::Key_Return);
    // The keys above chose the link; this click chooses the last row, so both ways of choosing are
    // covered.
    QTest::mouseClick(page->rows()[3], Qt::LeftButton);
    EXPECT_EQ(page->state().chosen(), "Image");
    EXPECT_EQ(doubles.pasteboard->changeCount(), changeCount);
    EXPECT_TRUE(doubles.pasteboard->writes().isEmpty());
    // Reading counts as touching too, so the page may not even ask the pasteboard for data.
    EXPECT_TRUE(doubles.pasteboard->dataRequests().isEmpty());
    EXPECT_EQ(model->store().items().size(), items);
}

TEST_F(TutorialStepTest, TheMonitorLivesWhileThePageIsOnScreen)
{
    // Counts the monitors of the whole program and already includes this page's, since SetUp has
    // shown the window. Hiding must therefore give one less, and showing again must restore the
    // same number, not add a second monitor.
    const int before = LocalKeyMonitor::count();
    window->hide();
    EXPECT_FALSE(page->monitor().has_value());
    EXPECT_EQ(LocalKeyMonitor::count(), before - 1);
    window->show();
    EXPECT_TRUE(page->monitor().has_value());
    EXPECT_EQ(LocalKeyMonitor::count(), before);
    // Deleting a child widget takes it out of its parent, so the window does not delete it again
    // in TearDown. The page is visible here, so its destruction alone must remove the monitor.
    delete page;
    EXPECT_EQ(LocalKeyMonitor::count(), before - 1);
}

} // namespace
