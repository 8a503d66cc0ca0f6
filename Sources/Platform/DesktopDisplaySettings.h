#pragma once
// The desktop's display settings on Linux:
// - appearance: the XDG desktop portal's org.freedesktop.appearance color-scheme (followed live through
//   SettingChanged), else the lightness of the platform palette;
// - Increase Contrast: the portal's org.freedesktop.appearance contrast;
// - Reduce Transparency: on whenever no compositing manager runs (always on the offscreen platform);
// - Reduce Motion: the desktop's org.gnome.desktop.interface enable-animations, read through the portal.
// CORVANE_APPEARANCE=light|dark, CORVANE_INCREASE_CONTRAST, CORVANE_REDUCE_TRANSPARENCY and
// CORVANE_REDUCE_MOTION (0 or 1) override each value.
#include "DisplaySettings.h"

#include <QDBusVariant>
#include <QVariant>
#include <optional>

namespace platform {

class CompositorWatch;

class DesktopDisplaySettings : public DisplaySettings {
    Q_OBJECT
public:
    explicit DesktopDisplaySettings(QObject* parent = nullptr);
    ~DesktopDisplaySettings() override;

    Appearance systemAppearance() const override;
    bool increaseContrast() const override;
    bool reduceTransparency() const override;
    bool reduceMotion() const override;

    // The bound on every call to the portal.
    static constexpr int callTimeoutMs = 300;

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    std::optional<QVariant> readPortal(const QString& group, const QString& key);
    void takeColorScheme(const QVariant& value);
    void takeContrast(const QVariant& value);
    void takeAnimations(const QVariant& value);

    bool m_portalAvailable = false;
    std::optional<bool> m_portalDark;     // absent: no preference or unknown
    bool m_paletteDark = false;           // the platform palette as the program found it
    bool m_portalContrast = false;
    bool m_portalReduceMotion = false;
    bool m_noCompositor = false;
    CompositorWatch* m_compositor = nullptr;

    std::optional<bool> m_forcedDark, m_forcedContrast, m_forcedTransparency, m_forcedMotion;
};

} // namespace platform
