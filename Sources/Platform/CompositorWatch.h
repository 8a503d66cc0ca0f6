#pragma once
// Whether a compositing manager runs on an X display: one owns the selection _NET_WM_CM_S<screen>.
// Follows the owner live (XFixes selection events) on a connection of its own.
#include <QByteArray>
#include <QObject>
#include <memory>

namespace platform {

class XConnection;

class CompositorWatch : public QObject {
    Q_OBJECT
public:
    // `display` as in $DISPLAY (":1"); empty for $DISPLAY itself.
    explicit CompositorWatch(const QByteArray& display = {}, QObject* parent = nullptr);
    ~CompositorWatch() override;

    // False when the display could not be opened.
    bool isConnected() const { return m_x != nullptr; }
    bool compositorRunning() const { return m_running; }

signals:
    void compositorRunningChanged(bool running);

private:
    bool queryOwner() const;
    void ownerChanged();

    std::unique_ptr<XConnection> m_x;
    unsigned m_selection = 0;
    bool m_running = false;
};

} // namespace platform
