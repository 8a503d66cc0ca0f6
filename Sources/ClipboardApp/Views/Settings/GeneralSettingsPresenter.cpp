/*
 * Works out the General tab's texts and its login switch from the values passed in, keeping no
 * state and touching no widget.
 */
#include "GeneralSettingsPresenter.h"

QString GeneralSettingsPresenter::hotKeyFootnote(const KeyCombo& shortcut, const QString& displayName)
{
    if (shortcut == KeyCombo::defaultCombo())
        return QStringLiteral("Works in any app. While ") + displayName +
               QStringLiteral(" runs, ⇧⌘V replaces “Paste and Match Style” in apps like Mail.");
    return QStringLiteral("Works in any app.");
}

QStringList GeneralSettingsPresenter::appearanceSegments()
{
    QStringList titles;
    for (const AppearancePreference preference : AppearancePreferences::allCases) {
        const QString raw = AppearancePreferences::rawValue(preference);
        // A raw value "dark" would become "D" and "ark", joined to "Dark"; the rest of the word
        // keeps its case.
        titles << raw.left(1).toUpper() + raw.mid(1);
    }
    return titles;
}

QString GeneralSettingsPresenter::version(const QVariantMap& infoDictionary)
{
    const auto text = [&](const char* key, const char* fallback) {
        const QVariant value = infoDictionary.value(QLatin1String(key));
        // Only a value stored as a string counts: a numeric 45 gives the fallback, although
        // QVariant could convert it. An empty dictionary gives "0.0 (0)".
        return value.typeId() == QMetaType::QString ? value.toString() : QString::fromLatin1(fallback);
    };
    return text("CFBundleShortVersionString", "0.0") + QStringLiteral(" (") + text("CFBundleVersion", "0") +
           QLatin1Char(')');
}

GeneralSettingsPresenter::LoginSwitch GeneralSettingsPresenter::loginSwitch(platform::LoginItem::Status status,
                                                                            const std::optional<QString>& error)
{
    // Any status other than enabled shows as off; the error is passed on and has no say in the
    // switch.
    return {status == platform::LoginItem::Status::enabled, error};
}
