#include "X11ActiveWindowWatch.h"

#include "PlatformLogging.h"
#include "XConnection.h"

namespace platform {

X11ActiveWindowWatch::X11ActiveWindowWatch(QObject* parent) : QObject(parent), m_x(std::make_unique<XConnection>())
{
    if (!m_x->isConnected()) {
        qCDebug(workspaceLog) << "no display: activations are not reported";
        return;
    }
    const xcb_atom_t netActiveWindow = m_x->atom("_NET_ACTIVE_WINDOW");
    m_x->intern({"_NET_SUPPORTING_WM_CHECK"});
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Waited for: from here on, no change of the active window can reach the server before the watch
    // does (another client's change could otherwise be served first and never be reported).
    m_x->check(xcb_change_window_attributes_checked(m_x->get(), m_x->root(), XCB_CW_EVENT_MASK, &mask));

    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quietTimeMs);
    connect(&m_quiet, &QTimer::timeout, this, &X11ActiveWindowWatch::activeWindowChanged);
    const xcb_window_t root = m_x->root();
    m_x->deliverEvents([this, root, netActiveWindow](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
            return;
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (notify.window != root || notify.atom != netActiveWindow)
            return;
        m_quiet.start();
        // An event carries the number of the last request of ours the server had handled when it made
        // it: a change made before the property was last read was in that read already.
        if (m_lastRead && qint32(event.full_sequence - *m_lastRead) < 0)
            emit lastActiveWindowUnseen();
        const xcb_get_property_cookie_t read =
            xcb_get_property(m_x->get(), 0, root, netActiveWindow, XCB_ATOM_WINDOW, 0, 1);
        m_lastRead = read.sequence;
        const auto value = m_x->reply(xcb_get_property_reply, read);
        quint32 window = XCB_NONE;
        if (value && value->format == 32 && xcb_get_property_value_length(value.get()) >= 4)
            window = *static_cast<const quint32*>(xcb_get_property_value(value.get()));
        emit activeWindowSet(notify.time, window);
    });
}

X11ActiveWindowWatch::~X11ActiveWindowWatch() = default;

bool X11ActiveWindowWatch::isConnected() const
{
    return m_x->isConnected();
}

bool X11ActiveWindowWatch::windowExists(quint32 window)
{
    if (!isConnected() || window == XCB_NONE)
        return false;
    return m_x->reply(xcb_get_window_attributes_reply, xcb_get_window_attributes(m_x->get(), window)) != nullptr;
}

void X11ActiveWindowWatch::catchUp()
{
    if (!isConnected())
        return;
    // The events of every change before the request come ahead of its reply.
    m_x->reply(xcb_get_input_focus_reply, xcb_get_input_focus(m_x->get()));
    m_x->deliverPendingEvents();
}

bool X11ActiveWindowWatch::activate(quint32 window)
{
    if (!isConnected() || window == XCB_NONE)
        return false;
    const std::optional<QByteArray> check =
        m_x->property(m_x->root(), m_x->atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 4);
    XError error;
    if (check && check->size() >= 4) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = m_x->atom("_NET_ACTIVE_WINDOW");
        message.data.data32[0] = 2; // from a pager: the user asked for it
        message.data.data32[1] = XCB_CURRENT_TIME;
        message.data.data32[2] = XCB_NONE;
        // The window manager answers by activating it; a window that is gone is its business.
        if (!windowExists(window))
            return false;
        error = m_x->check(xcb_send_event_checked(m_x->get(), 0, m_x->root(),
                                                  XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                                                      XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                                  reinterpret_cast<const char*>(&message)));
    } else {
        qCDebug(workspaceLog) << "no window manager: focusing the window directly";
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(m_x->get(), window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        error = m_x->check(
            xcb_set_input_focus_checked(m_x->get(), XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME));
    }
    if (error)
        qCDebug(workspaceLog) << "activating a window failed with X error" << error->error_code;
    return !error && m_x->isConnected();
}

} // namespace platform
