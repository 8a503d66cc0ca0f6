#include "WindowStates.h"

#include "XConnection.h"

#include <QGuiApplication>
#include <QList>
#include <QWindow>

#include <array>

namespace platform {

void keepOutOfTaskbar(QWindow& window)
{
    // Only where the toolkit draws on an X server (its off-screen platform answers as X11 too, with no
    // connection).
    auto* x11 = qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb")
        ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
        : nullptr;
    // On the toolkit's own connection, so that the states reach the server before the toolkit maps the
    // window; the toolkit adds its own to those it finds on a window not shown yet.
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || window.isVisible())
        return;
    const xcb_window_t id = xcb_window_t(window.winId());

    const std::array<QByteArrayView, 3> names = {"_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR",
                                                 "_NET_WM_STATE_SKIP_PAGER"};
    std::array<xcb_intern_atom_cookie_t, 3> cookies{};
    for (size_t i = 0; i < names.size(); ++i)
        cookies[i] = xcb_intern_atom(connection, 0, uint16_t(names[i].size()), names[i].data());
    std::array<xcb_atom_t, 3> atoms{};
    for (size_t i = 0; i < names.size(); ++i) {
        const XReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookies[i], nullptr));
        if (!reply || reply->atom == XCB_ATOM_NONE)
            return;
        atoms[i] = reply->atom;
    }
    const xcb_atom_t property = atoms[0];

    QList<xcb_atom_t> states;
    const XReply<xcb_get_property_reply_t> current(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, property, XCB_ATOM_ATOM, 0, 1024), nullptr));
    if (current && current->type == XCB_ATOM_ATOM && current->format == 32) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(current.get()));
        const int count = xcb_get_property_value_length(current.get()) / int(sizeof(xcb_atom_t));
        states = QList<xcb_atom_t>(values, values + count);
    }
    for (const xcb_atom_t state : {atoms[1], atoms[2]})
        if (!states.contains(state))
            states.append(state);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, property, XCB_ATOM_ATOM, 32,
                        uint32_t(states.size()), states.constData());
    xcb_flush(connection);
}

} // namespace platform
