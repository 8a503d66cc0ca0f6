#pragma once
// The general pasteboard on X11: the CLIPBOARD selection, on a connection of its own.
//
// Change count: worked out from what the X server keeps about the present owner, its window and the time
// it took the selection (as XFixes reports a new owner), and likewise for our own writes; so it moves
// whenever another client becomes the owner or we write, and a new process reads the same count as the
// last one while the clipboard keeps its owner. For the owner found at the start, that time is what the
// owner tells (the TIMESTAMP target) when it answers at once; continueFrom takes an earlier run's count
// for an owner that does not tell, or for an empty clipboard. An owner that does not tell may have taken
// the selection again with the same window (terminals do for every copy; a new client may get the window
// id of one gone): continueFrom then says so, and only the contents can tell. An owner that merely exits
// leaves the count alone (ownerLeft then says so).
//
// Reading: every read answers for the state that changeCount (or write) last reported; once a newer
// owner has appeared they return nothing until the count is read again, so the type list a caller checked
// and the data it then reads always come from the same owner. Each transfer is checked against the owner
// before and after, is abandoned when a newer owner appears, and is never loaded past the caller's byte
// limit; a representation that goes past it is too large, whatever the clock did (an incremental transfer
// is measured chunk by chunk as it comes). Of a file list, only the start that its first items need is
// read. Waiting on other clients is bounded (an answer, a representation, all of one state), and a target
// that an owner client has once left unanswered is waited for only a moment for a while after. Those
// waits are meant for a worker thread: reading() gives one state to read there, on a connection of the
// reader's own, while this one goes on serving and counting on the main thread.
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

    // The most time an owner is given to answer a request, or to send the next chunk of a transfer: an
    // application that makes the data on request (an image encoded anew) may take a second or two.
    static constexpr int answerTimeoutMs = 3000;
    // The most time spent waiting on other clients for one representation.
    static constexpr int transferTimeoutMs = 10000;
    // The most time spent waiting on other clients for all of one state.
    static constexpr int readingTimeoutMs = 20000;
    // The most bytes of a file list read to learn the items; of a longer list, the whole lines within them.
    static constexpr qint64 maxUriListBytes = 4 * 1024 * 1024;
    // The most files of a list read: as many items as the program ever lists (500). A longer list is read
    // only as far as they go.
    static constexpr int maxUriListItems = 500;

    qint64 changeCount() override;
    // The owner's window and the time it took the selection, as the server keeps them.
    std::optional<PasteboardChange> lastChange() override;
    QStringList types() override;
    QList<QStringList> itemTypes(int maxItems) override;
    ItemData itemData(int item, const QString& type, qint64 maxBytes) override;
    qint64 write(const QList<Item>& items) override;
    std::unique_ptr<PasteboardReading> reading() override;
    bool ownerLeft() override;
    bool continueFrom(qint64 count) override;

private:
    struct Connection;
    struct Snapshot;
    struct OutgoingTransfer;
    struct ReaderConnection;
    class Reading;

    std::unique_ptr<Connection> m_x;
    std::shared_ptr<ReaderConnection> m_reader;
};

} // namespace platform
