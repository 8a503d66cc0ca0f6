#include "HUD.h"

#include "AppModel.h"
#include "DisplaySettings.h"
#include "PanelCoordinator.h"
#include "ProgramAccessibility.h"
#include "ViewFactory.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The toast's window: it draws nothing itself (the content does), and it is a notification to assistive
// technologies, named by its message.
class ToastWindow final : public QWidget {
public:
    ToastWindow()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                               | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }

    void setContent(QWidget* content)
    {
        delete m_content;
        m_content = content;
        layout()->addWidget(content);
        // The content's outline, where it has one (no compositor to show the rest see-through).
        if (content->mask().isEmpty())
            clearMask();
        else
            setMask(content->mask());
    }

    QPointer<QPropertyAnimation> fade;

private:
    QWidget* m_content = nullptr;
};

QAccessibleInterface* toastAccessibility(const QString& className, QObject* object)
{
    Q_UNUSED(className);
    if (object && object->isWidgetType())
        if (auto* toast = dynamic_cast<ToastWindow*>(object))
            return new QAccessibleWidget(toast, QAccessible::Notification);
    return nullptr;
}

QPointer<ToastWindow> toastWindow;
qint64 toastGeneration = 0;
QString toastMessage;

void animateOpacity(ToastWindow& toast, double to, int durationMs, std::function<void()> finished = {})
{
    if (toast.fade)
        toast.fade->stop();
    auto* fade = new QPropertyAnimation(&toast, "windowOpacity", &toast);
    fade->setDuration(durationMs);
    fade->setEndValue(to);
    if (finished)
        QObject::connect(fade, &QPropertyAnimation::finished, &toast, std::move(finished));
    toast.fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

QRect HUD::frame(const QRect& visible, const QSize& size)
{
    const double x = visible.x() + visible.width() * 0.5 - size.width() * 0.5;
    const double bottom = visible.y() + visible.height() * (1.0 - bottomShare);
    return PanelCoordinator::integral(QRectF(x, bottom - size.height(), size.width(), size.height()));
}

void HUD::show(AppModel& model, const QString& message)
{
    // 1. One window for every toast.
    if (!toastWindow) {
        static const bool factoryInstalled = [] {
            QAccessible::installFactory(&toastAccessibility);
            return true;
        }();
        Q_UNUSED(factoryInstalled);
        toastWindow = new ToastWindow;
        toastWindow->setObjectName(QStringLiteral("ToastWindow"));
    }
    ToastWindow& toast = *toastWindow;

    // 2. New content, at its own size.
    toastMessage = message;
    toast.setContent(model.views().makeToastView(message));
    toast.setAccessibleName(message);
    // Its window is named by the message too, as window lists and screen readers on X11 read it.
    toast.setWindowTitle(message);
    toast.adjustSize();

    // 3-4. On the front application's screen, centred, above the bottom.
    platform::Workspace& workspace = model.workspace();
    if (QScreen* screen = PanelCoordinator::activeScreen(workspace, workspace.frontmostApplication())) {
        if (toast.windowHandle())
            toast.windowHandle()->setScreen(screen);
        toast.setGeometry(frame(screen->availableGeometry(), toast.sizeHint()));
    }

    // 5-6. Shown without taking anything from the application in front; faded in unless motion is reduced.
    const bool reduceMotion = platform::DisplaySettings::shared().reduceMotion();
    if (toast.fade)
        toast.fade->stop();
    toast.setWindowOpacity(reduceMotion ? 1.0 : 0.0);
    toast.show();
    toast.raise();
    if (!reduceMotion)
        animateOpacity(toast, 1.0, fadeInMs);

    // 7. Told to assistive technologies.
    if (announcer())
        announcer()(&toast, message);

    // 8-9. Hidden after its stay, unless a later toast has replaced it.
    const qint64 generation = ++toastGeneration;
    QTimer::singleShot(stayMs, &toast, [generation, reduceMotion] { fadeOut(generation, reduceMotion); });
}

void HUD::fadeOut(qint64 generation, bool reduceMotion)
{
    if (!toastWindow || generation != toastGeneration)
        return;
    if (reduceMotion) {
        toastWindow->hide();
        return;
    }
    animateOpacity(*toastWindow, 0.0, fadeOutMs, [generation] {
        if (toastWindow && generation == toastGeneration)
            toastWindow->hide();
    });
}

HUD::Announcer& HUD::announcer()
{
    static Announcer current = [](QWidget* toast, const QString& message) { announce(toast, message); };
    return current;
}

void HUD::announce(QWidget* toast, const QString& message, void (*dispatch)(QAccessibleEvent*))
{
    // Qt tells nobody that a tool-tip window was shown, and a message that replaces a shown one shows
    // nothing new: the toast is reported showing for every message.
    ProgramAccessibility::announce(message, toast, dispatch);
}

QWidget* HUD::window()
{
    return toastWindow;
}

qint64 HUD::generation()
{
    return toastGeneration;
}

QString HUD::message()
{
    return toastMessage;
}
