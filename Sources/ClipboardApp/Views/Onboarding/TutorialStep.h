#pragma once
// The practice page of the onboarding: the history panel imitated on four made-up samples, so that the
// user tries its gestures once (type to filter, move with the arrow keys, choose with Return or a click).
// Choosing only changes the line under the practice panel that tells what would happen in real use: the
// page never reads or writes the clipboard, never touches the history and sends no keys.
//
// TutorialStepPresenter holds the page's rules without a display; TutorialStep draws it and routes input.
#include "LocalKeyMonitor.h"
#include "TutorialStepPresenter.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class AppModel;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class ThemedLabel;

// One sample in the practice list; a click anywhere in it chooses it.
class TutorialRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 38;

    TutorialRow(int index, const TutorialSample& sample, QWidget* parent = nullptr);
    int index() const { return m_index; }
    const TutorialSample& sample() const { return m_sample; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // The row's spoken text: its title and source.
    QString accessibleText() const;
    // What a click does (also the row's default accessibility action).
    void activate();

signals:
    void activated(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_index;
    TutorialSample m_sample;
    bool m_selected = false;
    bool m_pressed = false;
};

class TutorialStep : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 480;
    static constexpr int searchRowHeight = 46;
    static constexpr int listHeight = 170;
    static constexpr int outcomeWidth = 460;
    static constexpr int outcomeHeight = 36;

    explicit TutorialStep(AppModel& model, QWidget* parent = nullptr);
    ~TutorialStep() override;

    const TutorialStepPresenter& state() const { return m_state; }
    QLineEdit* searchField() const { return m_search; }
    QWidget* panel() const { return m_panel; }
    QList<TutorialRow*> rows() const { return m_rows; }
    // The "No sample items match" text; shown only while nothing matches.
    QLabel* noMatchesLabel() const;
    QWidget* outcomeLine() const { return m_outcome; }
    // The text the outcome line shows now, and whether it shows the check mark of a choice.
    QString outcomeText() const;
    bool showsChoice() const { return m_state.chosen().has_value(); }
    // The installed key monitor, while the page is on screen.
    const std::optional<LocalKeyMonitor>& monitor() const { return m_monitor; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void rebuildRows();
    void refresh();
    void removeMonitor();

    AppModel& m_model;
    TutorialStepPresenter m_state;
    QLineEdit* m_search;
    QWidget* m_panel;
    QVBoxLayout* m_list;
    QList<TutorialRow*> m_rows;
    ThemedLabel* m_noMatches;
    QWidget* m_outcome;
    std::optional<LocalKeyMonitor> m_monitor;
};
