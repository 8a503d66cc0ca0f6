#include "LocalKeyMonitor.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QVarLengthArray>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace {

// The monitors, oldest first.
std::vector<LocalKeyMonitor*>& monitors()
{
    static std::vector<LocalKeyMonitor*> made;
    return made;
}

unsigned eventKind(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
        return LocalKeyMonitor::keyPress;
    case QEvent::KeyRelease:
        return LocalKeyMonitor::keyRelease;
    case QEvent::ShortcutOverride:
        return LocalKeyMonitor::shortcutOverride;
    case QEvent::InputMethod:
        return LocalKeyMonitor::inputMethod;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        return LocalKeyMonitor::focusChange;
    default:
        return 0;
    }
}

} // namespace

// The application event filter that serves every monitor. It is installed while there is a monitor, and
// installed again (which puts it in front of the application's other filters) for each new monitor, so
// that a new monitor comes first as a filter of its own would.
class LocalKeyMonitorFilter final : public QObject {
public:
    using QObject::QObject;

    static bool install()
    {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return false;
        if (!shared())
            shared() = new LocalKeyMonitorFilter(application);
        application->installEventFilter(shared());
        return true;
    }

    static void uninstallIfUnused()
    {
        if (monitors().empty() && shared())
            QCoreApplication::instance()->removeEventFilter(shared());
    }

    static bool offer(QEvent& event, QObject* receiver, unsigned kind, unsigned place)
    {
        // Newest first, by serial over a copy: a handler may make and end monitors.
        QVarLengthArray<std::uint64_t, 8> order;
        for (auto it = monitors().rbegin(); it != monitors().rend(); ++it)
            order.push_back((*it)->m_serial);
        for (const std::uint64_t serial : order) {
            const auto found = std::ranges::find(monitors(), serial, &LocalKeyMonitor::m_serial);
            if (found == monitors().end())
                continue; // ended by an earlier handler
            const LocalKeyMonitor& monitor = **found;
            if (!(monitor.m_events & kind) || !(monitor.m_receivers & place))
                continue;
            const LocalKeyMonitor::Handler handler = monitor.m_handler; // the handler may end its monitor
            if (handler(event, receiver))
                return true;
        }
        return false;
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        const unsigned kind = eventKind(event->type());
        if (kind == 0)
            return false;
        const unsigned place = receiver->isWindowType()   ? LocalKeyMonitor::windows
                               : receiver->isWidgetType() ? LocalKeyMonitor::widgets
                                                          : 0u;
        return place != 0 && offer(*event, receiver, kind, place);
    }

private:
    // The one filter; a child of the application object, so it goes with it.
    static QPointer<LocalKeyMonitorFilter>& shared()
    {
        static QPointer<LocalKeyMonitorFilter> filter;
        return filter;
    }
};

LocalKeyMonitor::LocalKeyMonitor(unsigned events, unsigned receivers, Handler handler)
    : m_events(events), m_receivers(receivers), m_handler(std::move(handler))
{
    static std::uint64_t nextSerial = 1;
    m_serial = nextSerial++;
    if (m_handler && LocalKeyMonitorFilter::install())
        monitors().push_back(this);
}

LocalKeyMonitor::~LocalKeyMonitor()
{
    std::erase(monitors(), this);
    LocalKeyMonitorFilter::uninstallIfUnused();
}

int LocalKeyMonitor::count()
{
    return int(monitors().size());
}

QWidget* LocalKeyMonitor::widgetOf(const QWindow* window)
{
    if (!window)
        return nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == window)
            return widget;
    return nullptr;
}

QString LocalKeyMonitor::identifier(const QWindow* window)
{
    const QWidget* widget = widgetOf(window);
    return widget ? widget->objectName() : QString();
}
