// The History tab: the limit pickers, collection rows and the rules of their name fields, the new
// collection field, clearing and the storage note; then the tab itself on the model.
#include "AppTestSupport.h"
#include "ButtonStyles.h"
#include "FakeDisplaySettings.h"
#include "HistorySettings.h"
#include "HistorySettingsPresenter.h"
#include "HistoryStoreSupport.h"
#include "StandardColors.h"
#include "StorageMeter.h"

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace HistorySettingsPresenter;

namespace {

// Exercises the History tab in two layers. The first tests call the presenter functions and
// NameField directly, with plain values and no widgets. The fixture tests then build an AppModel
// on test doubles, put a HistorySettings tab on it, drive the widgets with clicks and key events,
// and compare what the store holds with what the tab shows. Store changes to collections reach the
// rows on a later event loop turn, so those tests call settle() between acting and checking. Text
// expectations depend on the locale, which is why US English is passed in or made the default.
const QLocale english(QLocale::English, QLocale::UnitedStates);
constexpr HistoryLimits defaults = ProductPolicy::defaultLimits;

// Reduces a picker to its visible texts in order, so a test can compare the whole menu at once.
QStringList labels(const LimitPicker& picker)
{
    QStringList texts;
    for (const LimitChoice& choice : picker.choices)
        texts << choice.label;
    return texts;
}

TEST(HistoryLimitPickersTest, OptionsTitlesAndTheSelectedOne)
{
    const LimitPicker age = limitPicker(LimitField::maxAge, defaults, english);
    EXPECT_EQ(age.title, "Keep items for");
    EXPECT_EQ(labels(age), (QStringList{"1 day", "7 days", "14 days", "30 days"}));
    // The default age is 2'592'000 seconds, which is 30 days and so the last of the four options,
    // index 3.
    EXPECT_EQ(age.selected, 3);
    // Ages are held in seconds: 7 days × 86'400 = 604'800.
    EXPECT_EQ(age.choices[1].value, 604'800);

    const LimitPicker count = limitPicker(LimitField::maxItems, defaults, english);
    EXPECT_EQ(count.title, "Keep up to");
    EXPECT_EQ(labels(count), (QStringList{"500 items", "1,000 items", "5,000 items", "10,000 items"}));
    EXPECT_EQ(count.selected, 3);

    // Only the field being asked about decides the selection. Here 104'857'600 bytes is 100 × 1024
    // × 1024, which selects "100 MB" at index 1.
    const LimitPicker bytes = limitPicker(LimitField::maxBytes, {86'400, 500, 104'857'600}, english);
    EXPECT_EQ(bytes.title, "Storage limit");
    EXPECT_EQ(labels(bytes), (QStringList{"50 MB", "100 MB", "250 MB", "500 MB"}));
    EXPECT_EQ(bytes.selected, 1);
    // A megabyte is 1024 × 1024 bytes in these options, so 50 MB is 52'428'800 and not 50'000'000.
    const QList<double> values{52'428'800, 104'857'600, 262'144'000, 524'288'000};
    for (qsizetype i = 0; i < values.size(); ++i)
        EXPECT_EQ(bytes.choices[i].value, values[i]);

    // Storage options are plain integers in every locale; counts follow the locale.
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(labels(limitPicker(LimitField::maxBytes, defaults, german)).last(), "500 MB");
    EXPECT_EQ(labels(limitPicker(LimitField::maxItems, defaults, german)).last(), "10.000 items");
    // The defaults equal a regular option in each of the three pickers, so no extra entry may be
    // added.
    for (const LimitField field : {LimitField::maxAge, LimitField::maxItems, LimitField::maxBytes})
        for (const LimitChoice& choice : limitPicker(field, defaults, english).choices)
            EXPECT_FALSE(choice.transient) << choice.label.toStdString();
}

TEST(HistoryLimitPickersTest, AValueInForceThatMatchesNoOptionShowsAsAnExtraEntryInItsPlace)
{
    // The index is where the extra entry lands among the four regular ones. For example 172'800
    // seconds is 2 days, which falls between 1 day and 7 days and gets index 1. A byte count of
    // 300'000'000 divided by 1'048'576 is about 286.1, between 250 MB and 500 MB, so it gets index
    // 3.
    const struct {
        LimitField field;
        HistoryLimits inForce;
        const char* label;
        qsizetype index;
    } cases[] = {
        {LimitField::maxAge, {3'600, 500, 52'428'800}, "1 hour", 0},
        {LimitField::maxAge, {7'200, 500, 52'428'800}, "2 hours", 0},
        {LimitField::maxAge, {172'800, 500, 52'428'800}, "2 days", 1},
        {LimitField::maxAge, {5'400, 500, 52'428'800}, "90 minutes", 0},
        {LimitField::maxAge, {3'600.5, 500, 52'428'800}, "3,600.5 seconds", 0},
        {LimitField::maxItems, {86'400, 10, 52'428'800}, "10 items", 0},
        {LimitField::maxItems, {86'400, 2'500, 52'428'800}, "2,500 items", 2},
        {LimitField::maxBytes, {86'400, 500, 20'971'520}, "20 MB", 0},
        {LimitField::maxBytes, {86'400, 500, 300'000'000}, "286.1 MB", 3},
    };
    for (const auto& c : cases) {
        const LimitPicker picker = limitPicker(c.field, c.inForce, english);
        // Four options plus the extra one. The assertion stops the test here, because the lines
        // below index into the list.
        ASSERT_EQ(picker.choices.size(), 5) << c.label;
        EXPECT_EQ(picker.selected, c.index) << c.label;
        EXPECT_EQ(picker.choices[c.index].label, QString::fromUtf8(c.label));
        EXPECT_TRUE(picker.choices[c.index].transient) << c.label;
        // Strictly rising values prove both that the extra entry is in its sorted place and that
        // it duplicates no option.
        for (qsizetype i = 1; i < picker.choices.size(); ++i)
            EXPECT_LT(picker.choices[i - 1].value, picker.choices[i].value) << c.label;
    }
}

TEST(HistoryLimitPickersTest, ChoosingWritesOneLimitAndCarriesTheOthers)
{
    // All three values differ from the ones chosen below, so a field that was wrongly overwritten
    // or reset to its default would show.
    const HistoryLimits inForce{2'592'000, 5'000, 262'144'000};
    EXPECT_EQ(choosing(LimitField::maxAge, 604'800, inForce), (HistoryLimits{604'800, 5'000, 262'144'000}));
    EXPECT_EQ(choosing(LimitField::maxItems, 1'000, inForce), (HistoryLimits{2'592'000, 1'000, 262'144'000}));
    EXPECT_EQ(choosing(LimitField::maxBytes, 52'428'800, inForce), (HistoryLimits{2'592'000, 5'000, 52'428'800}));
}

TEST(CollectionRowsTest, RowsFollowTheStoresOrderAndCountMembers)
{
    const QUuid work = QUuid::createUuid(), trips = QUuid::createUuid(), empty = QUuid::createUuid();
    const QUuid gone = QUuid::createUuid(); // a membership of a collection the list no longer has
    // The list is deliberately not alphabetical, to show that the rows keep the order they are
    // given instead of sorting it again.
    const QList<ClipCollection> collections{{trips, "Trips", {}}, {work, "Work", {}}, {empty, "Empty", {}}};
    QList<ClipItem> items;
    // Four items: one in Work, one in Work and Trips, one in Work and the missing collection, one
    // in none. That gives Work 3, Trips 1 and Empty 0, and the unknown ID neither adds a row nor
    // disturbs the counts.
    for (const QSet<QUuid>& memberships : {QSet<QUuid>{work}, {work, trips}, {gone, work}, {}})
        items.append(ClipItem(QUuid::createUuid(), ClipKind::text, {}, {}, false, 10, {}, memberships));
    const QList<CollectionRow> rows = collectionRows(collections, items);
    EXPECT_EQ(rows, (QList<CollectionRow>{{trips, "Trips", 1}, {work, "Work", 3}, {empty, "Empty", 0}}));
    // The member count is written without a thousands separator, unlike the item counts in the
    // limit pickers.
    EXPECT_EQ(memberCountText(1234), "1234");
    EXPECT_EQ(deleteDescription("Work"), "Delete collection Work");
}

// A stand-in for the store's cleaning: trimmed, "Untitled" when empty.
QString cleaned(const QString& name)
{
    // Trimming comes before the test for emptiness, so a name of nothing but spaces also becomes
    // "Untitled".
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Untitled") : trimmed;
}

TEST(CollectionNameFieldTest, TypingKeepsWhatIsTypedAndEndingShowsTheStoresName)
{
    // Each entry in the typed list is the complete text after a keystroke, not the character
    // added. The intermediate states matter: "My " ends in a space that cleaning would remove
    // before the next word could be typed.
    const struct {
        const char* name;
        QStringList typed; // the field's text after each keystroke
        const char* stored;
    } cases[] = {
        {"multi-word name", {"M", "My", "My ", "My n", "My no", "My not", "My note", "My notes"}, "My notes"},
        {"spaces before and after", {" ", "  ", "  a", "  a ", "  a  "}, "a"},
        {"emptied", {"Wor", "Wo", "W", ""}, "Untitled"},
    };
    for (const auto& c : cases) {
        NameField field("Work");
        QString lastSent;
        for (const QString& text : c.typed) {
            lastSent = field.edit(text);
            EXPECT_EQ(lastSent, text) << c.name; // the store gets the whole text, uncleaned
            // Plays the store's answer to the edit. For "My " it reports "My", and the field must
            // hold on to its own text or the space would vanish under the cursor.
            field.storeChanged(cleaned(lastSent));
            EXPECT_EQ(field.text(), text) << c.name; // and the field keeps it
            EXPECT_TRUE(field.isEditing());
        }
        // Ending the edit switches the field from the typed text to the last name the store
        // reported, so "  a  " becomes "a" and an emptied field becomes "Untitled".
        field.endEditing();
        EXPECT_EQ(field.text(), QString::fromUtf8(c.stored)) << c.name;
        EXPECT_FALSE(field.isEditing());
    }
}

TEST(CollectionNameFieldTest, TheStoresNameShowsWhileNotEditing)
{
    NameField field("Work");
    field.storeChanged("Projects"); // renamed elsewhere
    EXPECT_EQ(field.text(), "Projects");
    field.edit("Projects 2");
    // A name that arrives during an edit is remembered but not shown. It appears once endEditing()
    // is called, in place of the typed "Projects 2".
    field.storeChanged("Elsewhere"); // renamed elsewhere while the user types here
    EXPECT_EQ(field.text(), "Projects 2");
    field.endEditing();
    EXPECT_EQ(field.text(), "Elsewhere");
}

TEST(NewCollectionFieldTest, OnlySpacesAndTabsCountAsEmpty)
{
    // A newline or a no-break space makes the text addable, although QString::trimmed() would
    // strip both. The check therefore cannot be replaced by testing whether the trimmed text is
    // empty.
    const struct {
        const char* text;
        bool addable;
    } cases[] = {{"", false},   {" ", false},        {"\t \t", false}, {"a", true},
                 {" a ", true}, {"\n", true},        {"\u00a0", true}, {"Trips", true}};
    for (const auto& c : cases)
        EXPECT_EQ(canAddCollection(QString::fromUtf8(c.text)), c.addable) << c.text;
}

TEST(ClearingTest, ChoicesAndStorageNote)
{
    // Asserted rather than expected, because the next lines read both elements.
    ASSERT_EQ(clearChoices.size(), 2);
    EXPECT_EQ(clearChoices[0].title, "Clear Unpinned Items");
    EXPECT_FALSE(clearChoices[0].includingPinned);
    EXPECT_EQ(clearChoices[1].title, "Clear Everything");
    EXPECT_TRUE(clearChoices[1].includingPinned);

    // With the first argument true, the message passed along has no effect. With false, the
    // message is shown when there is one, and the in-memory text stands in when there is none.
    EXPECT_EQ(storageNote(true, QString("ignored")), "Stored only on this Mac, encrypted with a key in your Keychain.");
    EXPECT_EQ(storageNote(false, QString("History couldn't be opened.")), "History couldn't be opened.");
    EXPECT_EQ(storageNote(false, std::nullopt), "Kept in memory only.");
}

// The tab on the model

class HistorySettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the model and the tab exist, so that text formatted with the default locale,
        // such as "10,000 items", does not depend on the machine running the tests.
        QLocale::setDefault(english);
        model = std::make_unique<AppModel>(doubles.environment());
    }
    void TearDown() override
    {
        // The tab is built on the model, so it goes first; the model and the doubles follow when
        // the fixture is destroyed. The default locale is process-wide and is put back for later
        // tests.
        tab.reset();
        QLocale::setDefault(QLocale::system());
    }

    HistoryStore& store() { return model->store(); }
    HistorySettings& makeTab()
    {
        // Replaces any earlier tab, which invalidates row and field pointers taken from it.
        tab = std::make_unique<HistorySettings>(*model);
        return *tab;
    }
    // Shows the tab in an active window, so that focus and typing work as on screen.
    HistorySettings& showTab()
    {
        makeTab();
        tab->resize(600, 700);
        tab->show();
        tab->activateWindow();
        // Key events and hasFocus() depend on the window being active, and activation may arrive
        // some time after the request, so wait for it here.
        EXPECT_TRUE(QTest::qWaitForWindowActive(tab.get()));
        return *tab;
    }
    // Runs the events already queued, which lets the tab catch up with changes made in the store.
    static void settle() { QCoreApplication::processEvents(); }
    QStringList collectionNames()
    {
        QStringList names;
        for (const ClipCollection& collection : store().collections())
            names << collection.name;
        return names;
    }
    CollectionRowView* row(const QUuid& id)
    {
        // Looks the row up afresh by ID on every call, so the result is right after rows are added
        // or removed. It returns nullptr when the collection has no row.
        for (CollectionRowView* r : tab->collectionRows())
            if (r->collectionID() == id)
                return r;
        return nullptr;
    }

    // Declared first and so destroyed last: the model works on the environment these doubles
    // supply. Keeping them while the model is replaced is also how a test imitates a restart with
    // the same stored data.
    AppDoubles doubles;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<HistorySettings> tab;
};

TEST_F(HistorySettingsTest, TypingAMultiWordNameKeepsEverySpaceAndTheFocusWhileTheStoreCleansEachChange)
{
    const ClipCollection work = store().createCollection("Work");
    showTab();
    CollectionRowView* workRow = row(work.id);
    ASSERT_TRUE(workRow);
    QLineEdit* field = workRow->nameField();
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    // Selects the existing "Work", so the first typed character replaces it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);

    // Leading, doubled and trailing spaces are the ones that would be lost if the cleaned name
    // were written back into the field during typing.
    const QString typed = QStringLiteral("  Trip  plans for 2025 ");
    QString expected;
    for (const QChar c : typed) {
        QTest::keyClicks(field, QString(c));
        settle(); // the store's change is shown on the next turn
        expected += c;
        ASSERT_EQ(field->text(), expected);
        ASSERT_TRUE(field->hasFocus());
        // Follows the store's cleaning for each prefix. After the first space the store holds
        // "Untitled"; after "  Trip " it holds "Trip". The field shows the raw prefix in both
        // cases.
        const QString cleaned = expected.trimmed().isEmpty() ? QStringLiteral("Untitled") : expected.trimmed();
        ASSERT_EQ(collectionNames(), QStringList{cleaned});
    }
    // Comparing the pointers matters because a rebuilt row would bring a new line edit, and the
    // focus and cursor position would be lost with the old one.
    EXPECT_EQ(row(work.id), workRow); // updated in place, never rebuilt

    // Emptied while editing: the store holds "Untitled", the field stays empty until editing ends.
    for (int i = 0; i < typed.size(); ++i)
        QTest::keyClick(field, Qt::Key_Backspace);
    settle();
    // The field stays blank although the store already reports "Untitled", so the user can go on
    // typing without first deleting a name they did not write.
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(collectionNames(), QStringList{"Untitled"});
    QTest::keyClicks(field, QStringLiteral(" Trip plans "));
    settle();
    EXPECT_EQ(field->text(), " Trip plans ");

    // Return ends editing: the field shows the cleaned name, and keeps the focus.
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(field->text(), "Trip plans");
    EXPECT_TRUE(field->hasFocus());
    // The button's accessible name includes the collection name and has to follow each rename.
    EXPECT_EQ(workRow->deleteButton()->accessibleName(), "Delete collection Trip plans");

    // What was stored is the cleaned name.
    tab.reset();
    // The tab was released just before, since it is built on this model. The new model then reads
    // what the old one stored through the same doubles.
    model.reset();
    model = std::make_unique<AppModel>(doubles.environment());
    EXPECT_EQ(collectionNames(), QStringList{"Trip plans"});
}

TEST_F(HistorySettingsTest, ANameOfAnyLengthOrScriptIsKeptAsTypedAndStoredCleaned)
{
    const ClipCollection notes = store().createCollection("Notes");
    showTab();
    QLineEdit* field = row(notes.id)->nameField();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    // 90 user-perceived characters: Latin, Greek, Arabic, CJK, a letter with a combining mark, an emoji
    // sequence; the store keeps the first 80.
    QString name;
    // Nine pieces repeated ten times make 90 characters. The 80th has index 79, and 79 % 9 = 7
    // picks "ß", which is what the stored name must end with. The combining mark and the emoji
    // sequence take several UTF-16 units each, so cutting at 80 units would end elsewhere.
    const QStringList pieces{"a", "λ", "ب", "漢", "e\u0301", "👩‍💻", " ", "ß", "ж"};
    for (int i = 0; i < 90; ++i) {
        // One key event per character, as an input method delivers it (never half a surrogate pair).
        const QString piece = pieces[i % pieces.size()];
        // The key code is 0 and the text carries the input, so the field inserts the whole piece
        // from one event.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, piece);
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, piece);
        QApplication::sendEvent(field, &release);
        name += piece;
    }
    settle();
    EXPECT_EQ(field->text(), name);
    ASSERT_EQ(store().collections().size(), 1);
    const QString stored = store().collections()[0].name;
    // The stored name must be an unaltered beginning of what was typed, which also rules out a
    // change to the combining sequences.
    EXPECT_TRUE(name.startsWith(stored));
    EXPECT_LT(stored.size(), name.size());
    EXPECT_TRUE(stored.endsWith("ß")); // the 80th character
    // Tab moves the focus away, which ends editing and makes the field show the shortened stored
    // name.
    QTest::keyClick(field, Qt::Key_Tab);
    settle();
    EXPECT_EQ(field->text(), stored);
}

TEST_F(HistorySettingsTest, ChangesElsewhereShowInPlaceWithoutTouchingTheFieldBeingEdited)
{
    const ClipCollection beta = store().createCollection("Beta");
    const ClipCollection gamma = store().createCollection("Gamma");
    showTab();
    // These pointers are kept to check below that the same row widgets survive an insertion and
    // two renames.
    CollectionRowView* betaRow = row(beta.id);
    CollectionRowView* gammaRow = row(gamma.id);
    betaRow->nameField()->setFocus();
    // Nothing is selected here, so the text is added after "Beta".
    QTest::keyClicks(betaRow->nameField(), " draft ");
    settle();
    ASSERT_EQ(betaRow->nameField()->text(), "Beta draft ");

    // Elsewhere (the panel's actions menu): another rename, a new collection that sorts first, a rename of
    // the collection being edited.
    store().renameCollection(gamma.id, "Gamma two");
    const ClipCollection alpha = store().createCollection("Alpha");
    store().renameCollection(beta.id, "Renamed elsewhere");
    settle();

    const QList<CollectionRowView*> rows = tab->collectionRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->collectionID(), alpha.id);
    // The edited row stays second even though its new name would sort after "Gamma two". The new
    // collection is inserted ahead of the existing rows without recreating them.
    EXPECT_EQ(rows[1], betaRow);
    EXPECT_EQ(rows[2], gammaRow);
    EXPECT_EQ(gammaRow->nameField()->text(), "Gamma two");
    // The rename from elsewhere has reached the store, but the draft stays visible while this
    // field is being edited.
    EXPECT_EQ(betaRow->nameField()->text(), "Beta draft ");
    EXPECT_TRUE(betaRow->nameField()->hasFocus());

    // Leaving the field shows what the store holds now.
    gammaRow->nameField()->setFocus();
    settle();
    // Leaving the field must not send the draft again; the later rename wins over "Beta draft".
    EXPECT_EQ(betaRow->nameField()->text(), "Renamed elsewhere");
}

TEST_F(HistorySettingsTest, MemberCountsAndDeletingFollowTheStore)
{
    const ClipCollection work = store().createCollection("Work");
    const ClipCollection empty = store().createCollection("Empty");
    const QUuid a = store().add(textClip("a"));
    const QUuid b = store().add(textClip("b"));
    // Only the first item joins Work at this point, giving counts of 1 and 0 when the tab is
    // built.
    store().setItem(a, work.id, true);
    makeTab();
    EXPECT_EQ(row(work.id)->countLabel()->text(), "1");
    EXPECT_EQ(row(empty.id)->countLabel()->text(), "0");

    store().setItem(b, work.id, true);
    settle();
    EXPECT_EQ(row(work.id)->countLabel()->text(), "2");

    row(work.id)->deleteButton()->click();
    settle();
    // The row goes away with its collection, so it is looked up again by ID instead of through an
    // earlier pointer.
    EXPECT_FALSE(row(work.id));
    EXPECT_EQ(tab->collectionRows().size(), 1);
    // Deleting a collection removes the grouping and leaves the clips that were in it.
    EXPECT_EQ(store().items().size(), 2); // the items stay
    EXPECT_EQ(collectionNames(), QStringList{"Empty"});
}

TEST_F(HistorySettingsTest, TheNewCollectionFieldAddsTrimmedNamesAndIgnoresBlankOnes)
{
    showTab();
    QLineEdit* field = tab->newCollectionField();
    field->setFocus();
    QTest::keyClicks(field, "   ");
    // isHidden() reads the button's own state and does not depend on whether its parents are on
    // screen.
    EXPECT_TRUE(tab->addButton()->isHidden());
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    // Return on a blank name does nothing at all: the spaces stay in the field and no "Untitled"
    // collection appears.
    EXPECT_EQ(field->text(), "   ");
    EXPECT_TRUE(store().collections().isEmpty());

    // Typed after the three spaces already there, so the field holds "   Trips  " and the
    // collection is named "Trips".
    QTest::keyClicks(field, "Trips  ");
    EXPECT_FALSE(tab->addButton()->isHidden());
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_EQ(collectionNames(), QStringList{"Trips"});
    // A successful addition empties the field, and with it the add button disappears again.
    EXPECT_EQ(field->text(), "");
    EXPECT_TRUE(tab->addButton()->isHidden());
    ASSERT_EQ(tab->collectionRows().size(), 1);
    EXPECT_EQ(tab->collectionRows()[0]->nameField()->text(), "Trips");

    QTest::keyClicks(field, "Recipes");
    tab->addButton()->click();
    settle();
    // Recipes was created second but comes first, since the store places a new collection by name.
    EXPECT_EQ(collectionNames(), (QStringList{"Recipes", "Trips"}));
    EXPECT_EQ(field->text(), "");
}

TEST_F(HistorySettingsTest, ChoosingALimitWritesItThroughTheModelWithTheOthersUnchanged)
{
    makeTab();
    QComboBox* age = tab->limitPicker(LimitField::maxAge);
    QComboBox* bytes = tab->limitPicker(LimitField::maxBytes);
    EXPECT_EQ(age->currentText(), "30 days");
    EXPECT_EQ(bytes->currentText(), "500 MB");

    // Emitting activated stands for a user's choice and does not move the combo box's index
    // itself. The text checked below changes only if the tab takes the new limit back from the
    // model.
    emit age->activated(1);
    EXPECT_EQ(store().limits(), (HistoryLimits{604'800, 10'000, 524'288'000}));
    // Reads the saved preference and compares it as an optional, so missing or undecodable data
    // counts as a mismatch.
    EXPECT_EQ(HistoryLimits::fromJSON(doubles.defaults->data(AppModel::historyLimitsKey).value_or(QByteArray())),
              std::optional<HistoryLimits>(store().limits()));
    EXPECT_EQ(age->currentText(), "7 days");

    emit bytes->activated(0);
    EXPECT_EQ(store().limits(), (HistoryLimits{604'800, 10'000, 52'428'800}));

    // A stored value that no option offers shows as an extra entry until another option is chosen.
    model->setLimits({604'800, 25, 52'428'800});
    QComboBox* count = tab->limitPicker(LimitField::maxItems);
    // The value 25 lies below 500, so its extra entry takes index 0 and pushes "500 items" to
    // index 1, the one activated next. Once 500 is in force the extra entry is gone and four
    // remain.
    ASSERT_EQ(count->count(), 5);
    EXPECT_EQ(count->currentText(), "25 items");
    emit count->activated(1);
    EXPECT_EQ(store().limits().maxItems, 500);
    EXPECT_EQ(count->count(), 4);
    EXPECT_EQ(count->currentText(), "500 items");
}

// Each picker is named and labelled by its row's title (Qt names a combo box on Linux by its current
// text), and its value, the option shown, is its text too, where Orca reads it ("Keep items for, combo
// box, 30 days").
TEST_F(HistorySettingsTest, EachPickerIsLabelledByItsTitleAndShowsItsValue)
{
    makeTab();
    const std::pair<LimitField, QString> cases[] = {
        {LimitField::maxAge, "Keep items for"}, {LimitField::maxItems, "Keep up to"}, {LimitField::maxBytes, "Storage limit"}};
    const QStringList values{"30 days", "10,000 items", "500 MB"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& [field, title] = cases[i];
        QAccessibleInterface* picker = QAccessible::queryAccessibleInterface(tab->limitPicker(field));
        ASSERT_NE(picker, nullptr);
        QStringList labels;
        // Asks for relations of the label kind. Comparing the complete list also catches a picker
        // with two labels or none.
        for (const auto& [label, relation] : picker->relations(QAccessible::Label))
            labels << label->text(QAccessible::Name);
        EXPECT_EQ(labels, QStringList{title}) << title.toStdString();
        EXPECT_EQ(picker->role(), QAccessible::ComboBox);
        EXPECT_EQ(picker->text(QAccessible::Name), title);
        EXPECT_EQ(picker->text(QAccessible::Value), values[int(i)]);
        QAccessibleTextInterface* text = picker->textInterface();
        ASSERT_NE(text, nullptr) << title.toStdString();
        // The option is checked through the text interface as well as through the value, because a
        // screen reader may use either.
        EXPECT_EQ(text->text(0, text->characterCount()), values[int(i)]);
    }
    // A new choice is the new value.
    emit tab->limitPicker(LimitField::maxAge)->activated(1);
    // The interface is queried again after the choice, and both routes to the value must have
    // followed it.
    QAccessibleInterface* age = QAccessible::queryAccessibleInterface(tab->limitPicker(LimitField::maxAge));
    EXPECT_EQ(age->text(QAccessible::Value), "7 days");
    EXPECT_EQ(age->textInterface()->text(0, age->textInterface()->characterCount()), "7 days");
}

TEST_F(HistorySettingsTest, ClearingAsksFirstAndDoesWhatTheChosenButtonSays)
{
    const QUuid pinned = store().add(textClip("pinned"));
    // One pinned item inside a collection and one loose item are enough to tell the two kinds of
    // clearing apart.
    store().setPinned(pinned, true);
    store().add(textClip("loose"));
    const ClipCollection work = store().createCollection("Work");
    store().setItem(pinned, work.id, true);
    makeTab();

    // Opens the confirmation and presses its button of that title (or Cancel); true when it closed.
    const auto press = [&](const std::optional<QString>& title) {
        tab->clearButton()->click();
        // The click returns while the confirmation is still open, so the dialog can be examined
        // and answered from here. Opening it must not block in a nested event loop.
        QMessageBox* dialog = tab->clearConfirmation();
        if (!dialog)
            return false;
        EXPECT_EQ(dialog->text(), "Clear clipboard history?");
        EXPECT_EQ(dialog->informativeText(), "This can't be undone.");
        // Without a title the Cancel button is used. With one the pointer starts empty, so a title
        // that matches no button makes the helper return false instead of pressing something else.
        QAbstractButton* chosen = title ? nullptr : dialog->button(QMessageBox::Cancel);
        for (QAbstractButton* button : dialog->buttons())
            if (title && button->text() == *title)
                chosen = button;
        if (!chosen)
            return false;
        if (title) {
            EXPECT_EQ(dialog->buttonRole(chosen), QMessageBox::DestructiveRole);
        }
        chosen->click();
        settle();
        // A dialog that has been destroyed and one that is merely hidden both count as closed.
        return !tab->clearConfirmation() || !tab->clearConfirmation()->isVisible();
    };

    ASSERT_TRUE(press(std::nullopt));
    // Cancelling leaves both items in place, which the next steps rely on.
    EXPECT_EQ(store().items().size(), 2);

    ASSERT_TRUE(press("Clear Unpinned Items"));
    ASSERT_EQ(store().items().size(), 1);
    EXPECT_EQ(store().items()[0].id, pinned);
    // The pinned item keeps its collection membership, not just its place in the history.
    EXPECT_EQ(store().items()[0].collectionIDs, QSet<QUuid>{work.id});

    ASSERT_TRUE(press("Clear Everything"));
    EXPECT_TRUE(store().items().isEmpty());
    // Clearing everything removes pinned items too, but the collections themselves remain, now
    // with a count of 0.
    EXPECT_EQ(collectionNames(), QStringList{"Work"});
    EXPECT_EQ(tab->meter()->itemsLabel()->text(), "0 of 10,000 items");
    EXPECT_EQ(row(work.id)->countLabel()->text(), "0");
}

TEST_F(HistorySettingsTest, TheConfirmationsTwoChoicesAreDrawnInTheDestructiveRed)
{
    // Whether the button as drawn shows the colour (anti-aliased text holds a few pixels of it exactly).
    const auto drawsIn = [](QAbstractButton* button, const QColor& colour) {
        // Renders the button into an image, so the check covers what the style paints and not just
        // what the palette says.
        const QImage image = button->grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).rgb() == colour.rgb())
                    return true;
        return false;
    };
    platform::FakeDisplaySettings display;
    // Shared before the tab is created, so the widgets use the fake settings and not those of the
    // desktop.
    platform::DisplaySettings::setShared(&display);
    makeTab();
    tab->clearButton()->click();
    QMessageBox* dialog = tab->clearConfirmation();
    ASSERT_NE(dialog, nullptr);
    // The same dialog stays open through both passes; the second therefore shows that its buttons
    // are recoloured when the appearance changes.
    for (const platform::Appearance appearance : {platform::Appearance::aqua, platform::Appearance::darkAqua}) {
        // Also when the appearance changes while the dialog is open.
        Theme::setAppearance(appearance);
        // The red is resolved for the current appearance, so a colour left over from the previous
        // pass would not match if the two shades differ.
        const QColor red = StandardColors::red.resolve(appearance, false, false);
        for (QAbstractButton* button : dialog->buttons()) {
            SCOPED_TRACE(button->text().toStdString() + (Theme::isDark(appearance) ? " dark" : " light"));
            const bool destructive = dialog->buttonRole(button) == QMessageBox::DestructiveRole;
            EXPECT_EQ(destructive, button != dialog->button(QMessageBox::Cancel));
            // Comparing with the flag checks both directions: the destructive buttons must have
            // the red, and Cancel must not.
            EXPECT_EQ(button->palette().color(QPalette::Active, QPalette::ButtonText) == red, destructive);
            EXPECT_EQ(drawsIn(button, red), destructive);
        }
    }
    EXPECT_EQ(dialog->buttons().size(), 3);
    // Appearance and display settings are shared state. The override is lifted and the pointer to
    // the local fake is cleared before that object goes out of scope.
    Theme::setAppearance(std::nullopt);
    platform::DisplaySettings::setShared(nullptr);
}

TEST_F(HistorySettingsTest, TheStorageNoteSaysWhereTheHistoryIsKept)
{
    EXPECT_EQ(makeTab().clearRow()->subtitle(), "Stored only on this Mac, encrypted with a key in your Keychain.");

    AppDoubles locked;
    // A second set of doubles refuses access to the key, so this model cannot open the encrypted
    // history. The tab built on it must show the model's warning in place of the usual note, while
    // the row's title stays the same.
    locked.keychain->copyMatchingStatus = platform::KeychainStatus::interactionNotAllowed;
    AppModel inMemory(locked.environment());
    HistorySettings fallback(inMemory);
    EXPECT_EQ(fallback.clearRow()->subtitle(), AppModel::keychainWarning);
    EXPECT_EQ(fallback.clearRow()->title(), "Clear history");
}

} // namespace
