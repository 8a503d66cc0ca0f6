#pragma once
// The desktop's appearance and accessibility display options: light or dark, Increase Contrast,
// Reduce Transparency and Reduce Motion. One shared instance serves the process; tests install a
// FakeDisplaySettings in its place.
#include "Appearance.h"

#include <QObject>
#include <optional>

namespace platform {

class DisplaySettings : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DisplaySettings() override = default;

    // The desktop's own appearance (what the application follows unless it forces one).
    virtual Appearance systemAppearance() const = 0;
    virtual bool increaseContrast() const = 0;
    virtual bool reduceTransparency() const = 0;
    virtual bool reduceMotion() const = 0;

    // The process's instance: the one installed with setShared, else the desktop's, made on first use.
    static DisplaySettings& shared();
    // Installs `settings` (not owned; nullptr returns to the desktop's) and reports the change.
    static void setShared(DisplaySettings* settings);
    // Reports every change of the shared instance's values, its replacement, and every setting of the
    // application's appearance.
    static class DisplaySettingsEvents& events();

    // The application's own appearance: absent follows the desktop; light or dark force it on every
    // window of the program.
    static std::optional<Appearance> applicationAppearance();
    // Sets it, and reports it through events() even when it is the same.
    static void setApplicationAppearance(std::optional<Appearance> appearance);

signals:
    // Any of the four values changed.
    void changed();
};

class DisplaySettingsEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};

} // namespace platform
