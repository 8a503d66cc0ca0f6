#pragma once
// The one small interface through which capture and copy-back reach the pasteboard, so the clipboard
// monitor can be driven by any pasteboard, real or simulated. Implemented by reference objects only; used
// on the main thread. None of the requirements fails: a missing value is an absent result or an empty list.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

struct ClipPayload;

class PasteboardAccess {
public:
    PasteboardAccess() = default;
    virtual ~PasteboardAccess() = default;
    PasteboardAccess(const PasteboardAccess&) = delete;
    PasteboardAccess& operator=(const PasteboardAccess&) = delete;

    // The pasteboard's change count, which changes whenever the pasteboard's owner or contents change.
    virtual qint64 changeCount() = 0;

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

    // Replaces the pasteboard's contents with the payload's items (every entry of every map) and returns
    // the change count after the write; the count differs from the one before.
    virtual qint64 write(const ClipPayload& payload) = 0;
};
