#include "LocalKeyMonitors.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <vector>

namespace LocalKeyMonitors {

namespace {

struct Monitor {
    Token token;
    Handler handler;
};

std::vector<Monitor>& monitors()
{
    static std::vector<Monitor> installed;
    return installed;
}

// Watches the application's events. A key press is first sent to its window, then by the window to the
// focused widget and up through its parents: only the first of these sends reaches the monitors.
class Filter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWindowType() || monitors().empty())
            return false;
        auto& key = static_cast<QKeyEvent&>(*event);
        auto* window = static_cast<QWindow*>(watched);
        // Newest first, over a copy: a handler may add or remove monitors.
        std::vector<Token> order;
        for (auto it = monitors().rbegin(); it != monitors().rend(); ++it)
            order.push_back(it->token);
        for (const Token token : order) {
            Handler handler;
            for (const Monitor& monitor : monitors())
                if (monitor.token == token)
                    handler = monitor.handler;
            if (handler && handler(key, window))
                return true;
        }
        return false;
    }
};

bool ensureFilter()
{
    static QPointer<Filter> filter;
    if (filter)
        return true;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return false;
    filter = new Filter(application);
    application->installEventFilter(filter);
    return true;
}

} // namespace

std::optional<Token> add(Handler handler)
{
    static Token next = 1;
    if (!handler || !ensureFilter())
        return std::nullopt;
    const Token token = next++;
    monitors().push_back({token, std::move(handler)});
    return token;
}

void remove(Token token)
{
    std::erase_if(monitors(), [token](const Monitor& monitor) { return monitor.token == token; });
}

int count()
{
    return int(monitors().size());
}

QWidget* widgetOf(const QWindow* window)
{
    if (!window)
        return nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == window)
            return widget;
    return nullptr;
}

QString identifier(const QWindow* window)
{
    const QWidget* widget = widgetOf(window);
    return widget ? widget->objectName() : QString();
}

} // namespace LocalKeyMonitors
