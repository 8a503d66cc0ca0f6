// The onboarding window's pages, each at the window's size, on a model of test doubles.
#include "GalleryPages.h"

#include "AppTestSupport.h"
#include "Theme.h"
#include "TutorialStep.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Keeps the model (and its doubles) for as long as the page shows it.
class ModelHolder : public QWidget {
public:
    ModelHolder()
    {
        m_model = std::make_unique<AppModel>(m_doubles.environment());
        setObjectName(QStringLiteral("onboarding"));
        (new QVBoxLayout(this))->setContentsMargins(0, 0, 0, 0);
        setFixedSize(640, 580);
    }
    AppModel& model() { return *m_model; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor canvas = Theme::canvas.current();
        canvas.setAlpha(255);
        painter.fillRect(rect(), canvas);
    }

private:
    AppDoubles m_doubles;
    std::unique_ptr<AppModel> m_model;
};

// A key press as the window system delivers it to the onboarding window.
void press(QWidget* window, Qt::Key key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(window->windowHandle(), &event);
}

QWidget* practice(bool chosen)
{
    auto* holder = new ModelHolder;
    auto* page = new TutorialStep(holder->model());
    holder->layout()->setContentsMargins(48, 0, 48, 76);
    holder->layout()->addWidget(page);
    holder->show();
    if (chosen) {
        press(holder, Qt::Key_Down);
        press(holder, Qt::Key_Return);
        press(holder, Qt::Key_Down);
    }
    return holder;
}

const bool registered = Gallery::add("practice", [] { return practice(false); }) &&
                        Gallery::add("practice-chosen", [] { return practice(true); });

} // namespace
