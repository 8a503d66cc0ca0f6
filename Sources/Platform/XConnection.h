#pragma once
// One connection to an X server: the connection, its root screen, the atoms interned on it, and the
// server's replies and events, each freed when it goes out of scope.
//
// Every X11 stand-in holds a connection of its own, so that waiting on one (a clipboard owner slow to
// answer) never holds up another (a hot key, the front window). Events are handed to the stand-in's
// handler from the event loop of the thread that asked for them, including those a reply wait has
// already taken off the socket, which would never wake the event loop again.
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

class QObject;
class QSocketNotifier;

namespace platform {

struct XFree {
    void operator()(void* p) const noexcept { std::free(p); }
};
// A reply, an event or an error of the server, as xcb hands them out (memory the caller frees).
template <typename T>
using XReply = std::unique_ptr<T, XFree>;
using XEvent = XReply<xcb_generic_event_t>;
using XError = XReply<xcb_generic_error_t>;

class XConnection {
public:
    // Connects to the named display ("host:1.0"), or to $DISPLAY when none is named.
    explicit XConnection(const QByteArray& display = {});
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    // Whether the connection was opened and has not failed since (the server went away).
    bool isConnected() const;
    // Why the connection could not be opened ("DISPLAY is not set", "couldn't connect to the display
    // “:9”"); empty when it was.
    const QString& failure() const { return m_failure; }
    xcb_connection_t* get() const { return m_connection; }
    // The screen the display name chose, and its root window; null and XCB_NONE without a connection.
    const xcb_screen_t* screen() const { return m_screen; }
    xcb_window_t root() const { return m_screen ? m_screen->root : XCB_NONE; }
    int screenNumber() const { return m_screenNumber; }

    // The extension's data when the server offers it; null otherwise.
    const xcb_query_extension_reply_t* extension(xcb_extension_t& id) const;

    // The atom of a name, interned on first use; XCB_NONE when the server gave none.
    xcb_atom_t atom(QByteArrayView name);
    // Interns the names not known yet, in one batch of requests.
    void intern(const QList<QByteArray>& names);
    // The name of an atom, asked of the server on first use; absent when the server knows no such atom.
    std::optional<QByteArray> atomName(xcb_atom_t atom);
    // Learns the names of the atoms not known yet, in one batch of requests.
    void resolve(const QList<xcb_atom_t>& atoms);

    // Waits for the reply to a request: x.reply(xcb_get_property_reply, xcb_get_property(x.get(), ...)).
    // Null when the server answered with an error (kept in `error` when asked for) or the connection failed.
    template <typename Reply, typename Cookie>
    XReply<Reply> reply(Reply* (*receive)(xcb_connection_t*, Cookie, xcb_generic_error_t**), Cookie cookie,
                        XError* error = nullptr)
    {
        xcb_generic_error_t* raw = nullptr;
        XReply<Reply> result(receive(m_connection, cookie, &raw));
        XError failure(raw);
        if (error)
            *error = std::move(failure);
        deliverQueuedEventsSoon();
        return result;
    }
    // Waits for the outcome of a checked request without a reply: its error, or null when it succeeded.
    XError check(xcb_void_cookie_t cookie);

    // A property's value as bytes: at most `maxBytes` of it, of the given type (XCB_GET_PROPERTY_TYPE_ANY
    // for any); absent when the window has no such property, it has another type, or the server failed.
    std::optional<QByteArray> property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                       quint32 maxBytes = 4096);

    void flush();
    // The next event that has arrived, reading the socket.
    XEvent nextEvent();

    // Hands every event of this connection to `handler`, from the event loop of the calling thread, until
    // the connection fails. Without a handler events stay queued for nextEvent.
    void deliverEvents(std::function<void(const xcb_generic_event_t&)> handler);
    // Hands the events that have arrived to the handler now.
    void deliverPendingEvents();
    // Has the event loop hand on, soon, events that a reply wait has read off the socket.
    void deliverQueuedEventsSoon();

private:
    void deliver(bool readSocket);

    xcb_connection_t* m_connection = nullptr;
    const xcb_screen_t* m_screen = nullptr;
    int m_screenNumber = 0;
    QHash<QByteArray, xcb_atom_t> m_atoms;
    QHash<xcb_atom_t, QByteArray> m_names;
    std::function<void(const xcb_generic_event_t&)> m_handler;
    std::unique_ptr<QObject> m_eventContext; // receives the event loop's calls; gone with the connection
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_deliveryPosted = false;
    QString m_failure;
};

} // namespace platform
