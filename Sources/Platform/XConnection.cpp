/*
 * Opens one XCB connection, caches atoms and their names in both directions, and feeds X events to
 * a handler from the Qt event loop. The constructor either stores a usable connection and screen
 * or leaves a message in m_failure, and most later calls test isConnected first. Waiting for a
 * reply can move events off the socket into XCB's own queue, where the socket notifier no longer
 * sees them. Delivery is therefore triggered by socket activity, before the event loop sleeps and
 * by a posted call after check, and all three go through deliver.
 */
#include "XConnection.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

namespace platform {

XConnection::XConnection(const QByteArray& display)
{
    const QByteArray name = display.isEmpty() ? qgetenv("DISPLAY") : display;
    if (name.isEmpty()) {
        m_failure = QStringLiteral("DISPLAY is not set");
        return;
    }
    int screenNumber = 0;
    // xcb_connect returns an object even when it fails, so the error is queried separately and the
    // failed connection still has to be disconnected.
    xcb_connection_t* connection = xcb_connect(name.constData(), &screenNumber);
    const QString quoted = QStringLiteral("“%1”").arg(QString::fromLocal8Bit(name));
    switch (xcb_connection_has_error(connection)) {
    case 0:
        break;
    case XCB_CONN_CLOSED_PARSE_ERR:
        m_failure = QStringLiteral("%1 is not a display name").arg(quoted);
        break;
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        m_failure = QStringLiteral("the display %1 has no such screen").arg(quoted);
        break;
    default:
        m_failure = QStringLiteral("couldn't connect to the display %1").arg(quoted);
        break;
    }
    if (!m_failure.isEmpty()) {
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // rem counts the screens left including the current one: for screen 1 of 2 it drops from 2 to
    // 1 and data points at the second; at 0 there is no such screen.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        m_failure = QStringLiteral("the display %1 has no such screen").arg(quoted);
        xcb_disconnect(connection);
        return;
    }
    // Set only after every check has passed, so the early returns leave no connection for the
    // destructor to close again.
    m_connection = connection;
    m_screen = screens.data;
    m_screenNumber = screenNumber;
}

XConnection::~XConnection()
{
    // The notifier watches the connection's descriptor, so it goes before xcb_disconnect closes
    // it. Dropping the context also disconnects the lambdas and cancels a posted delivery.
    m_notifier.reset();
    m_eventContext.reset();
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool XConnection::isConnected() const { return m_connection && !xcb_connection_has_error(m_connection); }

// The returned data belongs to XCB's cache and must not be freed.
const xcb_query_extension_reply_t* XConnection::extension(xcb_extension_t& id) const
{
    if (!isConnected())
        return nullptr;
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(m_connection, &id);
    return data && data->present ? data : nullptr;
}

xcb_atom_t XConnection::atom(QByteArrayView name)
{
    const QByteArray key = name.toByteArray();
    intern({key});
    return m_atoms.value(key, XCB_NONE);
}

void XConnection::intern(const QList<QByteArray>& names)
{
    if (!isConnected())
        return;
    // All requests are sent before the first reply is awaited, so many names cost about one round
    // trip instead of one each.
    QList<std::pair<QByteArray, xcb_intern_atom_cookie_t>> cookies;
    for (const QByteArray& name : names)
        if (!m_atoms.contains(name))
            cookies.append({name, xcb_intern_atom(m_connection, 0, name.size(), name.constData())});
    for (const auto& [name, cookie] : cookies)
        if (const auto answer = reply(xcb_intern_atom_reply, cookie)) {
            m_atoms.insert(name, answer->atom);
            m_names.insert(answer->atom, name);
        }
}

std::optional<QByteArray> XConnection::atomName(xcb_atom_t atom)
{
    resolve({atom});
    const auto found = m_names.constFind(atom);
    if (found == m_names.cend())
        return std::nullopt;
    return *found;
}

void XConnection::resolve(const QList<xcb_atom_t>& atoms)
{
    if (!isConnected())
        return;
    QList<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> cookies;
    for (const xcb_atom_t atom : atoms)
        if (atom != XCB_NONE && !m_names.contains(atom))
            cookies.append({atom, xcb_get_atom_name(m_connection, atom)});
    for (const auto& [atom, cookie] : cookies)
        if (const auto answer = reply(xcb_get_atom_name_reply, cookie)) {
            // The name in the reply is not NUL-terminated, hence the explicit length.
            const QByteArray name(xcb_get_atom_name_name(answer.get()), xcb_get_atom_name_name_length(answer.get()));
            m_names.insert(atom, name);
            m_atoms.insert(name, atom);
        }
}

// Blocks until the server has dealt with the request; a null result means it succeeded. The cookie
// must come from a checked request.
XError XConnection::check(xcb_void_cookie_t cookie)
{
    XError error(xcb_request_check(m_connection, cookie));
    deliverQueuedEventsSoon();
    return error;
}

// The server counts in 4-byte units: a maxBytes of 5 asks for 2 units, up to 8 bytes, and the
// result is cut back to 5. A longer property is truncated without notice.
std::optional<QByteArray> XConnection::property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                                quint32 maxBytes)
{
    if (!isConnected())
        return std::nullopt;
    const auto answer = reply(xcb_get_property_reply,
                              xcb_get_property(m_connection, 0, window, property, type, 0, (maxBytes + 3) / 4));
    if (!answer || answer->type == XCB_NONE || (type != XCB_GET_PROPERTY_TYPE_ANY && answer->type != type))
        return std::nullopt;
    const int length = std::min<int>(xcb_get_property_value_length(answer.get()), int(maxBytes));
    return QByteArray(static_cast<const char*>(xcb_get_property_value(answer.get())), length);
}

void XConnection::flush()
{
    if (m_connection)
        xcb_flush(m_connection);
}

XEvent XConnection::nextEvent() { return XEvent(isConnected() ? xcb_poll_for_event(m_connection) : nullptr); }

// A later call only swaps the handler, as the notifier and connections are set up once. Call it on
// the thread whose event loop is to deliver.
void XConnection::deliverEvents(std::function<void(const xcb_generic_event_t&)> handler)
{
    m_handler = std::move(handler);
    if (!isConnected() || !m_handler || m_notifier)
        return;
    m_eventContext = std::make_unique<QObject>();
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_eventContext.get(), [this] { deliver(true); });
    // Before the event loop sleeps, hand on what reply waits have read off the socket in the meantime.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, m_eventContext.get(),
                         [this] { deliver(false); });
}

void XConnection::deliverPendingEvents() { deliver(true); }

void XConnection::deliverQueuedEventsSoon()
{
    if (!m_eventContext || m_deliveryPosted)
        return;
    m_deliveryPosted = true;
    QMetaObject::invokeMethod(
        m_eventContext.get(),
        [this] {
            // Cleared before delivering, so that a check made inside the handler can post another
            // delivery.
            m_deliveryPosted = false;
            deliver(false);
        },
        Qt::QueuedConnection);
}

void XConnection::deliver(bool readSocket)
{
    if (!m_handler || !m_eventContext)
        return;
    // The handler may end this connection's owner, and this connection with it.
    const QPointer<QObject> alive = m_eventContext.get();
    // A copy, because the handler may replace m_handler or destroy this object while it is still
    // running.
    const auto handler = m_handler;
    while (XEvent event{readSocket ? xcb_poll_for_event(m_connection) : xcb_poll_for_queued_event(m_connection)}) {
        handler(*event);
        if (!alive)
            return;
    }
    // A failed connection stays readable for ever: stop listening rather than spin.
    if (xcb_connection_has_error(m_connection) && m_notifier)
        m_notifier->setEnabled(false);
}

} // namespace platform
