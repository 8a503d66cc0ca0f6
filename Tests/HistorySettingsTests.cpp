// The History tab: the limit pickers, collection rows and the rules of their name fields, the new
// collection field, clearing and the storage note; then the tab itself on the model.
#include "HistorySettingsRules.h"

#include <gtest/gtest.h>

using namespace HistorySettingsRules;

namespace {

const QLocale english(QLocale::English, QLocale::UnitedStates);
constexpr HistoryLimits defaults = ProductPolicy::defaultLimits;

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
    EXPECT_EQ(age.selected, 3);
    EXPECT_EQ(age.choices[1].value, 604'800);

    const LimitPicker count = limitPicker(LimitField::maxItems, defaults, english);
    EXPECT_EQ(count.title, "Keep up to");
    EXPECT_EQ(labels(count), (QStringList{"500 items", "1,000 items", "5,000 items", "10,000 items"}));
    EXPECT_EQ(count.selected, 3);

    const LimitPicker bytes = limitPicker(LimitField::maxBytes, {86'400, 500, 104'857'600}, english);
    EXPECT_EQ(bytes.title, "Storage limit");
    EXPECT_EQ(labels(bytes), (QStringList{"50 MB", "100 MB", "250 MB", "500 MB"}));
    EXPECT_EQ(bytes.selected, 1);
    const QList<double> values{52'428'800, 104'857'600, 262'144'000, 524'288'000};
    for (qsizetype i = 0; i < values.size(); ++i)
        EXPECT_EQ(bytes.choices[i].value, values[i]);

    // Storage options are plain integers in every locale; counts follow the locale.
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(labels(limitPicker(LimitField::maxBytes, defaults, german)).last(), "500 MB");
    EXPECT_EQ(labels(limitPicker(LimitField::maxItems, defaults, german)).last(), "10.000 items");
    for (const LimitField field : {LimitField::maxAge, LimitField::maxItems, LimitField::maxBytes})
        for (const LimitChoice& choice : limitPicker(field, defaults, english).choices)
            EXPECT_FALSE(choice.transient) << choice.label.toStdString();
}

TEST(HistoryLimitPickersTest, AValueInForceThatMatchesNoOptionShowsAsAnExtraEntryInItsPlace)
{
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
        ASSERT_EQ(picker.choices.size(), 5) << c.label;
        EXPECT_EQ(picker.selected, c.index) << c.label;
        EXPECT_EQ(picker.choices[c.index].label, QString::fromUtf8(c.label));
        EXPECT_TRUE(picker.choices[c.index].transient) << c.label;
        for (qsizetype i = 1; i < picker.choices.size(); ++i)
            EXPECT_LT(picker.choices[i - 1].value, picker.choices[i].value) << c.label;
    }
}

TEST(HistoryLimitPickersTest, ChoosingWritesOneLimitAndCarriesTheOthers)
{
    const HistoryLimits inForce{2'592'000, 5'000, 262'144'000};
    EXPECT_EQ(choosing(LimitField::maxAge, 604'800, inForce), (HistoryLimits{604'800, 5'000, 262'144'000}));
    EXPECT_EQ(choosing(LimitField::maxItems, 1'000, inForce), (HistoryLimits{2'592'000, 1'000, 262'144'000}));
    EXPECT_EQ(choosing(LimitField::maxBytes, 52'428'800, inForce), (HistoryLimits{2'592'000, 5'000, 52'428'800}));
}

TEST(CollectionRowsTest, RowsFollowTheStoresOrderAndCountMembers)
{
    const QUuid work = QUuid::createUuid(), trips = QUuid::createUuid(), empty = QUuid::createUuid();
    const QUuid gone = QUuid::createUuid(); // a membership of a collection the list no longer has
    const QList<ClipCollection> collections{{trips, "Trips", {}}, {work, "Work", {}}, {empty, "Empty", {}}};
    QList<ClipItem> items;
    for (const QSet<QUuid>& memberships : {QSet<QUuid>{work}, {work, trips}, {gone, work}, {}})
        items.append(ClipItem(QUuid::createUuid(), ClipKind::text, {}, {}, false, 10, {}, memberships));
    const QList<CollectionRow> rows = collectionRows(collections, items);
    EXPECT_EQ(rows, (QList<CollectionRow>{{trips, "Trips", 1}, {work, "Work", 3}, {empty, "Empty", 0}}));
    EXPECT_EQ(memberCountText(1234), "1234");
    EXPECT_EQ(deleteDescription("Work"), "Delete collection Work");
}

// A stand-in for the store's cleaning: trimmed, "Untitled" when empty.
QString cleaned(const QString& name)
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Untitled") : trimmed;
}

TEST(CollectionNameFieldTest, TypingKeepsWhatIsTypedAndEndingShowsTheStoresName)
{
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
            field.storeChanged(cleaned(lastSent));
            EXPECT_EQ(field.text(), text) << c.name; // and the field keeps it
            EXPECT_TRUE(field.isEditing());
        }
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
    field.storeChanged("Elsewhere"); // renamed elsewhere while the user types here
    EXPECT_EQ(field.text(), "Projects 2");
    field.endEditing();
    EXPECT_EQ(field.text(), "Elsewhere");
}

TEST(NewCollectionFieldTest, OnlySpacesAndTabsCountAsEmpty)
{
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
    ASSERT_EQ(clearChoices.size(), 2);
    EXPECT_EQ(clearChoices[0].title, "Clear Unpinned Items");
    EXPECT_FALSE(clearChoices[0].includingPinned);
    EXPECT_EQ(clearChoices[1].title, "Clear Everything");
    EXPECT_TRUE(clearChoices[1].includingPinned);

    EXPECT_EQ(storageNote(true, QString("ignored")), "Stored only on this Mac, encrypted with a key in your Keychain.");
    EXPECT_EQ(storageNote(false, QString("History couldn't be opened.")), "History couldn't be opened.");
    EXPECT_EQ(storageNote(false, std::nullopt), "Kept in memory only.");
}

} // namespace
