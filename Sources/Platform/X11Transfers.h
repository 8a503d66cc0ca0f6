#pragma once
// Reading one representation of an X11 selection: how much of it is wanted, how a transfer ended, and
// the decisions taken as an incremental (INCR) transfer arrives chunk by chunk. Pure, so the order of the
// decisions can be checked without a display; X11Pasteboard waits on the owner and feeds them.
#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace platform::X11Transfers {

// How a conversion of the selection ended.
enum class Outcome {
    read,         // the whole data
    partial,      // the start of the data: the rest is over the limit, or was not needed
    notAsked,     // nothing was asked: no connection, a newer state than the one read, no target, no wait left
    refused,      // the owner answered that it has no such data
    noAnswer,     // the owner did not answer, or stopped sending, in time
    tooLarge,     // the data is longer than the limit; `size` is how long it is at least
    ownerChanged, // a newer owner appeared before the transfer was whole
    failed,       // the server failed a request, or the connection broke
};

struct Transfer {
    Outcome outcome;
    QByteArray data = {};
    qint64 size = 0;
    bool ownersFault = false; // no answer within the time the owner was given for it
    quint32 type = 0;         // for data that came in one piece: its type (an atom) and format
    quint8 format = 0;

    // The data when it came whole.
    std::optional<QByteArray> bytes() const
    {
        return outcome == Outcome::read ? std::optional<QByteArray>(data) : std::nullopt;
    }
};

// What is read of a representation: all of it, at most `maxBytes`; or, for a representation whose start
// is of use by itself (a list of lines), as much of its start as fits, and no more once `enough` holds
// for what has come.
struct Wanted {
    qint64 maxBytes = 0;
    bool start = false;
    std::function<bool(const QByteArray&)> enough = {};
};

// An incremental transfer as it arrives. Its size decides before the clock does: an announced size over
// the limit ends it at once, and a chunk that came is always measured, also when the time for the
// transfer ran out before it was looked at; only a chunk that did not come at all leaves the outcome to
// the clock.
class IncrementalReading {
public:
    explicit IncrementalReading(Wanted wanted);

    // The size the owner announced, a lower bound (0 when it announced none). An outcome when that alone
    // decides; otherwise the first chunk is asked for.
    std::optional<Transfer> announced(qint64 size);

    // A chunk that came (empty: the end), and whether the time for the transfer had run out by then. An
    // outcome when the transfer is decided; otherwise the next chunk is asked for.
    std::optional<Transfer> chunk(QByteArrayView bytes, bool late);

private:
    Wanted m_wanted;
    QByteArray m_data;
};

} // namespace platform::X11Transfers
