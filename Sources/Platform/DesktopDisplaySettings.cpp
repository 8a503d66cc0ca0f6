/*
 * Combines environment overrides, the desktop portal, the palette and the compositor's state into
 * the display settings. The constructor takes a first value from each source, then portal signals
 * and the compositor watch keep the stored values current. The getters work out the effective
 * setting on each call, with an override ahead of anything the desktop reports. Change signals
 * follow the effective values, so a desktop change hidden by an override stays silent.
 */
#include "DesktopDisplaySettings.h"

#include "CompositorWatch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QPalette>

#include <tuple>

namespace platform {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString interfaceGroup = QStringLiteral("org.gnome.desktop.interface");

// Anything but 1 or 0, an unset variable included, counts as no override and leaves the setting to
// the desktop.
std::optional<bool> flagFromEnvironment(const char* name)
{
    const QByteArray value = qgetenv(name).trimmed();
    if (value == "1")
        return true;
    if (value == "0")
        return false;
    return std::nullopt;
}

std::optional<bool> darkFromEnvironment()
{
    const QByteArray value = qgetenv("CORVANE_APPEARANCE").trimmed().toLower();
    if (value == "dark")
        return true;
    if (value == "light")
        return false;
    return std::nullopt;
}

// Unwraps the variants the portal nests its values in (Read answers a variant in a variant).
QVariant unwrap(QVariant value)
{
    // Loops because the depth differs: a value may arrive bare, in one variant or in several.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

DesktopDisplaySettings::DesktopDisplaySettings(QObject* parent) : DisplaySettings(parent)
{
    // Overrides are read once, here; later changes to the environment have no effect on this
    // object.
    m_forcedDark = darkFromEnvironment();
    m_forcedContrast = flagFromEnvironment("CORVANE_INCREASE_CONTRAST");
    m_forcedTransparency = flagFromEnvironment("CORVANE_REDUCE_TRANSPARENCY");
    m_forcedMotion = flagFromEnvironment("CORVANE_REDUCE_MOTION");

    // Lightness runs from 0 to 255: a window colour of #202020 gives 32 and counts as dark,
    // #f0f0f0 gives 240 and counts as light. Without an application object the palette counts as
    // light.
    if (qGuiApp)
        m_paletteDark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Assumed until a read fails. readPortal clears the flag, so a portal that does not answer
        // costs one timeout here, not one for each of the three keys.
        m_portalAvailable = true;
        if (auto scheme = readPortal(appearanceGroup, QStringLiteral("color-scheme")))
            takeColorScheme(*scheme);
        if (m_portalAvailable) {
            if (auto contrast = readPortal(appearanceGroup, QStringLiteral("contrast")))
                takeContrast(*contrast);
            if (auto animations = readPortal(interfaceGroup, QStringLiteral("enable-animations")))
                takeAnimations(*animations);
        }
        // Subscribed even when the reads above failed, so a portal that begins to answer later can
        // still report its changes.
        bus.connect(QString(), portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(settingChanged(QString, QString, QDBusVariant)));
    }

    const QString platformName = QGuiApplication::platformName();
    if (platformName == QLatin1String("xcb")) {
        m_compositor = new CompositorWatch({}, this);
        m_noCompositor = !m_compositor->compositorRunning();
        connect(m_compositor, &CompositorWatch::compositorRunningChanged, this, [this](bool running) {
            m_noCompositor = !running;
            // The state is stored in either case, but with transparency forced it cannot alter the
            // effective setting, so there is nothing to announce.
            if (!m_forcedTransparency)
                emit changed();
        });
    } else {
        // Offscreen and other display-less platforms compose nothing; Wayland always composes.
        m_noCompositor = !platformName.startsWith(QLatin1String("wayland"));
    }
}

DesktopDisplaySettings::~DesktopDisplaySettings() = default;

std::optional<QVariant> DesktopDisplaySettings::readPortal(const QString& group, const QString& key)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("ReadOne"));
    call << group << key;
    QDBusMessage reply = bus.call(call, QDBus::Block, callTimeoutMs);
    // Just this error leads to a second call. Retrying after a timeout would block the caller for
    // another 300 ms.
    if (reply.type() == QDBusMessage::ErrorMessage
        && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
        // Portals before version 2 only have Read.
        call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
        call << group << key;
        reply = bus.call(call, QDBus::Block, callTimeoutMs);
    }
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        return unwrap(reply.arguments().constFirst());
    // NotFound comes from a working portal that lacks this one key, so the other keys are still
    // worth asking for.
    if (reply.errorName() != QLatin1String("org.freedesktop.portal.Error.NotFound"))
        m_portalAvailable = false; // no portal, or it does not answer: ask it nothing more
    return std::nullopt;
}

void DesktopDisplaySettings::takeColorScheme(const QVariant& value)
{
    // 0: no preference, 1: prefer dark, 2: prefer light.
    const uint scheme = value.toUInt();
    // A value other than 1 or 2 also clears an earlier preference, and the palette decides again.
    m_portalDark = scheme == 1 ? std::optional(true) : scheme == 2 ? std::optional(false) : std::nullopt;
}

void DesktopDisplaySettings::takeContrast(const QVariant& value)
{
    m_portalContrast = value.toUInt() == 1;
}

void DesktopDisplaySettings::takeAnimations(const QVariant& value)
{
    // The desktop's flag has the opposite sense: animations off means reduced motion. A value that
    // cannot be read as a boolean leaves motion unreduced.
    m_portalReduceMotion = value.canConvert<bool>() && !value.toBool();
}

void DesktopDisplaySettings::settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    const QVariant v = unwrap(value.variant());
    // Effective values are compared, not the stored ones: with dark forced, a portal switch from 2
    // to 1 emits nothing. Transparency is left out because no portal value feeds it.
    const auto before = std::tuple(systemAppearance(), increaseContrast(), reduceMotion());
    if (group == appearanceGroup && key == QLatin1String("color-scheme"))
        takeColorScheme(v);
    else if (group == appearanceGroup && key == QLatin1String("contrast"))
        takeContrast(v);
    else if (group == interfaceGroup && key == QLatin1String("enable-animations"))
        takeAnimations(v);
    if (std::tuple(systemAppearance(), increaseContrast(), reduceMotion()) != before)
        emit changed();
}

Appearance DesktopDisplaySettings::systemAppearance() const
{
    // Override first, then portal, then palette: with no override, a portal preference of 2 gives
    // light even on a dark palette.
    const bool dark = m_forcedDark.value_or(m_portalDark.value_or(m_paletteDark));
    if (increaseContrast())
        return dark ? Appearance::highContrastDarkAqua : Appearance::highContrastAqua;
    return dark ? Appearance::darkAqua : Appearance::aqua;
}

bool DesktopDisplaySettings::increaseContrast() const
{
    return m_forcedContrast.value_or(m_portalContrast);
}

bool DesktopDisplaySettings::reduceTransparency() const
{
    // Without an override, transparency is reduced exactly when no compositor is known to run,
    // since nothing would blend translucent windows.
    return m_forcedTransparency.value_or(m_noCompositor);
}

bool DesktopDisplaySettings::reduceMotion() const
{
    return m_forcedMotion.value_or(m_portalReduceMotion);
}

} // namespace platform
