#pragma once
// The general pasteboard on X11: the CLIPBOARD selection, on a connection of its own.
//
// Change count: our own counter, raised whenever another client becomes the selection owner (XFixes) and
// on every write of ours; an owner that merely exits leaves it alone. It starts from the clock, so a
// count seen before a restart is never mistaken for the present one.
//
// Reading: every read answers for the state that changeCount (or write) last reported; once a newer
// owner has appeared they return nothing until the count is read again, so the type list a caller checked
// and the data it then reads always come from the same owner. Each transfer is checked against the owner
// before and after, is abandoned when a newer owner appears, and is never loaded past the caller's byte
// limit; a representation that goes past it is too large, whatever the clock did (an incremental transfer
// is measured chunk by chunk as it comes). Of a file list, only the start that its first items need is
// read. Waiting on other clients is bounded: half a second for each answer (or each chunk of an
// incremental transfer), one second per representation, and one second in all between two readings of
// the change count, so a stuck owner cannot hold up a poll for longer. A target that an owner client has
// once left unanswered is waited for only a moment for a while after, so an owner that keeps taking the
// clipboard and never answers cannot hold up one poll after another.
//
// Writing: we become the owner and serve TARGETS, TIMESTAMP and every stored representation (large ones
// incrementally) from the Qt event loop until another client takes the selection over. On request the
// same contents are offered as the PRIMARY selection too (what terminals paste with Shift+Insert).
#include "Pasteboard.h"

#include <QHash>
#include <QObject>
#include <memory>

namespace platform {

class X11Pasteboard : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // Connects to the named display, or to $DISPLAY when none is named.
    explicit X11Pasteboard(const QByteArray& display = {}, QObject* parent = nullptr);
    ~X11Pasteboard() override;

    // False when the display could not be opened or lacks XFixes; the pasteboard then stays empty.
    bool isConnected() const;
    // Whether the selection is ours (the last write still owns it).
    bool ownsSelection() const;

    // Makes the PRIMARY selection hold what the last write put on the clipboard too, while that write
    // still owns the clipboard; it is served like the clipboard until another client takes PRIMARY (or
    // until the next call). False when the clipboard is no longer ours or PRIMARY could not be taken.
    bool copyToPrimary();

    // The most time spent waiting on other clients for one representation, and in all between two
    // readings of the change count.
    static constexpr int transferTimeoutMs = 1000;
    // The most time an owner is given to answer a request, or to send the next chunk of a transfer.
    static constexpr int answerTimeoutMs = 500;
    // The most bytes of a file list read to learn the items; of a longer list, the whole lines within them.
    static constexpr qint64 maxUriListBytes = 4 * 1024 * 1024;
    // The most files of a list read: as many items as the program ever lists (500). A longer list is read
    // only as far as they go.
    static constexpr int maxUriListItems = 500;

    qint64 changeCount() override;
    QStringList types() override;
    QList<QStringList> itemTypes(int maxItems) override;
    ItemData itemData(int item, const QString& type, qint64 maxBytes) override;
    qint64 write(const QList<Item>& items) override;

private:
    struct Connection;
    struct Snapshot;
    struct OutgoingTransfer;

    bool readable();
    const Snapshot& snapshot();
    // The snapshot with the file list (or single web address) read, for reading the items.
    const Snapshot& snapshotWithItems();

    std::unique_ptr<Connection> m_x;
};

} // namespace platform
