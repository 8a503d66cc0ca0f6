// The real program's first start on a private desktop with a fresh home folder: the onboarding window
// opens, xdotool walks it with Return and the practice page's keys, and finishing it (with Done, or by
// closing the window on its first page) is written to the preference file, so the next start does not
// show it.
#include "BrandConfig.h"
#include "DesktopSession.h"
#include "FileUserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>

namespace {

// Where the window's parts are, in pixels of its 640 x 580 content.
constexpr int footerMiddle = 580 - 76 / 2;
// The progress capsules start 28 pixels in, 6 apart: the current one 20 wide, the others 6.
constexpr int capsulesLeft = 28;
constexpr int capsulePitch = 12;
constexpr int wideCapsule = 20;
// The primary button sits at the footer's right end.
constexpr QPoint primaryButton{640 - 28 - 30, footerMiddle};
// The practice page's outcome line.
const QRect outcomeBand{90, 380, 460, 70};
const QColor accent(0x2D, 0x60, 0xF4);

bool near(const QColor& a, const QColor& b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < tolerance;
}

class OnboardingEndToEndTest : public ::testing::Test {
protected:
    DesktopSession desktop;
    const BrandConfig brand = BrandConfig::current();

    QString preferencePath() const
    {
        return desktop.configHome() + "/" + brand.bundleIdentifier + "/preferences.json";
    }
    // The preference as the file holds it now.
    std::optional<bool> preference(const QString& key) const
    {
        if (!QFile::exists(preferencePath()))
            return std::nullopt;
        const platform::FileUserDefaults defaults(preferencePath());
        const std::optional<platform::PreferenceValue> stored = defaults.value(key);
        const bool* value = stored ? std::get_if<bool>(&*stored) : nullptr;
        return value ? std::optional<bool>(*value) : std::nullopt;
    }
    QString onboardingTitle() const { return "Welcome to " + brand.displayName; }
    std::optional<WindowInfo> onboarding() const
    {
        for (const WindowInfo& window : desktop.windows())
            if (window.title == onboardingTitle())
                return window;
        return std::nullopt;
    }
    TestProgram& startProgram() { return desktop.start(CORVANE_PROGRAM); }

    // The step the window shows, read from its progress capsules (where the wide one in the full accent
    // colour starts); -1 when none is seen.
    int shownStep(const WindowInfo& window) const
    {
        const QImage image = desktop.image(window);
        if (image.isNull())
            return -1;
        int run = 0;
        for (int x = capsulesLeft - 4; x < capsulesLeft + 4 * capsulePitch + wideCapsule; ++x) {
            run = near(image.pixelColor(x, footerMiddle), accent) ? run + 1 : 0;
            if (run == wideCapsule - 4)
                return (x - run + 1 - capsulesLeft + capsulePitch / 2) / capsulePitch;
        }
        return -1;
    }
    bool waitForStep(const WindowInfo& window, int step) const
    {
        return waitUntil([&] { return shownStep(window) == step; });
    }
    int accentPixels(const WindowInfo& window, const QRect& region) const
    {
        const QImage image = desktop.image(window).copy(region);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += near(image.pixelColor(x, y), accent, 90);
        return count;
    }

    // Starts the program again and asks it, through a second start, to open Settings: once that window is
    // up, the start-up that would have shown the onboarding is long done.
    void expectNoOnboardingOnTheNextStart()
    {
        // Running once it listens for other starts on its socket in the runtime folder (a socket left by
        // the last run does not count).
        const QString socket = desktop.runtimeDir() + "/" + brand.bundleIdentifier + "/reopen";
        QFile::remove(socket);
        TestProgram& again = startProgram();
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(socket); })) << again.exitDescription().toStdString();
        TestProgram& reopen = startProgram();
        EXPECT_EQ(reopen.waitForExit(), 0) << reopen.exitDescription().toStdString();
        ASSERT_TRUE(desktop.waitForWindowTitled("General")) << again.standardError().toStdString();
        EXPECT_FALSE(onboarding().has_value());
        EXPECT_EQ(again.stop(SIGTERM), 0) << again.exitDescription().toStdString();
    }
};

TEST_F(OnboardingEndToEndTest, TheFirstStartWalksThroughTheOnboardingAndTheNextStartSkipsIt)
{
    ASSERT_TRUE(desktop.isReady()) << desktop.errorText().toStdString();
    TestProgram& program = startProgram();
    const std::optional<WindowInfo> window = desktop.waitForWindowTitled(onboardingTitle());
    ASSERT_TRUE(window) << program.standardError().toStdString();
    EXPECT_EQ(window->geometry.size(), QSize(640, 580));
    ASSERT_TRUE(desktop.activate(window->id));
    ASSERT_TRUE(waitForStep(*window, 0));
    EXPECT_FALSE(preference("hasCompletedOnboarding").has_value());

    // Return starts monitoring and moves on; Return again leaves the hot-key page.
    ASSERT_TRUE(desktop.key("Return"));
    ASSERT_TRUE(waitUntil([&] { return preference("monitoringEnabled") == true; }));
    ASSERT_TRUE(waitForStep(*window, 1));
    ASSERT_TRUE(desktop.key("Return"));
    ASSERT_TRUE(waitForStep(*window, 2));

    // The practice page: typing filters, Down stays on the one match, Return chooses it and stays here.
    EXPECT_EQ(accentPixels(*window, outcomeBand), 0);
    ASSERT_TRUE(desktop.type("lunch"));
    ASSERT_TRUE(desktop.key("Down Return"));
    EXPECT_TRUE(waitUntil([&] { return accentPixels(*window, outcomeBand) > 40; }));
    EXPECT_EQ(shownStep(*window), 2);

    // Continue has no key on this page: a click.
    ASSERT_TRUE(desktop.click(window->geometry.topLeft() + primaryButton));
    ASSERT_TRUE(waitForStep(*window, 3));
    EXPECT_FALSE(preference("hasCompletedOnboarding").has_value());

    // Return is Done: the window closes and onboarding is complete in the preference file.
    ASSERT_TRUE(desktop.key("Return"));
    EXPECT_TRUE(waitUntil([&] { return !onboarding().has_value(); }));
    EXPECT_TRUE(waitUntil([&] { return preference("hasCompletedOnboarding") == true; }));
    EXPECT_TRUE(program.isRunning());
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.exitDescription().toStdString();

    expectNoOnboardingOnTheNextStart();
}

// On the practice page, each row the selection moves to (arrow keys, typing) gets its selected state and
// becomes the list's active descendant, as a screen reader hears it, while the search field keeps the
// keyboard.
TEST_F(OnboardingEndToEndTest, AScreenReaderHearsEachPracticeRowTheSelectionMovesTo)
{
    ASSERT_TRUE(desktop.isReady()) << desktop.errorText().toStdString();
    TestProgram& listener = desktop.startScreenReader(
        {QStringLiteral("object:state-changed:selected"), QStringLiteral("object:active-descendant-changed")});
    ASSERT_TRUE(listener.waitForOutput("listening")) << listener.standardError().constData();
    TestProgram& program = desktop.start(CORVANE_PROGRAM, {}, DesktopSession::onAccessibilityBus());
    const std::optional<WindowInfo> window = desktop.waitForWindowTitled(onboardingTitle());
    ASSERT_TRUE(window) << program.standardError().toStdString();
    ASSERT_TRUE(desktop.activate(window->id));
    ASSERT_TRUE(waitForStep(*window, 0));
    ASSERT_TRUE(desktop.key("Return"));
    ASSERT_TRUE(waitForStep(*window, 1));
    ASSERT_TRUE(desktop.key("Return"));
    ASSERT_TRUE(waitForStep(*window, 2));

    const auto heard = [&](const QString& prefix, const QString& text) {
        const QStringList lines = QString::fromUtf8(listener.standardOutput()).split(u'\n');
        return std::ranges::count_if(lines, [&](const QString& l) { return l.startsWith(prefix) && l.contains(text); });
    };
    struct Step {
        const char* keys;
        bool typed;
        const char* row; // the row's title and source
    };
    const Step steps[] = {
        {"Down", false, "recipes.example.com/lemon-tart, Safari"},
        {"Down", false, "Invoice #1042, due 30 September, Mail"},
        {"Up", false, "recipes.example.com/lemon-tart, Safari"},
        {"lunch", true, "Lunch at 12:30 on Thursday?, Messages"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.keys);
        const QString row = QString::fromUtf8(step.row);
        const QString selected = QStringLiteral("object:state-changed:selected 1 push button ");
        const QString descendant = QStringLiteral("object:active-descendant-changed ");
        const qsizetype selections = heard(selected, row);
        const qsizetype descendants = heard(descendant, " -> push button " + row);
        ASSERT_TRUE(step.typed ? desktop.type(step.keys) : desktop.key(step.keys));
        EXPECT_TRUE(waitUntil([&] { return heard(selected, row) > selections; })) << listener.standardOutput().constData();
        EXPECT_TRUE(waitUntil([&] { return heard(descendant, " -> push button " + row) > descendants; }))
            << listener.standardOutput().constData();
    }
    EXPECT_TRUE(program.isRunning());
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.exitDescription().toStdString();
}

TEST_F(OnboardingEndToEndTest, ClosingTheWindowOnItsFirstPageAlsoCompletesOnboarding)
{
    ASSERT_TRUE(desktop.isReady()) << desktop.errorText().toStdString();
    TestProgram& program = startProgram();
    const std::optional<WindowInfo> window = desktop.waitForWindowTitled(onboardingTitle());
    ASSERT_TRUE(window) << program.standardError().toStdString();
    ASSERT_TRUE(desktop.activate(window->id));
    ASSERT_TRUE(waitForStep(*window, 0));

    // The title bar's close button.
    ASSERT_TRUE(desktop.closeWindow(window->id));
    EXPECT_TRUE(waitUntil([&] { return !onboarding().has_value(); }));
    EXPECT_TRUE(waitUntil([&] { return preference("hasCompletedOnboarding") == true; }));
    // Nothing was chosen on the first page.
    EXPECT_FALSE(preference("monitoringEnabled").has_value());
    EXPECT_TRUE(program.isRunning());
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.exitDescription().toStdString();

    expectNoOnboardingOnTheNextStart();
}

} // namespace
