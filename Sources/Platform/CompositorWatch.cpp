#include "CompositorWatch.h"

#include <QSocketNotifier>

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace platform {

CompositorWatch::CompositorWatch(const QByteArray& display, QObject* parent) : QObject(parent)
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    m_root = it.data->root;

    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, name.size(), name.constData()),
                              nullptr),
        &std::free);
    if (atom)
        m_selection = atom->atom;

    // Owner changes arrive as XFixes selection events; without the extension the first answer stays.
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(m_connection, &xcb_xfixes_id);
    if (xfixes && xfixes->present && m_selection) {
        std::free(xcb_xfixes_query_version_reply(m_connection, xcb_xfixes_query_version(m_connection, 5, 0),
                                                 nullptr));
        m_xfixesFirstEvent = xfixes->first_event;
        xcb_xfixes_select_selection_input(m_connection, m_root, m_selection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_flush(m_connection);
        m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &CompositorWatch::readEvents);
    }
    m_running = queryOwner();
}

CompositorWatch::~CompositorWatch()
{
    delete m_notifier;
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool CompositorWatch::queryOwner() const
{
    if (!m_connection || !m_selection)
        return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr),
        &std::free);
    return reply && reply->owner != XCB_NONE;
}

void CompositorWatch::readEvents()
{
    bool ownerEvent = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == m_xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY)
            ownerEvent = true;
        std::free(event);
    }
    if (xcb_connection_has_error(m_connection)) {
        // The server went away: stop watching, keep the last answer.
        m_notifier->setEnabled(false);
        return;
    }
    if (!ownerEvent)
        return;
    const bool running = queryOwner();
    if (running != m_running) {
        m_running = running;
        emit compositorRunningChanged(running);
    }
}

} // namespace platform
