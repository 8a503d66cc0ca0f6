#pragma once
// The one small interface through which capture and copy-back reach the pasteboard, so the clipboard
// monitor can be driven by any pasteboard, real or simulated. Implemented by reference objects only; used
// on the main thread, but for readings, which serve one capture worker. None of the requirements fails: a
// missing value is an absent result or an empty list.
#include "PasteboardChange.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>
#include <optional>

struct ClipPayload;

// What a pasteboard state holds, read as capture reads it.
class PasteboardContentsAccess {
public:
    PasteboardContentsAccess() = default;
    virtual ~PasteboardContentsAccess() = default;
    PasteboardContentsAccess(const PasteboardContentsAccess&) = delete;
    PasteboardContentsAccess& operator=(const PasteboardContentsAccess&) = delete;

    // The type identifiers the pasteboard currently reports (empty when it reports none).
    virtual QStringList types() = 0;

    // The pasteboard's text for a type identifier, or absent.
    virtual std::optional<QString> string(const QString& type) = 0;

    // One map from type identifier to bytes per pasteboard item, in pasteboard order, for at most
    // PasteboardType::maxPasteboardItems items. Each map holds the requested types the item delivered
    // (asked for in the order of `types`) and at most one image type; an item that offers none of the
    // requested types still gives an (empty) map.
    virtual QList<QMap<QString, QByteArray>> readItems(const QStringList& types) = 0;

    // The requested types that the last readItems found on each item but left out, unread, because each
    // was larger than what was left of the byte budget: one list per map, in the same order. Empty for a
    // pasteboard that loads everything. A clip that needed one of them is too large rather than empty.
    virtual QList<QStringList> typesTooLarge() const { return {}; }
};

// One pasteboard state, the one the change count last reported, read on a capture worker thread while the
// pasteboard goes on serving the main thread.
class PasteboardReading : public PasteboardContentsAccess {
public:
    // Whether the state went away before the last read ended (a newer copy, or its owner left), so what
    // was read may be incomplete and stands for nothing on the pasteboard now.
    virtual bool isStale() = 0;
    // Ends any wait at once; later reads give nothing. Callable from any thread.
    virtual void cancel() = 0;
};

class PasteboardAccess : public PasteboardContentsAccess {
public:
    // The pasteboard's change count, which changes whenever the pasteboard's owner or contents change.
    virtual qint64 changeCount() = 0;

    // When, and by which window, the state that changeCount last reported was made (see
    // platform::Pasteboard); none where that is not known.
    virtual std::optional<platform::PasteboardChange> lastChange() { return std::nullopt; }

    // Replaces the pasteboard's contents with the payload's items (every entry of every map) and returns
    // the change count after the write; the count differs from the one before.
    virtual qint64 write(const ClipPayload& payload) = 0;

    // A reading of the state that changeCount last reported, for a capture worker thread; null when the
    // pasteboard is read here, on the main thread, through the calls above.
    virtual std::unique_ptr<PasteboardReading> reading() { return nullptr; }

    // Whether the application that owned the present contents has left and taken them with it, the
    // change count staying as it was.
    virtual bool ownerLeft() { return false; }

    // The change count that an earlier run of the program read last (see platform::Pasteboard); true when
    // the present contents may have changed though the count was taken, so they are to be compared with
    // what that run saw.
    virtual bool continueFrom(qint64 count)
    {
        Q_UNUSED(count);
        return false;
    }
};
