#pragma once
// The general pasteboard as the platform offers it: a change count, the types it reports, its items with
// the types each offers, data fetched type by type, and a write that replaces the contents.
// Type identifiers are the macOS ones ("public.utf8-plain-text", ...); an implementation translates them
// at its edge. Used on the main thread, but for readings (below), which serve one other thread.
#include "PasteboardChange.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>
#include <optional>

namespace platform {

// What one state of the pasteboard holds, asked for type by type.
class PasteboardContents {
public:
    // What an item gave for one type: its whole data, or none.
    struct ItemData {
        std::optional<QByteArray> bytes;
        // There is no data because it is longer than the limit asked for; it was not loaded.
        bool tooLarge = false;
    };

    PasteboardContents() = default;
    virtual ~PasteboardContents() = default;
    PasteboardContents(const PasteboardContents&) = delete;
    PasteboardContents& operator=(const PasteboardContents&) = delete;

    // The type identifiers the pasteboard reports (the union over its items).
    virtual QStringList types() = 0;

    // The types each item offers, in pasteboard order, for at most `maxItems` items.
    virtual QList<QStringList> itemTypes(int maxItems) = 0;

    // The whole data of one item for one type; none when the item does not deliver it, the pasteboard
    // changed, no answer came in time, or the data is longer than `maxBytes` (it is then not loaded, and
    // the answer says so).
    virtual ItemData itemData(int item, const QString& type, qint64 maxBytes) = 0;
};

// One state of the pasteboard, the one a change count reported, read on one other thread (a capture
// worker) while the pasteboard goes on serving the main thread. Reading may wait on other applications
// for seconds; it gives nothing more once the state is gone.
class PasteboardReading : public PasteboardContents {
public:
    // Whether the state is gone, so what was read of it may be incomplete: a newer owner took the
    // pasteboard over, or the application that owned it left, before the last read ended.
    virtual bool isStale() = 0;
    // Ends any wait at once; later reads give nothing. Callable from any thread.
    virtual void cancel() = 0;
};

class Pasteboard : public PasteboardContents {
public:
    using Item = QMap<QString, QByteArray>; // type identifier -> bytes

    // Changes whenever the pasteboard's owner or contents change; cheap enough to poll.
    virtual qint64 changeCount() = 0;

    // When, and by which window, the state that changeCount (or write) last reported was made, as the
    // window system recorded it; none where it is not known (an empty pasteboard, an owner that told no
    // time when it was found at the start, a pasteboard that keeps no such record).
    virtual std::optional<PasteboardChange> lastChange() { return std::nullopt; }

    // Takes the pasteboard over with these items (none leaves it empty); returns the new change count.
    virtual qint64 write(const QList<Item>& items) = 0;

    // A reading of the state that changeCount (or write) last reported, for use on one other thread;
    // null when this pasteboard is read on its own thread only, through the calls above.
    virtual std::unique_ptr<PasteboardReading> reading() { return nullptr; }

    // Whether the application that owned the state the change count stands for has left, taking its
    // contents with it: the pasteboard is empty, though nothing new was copied (the count stays).
    virtual bool ownerLeft() { return false; }

    // The change count an earlier process read last. A pasteboard whose counts are worked out anew by
    // every process takes it as its present count when the present contents are still the ones it
    // stood for, or when the pasteboard is empty, so that a restart sees no change. Only before any
    // change has been seen. True when it took the count for an owner that may have copied again since
    // without its telling (the same owner, which tells no time): only the contents can say whether they
    // are still the ones the count stood for.
    virtual bool continueFrom(qint64 count)
    {
        Q_UNUSED(count);
        return false;
    }
};

} // namespace platform
