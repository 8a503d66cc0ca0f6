/*
 * Turns the tab's two states, switch on or off and trust given or missing, into fixed texts,
 * symbols and tints, with the program's name put in where a sentence needs it. The functions keep
 * no state and touch no widget, so the tab can call them again at each refresh.
 */
#include "DirectPasteSettingsPresenter.h"

#include "StandardColors.h"

QString DirectPasteSettingsPresenter::switchDescription(bool enabled)
{
    if (enabled)
        return QStringLiteral("Choosing an item pastes it straight away. If that app has quit or another app is "
                              "in front, the item is only copied.");
    return QStringLiteral("Choosing an item copies it, then you press ⌘V. Turn this on to paste in one step.");
}

DirectPasteSettingsPresenter::AccessibilityRow DirectPasteSettingsPresenter::accessibilityRow(bool trusted,
                                                                                            const QString& displayName)
{
    // The same sentence serves with and without trust; the symbol, tint, title and button are what
    // differ.
    const QString detail = QStringLiteral("Lets ") + displayName + QStringLiteral(" send ⌘V to the app you were using.");
    // The values fill AccessibilityRow in the order of its fields; the last, false, picks the
    // ghost button.
    if (trusted)
        return {QStringLiteral("checkmark.shield.fill"), StandardColors::green,
                QStringLiteral("Accessibility access granted"), detail, QStringLiteral("Open Settings"), false};
    return {QStringLiteral("exclamationmark.shield.fill"), StandardColors::orange,
            QStringLiteral("Accessibility access needed"), detail, QStringLiteral("Grant Access…"), true};
}

QString DirectPasteSettingsPresenter::footnote(const QString& displayName)
{
    return displayName +
           QStringLiteral(" never reads other apps' content or records your keystrokes. If access shows as granted "
                          "but pasting doesn't work, remove ") +
           displayName +
           QStringLiteral(" from the Accessibility list with −, then add it again. This can happen after "
                          "installing a new build.");
}
