#pragma once
// The general pasteboard as the platform offers it: a change count, the types it reports, its items with
// the types each offers, data fetched type by type, and a write that replaces the contents.
// Type identifiers are the macOS ones ("public.utf8-plain-text", ...); an implementation translates them
// at its edge. Used on the main thread only.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace platform {

class Pasteboard {
public:
    using Item = QMap<QString, QByteArray>; // type identifier -> bytes

    // What an item gave for one type: its whole data, or none.
    struct ItemData {
        std::optional<QByteArray> bytes;
        // There is no data because it is longer than the limit asked for; it was not loaded.
        bool tooLarge = false;
    };

    Pasteboard() = default;
    virtual ~Pasteboard() = default;
    Pasteboard(const Pasteboard&) = delete;
    Pasteboard& operator=(const Pasteboard&) = delete;

    // Changes whenever the pasteboard's owner or contents change; cheap enough to poll.
    virtual qint64 changeCount() = 0;

    // The type identifiers the pasteboard reports (the union over its items).
    virtual QStringList types() = 0;

    // The types each item offers, in pasteboard order, for at most `maxItems` items.
    virtual QList<QStringList> itemTypes(int maxItems) = 0;

    // The whole data of one item for one type; none when the item does not deliver it, the pasteboard
    // changed, no answer came in time, or the data is longer than `maxBytes` (it is then not loaded, and
    // the answer says so).
    virtual ItemData itemData(int item, const QString& type, qint64 maxBytes) = 0;

    // Takes the pasteboard over with these items (none leaves it empty); returns the new change count.
    virtual qint64 write(const QList<Item>& items) = 0;
};

} // namespace platform
