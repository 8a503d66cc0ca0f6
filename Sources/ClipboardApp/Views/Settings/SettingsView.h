#pragma once
// The Settings window's content: a toolbar with one button per tab (General, History, Privacy, Direct
// Paste) and, under it, the selected tab's pane. Each pane shows its tab's settings view, made by the
// page makers the controller is given, in a frame 600 pixels wide and as high as the tab's height.
//
// Selecting a tab, by its toolbar button (a click, the keyboard or an assistive technology's action) or by
// select(), records it in the model (only when it differs from the model's) and sizes the window for it,
// keeping the window's left and top edges; the change is animated while the window is on screen and
// Reduce Motion is off. A tab taller than the screen's available area is not cut off out of reach: the
// window stops at the available height and the pane scrolls.
#include "AppModel.h"
#include "ViewFactory.h"

#include <QAbstractButton>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QScrollArea>

#include <array>
#include <functional>

class QStackedLayout;
class QVariantAnimation;
class QLabel;

// Makes the settings view of one tab (usually a SettingsForm). The controller asks once per tab, when
// the tab is first shown; the view lives as long as the controller.
using SettingsPageMaker = std::function<QWidget*(AppModel& model)>;

class SettingsPages {
public:
    void set(SettingsTab tab, SettingsPageMaker maker);
    bool has(SettingsTab tab) const;
    // The tab's view; an empty form when no maker is set.
    QWidget* make(SettingsTab tab, AppModel& model) const;

private:
    std::array<SettingsPageMaker, SettingsTabs::allCases.size()> m_makers;
};

// One tab's root: its settings view in a vertically scrolling frame 600 pixels wide.
class SettingsPane : public QScrollArea {
    Q_OBJECT
public:
    SettingsPane(SettingsTab tab, AppModel& model, QWidget* view, QWidget* parent = nullptr);
    SettingsTab tab() const { return m_tab; }
    AppModel& model() const { return m_model; }
    QWidget* view() const { return widget(); }
    // Whether the view is taller than the room the pane has.
    bool scrolls() const;
    // The height the view needs at a width.
    int heightFor(int width) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitView();

    SettingsTab m_tab;
    AppModel& m_model;
};

// A toolbar button: the tab's symbol over its label; the selected one on a soft fill, its symbol in the
// accent colour. It takes the keyboard focus only from Tab, and shows its focus ring only while the
// keyboard brought the focus. Assistive technologies see a page tab, selected while its tab shows.
class SettingsToolbarButton : public QAbstractButton {
    Q_OBJECT
public:
    SettingsToolbarButton(SettingsTab tab, QWidget* parent = nullptr);
    SettingsTab tab() const { return m_tab; }
    QSize sizeHint() const override;
    bool showsFocusRing() const { return hasFocus() && m_focusRing; }

protected:
    void paintEvent(QPaintEvent*) override;
    void focusInEvent(QFocusEvent* event) override;
    // The arrow keys move the focus along the toolbar and choose the tab they reach.
    void keyPressEvent(QKeyEvent* event) override;

private:
    SettingsTab m_tab;
    bool m_focusRing = false;
};

class SettingsTabController : public SettingsContent {
    Q_OBJECT
public:
    // The height of the toolbar above the panes.
    static constexpr int toolbarHeight = 54;
    // How long the window takes to change size, and a tab's content to fade into the next.
    static constexpr int resizeDurationMs = 180;
    static constexpr int crossFadeDurationMs = 150;
    // The room kept for the window manager's title bar while the real frame is not yet known.
    static constexpr QMargins assumedFrame{0, 32, 0, 0};

    SettingsTabController(AppModel& model, SettingsPages pages, QWidget* parent = nullptr);
    ~SettingsTabController() override;

    void select(SettingsTab tab) override;
    // The selected tab; none before the first selection.
    std::optional<SettingsTab> selectedTab() const { return m_selected; }
    // The tab's pane; made (with its view) on first use.
    SettingsPane* pane(SettingsTab tab);
    SettingsToolbarButton* toolbarButton(SettingsTab tab) const { return m_buttons[index(tab)]; }
    bool isResizing() const;

    // Where a window goes for a tab, in the window's frame coordinates.
    struct WindowFit {
        QSize clientSize;       // 600 by the toolbar and the tab's height, at most what fits the screen
        QPoint frameTopLeft;    // the current one, moved up only as far as the bottom needs to stay reachable
        bool scrolls = false;   // the tab's content is higher than the room it gets
    };
    // `frame` is the window's current frame rectangle, `frameMargins` what the window manager adds
    // around the client area, `available` the screen's available area. With `keepPosition` the top-left
    // corner never moves.
    static WindowFit fit(SettingsTab tab, const QRect& frame, const QMargins& frameMargins, const QRect& available,
                         bool keepPosition = false);
    // Whether a resize is animated: the window is on screen and Reduce Motion is off.
    static bool animatesResize(bool windowVisible, bool reduceMotion);

protected:
    // After every change of the selection, whoever made it.
    void didSelect(SettingsTab tab);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static int index(SettingsTab tab) { return static_cast<int>(tab); }
    void showTab(SettingsTab tab);
    // Sizes the window for the selected tab.
    void fitWindow(bool animate, bool keepPosition);
    void crossFade(QWidget* from);
    QMargins frameMargins() const;

    AppModel& m_model;
    SettingsPages m_pages;
    std::optional<SettingsTab> m_selected;
    std::array<SettingsPane*, SettingsTabs::allCases.size()> m_panes{};
    std::array<SettingsToolbarButton*, SettingsTabs::allCases.size()> m_buttons{};
    QStackedLayout* m_stack;
    QWidget* m_stackArea;
    QPointer<QWidget> m_watchedWindow;
    QVariantAnimation* m_resize = nullptr;
    QPointer<QLabel> m_fade;
};
