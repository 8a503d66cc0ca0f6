// The palette's resolving rule, the dark test, the forced appearance and the desktop's display settings.
#include "FakeDisplaySettings.h"
#include "Theme.h"

#include <QApplication>
#include <gtest/gtest.h>

using platform::Appearance;

namespace {

// One row of the table below. The colour is held by address, so building the table reads no Theme
// value and does not depend on which file's globals are initialised first; the value is only used
// when the test calls resolve.
struct Expected {
    const char* name;
    const DynamicColor* colour;
    Appearance appearance;
    bool increaseContrast;
    bool reduceTransparency;
    // Packed as 0xRRGGBB with no opacity in it; the opacity is compared separately through alpha,
    // from 0 to 1.
    quint32 rgb;
    double alpha;
};

constexpr auto light = Appearance::aqua;
constexpr auto dark = Appearance::darkAqua;

// Values are matched to the fields of Expected by position. The two switches are neighbouring
// bools, contrast first and transparency second, so swapping them still compiles and tests a
// different case.
const Expected cases[] = {
    // Plain values in both appearances.
    {"accent light", &Theme::accent, light, false, false, 0x2D60F4, 1.0},
    {"accent dark", &Theme::accent, dark, false, false, 0x7A9DFF, 1.0},
    {"buttonFill light", &Theme::buttonFill, light, false, false, 0x2D60F4, 1.0},
    {"buttonFill dark", &Theme::buttonFill, dark, false, false, 0x2D60F4, 1.0},
    {"accentSoft light", &Theme::accentSoft, light, false, false, 0x2D60F4, 0.10},
    {"accentSoft dark", &Theme::accentSoft, dark, false, false, 0x7A9DFF, 0.18},
    {"selection light", &Theme::selection, light, false, false, 0x2D60F4, 0.12},
    {"selection dark", &Theme::selection, dark, false, false, 0x7A9DFF, 0.22},
    {"graphite light", &Theme::graphite, light, false, false, 0x22262C, 1.0},
    {"graphite dark", &Theme::graphite, dark, false, false, 0xF2F2F4, 1.0},
    {"secondaryText light", &Theme::secondaryText, light, false, false, 0x5F5F66, 1.0},
    {"secondaryText dark", &Theme::secondaryText, dark, false, false, 0xA7A7AE, 1.0},
    {"tertiaryText light", &Theme::tertiaryText, light, false, false, 0x8A8A91, 1.0},
    {"tertiaryText dark", &Theme::tertiaryText, dark, false, false, 0x7D7D84, 1.0},
    {"canvas light", &Theme::canvas, light, false, false, 0xFAFAF8, 0.94},
    {"canvas dark", &Theme::canvas, dark, false, false, 0x1D1D20, 0.95},
    {"raised light", &Theme::raised, light, false, false, 0xFFFFFF, 1.0},
    {"raised dark", &Theme::raised, dark, false, false, 0x2A2A2E, 1.0},
    {"sunken light", &Theme::sunken, light, false, false, 0xF1F1EE, 1.0},
    {"sunken dark", &Theme::sunken, dark, false, false, 0x151517, 1.0},
    {"bar light", &Theme::bar, light, false, false, 0xF2F2EF, 0.94},
    {"bar dark", &Theme::bar, dark, false, false, 0x18181B, 0.95},
    {"hairline light", &Theme::hairline, light, false, false, 0x000000, 0.08},
    {"hairline dark", &Theme::hairline, dark, false, false, 0xFFFFFF, 0.09},
    {"hover light", &Theme::hover, light, false, false, 0x000000, 0.045},
    {"hover dark", &Theme::hover, dark, false, false, 0xFFFFFF, 0.06},
    {"windowStroke light", &Theme::windowStroke, light, false, false, 0x000000, 0.10},
    {"windowStroke dark", &Theme::windowStroke, dark, false, false, 0xFFFFFF, 0.13},
    // Increase Contrast.
    {"selection contrast light", &Theme::selection, light, true, false, 0x2D60F4, 0.30},
    {"selection contrast dark", &Theme::selection, dark, true, false, 0x7A9DFF, 0.30},
    {"hairline contrast light", &Theme::hairline, light, true, false, 0x000000, 0.28},
    {"hairline contrast dark", &Theme::hairline, dark, true, false, 0xFFFFFF, 0.28},
    {"windowStroke contrast light", &Theme::windowStroke, light, true, false, 0x000000, 0.40},
    {"windowStroke contrast dark", &Theme::windowStroke, dark, true, false, 0xFFFFFF, 0.40},
    {"secondaryText contrast light", &Theme::secondaryText, light, true, false, 0x3D3D42, 1.0},
    {"secondaryText contrast dark", &Theme::secondaryText, dark, true, false, 0xCACAD0, 1.0},
    {"tertiaryText contrast light", &Theme::tertiaryText, light, true, false, 0x5F5F66, 1.0},
    {"tertiaryText contrast dark", &Theme::tertiaryText, dark, true, false, 0xA7A7AE, 1.0},
    {"accent contrast dark keeps its value", &Theme::accent, dark, true, false, 0x7A9DFF, 1.0},
    {"accentSoft contrast keeps its opacity", &Theme::accentSoft, light, true, false, 0x2D60F4, 0.10},
    // Translucent surfaces turn opaque under either option.
    {"canvas reduce transparency light", &Theme::canvas, light, false, true, 0xFAFAF8, 1.0},
    {"canvas reduce transparency dark", &Theme::canvas, dark, false, true, 0x1D1D20, 1.0},
    {"canvas contrast light", &Theme::canvas, light, true, false, 0xFAFAF8, 1.0},
    {"canvas both dark", &Theme::canvas, dark, true, true, 0x1D1D20, 1.0},
    {"bar reduce transparency light", &Theme::bar, light, false, true, 0xF2F2EF, 1.0},
    {"bar contrast dark", &Theme::bar, dark, true, false, 0x18181B, 1.0},
    // Colours that are not translucent surfaces keep their opacity under Reduce Transparency.
    {"accentSoft reduce transparency", &Theme::accentSoft, dark, false, true, 0x7A9DFF, 0.18},
    {"hover reduce transparency", &Theme::hover, light, false, true, 0x000000, 0.045},
    {"hairline reduce transparency", &Theme::hairline, dark, false, true, 0xFFFFFF, 0.09},
    // High-contrast appearances take their side's values; an unknown appearance counts as light.
    {"high-contrast dark", &Theme::accent, Appearance::highContrastDarkAqua, false, false, 0x7A9DFF, 1.0},
    {"high-contrast light", &Theme::graphite, Appearance::highContrastAqua, false, false, 0x22262C, 1.0},
    {"other appearance", &Theme::canvas, Appearance::other, false, false, 0xFAFAF8, 0.94},
};

// Splits the packed value and compares channel by channel: 0x2D60F4 gives red 0x2D (45), green
// 0x60 (96) and blue 0xF4 (244). Failures are reported at these shared lines, so each one prints
// the name to tell which case broke. The checks are EXPECTs, so one wrong channel does not hide
// the others.
void expectColour(const QColor& actual, quint32 rgb, double alpha, const char* name)
{
    EXPECT_EQ(actual.red(), int((rgb >> 16) & 0xFF)) << name;
    EXPECT_EQ(actual.green(), int((rgb >> 8) & 0xFF)) << name;
    EXPECT_EQ(actual.blue(), int(rgb & 0xFF)) << name;
    // The tolerance absorbs the rounding of QColor's 16-bit alpha but not a trip through 8 bits:
    // 0.10 stored as 26/255 comes back as about 0.102, which is off by 0.002 and fails.
    EXPECT_NEAR(actual.alphaF(), alpha, 0.0005) << name;
    // The channel getters convert from other colour models, and an invalid QColor reads as opaque
    // black, so the checks above could pass for either. This one requires a real RGB colour.
    EXPECT_EQ(actual.spec(), QColor::Rgb) << name;
}

// Installs a settable display-settings object for one test and puts the desktop's back after.
class ThemeTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the settings start from their defaults
    // every time and changes made by one test do not reach the next.
    void SetUp() override { platform::DisplaySettings::setShared(&settings); }
    void TearDown() override
    {
        // The forced appearance belongs to the whole program, not to the fixture. Left in place,
        // it would override the desktop's appearance in the tests that run afterwards.
        Theme::setAppearance(std::nullopt);
        // The shared pointer refers to a member of this fixture, which is destroyed soon after
        // TearDown, so it has to be let go here.
        platform::DisplaySettings::setShared(nullptr);
    }
    platform::FakeDisplaySettings settings;
};

// Counts the Theme's change reports while it lives.
struct ChangeCounter {
    // The lambda captures this, so the counter must stay where it was built. Passing context as
    // the receiver ends the connection when the counter is destroyed. Emitter and receiver share a
    // thread, so the count is already up to date when a setter returns.
    ChangeCounter() { QObject::connect(&Theme::observer(), &Theme::Observer::changed, &context, [this] { ++count; }); }
    QObject context;
    int count = 0;
};

} // namespace

// The appearance and both switches are passed to resolve as arguments, so this test needs neither
// the fixture nor any shared settings.
TEST(ThemeResolve, EveryColourFollowsTheRule)
{
    for (const Expected& c : cases)
        expectColour(c.colour->resolve(c.appearance, c.increaseContrast, c.reduceTransparency), c.rgb, c.alpha, c.name);
}

TEST(ThemeResolve, IsDarkOnlyForTheDarkAppearances)
{
    EXPECT_FALSE(Theme::isDark(Appearance::aqua));
    EXPECT_TRUE(Theme::isDark(Appearance::darkAqua));
    EXPECT_FALSE(Theme::isDark(Appearance::highContrastAqua));
    EXPECT_TRUE(Theme::isDark(Appearance::highContrastDarkAqua));
    EXPECT_FALSE(Theme::isDark(Appearance::other));
}

// The same colour objects are asked again after each change and must answer differently, so
// current() may not keep an earlier result.
TEST_F(ThemeTest, ResolvesAgainstTheSharedSettingsEachTime)
{
    settings.setSystemAppearance(Appearance::darkAqua);
    expectColour(Theme::canvas.current(), 0x1D1D20, 0.95, "dark canvas");
    settings.setReduceTransparency(true);
    expectColour(Theme::canvas.current(), 0x1D1D20, 1.0, "opaque dark canvas");
    settings.setSystemAppearance(Appearance::aqua);
    // Transparency is switched off again so that the 0.28 expected below can only come from the
    // contrast switch.
    settings.setReduceTransparency(false);
    settings.setIncreaseContrast(true);
    expectColour(Theme::hairline.current(), 0x000000, 0.28, "contrast hairline");
    // The argument scales the resolved opacity: 0.10 for the light soft accent times 0.5 gives
    // 0.05. Contrast is still on here and leaves this colour's opacity alone.
    expectColour(Theme::accentSoft.current(0.5), 0x2D60F4, 0.05, "half the soft accent");
}

TEST_F(ThemeTest, TheApplicationsAppearanceOverridesTheDesktops)
{
    settings.setSystemAppearance(Appearance::darkAqua);
    EXPECT_TRUE(Theme::isDarkNow());

    Theme::setAppearance(Appearance::aqua);
    EXPECT_EQ(Theme::appearance(), Appearance::aqua);
    EXPECT_FALSE(Theme::isDarkNow());
    expectColour(Theme::accent.current(), 0x2D60F4, 1.0, "forced light accent");
    // The standard widgets' palette follows the forced appearance.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgb(), QColor(0xFAFAF8).rgb());
    // rgb() reports every colour as fully opaque, so these palette checks compare the channels
    // only and the canvas's 0.94 opacity plays no part.
    EXPECT_EQ(QApplication::palette().color(QPalette::WindowText).rgb(), QColor(0x22262C).rgb());

    Theme::setAppearance(Appearance::darkAqua);
    // The desktop turns light after dark was forced. Both the dark test and the palette must hold
    // on to the forced side through that change.
    settings.setSystemAppearance(Appearance::aqua);
    EXPECT_TRUE(Theme::isDarkNow());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgb(), QColor(0x1D1D20).rgb());
    EXPECT_EQ(QApplication::palette().color(QPalette::Text).rgb(), QColor(0xF2F2F4).rgb());

    // Following the desktop again: the desktop is light now.
    Theme::setAppearance(std::nullopt);
    EXPECT_FALSE(Theme::isDarkNow());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgb(), QColor(0xFAFAF8).rgb());
}

TEST_F(ThemeTest, ReportsDesktopChangesAndReplacesThePalette)
{
    // Connected after SetUp has installed the settings, so that replacement is not counted and the
    // count starts from zero.
    ChangeCounter spy;
    settings.setSystemAppearance(Appearance::darkAqua);
    EXPECT_EQ(spy.count, 1);
    // The palette must already be replaced when the setter returns; Base takes the dark value of
    // raised.
    EXPECT_EQ(QApplication::palette().color(QPalette::Base).rgb(), QColor(0x2A2A2E).rgb());
    settings.setSystemAppearance(Appearance::darkAqua); // unchanged: no report
    EXPECT_EQ(spy.count, 1);
    settings.setIncreaseContrast(true);
    EXPECT_EQ(spy.count, 2);
    // Assigning the application's appearance always reports, even the same value.
    Theme::setAppearance(std::nullopt);
    // Two assignments on top of the two reports so far make four.
    Theme::setAppearance(std::nullopt);
    EXPECT_EQ(spy.count, 4);
}

TEST_F(ThemeTest, ReplacingTheSharedSettingsIsAChange)
{
    platform::FakeDisplaySettings other;
    // Made dark before it is installed, so the single report expected below comes from the
    // replacement itself.
    other.setSystemAppearance(Appearance::darkAqua);
    ChangeCounter spy;
    platform::DisplaySettings::setShared(&other);
    EXPECT_EQ(spy.count, 1);
    EXPECT_TRUE(Theme::isDarkNow());
    // The local object dies at the end of this test, before TearDown runs, so the fixture's
    // settings go back in first. They were never made dark, hence the light result.
    platform::DisplaySettings::setShared(&settings);
    EXPECT_FALSE(Theme::isDarkNow());
}
