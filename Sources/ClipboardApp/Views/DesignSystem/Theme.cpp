/*
 * Holds the colour values and turns them into concrete colours. DynamicColor::resolve picks a
 * light or dark RGB value and an opacity from an appearance and two display options, and current()
 * calls it with the effective appearance of that moment. The standard widgets can't resolve
 * colours while drawing, so palette() builds them a QPalette from the same values. observer() ties
 * the two together: when the display settings report a change it installs a new palette, then
 * emits its own changed signal. setAppearance relies on this and creates the observer before it
 * stores the new appearance.
 */
#include "Theme.h"

#include "DisplaySettings.h"

#include <QApplication>

namespace {

// The palette's one builder.
constexpr DynamicColor dynamic(quint32 light, quint32 dark, double lightAlpha = 1.0, double darkAlpha = 1.0,
                               std::optional<quint32> contrastLight = std::nullopt,
                               std::optional<quint32> contrastDark = std::nullopt,
                               std::optional<double> contrastAlpha = std::nullopt, bool translucent = false)
{
    return DynamicColor(light, dark, lightAlpha, darkAlpha, contrastLight, contrastDark, contrastAlpha, translucent);
}

constexpr auto none = std::nullopt;

} // namespace

namespace Theme {

// constinit makes these compile-time constants, so static initialisers in other source files can
// read them without depending on initialisation order.
constinit const DynamicColor accent = dynamic(0x2D60F4, 0x7A9DFF);
constinit const DynamicColor buttonFill = dynamic(0x2D60F4, 0x2D60F4);
constinit const DynamicColor accentSoft = dynamic(0x2D60F4, 0x7A9DFF, 0.10, 0.18);
// Opacity is 0.12 in light and 0.22 in dark, and 0.30 in both under Increase Contrast; the RGB
// values stay, as both contrast colours are none.
constinit const DynamicColor selection = dynamic(0x2D60F4, 0x7A9DFF, 0.12, 0.22, none, none, 0.30);
constinit const DynamicColor graphite = dynamic(0x22262C, 0xF2F2F4);
constinit const DynamicColor secondaryText = dynamic(0x5F5F66, 0xA7A7AE, 1.0, 1.0, 0x3D3D42, 0xCACAD0);
constinit const DynamicColor tertiaryText = dynamic(0x8A8A91, 0x7D7D84, 1.0, 1.0, 0x5F5F66, 0xA7A7AE);
// The final true marks a translucent surface: 0.94 or 0.95 opaque normally, 1.0 as soon as either
// display option is on.
constinit const DynamicColor canvas = dynamic(0xFAFAF8, 0x1D1D20, 0.94, 0.95, none, none, none, true);
constinit const DynamicColor raised = dynamic(0xFFFFFF, 0x2A2A2E);
constinit const DynamicColor sunken = dynamic(0xF1F1EE, 0x151517);
constinit const DynamicColor bar = dynamic(0xF2F2EF, 0x18181B, 0.94, 0.95, none, none, none, true);
constinit const DynamicColor hairline = dynamic(0x000000, 0xFFFFFF, 0.08, 0.09, none, none, 0.28);
constinit const DynamicColor hover = dynamic(0x000000, 0xFFFFFF, 0.045, 0.06);
constinit const DynamicColor windowStroke = dynamic(0x000000, 0xFFFFFF, 0.10, 0.13, none, none, 0.40);

bool isDark(platform::Appearance appearance)
{
    return appearance == platform::Appearance::darkAqua || appearance == platform::Appearance::highContrastDarkAqua;
}

std::optional<platform::Appearance> appearance()
{
    return platform::DisplaySettings::applicationAppearance();
}

platform::Appearance effectiveAppearance()
{
    // value_or evaluates its argument first, so the desktop's appearance is read even when the
    // application forces its own.
    return platform::DisplaySettings::applicationAppearance().value_or(platform::DisplaySettings::shared().systemAppearance());
}

bool isDarkNow()
{
    return isDark(effectiveAppearance());
}

QPalette palette(platform::Appearance appearance)
{
    const platform::DisplaySettings& settings = platform::DisplaySettings::shared();
    const auto colour = [&](const DynamicColor& c) { return c.resolve(appearance, settings); };
    const auto opaque = [&](const DynamicColor& c) {
        QColor v = colour(c);
        v.setAlphaF(1.0);
        return v;
    };
    // A colour laid over the window background, flattened (the standard widgets draw some roles opaque).
    const auto over = [&](const DynamicColor& top, QColor base) {
        // Source-over blending per channel, with the base taken as opaque. In light, the hairline
        // (black at 0.08) over white gives 0 * 0.08 + 1 * 0.92 = 0.92, about 235 of 255.
        const QColor t = colour(top);
        const double a = t.alphaF();
        return QColor::fromRgbF(float(t.redF() * a + base.redF() * (1 - a)),
                                float(t.greenF() * a + base.greenF() * (1 - a)),
                                float(t.blueF() * a + base.blueF() * (1 - a)));
    };

    const QColor window = opaque(Theme::canvas);
    const QColor text = colour(Theme::graphite);
    const QColor base = colour(Theme::raised);
    QPalette p;
    // The three groups start out equal; the disabled exceptions are set after the loop, since
    // inside it they would be overwritten.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, opaque(Theme::sunken));
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, base);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::Highlight, colour(Theme::accent));
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Link, colour(Theme::accent));
        p.setColor(group, QPalette::LinkVisited, colour(Theme::accent));
        p.setColor(group, QPalette::PlaceholderText, colour(Theme::tertiaryText));
        p.setColor(group, QPalette::ToolTipBase, base);
        p.setColor(group, QPalette::ToolTipText, text);
        // In light the base is already white, so a lighter edge needs the white hairline laid over
        // it in dark alone.
        p.setColor(group, QPalette::Light, isDark(appearance) ? over(Theme::hairline, base) : base);
        p.setColor(group, QPalette::Midlight, over(Theme::hover, base));
        p.setColor(group, QPalette::Mid, over(Theme::hairline, window));
        p.setColor(group, QPalette::Dark, over(Theme::windowStroke, window));
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, isDark(appearance) ? 160 : 60));
    }
    const QColor disabledText = colour(Theme::tertiaryText);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, colour(Theme::tertiaryText));
    return p;
}

namespace {

void installPalette()
{
    // A QApplication is also a QGuiApplication, so the widget class has to be tested first. With
    // neither, as in a console program, no palette is set.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setPalette(palette(effectiveAppearance()));
    else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setPalette(palette(effectiveAppearance()));
}

} // namespace

Observer& observer()
{
    // Built on the first call and not deleted here, so the reference stays valid for later
    // callers. Creating it installs no palette; that waits for the first reported change.
    static Observer* instance = [] {
        auto* o = new Observer;
        platform::DisplaySettings::shared(); // starts forwarding the desktop's changes
        // The palette goes in before the signal, so a listener that reads the application's
        // palette gets the new one.
        QObject::connect(&platform::DisplaySettings::events(), &platform::DisplaySettingsEvents::changed, o, [o] {
            installPalette();
            emit o->changed();
        });
        return o;
    }();
    return *instance;
}

void setAppearance(std::optional<platform::Appearance> appearance)
{
    observer(); // installs the palette when the change is reported
    platform::DisplaySettings::setApplicationAppearance(appearance);
}

} // namespace Theme

QColor DynamicColor::resolve(platform::Appearance appearance, bool increaseContrast, bool reduceTransparency) const
{
    const bool dark = Theme::isDark(appearance);
    quint32 v = dark ? m_dark : m_light;
    const std::optional<quint32>& contrastValue = dark ? m_contrastDark : m_contrastLight;
    // A colour without a contrast value for this appearance keeps its ordinary one.
    if (increaseContrast && contrastValue)
        v = *contrastValue;
    double alpha = dark ? m_darkAlpha : m_lightAlpha;
    if (increaseContrast && m_contrastAlpha)
        alpha = *m_contrastAlpha;
    // Comes last so that full opacity also wins over a contrast opacity.
    if (m_translucent && (increaseContrast || reduceTransparency))
        alpha = 1.0;
    // Unpacks 0xRRGGBB: 0x2D60F4 gives 45, 96 and 244, each divided by 255.
    QColor c = QColor::fromRgbF(float(((v >> 16) & 0xFF) / 255.0), float(((v >> 8) & 0xFF) / 255.0),
                                float((v & 0xFF) / 255.0), float(alpha));
    return c;
}

QColor DynamicColor::resolve(platform::Appearance appearance, const platform::DisplaySettings& settings) const
{
    // Increase Contrast alone makes a translucent colour opaque, so the second option needn't be
    // read then.
    const bool increaseContrast = settings.increaseContrast();
    // Only a translucent surface asks for the reduce-transparency option.
    const bool reduceTransparency = m_translucent && !increaseContrast && settings.reduceTransparency();
    return resolve(appearance, increaseContrast, reduceTransparency);
}

QColor DynamicColor::current() const
{
    return resolve(Theme::effectiveAppearance(), platform::DisplaySettings::shared());
}

QColor DynamicColor::current(double opacity) const
{
    // The factor scales the resolved opacity instead of replacing it: 0.6 on the light canvas
    // gives 0.94 * 0.6 = 0.564.
    QColor c = current();
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}
