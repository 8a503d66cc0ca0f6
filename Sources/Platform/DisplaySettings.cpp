/*
 * Chooses which settings object answers for the process and relays its change signal through one
 * long-lived events object, so listeners stay connected when the instance is swapped. The
 * application's forced appearance is kept apart from that object and survives a swap.
 */
#include "DisplaySettings.h"

#include "DesktopDisplaySettings.h"

#include <QPointer>

namespace platform {

namespace {

// Becomes null by itself when the installed object is destroyed, after which shared() falls back
// to the desktop's.
QPointer<DisplaySettings> installed;
QMetaObject::Connection forwarding;
std::optional<Appearance> applicationWide;

void forwardFrom(DisplaySettings& settings)
{
    QObject::disconnect(forwarding);
    forwarding = QObject::connect(&settings, &DisplaySettings::changed, &DisplaySettings::events(),
                                  &DisplaySettingsEvents::changed);
}

DisplaySettings& desktop()
{
    // Made on first use and kept for the life of the process.
    static auto* instance = new DesktopDisplaySettings;
    return *instance;
}

} // namespace

DisplaySettingsEvents& DisplaySettings::events()
{
    static DisplaySettingsEvents instance;
    return instance;
}

DisplaySettings& DisplaySettings::shared()
{
    if (installed)
        return *installed;
    DisplaySettings& settings = desktop();
    // The handle also tests false once its sender is destroyed, so this reconnects after an
    // installed object has gone.
    if (!forwarding)
        forwardFrom(settings);
    return settings;
}

void DisplaySettings::setShared(DisplaySettings* settings)
{
    if (settings == installed)
        return;
    installed = settings;
    forwardFrom(shared());
    emit events().changed();
}

std::optional<Appearance> DisplaySettings::applicationAppearance()
{
    return applicationWide;
}

void DisplaySettings::setApplicationAppearance(std::optional<Appearance> appearance)
{
    applicationWide = appearance;
    emit events().changed();
}

} // namespace platform
