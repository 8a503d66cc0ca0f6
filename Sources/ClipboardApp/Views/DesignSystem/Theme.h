#pragma once
// The program's colours. Each colour has a light and a dark value, may have stronger values under
// Increase Contrast, and, when it is a translucent surface, turns opaque under Increase Contrast or
// Reduce Transparency. A colour is resolved each time it is drawn, against the effective appearance
// (the one the application forces, else the desktop's) and the display options of that moment.
#include "Appearance.h"

#include <QColor>
#include <QObject>
#include <QPalette>
#include <optional>

namespace platform {
class DisplaySettings;
}

// One appearance-dependent colour (the parameters of the palette's builder).
class DynamicColor {
public:
    constexpr DynamicColor(quint32 light, quint32 dark, double lightAlpha, double darkAlpha,
                           std::optional<quint32> contrastLight, std::optional<quint32> contrastDark,
                           std::optional<double> contrastAlpha, bool translucent)
        : m_light(light), m_dark(dark), m_lightAlpha(lightAlpha), m_darkAlpha(darkAlpha),
          m_contrastLight(contrastLight), m_contrastDark(contrastDark), m_contrastAlpha(contrastAlpha),
          m_translucent(translucent)
    {
    }

    // The same colour in every appearance (for the platform's standard colours, white, black).
    static constexpr DynamicColor fixed(quint32 rgb, double alpha = 1.0)
    {
        return DynamicColor(rgb, rgb, alpha, alpha, std::nullopt, std::nullopt, std::nullopt, false);
    }
    static constexpr DynamicColor fixed(quint32 light, quint32 dark)
    {
        return DynamicColor(light, dark, 1.0, 1.0, std::nullopt, std::nullopt, std::nullopt, false);
    }

    // The colour in `appearance` with the given display settings. Reduce Transparency is read only
    // for translucent colours.
    QColor resolve(platform::Appearance appearance, const platform::DisplaySettings& settings) const;
    QColor resolve(platform::Appearance appearance, bool increaseContrast, bool reduceTransparency) const;
    // The colour in the effective appearance with the shared display settings.
    QColor current() const;
    operator QColor() const { return current(); }

    // The colour now, its opacity multiplied by `opacity` (a faded form of the colour).
    QColor current(double opacity) const;

    friend constexpr bool operator==(const DynamicColor&, const DynamicColor&) = default;

private:
    quint32 m_light, m_dark;
    double m_lightAlpha, m_darkAlpha;
    std::optional<quint32> m_contrastLight, m_contrastDark;
    std::optional<double> m_contrastAlpha;
    bool m_translucent;
};

namespace Theme {

extern const DynamicColor accent;        // window tint, links, marks of the current thing
extern const DynamicColor buttonFill;    // fill of the primary button
extern const DynamicColor accentSoft;    // faint accent disc
extern const DynamicColor selection;     // background of the selected row
extern const DynamicColor graphite;      // primary text
extern const DynamicColor secondaryText; // secondary text, neutral icons
extern const DynamicColor tertiaryText;  // hints, captions, times, shortcut texts
extern const DynamicColor canvas;        // window background (translucent)
extern const DynamicColor raised;        // cards, key caps, quiet buttons
extern const DynamicColor sunken;        // behind an image preview
extern const DynamicColor bar;           // the panel's action bar (translucent)
extern const DynamicColor hairline;      // separators and 1-pixel strokes
extern const DynamicColor hover;         // hover and pressed fills
extern const DynamicColor windowStroke;  // border of the panel and the toast

// Whether an appearance counts as dark: dark aqua and its high-contrast form. Any other is light.
bool isDark(platform::Appearance appearance);

// The application's own appearance: absent follows the desktop, aqua or dark aqua force light or dark.
// Setting it (even to the same value) resolves every colour anew and installs the matching palette
// for the standard widgets.
void setAppearance(std::optional<platform::Appearance> appearance);
std::optional<platform::Appearance> appearance();

// The appearance everything is drawn in now: the forced one, else the desktop's.
platform::Appearance effectiveAppearance();
bool isDarkNow();

// The standard widgets' palette built from the colours in the given appearance.
QPalette palette(platform::Appearance appearance);

// Reports every change of the effective appearance or of the display settings; the palette of the
// standard widgets has been replaced by then.
class Observer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};
Observer& observer();

} // namespace Theme
