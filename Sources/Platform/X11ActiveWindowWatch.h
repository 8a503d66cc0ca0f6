#pragma once
// Watches the root window's _NET_ACTIVE_WINDOW on a connection of its own, read from the Qt event loop,
// and reports changes after a short quiet time (a window manager often sets the property several times
// while focus moves). Also sends the window manager the requests that bring a window to the front.
#include <QObject>
#include <QTimer>
#include <memory>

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

signals:
    void activeWindowChanged();

private:
    std::unique_ptr<XConnection> m_x;
    QTimer m_quiet;
};

} // namespace platform
