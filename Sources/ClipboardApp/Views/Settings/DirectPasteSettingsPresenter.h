#pragma once
// What the Direct Paste tab says, by state: the switch's description, the Accessibility row by trust and
// the footnote.
#include "Theme.h"

#include <QString>

namespace DirectPasteSettingsPresenter {
inline const QString switchTitle = QStringLiteral("Paste into the app you were using");
QString switchDescription(bool enabled);

// The Accessibility row by trust.
struct AccessibilityRow {
    QString symbol;
    DynamicColor tint;
    QString title;
    QString detail;
    QString buttonTitle;
    bool primaryButton; // "Grant Access…" in the primary style; else a ghost button in the accent colour
};
AccessibilityRow accessibilityRow(bool trusted, const QString& displayName);
QString footnote(const QString& displayName);
} // namespace DirectPasteSettingsPresenter
