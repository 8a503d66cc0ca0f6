#pragma once
// Whether a compositing manager runs on an X display: one owns the selection _NET_WM_CM_S<screen>.
// Follows the owner live (XFixes selection events) on a connection of its own.
#include <QByteArray>
#include <QObject>

class QSocketNotifier;
struct xcb_connection_t;

namespace platform {

class CompositorWatch : public QObject {
    Q_OBJECT
public:
    // `display` as in $DISPLAY (":1"); empty for $DISPLAY itself.
    explicit CompositorWatch(const QByteArray& display = {}, QObject* parent = nullptr);
    ~CompositorWatch() override;

    // False when the display could not be opened.
    bool isConnected() const { return m_connection != nullptr; }
    bool compositorRunning() const { return m_running; }

signals:
    void compositorRunningChanged(bool running);

private:
    bool queryOwner() const;
    void readEvents();

    xcb_connection_t* m_connection = nullptr;
    unsigned m_selection = 0;
    unsigned m_root = 0;
    int m_xfixesFirstEvent = -1;
    bool m_running = false;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace platform
