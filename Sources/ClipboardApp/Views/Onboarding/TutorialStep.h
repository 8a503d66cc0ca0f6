#pragma once
// The practice page of the onboarding: the history panel imitated on four made-up samples, so that the
// user tries its gestures once (type to filter, move with the arrow keys, choose with Return or a click).
// Choosing only changes the line under the practice panel that tells what would happen in real use: the
// page never reads or writes the clipboard, never touches the history and sends no keys.
//
// TutorialState holds the page's rules without a display; TutorialStep draws it and routes input.
#include "LocalKeyMonitor.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>

class AppModel;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class ThemedLabel;

struct TutorialSample {
    QString symbol; // a system symbol name
    QString title;
    QString source; // the application it pretends to come from
    friend bool operator==(const TutorialSample&, const TutorialSample&) = default;
};

class TutorialState {
public:
    // The key codes the page answers (Carbon virtual key codes).
    static constexpr std::uint16_t returnKey = 36;
    static constexpr std::uint16_t downArrowKey = 125;
    static constexpr std::uint16_t upArrowKey = 126;

    static inline const QString noMatchesText = QStringLiteral("No sample items match");
    static inline const QString madeUpNote = QStringLiteral("These are made-up examples, not your clipboard.");

    // The four samples, in the order they are listed.
    static const std::array<TutorialSample, 4>& samples();

    const QString& query() const { return m_query; }
    // Every change of the query selects the first row again; the last choice stays.
    void setQuery(const QString& query);
    int selected() const { return m_selected; }
    const std::optional<QString>& chosen() const { return m_chosen; }

    // The samples whose title and source, folded, contain every folded word of the query, in sample order;
    // all of them for a blank query.
    QList<TutorialSample> filtered() const;
    // Remembers the selected sample's title; does nothing when the selection is outside the list.
    void choose();
    // A click on a row: selects it and chooses it.
    void click(int row);
    // A key press in the window with this identifier: Return chooses, Down and Up move the selection
    // within the list, whatever modifiers are held. Answers whether the press is consumed; presses in
    // other windows, and every other key, pass on untouched.
    bool handleKeyDown(std::uint16_t keyCode, const QString& windowIdentifier);

    // The line under the practice panel: what choosing would have done in real use, or the note that the
    // samples are made up.
    static QString outcomeText(const std::optional<QString>& chosen, bool directPasteEnabled);

private:
    QString m_query;
    int m_selected = 0;
    std::optional<QString> m_chosen;
};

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

    const TutorialState& state() const { return m_state; }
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
    TutorialState m_state;
    QLineEdit* m_search;
    QWidget* m_panel;
    QVBoxLayout* m_list;
    QList<TutorialRow*> m_rows;
    ThemedLabel* m_noMatches;
    QWidget* m_outcome;
    std::optional<LocalKeyMonitor> m_monitor;
};
