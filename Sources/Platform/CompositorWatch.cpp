/*
 * Tells whether a compositing manager runs by asking who owns the screen's selection, and asks
 * again when XFixes reports a change of owner. An event merely prompts the new query; the signal
 * follows if the answer differs from the stored one. When the display cannot be opened, the
 * connection is dropped and the answer stays false.
 */
#include "CompositorWatch.h"

#include "PlatformLogging.h"
#include "XConnection.h"

#include <xcb/xfixes.h>

namespace platform {

CompositorWatch::CompositorWatch(const QByteArray& display, QObject* parent)
    : QObject(parent), m_x(std::make_unique<XConnection>(display))
{
    if (!m_x->isConnected()) {
        qCWarning(displayLog) << "cannot open the display" << (display.isEmpty() ? qgetenv("DISPLAY") : display)
                              << "to watch for a compositing manager";
        m_x.reset();
        return;
    }
    m_selection = m_x->atom("_NET_WM_CM_S" + QByteArray::number(m_x->screenNumber()));

    // Owner changes arrive as XFixes selection events; without the extension the first answer stays.
    const xcb_query_extension_reply_t* xfixes = m_x->extension(xcb_xfixes_id);
    if (xfixes && m_selection) {
        // XFixes expects a client to negotiate the version before it makes other requests.
        m_x->reply(xcb_xfixes_query_version_reply, xcb_xfixes_query_version(m_x->get(), 5, 0));
        // The server assigns extension event codes at run time, so the code is counted from the
        // extension's first event.
        const int ownerEvent = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
        xcb_xfixes_select_selection_input(m_x->get(), m_x->root(), m_selection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        m_x->flush();
        m_x->deliverEvents([this, ownerEvent](const xcb_generic_event_t& event) {
            if ((event.response_type & 0x7f) == ownerEvent)
                ownerChanged();
        });
    } else {
        qCDebug(displayLog) << "no XFixes extension: a compositing manager that starts or stops later goes unseen";
    }
    // Asked after subscribing: a change before this query shows in its answer, and a later one
    // arrives as an event.
    m_running = queryOwner();
}

CompositorWatch::~CompositorWatch() = default;

bool CompositorWatch::queryOwner() const
{
    if (!m_x || !m_selection)
        return false;
    const auto reply = m_x->reply(xcb_get_selection_owner_reply, xcb_get_selection_owner(m_x->get(), m_selection));
    return reply && reply->owner != XCB_NONE;
}

void CompositorWatch::ownerChanged()
{
    // When one manager replaces another, the query may still find an owner; the answer is then
    // unchanged and nothing is emitted.
    const bool running = queryOwner();
    if (running != m_running) {
        m_running = running;
        emit compositorRunningChanged(running);
    }
}

} // namespace platform
