#pragma once
// Watches the root window's _NET_ACTIVE_WINDOW on a connection of its own, read from the Qt event loop,
// and reports changes after a short quiet time (a window manager often sets the property several times
// while focus moves). Each change is also told at once, in the server's order, with the server's time of
// it and the window it made active, as read when the change is handled: when the next change turns out to
// have come before that read, the window told for the one before was the later one's, and is taken back.
// Also sends the window manager the requests that bring a window to the front.
#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

namespace platform {

class XConnection;

class X11ActiveWindowWatch : public QObject {
    Q_OBJECT
public:
    // How long the property must stay unchanged before a change is reported.
    static constexpr int quietTimeMs = 40;

    explicit X11ActiveWindowWatch(QObject* parent = nullptr);
    ~X11ActiveWindowWatch() override;

    bool isConnected() const;

    // Asks the window manager to activate the window (a _NET_ACTIVE_WINDOW request as a pager would
    // send it); without a window manager, raises the window and gives it the input focus.
    bool activate(quint32 window);
    // Whether the window still exists.
    bool windowExists(quint32 window);

    // Tells every change the server made before this call (activeWindowSet), before it returns.
    void catchUp();

signals:
    void activeWindowChanged();
    // The property was set to `window` at this server time (emitted from within the event's handling).
    void activeWindowSet(quint32 time, quint32 window);
    // The window told with the last activeWindowSet was not the one that change made active.
    void lastActiveWindowUnseen();

private:
    std::unique_ptr<XConnection> m_x;
    QTimer m_quiet;
    // The request that read the property for the last change told, once there was one.
    std::optional<quint32> m_lastRead;
};

} // namespace platform
