/*
 * Filters the samples by the typed words and turns key presses and clicks into a selection and a
 * remembered choice. The selection is a bare row number into filtered(), which is worked out anew
 * on each call, so a number has meaning only together with the current query. setQuery() therefore
 * puts it back to 0, and choose() checks it against the list. The choice is kept as a title rather
 * than a row, so later typing cannot change what it refers to.
 */
#include "TutorialStepPresenter.h"

#include "SearchService.h"
#include "WindowCoordinator.h"

#include <algorithm>

const std::array<TutorialSample, 4>& TutorialStepPresenter::samples()
{
    static const std::array<TutorialSample, 4> all{{
        {QStringLiteral("text.alignleft"), QStringLiteral("Lunch at 12:30 on Thursday?"), QStringLiteral("Messages")},
        {QStringLiteral("link"), QStringLiteral("recipes.example.com/lemon-tart"), QStringLiteral("Safari")},
        {QStringLiteral("text.alignleft"), QStringLiteral("Invoice #1042, due 30 September"), QStringLiteral("Mail")},
        {QStringLiteral("photo"), QStringLiteral("Image"), QStringLiteral("Preview")},
    }};
    return all;
}

void TutorialStepPresenter::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    m_selected = 0;
}

QList<TutorialSample> TutorialStepPresenter::filtered() const
{
    const QString folded = SearchService::fold(m_query);
    // The terms are views into folded, so folded has to stay a named local that lives as long as
    // they do.
    const QList<QStringView> terms = SearchService::tokens(folded);
    QList<TutorialSample> matches;
    for (const TutorialSample& sample : samples()) {
        // Joining both fields lets one word match the title and another the source.
        const QString text = SearchService::fold(QString(sample.title + u' ' + sample.source));
        if (std::all_of(terms.cbegin(), terms.cend(), [&](QStringView term) { return text.contains(term); }))
            matches.append(sample);
    }
    return matches;
}

void TutorialStepPresenter::choose()
{
    const QList<TutorialSample> list = filtered();
    // With no matches the selection is 0 and the size is 0, so nothing is chosen and an earlier
    // choice stays.
    if (m_selected >= 0 && m_selected < list.size())
        m_chosen = list[m_selected].title;
}

void TutorialStepPresenter::click(int row)
{
    m_selected = row;
    choose();
}

bool TutorialStepPresenter::handleKeyDown(std::uint16_t keyCode, const QString& windowIdentifier)
{
    if (windowIdentifier.isEmpty() || windowIdentifier != WindowCoordinator::onboardingID)
        return false;
    switch (keyCode) {
    case returnKey:
        choose();
        return true;
    case downArrowKey:
        // On the last of four rows this gives min(4, 3) = 3. With no matches the inner max turns
        // -1 into 0, so the selection cannot go negative.
        m_selected = std::min(m_selected + 1, std::max(int(filtered().size()) - 1, 0));
        return true;
    case upArrowKey:
        m_selected = std::max(m_selected - 1, 0);
        return true;
    default:
        return false;
    }
}

QString TutorialStepPresenter::outcomeText(const std::optional<QString>& chosen, bool directPasteEnabled)
{
    if (!chosen)
        return madeUpNote;
    return QStringLiteral("In real use, \u201C") + *chosen + QStringLiteral("\u201D would now be ") +
           (directPasteEnabled ? QStringLiteral("pasted into") : QStringLiteral("copied, ready for ⌘V in")) +
           QStringLiteral(" the app you were using.");
}
