#include "X11ActiveWindowWatch.h"

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

Q_LOGGING_CATEGORY(workspaceLog, "corvane.platform.workspace", QtWarningMsg)

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

} // namespace

struct X11ActiveWindowWatch::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_atom_t netActiveWindow = XCB_NONE;
    xcb_atom_t netSupportingWmCheck = XCB_NONE;

    ~Connection()
    {
        if (connection)
            xcb_disconnect(connection);
    }

    xcb_atom_t atom(const char* name) const
    {
        const auto cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
        return reply ? reply->atom : XCB_NONE;
    }
};

X11ActiveWindowWatch::X11ActiveWindowWatch(QObject* parent) : QObject(parent), m_x(std::make_unique<Connection>())
{
    int screenNumber = 0;
    m_x->connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_x->connection)) {
        qCDebug(workspaceLog) << "no display: activations are not reported";
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_x->connection));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return;
    m_x->root = it.data->root;
    m_x->netActiveWindow = m_x->atom("_NET_ACTIVE_WINDOW");
    m_x->netSupportingWmCheck = m_x->atom("_NET_SUPPORTING_WM_CHECK");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_x->connection, m_x->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_x->connection);

    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quietTimeMs);
    connect(&m_quiet, &QTimer::timeout, this, &X11ActiveWindowWatch::activeWindowChanged);
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_x->connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11ActiveWindowWatch::readEvents);
}

X11ActiveWindowWatch::~X11ActiveWindowWatch() = default;

bool X11ActiveWindowWatch::isConnected() const
{
    return m_x->connection && !xcb_connection_has_error(m_x->connection) && m_x->root != XCB_NONE;
}

void X11ActiveWindowWatch::readEvents()
{
    if (xcb_connection_has_error(m_x->connection)) {
        qCWarning(workspaceLog) << "the display connection broke: activations are no longer reported";
        m_notifier->setEnabled(false);
        return;
    }
    bool changed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_x->connection)) {
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            changed = changed || (notify->window == m_x->root && notify->atom == m_x->netActiveWindow);
        }
        std::free(event);
    }
    if (changed)
        m_quiet.start();
}

bool X11ActiveWindowWatch::windowExists(quint32 window)
{
    if (!isConnected() || window == XCB_NONE)
        return false;
    Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(m_x->connection, xcb_get_window_attributes(m_x->connection, window), nullptr));
    return reply != nullptr;
}

bool X11ActiveWindowWatch::activate(quint32 window)
{
    if (!isConnected() || window == XCB_NONE)
        return false;
    Reply<xcb_get_property_reply_t> check(xcb_get_property_reply(
        m_x->connection,
        xcb_get_property(m_x->connection, 0, m_x->root, m_x->netSupportingWmCheck, XCB_ATOM_WINDOW, 0, 1), nullptr));
    const bool hasWindowManager = check && xcb_get_property_value_length(check.get()) >= 4;
    if (hasWindowManager) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = m_x->netActiveWindow;
        message.data.data32[0] = 2; // the request comes from a pager: the user asked for it
        message.data.data32[1] = XCB_CURRENT_TIME;
        message.data.data32[2] = XCB_NONE;
        xcb_send_event(m_x->connection, 0, m_x->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    } else {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(m_x->connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(m_x->connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    }
    Reply<xcb_generic_error_t> error(xcb_request_check(m_x->connection, xcb_no_operation_checked(m_x->connection)));
    return error == nullptr && !xcb_connection_has_error(m_x->connection);
}

} // namespace platform
