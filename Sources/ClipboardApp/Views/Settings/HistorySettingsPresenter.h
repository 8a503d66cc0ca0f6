#pragma once
// The History tab's decisions, apart from its widgets: the options of the three limit pickers and what
// choosing one writes, the collection rows and their member counts, the rules of a collection's name
// field while the user types in it, the new-collection field, the clear-history choices and the storage
// note.
#include "HistoryLimits.h"
#include "Models.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QUuid>
#include <optional>

namespace HistorySettingsPresenter {

// "Keep items for": label and seconds.
struct AgeOption {
    QString label;
    double seconds;
};
extern const QList<AgeOption> ages;      // 1, 7, 14, 30 days
extern const QList<qint64> counts;       // "Keep up to": 500, 1,000, 5,000, 10,000 items
extern const QList<qint64> megabytes;    // "Storage limit": 50, 100, 250, 500 MB (1 MB = 1,048,576 bytes)

enum class LimitField { maxAge, maxItems, maxBytes };

// One entry of a limit picker: its label and the value it stands for (seconds, items or bytes).
struct LimitChoice {
    QString label;
    double value;
    bool transient = false; // the value in force, which matches no option

    friend bool operator==(const LimitChoice&, const LimitChoice&) = default;
};

struct LimitPicker {
    QString title;
    QList<LimitChoice> choices; // in increasing value
    qsizetype selected = -1;    // the choice equal to the value in force
};

// The picker of one limit with `inForce` in force. A value that matches none of the options is shown as
// an extra entry at its place among them, until another option is chosen.
LimitPicker limitPicker(LimitField field, const HistoryLimits& inForce, const QLocale& locale = QLocale());

// The limits to hand to the model when `value` is chosen for `field`: the others travel unchanged.
HistoryLimits choosing(LimitField field, double value, const HistoryLimits& inForce);

// The label of an option of "Keep up to" ("1,000 items") and of "Storage limit" ("50 MB").
QString countLabel(qint64 count, const QLocale& locale = QLocale());
QString megabytesLabel(qint64 megabytes);

// One collection's row: its name and how many items of the history are in it.
struct CollectionRow {
    QUuid id;
    QString name;
    qint64 members = 0;

    friend bool operator==(const CollectionRow&, const CollectionRow&) = default;
};
// The rows in the store's order of collections, counting members in one pass over the items.
QList<CollectionRow> collectionRows(const QList<ClipCollection>& collections, const QList<ClipItem>& items);
QString memberCountText(qint64 members);            // "12"
QString deleteDescription(const QString& name);      // "Delete collection Work"

// A collection's name field. Every edit goes to the store (which cleans the name); while the user edits,
// what the store reports back never replaces what is typed, so spaces and an empty field stay as typed;
// once editing ends the field shows the store's name.
class NameField {
public:
    explicit NameField(QString storeName) : m_text(storeName), m_storeName(std::move(storeName)) {}

    const QString& text() const { return m_text; }
    // Whether the user has changed the text since editing last ended.
    bool isEditing() const { return m_editing; }

    // The user changed the text: returns the name to hand to the store (the whole text, uncleaned).
    QString edit(const QString& text);
    // The store reports the collection's name.
    void storeChanged(const QString& name);
    void endEditing();

private:
    QString m_text;
    QString m_storeName;
    bool m_editing = false;
};

// Whether the new-collection field holds a name: anything but spaces and tabs (line breaks count).
bool canAddCollection(const QString& text);

// The clear-history confirmation's destructive choices, in order, and whether each includes pins.
struct ClearChoice {
    QString title;
    bool includingPinned;
};
extern const QList<ClearChoice> clearChoices;
inline const QString clearTitle = QStringLiteral("Clear clipboard history?");
inline const QString clearMessage = QStringLiteral("This can't be undone.");

// The line under "Clear history".
QString storageNote(bool isPersistent, const std::optional<QString>& storageWarning);

} // namespace HistorySettingsPresenter
