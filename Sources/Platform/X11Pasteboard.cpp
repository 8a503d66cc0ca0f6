#include "X11Pasteboard.h"

#include "PlatformLogging.h"
#include "X11PasteboardTypes.h"
#include "X11Transfers.h"
#include "XConnection.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <poll.h>
#include <xcb/xfixes.h>

namespace platform {

namespace {

const QString fileURLType = QStringLiteral("public.file-url");
const QString urlType = QStringLiteral("public.url");
const QString concealedType = QStringLiteral("org.nspasteboard.ConcealedType");

constexpr qint64 nanosPerMs = 1000000;
constexpr qint64 maxTargetsBytes = 64 * 1024;
constexpr qint64 maxHintBytes = 256;
constexpr qint64 maxMozUrlBytes = 64 * 1024;
constexpr int maxTargetNames = 1024;
constexpr qint64 outgoingIdleMs = 10000;
// A target that an owner client once left unanswered is waited for this little, for a while after.
constexpr qint64 distrustedWaitMs = 20;
constexpr qint64 distrustMs = 30000;
// A transfer's window that its owner did not answer in time is kept this long (at most this many of them),
// so that a late answer finds the window it was asked for: an owner writing to a window that is gone gets
// an X error, which ends a program using Xlib's default handling (xclip), and its copy with it.
constexpr qint64 unansweredWindowMs = 60000;
constexpr int maxUnansweredWindows = 64;
// A wait for our own server (a timestamp for taking a selection) never takes longer.
constexpr int serverWaitMs = 1000;
// How long an owner is given to tell when it took the selection, at start, on the main thread.
constexpr int startTimestampWaitMs = 100;
// How often a wait looks whether its reading was cancelled.
constexpr int cancelCheckMs = 25;

// The change count of a state: the owner's window and the time it took the selection, as the server
// keeps them, so that every process works out the same count for the same copy. A resource id has its
// three high bits clear.
constexpr int ownerBits = 29;
constexpr qint64 ownerMask = (qint64(1) << ownerBits) - 1;
qint64 stateCount(xcb_window_t owner, xcb_timestamp_t time)
{
    return (qint64(time) << ownerBits) | (qint64(owner) & ownerMask);
}
xcb_window_t ownerOfCount(qint64 count) { return xcb_window_t(count & ownerMask); }
xcb_timestamp_t timeOfCount(qint64 count) { return xcb_timestamp_t(quint64(count) >> ownerBits); }

} // namespace

using X11Transfers::Outcome;
using X11Transfers::Transfer;
using X11Transfers::Wanted;

struct X11Pasteboard::OutgoingTransfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    QByteArray data;
    qint64 offset = 0;
    QElapsedTimer lastActivity;
};

struct X11Pasteboard::Snapshot {
    qint64 count = -1;
    QHash<QByteArray, xcb_atom_t> targets;
    bool concealed = false;
    X11PasteboardTypes::Offer offer;
    bool urisRead = false; // the file list (or single web address) has been read
    X11PasteboardTypes::UriList uris;
    QStringList firstItemTypes;
};

struct X11Pasteboard::Connection {
    // `serving`: the connection that writes and serves the selection, its events delivered by the event
    // loop; otherwise one that only reads, on a worker thread, its events handled as it waits.
    Connection(const QByteArray& display, bool serving) : conn(display), c(conn.get()), serving(serving) {}

    XConnection conn;
    xcb_connection_t* c;
    xcb_window_t window = XCB_NONE;
    uint8_t xfixesEvent = 0;
    uint32_t chunkBytes = 256 * 1024;
    xcb_atom_t clipboard = XCB_NONE, primary = XCB_NONE, targets = XCB_NONE, timestamp = XCB_NONE, incr = XCB_NONE,
               transferProperty = XCB_NONE, timeProperty = XCB_NONE;

    bool serving;
    qint64 count = 0;   // the change count
    qint64 pinned = 0;  // the count that reads answer for
    qint64 waitBudgetNs = readingTimeoutMs * nanosPerMs;
    xcb_window_t ownerWindow = XCB_NONE;          // the present owner's window
    xcb_timestamp_t ownerTime = XCB_CURRENT_TIME; // when the present owner took the selection
    bool ownerTimeKnown = false;                  // it is (it is not for the owner found at the start)
    bool ownerLeft = false;                       // the present owner left, taking its contents
    bool changeSeen = false;                      // a new owner or a write of ours since the start
    const std::atomic<bool>* cancelled = nullptr; // a reader's: its reading was cancelled
    uint32_t clientMask = 0;                      // the bits of a resource id that name its client
    uint32_t ownerClient = 0;                     // the client of the present owner's window
    // The targets that owner clients left unanswered, with the time until which they are waited for briefly.
    QHash<std::pair<uint32_t, xcb_atom_t>, QDeadlineTimer> distrusted;
    // The windows of transfers left unanswered, until when they are kept; nothing reads them any more.
    QList<std::pair<xcb_window_t, QDeadlineTimer>> unansweredWindows;

    bool owned = false;
    xcb_timestamp_t ownTime = XCB_CURRENT_TIME;
    QList<Item> ownItems;
    QList<QPair<xcb_atom_t, QByteArray>> offers;
    // PRIMARY, when it was made to hold what we wrote: served alike until another client takes it.
    struct {
        bool owned = false;
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        QList<QPair<xcb_atom_t, QByteArray>> offers;
    } primaryCopy;
    QList<OutgoingTransfer> outgoing;

    Snapshot snapshot;
    bool usable = false; // connected, with XFixes

    bool connected() const { return usable && conn.isConnected(); }

    void loseOwnership()
    {
        owned = false;
        ownItems.clear();
        offers.clear();
    }

    void dispatch(const xcb_generic_event_t* event)
    {
        const uint8_t type = event->response_type & 0x7f;
        if (xfixesEvent && type == xfixesEvent + XCB_XFIXES_SELECTION_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
            if (notify->selection != clipboard || notify->owner == window)
                return; // our own writes count themselves
            if (owned)
                loseOwnership();
            if (notify->subtype != XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER || notify->owner == XCB_NONE) {
                // The owner went away: its contents are gone, but nothing new was copied. A client that
                // closed is forgotten, as its id may go to another one.
                if (notify->subtype == XCB_XFIXES_SELECTION_EVENT_SELECTION_CLIENT_CLOSE)
                    distrusted.removeIf([this](const auto& entry) { return entry.key().first == ownerClient; });
                snapshot = Snapshot{};
                snapshot.count = count;
                ownerLeft = true;
                return;
            }
            count = stateCount(notify->owner, notify->selection_timestamp);
            ownerWindow = notify->owner;
            ownerTime = notify->selection_timestamp;
            ownerTimeKnown = true;
            ownerLeft = false;
            changeSeen = true;
            ownerClient = notify->owner & clientMask;
            waitBudgetNs = readingTimeoutMs * nanosPerMs;
        } else if (type == XCB_SELECTION_CLEAR) {
            const auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(event);
            if (clear->selection == clipboard && clear->owner == window)
                loseOwnership();
            else if (clear->selection == primary && clear->owner == window)
                primaryCopy = {};
        } else if (type == XCB_SELECTION_REQUEST) {
            serve(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (notify->state == XCB_PROPERTY_DELETE)
                continueOutgoing(notify->window, notify->atom);
        }
    }

    void processPending()
    {
        if (!connected())
            return;
        if (serving) {
            conn.deliverPendingEvents();
            return;
        }
        while (XEvent event = conn.nextEvent())
            dispatch(event.get());
    }

    bool isCancelled() const { return cancelled && cancelled->load(); }

    // Whether the present owner's client once left this target unanswered, not long ago.
    bool distrustedTarget(xcb_atom_t target)
    {
        const auto found = distrusted.constFind({ownerClient, target});
        if (found == distrusted.cend())
            return false;
        if (!found->hasExpired())
            return true;
        distrusted.erase(found);
        return false;
    }

    // Waits for the first event that `matches`, handling every other event as usual. Gives up at the
    // deadline, when the connection fails, or, with `whileCount`, as soon as the change count moves.
    XEvent waitFor(const std::function<bool(const xcb_generic_event_t*)>& matches, const QDeadlineTimer& deadline,
                   std::optional<qint64> whileCount)
    {
        xcb_flush(c);
        for (;;) {
            while (XEvent event = conn.nextEvent()) {
                if (matches(event.get()))
                    return event;
                dispatch(event.get());
                if (whileCount && count != *whileCount)
                    return {};
            }
            if (!connected() || deadline.hasExpired() || isCancelled())
                return {};
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            const qint64 leftMs = deadline.remainingTime();
            ::poll(&fd, 1, static_cast<int>(std::clamp<qint64>(leftMs, 1, cancelled ? cancelCheckMs : transferTimeoutMs)));
        }
    }

    // Waits for the owner's answer to a request, or for its next chunk: at most answerTimeoutMs, and never
    // past `deadline`. Tells whether the owner let its own time run out.
    XEvent waitForOwner(const std::function<bool(const xcb_generic_event_t*)>& matches,
                        const QDeadlineTimer& deadline, qint64 expected, bool& ownersFault)
    {
        const QDeadlineTimer answerDeadline(answerTimeoutMs, Qt::PreciseTimer);
        const bool ownersTime = answerDeadline.deadlineNSecs() < deadline.deadlineNSecs();
        XEvent event = waitFor(matches, ownersTime ? answerDeadline : deadline, expected);
        ownersFault = !event && ownersTime && count == expected && connected();
        return event;
    }

    // Converts the selection to `target` and reads the result, as much of it as `wanted`, within the wait
    // budget. Only a whole transfer from the owner that the change count last reported is read. A target
    // that the owner's client leaves unanswered is waited for only a moment for a while after, so an owner
    // that keeps taking the selection and never answers costs little after the first time.
    Transfer convert(xcb_atom_t target, const Wanted& wanted, int boundMs = transferTimeoutMs)
    {
        processPending();
        if (!connected() || count != pinned || target == XCB_NONE || waitBudgetNs <= 0 || isCancelled()) {
            Transfer skipped{Outcome::notAsked};
            log(target, skipped);
            return skipped;
        }
        const qint64 expected = count;
        QElapsedTimer elapsed;
        elapsed.start();
        const bool brief = distrustedTarget(target);
        // The whole bound of a representation is the owner's; what is left of a poll's budget is not.
        const bool wholeBound = !brief && boundMs == transferTimeoutMs && waitBudgetNs >= transferTimeoutMs * nanosPerMs;
        const qint64 boundNs = (brief ? qMin<qint64>(distrustedWaitMs, boundMs) : boundMs) * nanosPerMs;
        QDeadlineTimer deadline(Qt::PreciseTimer);
        deadline.setPreciseRemainingTime(0, qMin<qint64>(boundNs, waitBudgetNs), Qt::PreciseTimer);
        // A window of its own for every transfer, so an abandoned owner can never write into a later one.
        const xcb_window_t requestor = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, 0, requestor, conn.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        xcb_convert_selection(c, requestor, clipboard, target, transferProperty, ownerTime);
        Transfer result = transfer(requestor, target, wanted, deadline, expected);
        retire(requestor, result.outcome != Outcome::noAnswer && result.outcome != Outcome::ownerChanged);
        xcb_flush(c);
        waitBudgetNs -= elapsed.nsecsElapsed();
        processPending();
        if (count != expected) // what was read belongs to a state that is gone
            result = Transfer{Outcome::ownerChanged};
        log(target, result);
        if (result.outcome == Outcome::noAnswer && (result.ownersFault || (wholeBound && deadline.hasExpired()))) {
            distrusted.insert({ownerClient, target}, QDeadlineTimer(distrustMs));
            qCDebug(pasteboardLog) << "its owner is asked for it again only briefly for the next"
                                   << distrustMs / 1000 << "s";
        } else if (brief && (result.outcome == Outcome::read || result.outcome == Outcome::partial
                             || result.outcome == Outcome::refused || result.outcome == Outcome::tooLarge)) {
            distrusted.remove({ownerClient, target}); // it answers again
        }
        return result;
    }

    // A transfer's window goes once its owner has answered; one still waiting for an answer (or for the
    // rest of one) is kept a while, and those kept long enough go.
    void retire(xcb_window_t requestor, bool answered)
    {
        while (!unansweredWindows.isEmpty()
               && (unansweredWindows.front().second.hasExpired() || unansweredWindows.size() >= maxUnansweredWindows)) {
            xcb_destroy_window(c, unansweredWindows.front().first);
            unansweredWindows.pop_front();
        }
        if (answered)
            xcb_destroy_window(c, requestor);
        else
            unansweredWindows.push_back({requestor, QDeadlineTimer(unansweredWindowMs)});
    }

    Transfer transfer(xcb_window_t requestor, xcb_atom_t target, const Wanted& wanted,
                      const QDeadlineTimer& deadline, qint64 expected)
    {
        bool ownersFault = false;
        XEvent answer = waitForOwner(
            [&](const xcb_generic_event_t* e) {
                if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                    return false;
                const auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
                return n->requestor == requestor && n->selection == clipboard && n->target == target;
            },
            deadline, expected, ownersFault);
        if (!answer)
            return unanswered(expected, ownersFault);
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(answer.get());
        if (notify->property == XCB_NONE)
            return {Outcome::refused};
        auto header = conn.reply(xcb_get_property_reply,
                                 xcb_get_property(c, 0, requestor, notify->property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0));
        if (!header || header->type == XCB_NONE)
            return {Outcome::failed};
        if (header->type == incr)
            return incremental(requestor, notify->property, wanted, deadline, expected);
        const qint64 size = header->bytes_after;
        if (size > wanted.maxBytes && !wanted.start)
            return {Outcome::tooLarge, {}, size};
        // The property is read only as far as wanted: a start of it ends on a whole 32-bit unit.
        const qint64 length = qMin(size, wanted.maxBytes);
        auto reply = conn.reply(xcb_get_property_reply,
                                xcb_get_property(c, 1, requestor, notify->property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                                 static_cast<uint32_t>((length + 3) / 4)));
        if (!reply)
            return {Outcome::failed};
        const qint64 got = qMin<qint64>(xcb_get_property_value_length(reply.get()), length);
        return {got < size ? Outcome::partial : Outcome::read,
                QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), got),
                0,
                false,
                reply->type,
                reply->format};
    }

    Transfer incremental(xcb_window_t requestor, xcb_atom_t property, const Wanted& wanted,
                         const QDeadlineTimer& deadline, qint64 expected)
    {
        X11Transfers::IncrementalReading reading(wanted);
        // The announcement holds a lower bound of the size.
        auto announcement = conn.reply(xcb_get_property_reply, xcb_get_property(c, 0, requestor, property, incr, 0, 1));
        qint64 announced = 0;
        if (announcement && announcement->format == 32 && xcb_get_property_value_length(announcement.get()) == 4)
            announced = *static_cast<const uint32_t*>(xcb_get_property_value(announcement.get()));
        if (std::optional<Transfer> decided = reading.announced(announced))
            return *decided;
        // Deleting the announcement asks the owner for the first chunk; each deletion of a chunk asks for
        // the next; an empty chunk ends the transfer.
        xcb_delete_property(c, requestor, property);
        for (;;) {
            bool ownersFault = false;
            XEvent next = waitForOwner(
                [&](const xcb_generic_event_t* e) {
                    if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                        return false;
                    const auto* n = reinterpret_cast<const xcb_property_notify_event_t*>(e);
                    return n->window == requestor && n->atom == property && n->state == XCB_PROPERTY_NEW_VALUE;
                },
                deadline, expected, ownersFault);
            if (!next)
                return unanswered(expected, ownersFault);
            // A chunk that came is measured even when the time ran out before it was looked at: one that
            // takes the transfer past the limit makes it too large, whatever the clock did.
            const bool late = deadline.hasExpired();
            auto reply = conn.reply(
                xcb_get_property_reply,
                xcb_get_property(c, 1, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4));
            if (!reply)
                return {Outcome::failed};
            const QByteArrayView chunk(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                       xcb_get_property_value_length(reply.get()));
            if (std::optional<Transfer> decided = reading.chunk(chunk, late))
                return *decided;
            xcb_flush(c);
        }
    }

    // The end of a transfer whose answer did not come.
    Transfer unanswered(qint64 expected, bool ownersFault) const
    {
        if (count != expected)
            return {Outcome::ownerChanged};
        if (!connected())
            return {Outcome::failed};
        return {Outcome::noAnswer, {}, 0, ownersFault};
    }

    // Says why a conversion gave no data; never what the data was.
    void log(xcb_atom_t target, const Transfer& result)
    {
        if (result.outcome == Outcome::read || !pasteboardLog().isDebugEnabled())
            return;
        const QByteArray name = target == XCB_NONE ? QByteArray("(none)") : conn.atomName(target).value_or("?");
        switch (result.outcome) {
        case Outcome::read:
            break;
        case Outcome::partial:
            qCDebug(pasteboardLog) << "read" << result.data.size() << "bytes of the start of" << name;
            break;
        case Outcome::notAsked:
            qCDebug(pasteboardLog) << "not asked for" << name << "- connected:" << connected()
                                   << "state read:" << (count == pinned)
                                   << "wait left (ms):" << waitBudgetNs / nanosPerMs;
            break;
        case Outcome::refused:
            qCDebug(pasteboardLog) << "the owner refused" << name;
            break;
        case Outcome::noAnswer:
            qCDebug(pasteboardLog) << "the owner did not answer for" << name << "in time";
            break;
        case Outcome::tooLarge:
            qCDebug(pasteboardLog) << name << "is larger than the limit: at least" << result.size << "bytes";
            break;
        case Outcome::ownerChanged:
            qCDebug(pasteboardLog) << "a newer owner appeared while" << name << "was read";
            break;
        case Outcome::failed:
            qCDebug(pasteboardLog) << "the server failed while" << name << "was read";
            break;
        }
    }

    void answer(const xcb_selection_request_event_t& request, xcb_atom_t property)
    {
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        xcb_flush(c);
    }

    void serve(const xcb_selection_request_event_t& request)
    {
        const bool isPrimary = request.selection == primary && primary != XCB_NONE;
        const bool held = isPrimary ? primaryCopy.owned : request.selection == clipboard && owned;
        const xcb_timestamp_t heldSince = isPrimary ? primaryCopy.time : ownTime;
        const bool current = request.time == XCB_CURRENT_TIME || heldSince == XCB_CURRENT_TIME
                             || request.time >= heldSince;
        if (request.owner != window || !held || !current) {
            answer(request, XCB_NONE);
            return;
        }
        const QList<QPair<xcb_atom_t, QByteArray>>& served = isPrimary ? primaryCopy.offers : offers;
        const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
        if (request.target == targets) {
            QList<xcb_atom_t> list{targets, timestamp};
            for (const auto& offer : served)
                list.append(offer.first);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                list.size(), list.constData());
        } else if (request.target == timestamp) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32, 1,
                                &heldSince);
        } else {
            const auto offer = std::find_if(served.cbegin(), served.cend(),
                                            [&](const auto& o) { return o.first == request.target; });
            if (offer == served.cend()) {
                answer(request, XCB_NONE);
                return;
            }
            const QByteArray& data = offer->second;
            if (data.size() > static_cast<qsizetype>(chunkBytes)) {
                const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &mask);
                const uint32_t size = static_cast<uint32_t>(qMin<qint64>(data.size(), UINT32_MAX));
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, incr, 32, 1, &size);
                OutgoingTransfer transfer{request.requestor, property, request.target, data, 0, {}};
                transfer.lastActivity.start();
                outgoing.erase(std::remove_if(outgoing.begin(), outgoing.end(),
                                              [&](const OutgoingTransfer& t) {
                                                  return t.requestor == request.requestor && t.property == property;
                                              }),
                               outgoing.end());
                outgoing.append(std::move(transfer));
            } else {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                    data.size(), data.constData());
            }
        }
        answer(request, property);
    }

    void continueOutgoing(xcb_window_t requestor, xcb_atom_t property)
    {
        outgoing.erase(std::remove_if(outgoing.begin(), outgoing.end(),
                                      [](const OutgoingTransfer& t) {
                                          return t.lastActivity.hasExpired(outgoingIdleMs);
                                      }),
                       outgoing.end());
        for (qsizetype i = 0; i < outgoing.size(); ++i) {
            OutgoingTransfer& transfer = outgoing[i];
            if (transfer.requestor != requestor || transfer.property != property)
                continue;
            const qint64 length = qMin<qint64>(chunkBytes, transfer.data.size() - transfer.offset);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, transfer.type, 8,
                                static_cast<uint32_t>(length), transfer.data.constData() + transfer.offset);
            xcb_flush(c);
            transfer.offset += length;
            transfer.lastActivity.start();
            if (length == 0) // the empty chunk that ends the transfer has been written
                outgoing.removeAt(i);
            return;
        }
    }

    // A server timestamp for taking the selection, from a zero-length append to our own window.
    xcb_timestamp_t serverTime()
    {
        xcb_change_property(c, XCB_PROP_MODE_APPEND, window, timeProperty, XCB_ATOM_INTEGER, 32, 0, nullptr);
        XEvent event = waitFor(
            [&](const xcb_generic_event_t* e) {
                if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto* n = reinterpret_cast<const xcb_property_notify_event_t*>(e);
                return n->window == window && n->atom == timeProperty;
            },
            QDeadlineTimer(serverWaitMs), std::nullopt);
        return event ? reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->time : XCB_CURRENT_TIME;
    }

    // Connects: our window, the atoms, and the selection's changes, the present owner and, for the
    // serving connection, when that owner took it (as far as it tells within a moment).
    bool open()
    {
        if (conn.isConnected())
            clientMask = ~xcb_get_setup(c)->resource_id_mask;
        const xcb_query_extension_reply_t* xfixes = conn.extension(xcb_xfixes_id);
        if (!xfixes)
            return false;
        usable = true;
        xfixesEvent = xfixes->first_event;
        conn.reply(xcb_xfixes_query_version_reply, xcb_xfixes_query_version(c, 5, 0));

        window = xcb_generate_id(c);
        const uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(c, 0, window, conn.root(), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);

        conn.intern({"CLIPBOARD", "PRIMARY", "TARGETS", "TIMESTAMP", "INCR", "_CORVANE_SELECTION",
                     "_CORVANE_TIMESTAMP"});
        clipboard = conn.atom("CLIPBOARD");
        primary = conn.atom("PRIMARY");
        targets = conn.atom("TARGETS");
        timestamp = conn.atom("TIMESTAMP");
        incr = conn.atom("INCR");
        transferProperty = conn.atom("_CORVANE_SELECTION");
        timeProperty = conn.atom("_CORVANE_TIMESTAMP");
        const uint32_t maxRequestBytes = xcb_get_maximum_request_length(c) * 4;
        chunkBytes = qMin<uint32_t>(256 * 1024, maxRequestBytes > 4096 ? maxRequestBytes - 1024 : 3072);

        xcb_xfixes_select_selection_input(c, window, clipboard,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        // Asked after the changes are selected, so no change falls between the two.
        const auto owner = conn.reply(xcb_get_selection_owner_reply, xcb_get_selection_owner(c, clipboard));
        ownerWindow = owner ? owner->owner : XCB_NONE;
        ownerClient = ownerWindow & clientMask;
        if (serving && ownerWindow != XCB_NONE)
            askOwnerTime();
        count = ownerWindow == XCB_NONE ? 0 : stateCount(ownerWindow, ownerTimeKnown ? ownerTime : 0);
        pinned = count;
        return true;
    }

    // When the present owner took the selection, as it tells (the TIMESTAMP target): an owner that does
    // not answer at once, or answers with anything but one 32-bit integer, leaves it unknown.
    void askOwnerTime()
    {
        pinned = count;
        const Transfer answer = convert(timestamp, {64}, startTimestampWaitMs);
        const xcb_timestamp_t* value = reinterpret_cast<const xcb_timestamp_t*>(answer.data.constData());
        if (answer.outcome == Outcome::read && answer.type == XCB_ATOM_INTEGER && answer.format == 32
            && answer.data.size() == 4 && *value != XCB_CURRENT_TIME) {
            ownerTime = *value;
            ownerTimeKnown = true;
        }
        // The wait for it is not counted against the first reading.
        waitBudgetNs = readingTimeoutMs * nanosPerMs;
    }

    bool readable()
    {
        processPending();
        return connected() && count == pinned;
    }

    const Snapshot& readSnapshot();
    const Snapshot& readSnapshotWithItems();
    QStringList readTypes();
    QList<QStringList> readItemTypes(int maxItems);
    ItemData readItemData(int item, const QString& type, qint64 maxBytes);
};

// The connection that reads for the readings, on the worker thread that reads, opened on first use;
// readings take turns on it.
struct X11Pasteboard::ReaderConnection {
    explicit ReaderConnection(QByteArray display) : display(std::move(display)) {}

    Connection& get()
    {
        if (!connection) {
            connection = std::make_unique<Connection>(display, false);
            connection->open();
        }
        return *connection;
    }

    const QByteArray display;
    std::mutex mutex;
    std::unique_ptr<Connection> connection;
};

// One state of the selection, read on a worker thread through the reader connection.
class X11Pasteboard::Reading : public PasteboardReading {
public:
    Reading(std::shared_ptr<ReaderConnection> reader, qint64 count, xcb_window_t owner)
        : m_reader(std::move(reader)), m_count(count), m_owner(owner)
    {
    }

    QStringList types() override
    {
        return read<QStringList>([](Connection& x) { return x.readTypes(); });
    }
    QList<QStringList> itemTypes(int maxItems) override
    {
        return read<QList<QStringList>>([maxItems](Connection& x) { return x.readItemTypes(maxItems); });
    }
    ItemData itemData(int item, const QString& type, qint64 maxBytes) override
    {
        return read<ItemData>([&](Connection& x) { return x.readItemData(item, type, maxBytes); });
    }
    bool isStale() override { return m_stale; }
    void cancel() override { m_cancelled = true; }

private:
    template <typename Result>
    Result read(const std::function<Result(Connection&)>& call)
    {
        std::lock_guard lock(m_reader->mutex);
        if (m_cancelled || m_stale)
            return {};
        Connection& x = m_reader->get();
        if (!x.connected())
            return {};
        if (!m_pinned && !pin(x)) {
            m_stale = true;
            return {};
        }
        x.pinned = m_count;
        x.waitBudgetNs = m_waitBudgetNs;
        x.cancelled = &m_cancelled;
        Result result = call(x);
        x.cancelled = nullptr;
        m_waitBudgetNs = x.waitBudgetNs;
        x.processPending();
        if (x.count != m_count || x.ownerLeft)
            m_stale = true;
        return result;
    }

    // Makes the reader connection answer for this state, if it is still the selection's.
    bool pin(Connection& x)
    {
        // The owner's change reached the serving connection; a round trip brings it to this one too.
        const auto owner = x.conn.reply(xcb_get_selection_owner_reply, xcb_get_selection_owner(x.c, x.clipboard));
        x.processPending();
        if (!owner || owner->owner != m_owner || x.ownerLeft)
            return false;
        if (x.changeSeen) {
            if (x.count != m_count)
                return false;
        } else {
            // Nothing changed since this connection was opened, after the state began: it is this one.
            x.count = m_count;
        }
        m_pinned = true;
        return true;
    }

    std::shared_ptr<ReaderConnection> m_reader;
    const qint64 m_count;
    const xcb_window_t m_owner;
    qint64 m_waitBudgetNs = readingTimeoutMs * nanosPerMs;
    bool m_pinned = false;
    std::atomic<bool> m_stale{false};
    std::atomic<bool> m_cancelled{false};
};

X11Pasteboard::X11Pasteboard(const QByteArray& display, QObject* parent)
    : QObject(parent),
      m_x(std::make_unique<Connection>(display, true)),
      m_reader(std::make_shared<ReaderConnection>(display))
{
    Connection& x = *m_x;
    if (!x.open()) {
        qCWarning(pasteboardLog) << (x.conn.isConnected() ? "the X server offers no XFixes extension"
                                                          : "cannot open the display")
                                 << (display.isEmpty() ? qgetenv("DISPLAY") : display) << "- the clipboard stays empty";
        return;
    }
    x.conn.flush();
    x.conn.deliverEvents([&x](const xcb_generic_event_t& event) { x.dispatch(&event); });
}

X11Pasteboard::~X11Pasteboard() = default;

bool X11Pasteboard::isConnected() const { return m_x->connected(); }

bool X11Pasteboard::ownsSelection() const { return m_x->owned; }

bool X11Pasteboard::copyToPrimary()
{
    Connection& x = *m_x;
    x.processPending();
    if (!x.connected() || !x.owned || x.primary == XCB_NONE)
        return false;
    const xcb_timestamp_t time = x.serverTime();
    xcb_set_selection_owner(x.c, x.window, x.primary, time);
    const auto owner = x.conn.reply(xcb_get_selection_owner_reply, xcb_get_selection_owner(x.c, x.primary));
    x.primaryCopy.owned = owner && owner->owner == x.window;
    x.primaryCopy.time = time;
    x.primaryCopy.offers = x.primaryCopy.owned ? x.offers : QList<QPair<xcb_atom_t, QByteArray>>();
    return x.primaryCopy.owned;
}

qint64 X11Pasteboard::changeCount()
{
    Connection& x = *m_x;
    x.processPending();
    x.pinned = x.count;
    x.waitBudgetNs = readingTimeoutMs * nanosPerMs;
    return x.count;
}

std::optional<PasteboardChange> X11Pasteboard::lastChange()
{
    const Connection& x = *m_x;
    const xcb_window_t owner = ownerOfCount(x.pinned);
    const xcb_timestamp_t time = timeOfCount(x.pinned);
    if (!x.connected() || owner == XCB_NONE || time == XCB_CURRENT_TIME)
        return std::nullopt;
    return PasteboardChange{time, owner};
}

bool X11Pasteboard::ownerLeft()
{
    m_x->processPending();
    return m_x->ownerLeft && !m_x->owned;
}

bool X11Pasteboard::continueFrom(qint64 count)
{
    Connection& x = *m_x;
    x.processPending();
    if (!x.connected() || x.changeSeen)
        return false;
    // An empty clipboard is no change; nor is the owner the earlier run saw, unless it tells that it took
    // the selection again since. One that tells nothing may have done so.
    const bool sameOwner = x.ownerWindow != XCB_NONE && ownerOfCount(count) == x.ownerWindow
                           && (!x.ownerTimeKnown || timeOfCount(count) == x.ownerTime);
    if (x.ownerWindow != XCB_NONE && !sameOwner)
        return false;
    if (x.count != count) {
        x.count = count;
        x.pinned = count;
        x.snapshot = Snapshot{};
    }
    return sameOwner && !x.ownerTimeKnown;
}

std::unique_ptr<PasteboardReading> X11Pasteboard::reading()
{
    Connection& x = *m_x;
    x.processPending();
    if (!x.connected())
        return nullptr;
    return std::make_unique<Reading>(m_reader, x.pinned, x.owned ? x.window : x.ownerWindow);
}

QStringList X11Pasteboard::types() { return m_x->readTypes(); }

QList<QStringList> X11Pasteboard::itemTypes(int maxItems) { return m_x->readItemTypes(maxItems); }

Pasteboard::ItemData X11Pasteboard::itemData(int item, const QString& type, qint64 maxBytes)
{
    return m_x->readItemData(item, type, maxBytes);
}

const X11Pasteboard::Snapshot& X11Pasteboard::Connection::readSnapshot()
{
    Connection& x = *this;
    if (x.snapshot.count == x.count)
        return x.snapshot;
    Snapshot next;
    next.count = x.count;
    if (const std::optional<QByteArray> raw = x.convert(x.targets, {maxTargetsBytes}).bytes()) {
        QList<xcb_atom_t> atoms(raw->size() / 4);
        std::memcpy(atoms.data(), raw->constData(), atoms.size() * sizeof(xcb_atom_t));
        atoms.resize(qMin<qsizetype>(atoms.size(), maxTargetNames));
        x.conn.resolve(atoms);
        QList<QByteArray> names;
        for (xcb_atom_t a : std::as_const(atoms))
            if (const auto name = x.conn.atomName(a); name && !next.targets.contains(*name)) {
                names.append(*name);
                next.targets.insert(*name, a);
            }
        next.offer = X11PasteboardTypes::describeTargets(names);
        if (next.offer.hasPasswordHint) {
            const auto hint
                = x.convert(next.targets.value(X11PasteboardTypes::passwordHintTarget), {maxHintBytes}).bytes();
            next.concealed = hint && X11PasteboardTypes::isConcealedHint(*hint);
        }
        // The type list is all that is read before the privacy filter has looked at it: a file list is
        // reported as files without reading it (whether it holds files or a single web address is
        // learnt when the items are read), and nothing more of a concealed copy is ever read.
        if (next.offer.hasUriList)
            next.firstItemTypes.append(fileURLType);
        else if (next.offer.hasMozUrl)
            next.firstItemTypes.append(urlType);
        next.firstItemTypes += next.offer.types;
        if (next.concealed)
            next.firstItemTypes.append(concealedType);
    }
    if (x.count != next.count)
        return x.snapshot = Snapshot{}; // the owner changed while we looked: nothing of it is reported
    return x.snapshot = next;
}

const X11Pasteboard::Snapshot& X11Pasteboard::Connection::readSnapshotWithItems()
{
    Connection& x = *this;
    readSnapshot();
    Snapshot& s = x.snapshot;
    if (s.urisRead || s.concealed || s.count != x.count)
        return s;
    s.urisRead = true;
    X11PasteboardTypes::UriList uris;
    if (s.offer.hasUriList) {
        // Only the start of a long list is read: as many whole lines as the items listed need, within
        // the cap. A list cut short never stands for a single web address.
        const Wanted wanted{maxUriListBytes, true, [](const QByteArray& start) {
                                return X11PasteboardTypes::parseUriList(start, false, maxUriListItems).fileURLs.size()
                                       >= maxUriListItems;
                            }};
        const Transfer list = x.convert(s.targets.value(X11PasteboardTypes::uriListTarget), wanted);
        if (list.outcome == Outcome::read || list.outcome == Outcome::partial)
            uris = X11PasteboardTypes::parseUriList(list.data, list.outcome == Outcome::read, maxUriListItems);
    }
    if (uris.fileURLs.isEmpty() && !uris.url && s.offer.hasMozUrl)
        if (const auto moz = x.convert(s.targets.value(X11PasteboardTypes::mozUrlTarget), {maxMozUrlBytes}).bytes())
            uris.url = X11PasteboardTypes::parseMozUrl(*moz);
    if (x.count != s.count)
        return x.snapshot = Snapshot{}; // the owner changed while we read: nothing of it is reported
    s.uris = uris;
    s.firstItemTypes.removeOne(fileURLType);
    s.firstItemTypes.removeOne(urlType);
    if (!s.uris.fileURLs.isEmpty())
        s.firstItemTypes.prepend(fileURLType);
    else if (s.uris.url)
        s.firstItemTypes.prepend(urlType);
    return s;
}

QStringList X11Pasteboard::Connection::readTypes()
{
    if (!readable())
        return {};
    if (owned) {
        QStringList all;
        for (const Item& item : std::as_const(ownItems))
            for (const QString& type : item.keys())
                if (!all.contains(type))
                    all.append(type);
        return all;
    }
    // Later items offer only file URLs, which the first item offers too.
    return readSnapshot().firstItemTypes;
}

QList<QStringList> X11Pasteboard::Connection::readItemTypes(int maxItems)
{
    QList<QStringList> result;
    if (!readable())
        return result;
    if (owned) {
        for (const Item& item : std::as_const(ownItems))
            if (result.size() < maxItems)
                result.append(item.keys());
        return result;
    }
    // The first item's types are known from the type list; how many items follow only from the file list.
    const Snapshot& s = maxItems == 1 ? readSnapshot() : readSnapshotWithItems();
    if (maxItems == 1 && !s.urisRead)
        return s.firstItemTypes.isEmpty() ? result : QList<QStringList>{s.firstItemTypes};
    const qsizetype count = qMax<qsizetype>(s.uris.fileURLs.size(), s.firstItemTypes.isEmpty() ? 0 : 1);
    for (qsizetype i = 0; i < count && i < maxItems; ++i)
        result.append(i == 0 ? s.firstItemTypes : QStringList{fileURLType});
    return result;
}

Pasteboard::ItemData X11Pasteboard::Connection::readItemData(int item, const QString& type, qint64 maxBytes)
{
    if (!readable() || item < 0)
        return {};
    const auto fits = [maxBytes](const QByteArray& data) -> ItemData {
        if (data.size() > maxBytes)
            return {std::nullopt, true};
        return {data};
    };
    Connection& x = *this;
    if (x.owned) {
        if (item >= x.ownItems.size() || !x.ownItems[item].contains(type))
            return {};
        return fits(x.ownItems[item].value(type));
    }
    // Only file URLs and a web address need the file list; the other types are read from the owner.
    const Snapshot& s = type == fileURLType || type == urlType ? readSnapshotWithItems() : readSnapshot();
    if (type == fileURLType)
        return item < s.uris.fileURLs.size() ? fits(s.uris.fileURLs[item]) : ItemData{};
    if (item != 0 || s.firstItemTypes.isEmpty())
        return {};
    if (type == urlType)
        return s.uris.url ? fits(*s.uris.url) : ItemData{};
    if (type == concealedType)
        return s.concealed ? ItemData{QByteArray()} : ItemData{};
    const QByteArray target = X11PasteboardTypes::targetFor(type, s.targets.keys());
    if (target.isEmpty()) {
        qCDebug(pasteboardLog) << "the owner offers no target for" << type;
        return {};
    }
    const Transfer transfer = x.convert(s.targets.value(target), {maxBytes});
    return {transfer.bytes(), transfer.outcome == Outcome::tooLarge};
}

qint64 X11Pasteboard::write(const QList<Item>& items)
{
    Connection& x = *m_x;
    x.processPending();
    if (x.connected()) {
        // Our count is worked out as any owner's, from our window and the time we take the selection: a
        // write within the same millisecond as our last one waits for the next.
        xcb_timestamp_t time = x.serverTime();
        for (int tries = 0; tries < 100 && time != XCB_CURRENT_TIME && stateCount(x.window, time) == x.count; ++tries)
            time = x.serverTime();
        xcb_set_selection_owner(x.c, x.window, x.clipboard, time);
        auto owner = x.conn.reply(xcb_get_selection_owner_reply, xcb_get_selection_owner(x.c, x.clipboard));
        // Owners that came before ours are counted first.
        x.processPending();
        x.owned = owner && owner->owner == x.window;
        x.ownTime = time;
        // (Only a server that gave no time at all leaves it the same.)
        x.count = stateCount(x.window, time) == x.count ? x.count + 1 : stateCount(x.window, time);
        x.ownItems = items;
        x.offers.clear();
        const QList<X11PasteboardTypes::Target> targets = X11PasteboardTypes::targetsForItems(items);
        QList<QByteArray> names;
        for (const auto& target : targets)
            names.append(target.name);
        x.conn.intern(names);
        for (const auto& target : targets)
            x.offers.append({x.conn.atom(target.name), target.data});
    }
    if (!x.connected())
        ++x.count;
    x.changeSeen = true;
    x.ownerLeft = false;
    x.pinned = x.count;
    x.waitBudgetNs = readingTimeoutMs * nanosPerMs;
    return x.count;
}

} // namespace platform
