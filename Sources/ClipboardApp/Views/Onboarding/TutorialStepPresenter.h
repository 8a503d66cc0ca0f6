#pragma once
// The practice page's rules without a display: the four made-up samples, the query that filters them, the
// selection the arrow keys move, the choice made with Return or a click, and the line that tells what
// choosing would have done in real use.
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

struct TutorialSample {
    QString symbol; // a system symbol name
    QString title;
    QString source; // the application it pretends to come from
    friend bool operator==(const TutorialSample&, const TutorialSample&) = default;
};

class TutorialStepPresenter {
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
