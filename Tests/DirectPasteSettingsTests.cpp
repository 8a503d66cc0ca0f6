// The Direct Paste tab: its texts by state, and the tab on Qt's offscreen platform against the model
// on doubles: the switch and the prompt, the Accessibility row by trust, the buttons that check the
// trust again, and the trust poll that runs only while the tab is on screen.
#include "AppTestSupport.h"
#include "ButtonStyles.h"
#include "Components.h"
#include "DirectPasteSettings.h"
#include "StandardColors.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// Checks the texts through static calls, with no widget or model involved.
TEST(DirectPasteSettingsPresenterTest, TheTextsByState)
{
    EXPECT_EQ(DirectPasteSettingsPresenter::switchTitle, "Paste into the app you were using");
    EXPECT_EQ(DirectPasteSettingsPresenter::switchDescription(true),
              "Choosing an item pastes it straight away. If that app has quit or another app is in front, the item "
              "is only copied.");
    EXPECT_EQ(DirectPasteSettingsPresenter::switchDescription(false),
              "Choosing an item copies it, then you press ⌘V. Turn this on to paste in one step.");

    struct Case {
        bool trusted;
        const char* symbol;
        DynamicColor tint;
        const char* title;
        const char* button;
        bool primary;
    };
    const Case cases[] = {
        {true, "checkmark.shield.fill", StandardColors::green, "Accessibility access granted", "Open Settings", false},
        {false, "exclamationmark.shield.fill", StandardColors::orange, "Accessibility access needed", "Grant Access…",
         true},
    };
    for (const Case& c : cases) {
        // The name passed in differs from the one the tab itself shows, so a name fixed in the
        // text would be noticed.
        const auto row = DirectPasteSettingsPresenter::accessibilityRow(c.trusted, QStringLiteral("Clip Keeper"));
        EXPECT_EQ(row.symbol, c.symbol);
        EXPECT_EQ(row.tint, c.tint);
        EXPECT_EQ(row.title, c.title);
        EXPECT_EQ(row.detail, "Lets Clip Keeper send ⌘V to the app you were using.");
        EXPECT_EQ(row.buttonTitle, c.button);
        EXPECT_EQ(row.primaryButton, c.primary);
    }

    const QString footnote = DirectPasteSettingsPresenter::footnote(QStringLiteral("Clip Keeper"));
    EXPECT_EQ(footnote,
              "Clip Keeper never reads other apps' content or records your keystrokes. If access shows as granted but "
              "pasting doesn't work, remove Clip Keeper from the Accessibility list with \u2212, then add it again. "
              "This can happen after installing a new build.");
    // Once in the opening words and once in the advice on removing it from the list.
    EXPECT_EQ(footnote.count(QStringLiteral("Clip Keeper")), 2);
}

class DirectPasteSettingsTest : public ::testing::Test {
protected:
    // Declared before the model and the tab, so it is destroyed after both.
    AppDoubles doubles;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<DirectPasteSettings> tab;

    void TearDown() override
    {
        // The tab was built on a reference to the model and has to go first.
        tab.reset();
        model.reset();
    }
    // Sets the trust before the model is built, so both start from it. The tab is returned hidden;
    // a test that clicks or expects polling has to show it.
    DirectPasteSettings& make(bool trusted)
    {
        doubles.accessibility->trusted = trusted;
        model = std::make_unique<AppModel>(doubles.environment());
        tab = std::make_unique<DirectPasteSettings>(*model);
        tab->resize(600, 290);
        return *tab;
    }
    // The double keeps one flag per request: true where the user may be asked, false where the
    // trust is only read.
    int prompts() const { return int(doubles.accessibility->prompts.count(true)); }
    int checks() const { return int(doubles.accessibility->prompts.count(false)); }
};

TEST_F(DirectPasteSettingsTest, TurningTheSwitchOnAsksForTrustOnlyWhenItIsMissing)
{
    struct Case {
        bool trusted;
        bool on;
        int prompts;
    };
    // Only turning the switch on without trust asks. Turning it off never does, whatever the
    // trust.
    const Case cases[] = {{true, true, 0}, {false, true, 1}, {false, false, 0}, {true, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "trusted " << c.trusted << ", on " << c.on);
        // make() replaces the model before the tab, so the previous round's tab must be gone by
        // then or it would refer to a destroyed model.
        tab.reset();
        model.reset();
        doubles.accessibility->prompts.clear();
        // Starts from the opposite value, so that one click ends at the value wanted.
        doubles.defaults->set(AppModel::directPasteEnabledKey, !c.on);
        DirectPasteSettings& t = make(c.trusted);
        t.show();
        QTest::mouseClick(t.switchRow()->toggle(), Qt::LeftButton);
        EXPECT_EQ(model->directPasteEnabled(), c.on);
        // The choice has to reach the stored defaults as well as the model, or it would be lost at
        // the next start.
        EXPECT_EQ(doubles.defaults->boolean(AppModel::directPasteEnabledKey), c.on);
        EXPECT_EQ(prompts(), c.prompts);
        // The description follows the switch at once.
        EXPECT_EQ(t.switchRow()->subtitle(), DirectPasteSettingsPresenter::switchDescription(c.on));
    }
}

TEST_F(DirectPasteSettingsTest, TheAccessibilityRowFollowsTheTrust)
{
    DirectPasteSettings& t = make(false);
    t.show();
    EXPECT_EQ(t.trustTile()->symbol(), "exclamationmark.shield.fill");
    EXPECT_EQ(t.trustTile()->tint(), StandardColors::orange);
    EXPECT_EQ(t.trustTitle()->text(), "Accessibility access needed");
    EXPECT_EQ(t.trustDetail()->text(), "Lets Corvane send ⌘V to the app you were using.");
    EXPECT_TRUE(t.trustTitle()->isVisible());
    EXPECT_TRUE(t.trustDetail()->isVisible());
    EXPECT_EQ(t.trustTitle()->font(), Drawing::systemFont(13, QFont::DemiBold));
    EXPECT_EQ(t.trustDetail()->font(), Drawing::systemFont(12));
    EXPECT_EQ(t.trustDetail()->colour(), Theme::secondaryText);
    EXPECT_EQ(t.trustButton()->text(), "Grant Access…");
    // The type is checked before std::get, which throws if the button holds another style.
    EXPECT_TRUE(std::holds_alternative<PrimaryButtonStyle>(t.trustButton()->buttonStyle()));
    EXPECT_FALSE(std::get<PrimaryButtonStyle>(t.trustButton()->buttonStyle()).large);
    EXPECT_EQ(t.footnote()->text(), DirectPasteSettingsPresenter::footnote("Corvane"));

    // Changes the model directly, without a click. The double still says untrusted, so a poll
    // would undo this; the checks follow without running the event loop, and no poll can come in
    // between.
    model->setAccessibilityTrusted(true);
    EXPECT_EQ(t.trustTile()->symbol(), "checkmark.shield.fill");
    EXPECT_EQ(t.trustTile()->tint(), StandardColors::green);
    EXPECT_EQ(t.trustTitle()->text(), "Accessibility access granted");
    EXPECT_TRUE(t.trustTitle()->isVisible());
    EXPECT_EQ(t.trustButton()->text(), "Open Settings");
    // An assertion, because the next line reads the style and would throw on the wrong one.
    ASSERT_TRUE(std::holds_alternative<GhostButtonStyle>(t.trustButton()->buttonStyle()));
    EXPECT_EQ(std::get<GhostButtonStyle>(t.trustButton()->buttonStyle()).tint, Theme::accent);
}

TEST_F(DirectPasteSettingsTest, TheButtonsCheckTheTrustAgainInsteadOfOpeningSettings)
{
    DirectPasteSettings& t = make(false);
    t.show();
    // XTEST became available (another display, say): "Grant Access…" asks and shows the answer.
    doubles.accessibility->trusted = true;
    // Changing the double does not touch the row by itself. The click makes the model ask, and the
    // row then follows the model.
    QTest::mouseClick(t.trustButton(), Qt::LeftButton);
    EXPECT_EQ(prompts(), 1);
    EXPECT_TRUE(model->isAccessibilityTrusted());
    EXPECT_EQ(t.trustTitle()->text(), "Accessibility access granted");

    // "Open Settings" reads the trust without asking.
    doubles.accessibility->trusted = false;
    // Building and showing the tab have already read the trust, so only the difference counts.
    const int before = checks();
    QTest::mouseClick(t.trustButton(), Qt::LeftButton);
    EXPECT_EQ(checks(), before + 1);
    // Still the one from the first click: this button reads the trust and does not prompt.
    EXPECT_EQ(prompts(), 1);
    EXPECT_FALSE(model->isAccessibilityTrusted());
    EXPECT_EQ(t.trustButton()->text(), "Grant Access…");
}

TEST_F(DirectPasteSettingsTest, TheTrustIsReadAtOnceWhenShownThenEveryIntervalAndNeverWhileHidden)
{
    EXPECT_EQ(DirectPasteSettings::trustPollIntervalMs, 1500);
    DirectPasteSettings& t = make(true);
    // Counted before showing, so the reading made on show can be told from those made while
    // building.
    const int atConstruction = checks();
    EXPECT_FALSE(t.isPollingTrust());

    // Revoked while the tab was hidden: shown at once when it is shown.
    doubles.accessibility->trusted = false;
    t.show();
    // Exactly one more reading, made during show() itself; the timer cannot have fired, as no
    // events have run since.
    EXPECT_EQ(checks(), atConstruction + 1);
    EXPECT_FALSE(model->isAccessibilityTrusted());
    EXPECT_EQ(t.trustTitle()->text(), "Accessibility access needed");
    EXPECT_TRUE(t.isPollingTrust());

    // Granted while the tab is on screen: shown by the poll, with no action in the tab.
    doubles.accessibility->trusted = true;
    // Runs the event loop so the timer can fire, and returns as soon as the text changes. The
    // limit of 20000 ms covers 13 intervals of 1500 ms, which leaves room for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return t.trustTitle()->text() == "Accessibility access granted"; }, 20000));
    // The poll only reads; a prompt every interval would pester the user.
    EXPECT_EQ(prompts(), 0);

    // Hiding stops the timer, so a hidden tab costs no readings.
    t.hide();
    EXPECT_FALSE(t.isPollingTrust());
}

} // namespace
