#pragma once
// What the General tab says, and the decisions behind it: the hot key's footnote, the appearance
// segments, the version line and the login switch.
#include "AppModel.h"
#include "LoginItem.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace GeneralSettingsPresenter {
inline const QString monitorTitle = QStringLiteral("Monitor clipboard");
inline const QString monitorSubtitle = QStringLiteral(
    "Keeps what you copy on this Mac, checking a few times a second. Copies replaced within a fraction of a "
    "second can be missed.");
inline const QString hotKeyTitle = QStringLiteral("Open history");
inline const QString appearanceTitle = QStringLiteral("Appearance");
inline const QString loginTitle = QStringLiteral("Open at login");
inline const QString automaticUpdatesTitle = QStringLiteral("Check for updates automatically");
inline const QString checkNowTitle = QStringLiteral("Check Now");
inline const QString versionTitle = QStringLiteral("Version");
inline const QString noUpdaterSubtitle = QStringLiteral("Automatic updates aren't set up in this build.");

// Under "Open history": the long text for the default hot key (it takes Shift-Command-V from other
// applications), "Works in any app." for any other.
QString hotKeyFootnote(const KeyCombo& shortcut, const QString& displayName);
// The appearance segments, in order: each raw value with its first letter capitalised.
QStringList appearanceSegments();
// "1.2 (45)" from the information dictionary; "0.0" and "0" stand in for a missing or non-text value.
QString version(const QVariantMap& infoDictionary);

// The login switch: on while the login item is enabled; its second line the last error, if any.
struct LoginSwitch {
    bool on = false;
    std::optional<QString> secondLine;
};
LoginSwitch loginSwitch(platform::LoginItem::Status status, const std::optional<QString>& error);
} // namespace GeneralSettingsPresenter
