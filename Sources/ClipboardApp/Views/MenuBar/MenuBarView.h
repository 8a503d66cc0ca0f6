#pragma once
// The content of the window that opens at the menu-bar (tray) icon, 280 pixels wide: a header with the
// application's icon, its name and the capture status with a coloured dot, and under it either the hot
// key's registration problem or why the last copy was not kept; a first group of rows to open the
// history and to start, pause or resume capture; a second group to open Settings and to quit.
//
// MenuBarPresenter makes every decision (texts, dot, which rows, what a row does); MenuBarView paints
// them and is rebuilt on every change of what it shows and every 30 seconds while on screen, so that a
// pause that runs out shows without any other change.
#include "AppModel.h"
#include "MenuBarPresenter.h"
#include "Theme.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class Dot;
class QVBoxLayout;
class ThemedLabel;
class SymbolView;

// A row of the menu: the symbol, the title, and the shortcut text at the right; the hover fill while the
// pointer is over it. The whole row takes clicks.
class MenuRow : public QAbstractButton {
    Q_OBJECT
public:
    MenuRow(const MenuBar::Row& row, QWidget* parent = nullptr);
    const MenuBar::Row& row() const { return m_row; }
    bool isHovering() const { return m_hovering; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    MenuBar::Row m_row;
    bool m_hovering = false;
};

class MenuBarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int viewWidth = 280;
    static constexpr int reevaluationIntervalMs = 30'000;

    explicit MenuBarView(AppModel& model, QWidget* parent = nullptr);

    MenuBarPresenter& presenter() { return m_presenter; }

    // What is shown now.
    QString statusText() const;
    std::optional<MenuBar::Message> shownMessage() const;
    QList<MenuRow*> rows() const;
    MenuRow* row(const QString& title) const;
    bool isReevaluating() const { return m_tick.isActive(); }
    // What builds the content again every reevaluationIntervalMs while the menu is shown.
    const QTimer* reevaluationTimer() const { return &m_tick; }

    // Builds the content again from the model.
    void rebuild();

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void fillGroup(QVBoxLayout* group, const QList<MenuBar::Row>& rows);
    void choose(MenuBar::Action action);

    MenuBarPresenter m_presenter;
    QWidget* m_icon;
    ThemedLabel* m_name;
    Dot* m_dot;
    ThemedLabel* m_status;
    QWidget* m_messageBox;
    SymbolView* m_messageSymbol;
    ThemedLabel* m_message;
    QVBoxLayout* m_firstGroup;
    QWidget* m_secondHairline = nullptr;
    QVBoxLayout* m_secondGroup;
    QTimer m_tick;
};
