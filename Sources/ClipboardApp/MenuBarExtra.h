#pragma once
// The menu-bar item: a system-tray icon whose image shows whether capture is running, and the window that
// opens at it, holding the menu view.
#include "AppModel.h"
#include "ViewFactory.h"

#include <QDateTime>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QSystemTrayIcon;

// The window that opens at the menu-bar icon, holding the menu view. A popup, it closes as a menu does (a
// click elsewhere, Escape); unlike the toolkit's other popups it is among the application's windows for
// assistive technology while it is open.
class MenuBarWindow : public QWidget {
    Q_OBJECT
public:
    explicit MenuBarWindow(QWidget* content);

    // Where a window of `size` opens: under (or, near the bottom of the screen, over) the icon, its
    // leading edge at the icon's; beside the pointer when the tray gives no geometry; always inside
    // `available`, the screen's available area.
    static QPoint placement(const QRect& iconGeometry, const QPoint& pointer, const QSize& size,
                            const QRect& available);

    void openAt(const QRect& iconGeometry);
};

// The menu-bar item: a system-tray icon whose image shows whether capture is active.
class MenuBarExtra : public QObject {
    Q_OBJECT
public:
    // The time the icon's rule is evaluated again on its own, so an expired pause does not leave the
    // paused icon up.
    static constexpr int reevaluationIntervalMs = 30'000;

    MenuBarExtra(AppModel& model, QObject* parent = nullptr);
    ~MenuBarExtra() override;

    // Capture is running at `now` (AppModel::captureState).
    static bool isActive(const AppModel& model, const QDateTime& now);
    // "MenuBarIcon" when active, else "MenuBarIconPaused"; the "list.clipboard" symbol when that image
    // is missing.
    static QIcon menuBarIcon(bool active, ViewFactory& views);
    // The name of the image shown for a state.
    static QString iconName(bool active);

    bool shownActive() const { return m_shownActive.value_or(false); }
    QSystemTrayIcon* trayIcon() const { return m_trayIcon.get(); }
    MenuBarWindow* window() const { return m_window; }
    // What evaluates the rule again every reevaluationIntervalMs.
    const QTimer* reevaluationTimer() const { return &m_reevaluation; }

    void update();
    void openWindow();

signals:
    void iconChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppModel& m_model;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    QPointer<MenuBarWindow> m_window;
    QTimer m_reevaluation;
    std::optional<bool> m_shownActive;
};
