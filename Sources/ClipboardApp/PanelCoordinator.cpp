/*
 * Holds the panel's query, scope, selection and target, and turns keys into actions on the
 * history. results() filters the store's items and sections() groups them; both are computed on
 * first reading and dropped together by invalidateResults, which runs when the query, the scope or
 * the store's items change. The actions find their item through results() or selectedItem() and
 * hand it to the paste coordinator or the store. Previews and thumbnails sit in separate caches
 * keyed by item id, which invalidateResults does not touch; a thumbnail is made from the item's
 * preview.
 */
#include "PanelCoordinator.h"

#include "AppModel.h"
#include "HUD.h"
#include "HistoryPanel.h"
#include "PasteCoordinator.h"
#include "SearchService.h"
#include "WindowCoordinator.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QLocale>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <memory>

// Construction

PanelCoordinator::PanelCoordinator(AppModel& model, QObject* parent) : QObject(parent), m_model(model)
{
    beep = [] { QApplication::beep(); };
    // Asks for the state at this moment; QGuiApplication::keyboardModifiers() would only know it
    // as of the last event received.
    heldModifiers = [] { return QGuiApplication::queryKeyboardModifiers(); };
    // The preview cache holds at most 40 previews and 32 MiB of their bytes. Each entry is charged at
    // least a fortieth of the byte limit, so that one cost limit keeps both bounds.
    m_previews.setMaxCost(previewCostLimit);
    // Each thumbnail is inserted at cost 1, so this cost limit is a count.
    m_thumbnails.setMaxCost(thumbnailCountLimit);
    // Without this the cached list would outlive a change in the store: deleteItem, for one, reads
    // results() again after deleting and counts on it having been dropped.
    connect(&m_model.store(), &HistoryStore::itemsChanged, this, &PanelCoordinator::invalidateResults);
}

PanelCoordinator::~PanelCoordinator()
{
    removeMonitors();
    // A QPointer, so null if the panel was never made or is already destroyed; deleting null does
    // nothing.
    delete m_panel;
}

void PanelCoordinator::systemBeep()
{
    // A replaced beep may be empty, and calling an empty std::function throws.
    if (beep)
        beep();
}

// State

void PanelCoordinator::setQuery(const QString& query)
{
    if (m_query == query)
        return;
    m_query = query;
    // The cached results are dropped only after this signal, so a slot that needs the new list
    // must wait for resultsChanged.
    emit queryChanged();
    invalidateResults();
}

void PanelCoordinator::setScope(const SearchScope& scope)
{
    if (m_scope == scope)
        return;
    m_scope = scope;
    emit scopeChanged();
    invalidateResults();
}

// The id is not checked against the results; selectedItem() copes with one that is not listed.
void PanelCoordinator::setSelectionID(const std::optional<QUuid>& id)
{
    if (m_selectionID == id)
        return;
    m_selectionID = id;
    emit selectionIDChanged();
}

void PanelCoordinator::setCommandHeld(bool held)
{
    if (m_isCommandHeld == held)
        return;
    m_isCommandHeld = held;
    emit isCommandHeldChanged();
}

void PanelCoordinator::setTargetApp(const std::optional<platform::RunningApplication>& app)
{
    if (m_targetApp == app)
        return;
    m_targetApp = app;
    emit targetAppChanged();
}

void PanelCoordinator::setVisible(bool visible)
{
    if (m_isVisible == visible)
        return;
    m_isVisible = visible;
    emit isVisibleChanged();
}

void PanelCoordinator::invalidateResults()
{
    // Destroys the lists that results() and sections() returned by reference, so no such reference
    // may be held across a change of query, scope or store. Both go before the signal, so that its
    // slots compute fresh ones.
    m_results.reset();
    m_sections.reset();
    emit resultsChanged();
}

// Derived

const QList<ClipItem>& PanelCoordinator::results() const
{
    // The optional tells "not computed" from "no matches", so an empty result is cached too.
    if (!m_results)
        m_results = SearchService::results(m_model.store().items(), m_query, m_scope);
    return *m_results;
}

namespace {

QString fromUnicode(const icu::UnicodeString& text)
{
    // Both sides hold 16-bit UTF-16 units, and length() counts those units; the QString copies
    // them.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The locale's own form of a date as its weekday, day and month, both names written out, without the
// year (English: "Monday, March 3"; German: "Montag, 3. März").
QString weekdayDayMonth(const QDate& day)
{
    static QString formatterLocale;
    static std::unique_ptr<icu::SimpleDateFormat> formatter;
    const QLocale locale;
    // The formatter is kept between calls and rebuilt when the default locale changes. After a
    // failed build it stays null, so the next call tries again.
    if (!formatter || formatterLocale != locale.bcp47Name()) {
        formatter.reset();
        formatterLocale = locale.bcp47Name();
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale icuLocale = icu::Locale::forLanguageTag(formatterLocale.toStdString(), status);
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(icuLocale, status));
        // ICU calls do nothing once status holds a failure, so this one check covers both the
        // locale and the generator.
        if (U_SUCCESS(status)) {
            // The letters only name the wanted fields (full weekday, day, full month); the
            // generator supplies the locale's order and punctuation.
            const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"EEEEdMMMM"), status);
            auto made = std::make_unique<icu::SimpleDateFormat>(pattern, icuLocale, status);
            if (U_SUCCESS(status)) {
                // Days are given as calendar dates: formatted at noon in UTC, no time zone moves them.
                made->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
                formatter = std::move(made);
            }
        }
    }
    // Without ICU's pattern the names are still the locale's, but the order is fixed as weekday,
    // month, day.
    if (!formatter)
        return locale.toString(day, QStringLiteral("dddd, MMMM d"));
    icu::UnicodeString text;
    formatter->format(UDate(QDateTime(day, QTime(12, 0), Qt::UTC).toMSecsSinceEpoch()), text);
    return fromUnicode(text);
}

} // namespace

QString PanelCoordinator::dayTitle(const QDate& day, const QDate& today)
{
    if (day == today)
        return QStringLiteral("Today");
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    return weekdayDayMonth(day);
}

const QList<PanelCoordinator::Section>& PanelCoordinator::sections() const
{
    // Titles such as "Today" go stale at midnight though no signal fires, so the cached day is
    // compared on each reading. With a query the one title does not depend on the day. A rebuild
    // here also ends earlier references to the sections.
    const QDate today = m_model.now().toLocalTime().date();
    if (m_sections && (!m_query.isEmpty() || m_sectionsDay == today))
        return *m_sections;

    const QList<ClipItem>& items = results();
    QList<Section> sections;
    if (!m_query.isEmpty()) {
        if (!items.isEmpty()) {
            Section section{resultsSectionID, QStringLiteral("Results"), {}};
            section.rows.reserve(items.size());
            for (int i = 0; i < items.size(); ++i)
                section.rows.append(Row{i, items[i]});
            sections.append(std::move(section));
        }
    } else {
        // Runs of rows on one day; the day and its title are worked out once per day met, not once per
        // row: a conversion to local time asks the C library for the time zone each time (it looks at
        // /etc/localtime on the disk), so a row is placed by comparing its instant with the day's bounds.
        QString currentTitle;
        // With both bounds 0 every instant lies outside, so the first row is sure to open a
        // section and sections.last() below never meets an empty list.
        qint64 dayStart = 0;
        qint64 dayEnd = 0; // [dayStart, dayEnd) in milliseconds since the epoch; empty before the first row
        for (int i = 0; i < items.size(); ++i) {
            const qint64 at = items[i].lastUsedAt.toMSecsSinceEpoch();
            if (at < dayStart || at >= dayEnd) {
                const QDate day = items[i].lastUsedAt.toLocalTime().date();
                dayStart = day.startOfDay().toMSecsSinceEpoch();
                // Taken from the next day's start, not by adding 24 hours: a day on which the
                // clocks change may last 23 or 25.
                dayEnd = day.addDays(1).startOfDay().toMSecsSinceEpoch();
                currentTitle = dayTitle(day, today);
                if (sections.isEmpty() || sections.last().title != currentTitle)
                    sections.append(Section{currentTitle, currentTitle, {}});
            }
            // The index runs on across sections: after three rows under "Today", the first under
            // "Yesterday" has index 3.
            sections.last().rows.append(Row{i, items[i]});
        }
    }
    m_sections = std::move(sections);
    m_sectionsDay = today;
    return *m_sections;
}

std::optional<ClipItem> PanelCoordinator::selectedItem() const
{
    const QList<ClipItem>& items = results();
    if (items.isEmpty())
        return std::nullopt;
    // A selected id that is no longer listed falls through to the first result. m_selectionID
    // itself stays, so the item is selected again if it returns to the list.
    if (m_selectionID)
        for (const ClipItem& item : items)
            if (item.id == *m_selectionID)
                return item;
    return items.first();
}

QString PanelCoordinator::primaryActionTitle() const
{
    if (!m_model.directPasteEnabled())
        return QStringLiteral("Copy to Clipboard");
    if (m_targetApp && m_targetApp->localizedName && !m_targetApp->localizedName->isEmpty())
        return QStringLiteral("Paste to ") + *m_targetApp->localizedName;
    return QStringLiteral("Paste");
}

// Actions

void PanelCoordinator::moveSelection(int step)
{
    const QList<ClipItem>& items = results();
    if (items.isEmpty())
        return;
    qsizetype current = 0;
    if (const std::optional<ClipItem> selected = selectedItem())
        for (qsizetype i = 0; i < items.size(); ++i)
            if (items[i].id == selected->id) {
                current = i;
                break;
            }
    // With 5 rows and row 3 current, a step of 8 gives 11, held to 4; a step of -8 gives -5, held
    // to 0. The check for an empty list above keeps the upper bound from falling below the lower.
    const qsizetype target = std::clamp<qsizetype>(current + step, 0, items.size() - 1);
    setSelectionID(items[target].id);
}

void PanelCoordinator::quickSelect(int number)
{
    const QList<ClipItem>& items = results();
    if (number - 1 < 0 || number - 1 >= items.size()) {
        systemBeep();
        return;
    }
    // Copied, since a reference into the results would dangle if retrieving changed the store's
    // items.
    const ClipItem item = items[number - 1];
    m_model.paste().retrieve(item, false, m_targetApp);
}

void PanelCoordinator::retrieveSelection(bool plain, bool paste)
{
    const std::optional<ClipItem> item = selectedItem();
    if (!item) {
        systemBeep();
        return;
    }
    m_model.paste().retrieve(*item, plain, paste ? m_targetApp : std::nullopt);
}

void PanelCoordinator::deleteItem(const ClipItem& item)
{
    // Read before deleting, while the item is still listed; an item not in the results counts as
    // row 0.
    qsizetype position = results().indexOf(item);
    if (position < 0)
        position = 0;
    try {
        m_model.store().deleteItems({item.id});
    } catch (const std::exception&) {
        // The list stays as the store has it.
    }
    const QList<ClipItem>& items = results();
    if (items.isEmpty())
        setSelectionID(std::nullopt);
    else
        setSelectionID(items[std::min(position, items.size() - 1)].id);
}

void PanelCoordinator::togglePin(const ClipItem& item)
{
    try {
        // The new state is the opposite of the one in the item passed in, not of the store's
        // present one, so pass an item just read.
        m_model.store().setPinned(item.id, !item.isPinned);
    } catch (const HistoryError& error) {
        if (error.kind() == HistoryError::Kind::pinnedLimitReached)
            HUD::show(m_model, pinnedLimitMessage);
        else
            systemBeep();
    } catch (const std::exception&) {
        systemBeep();
    }
}

// Any key with an action counts as used, even when the action finds nothing to do: pinning or
// deleting with an empty list does nothing, silently, and still returns true.
bool PanelCoordinator::handleKey(std::uint16_t keyCode, std::uint32_t carbonModifiers)
{
    using PanelKeys::Action;
    const Action action = PanelKeys::action(keyCode, carbonModifiers);
    switch (action) {
    case Action::none:
        return false;
    case Action::moveUp:
        moveSelection(-1);
        break;
    case Action::moveDown:
        moveSelection(1);
        break;
    case Action::pageUp:
        moveSelection(-8);
        break;
    case Action::pageDown:
        moveSelection(8);
        break;
    case Action::paste:
        retrieveSelection(false, true);
        break;
    case Action::pastePlain:
        retrieveSelection(true, true);
        break;
    case Action::copyOnly:
        if (const std::optional<ClipItem> item = selectedItem())
            m_model.paste().retrieve(*item, false, std::nullopt);
        else
            systemBeep();
        break;
    case Action::close:
        close();
        break;
    case Action::togglePin:
        if (const std::optional<ClipItem> item = selectedItem())
            togglePin(*item);
        break;
    case Action::actionsMenu:
        showActionsMenu();
        break;
    case Action::settings:
        close();
        m_model.windows().showSettings(std::nullopt);
        break;
    case Action::deleteSelected:
        if (const std::optional<ClipItem> item = selectedItem())
            deleteItem(*item);
        break;
    case Action::quickSelect:
        quickSelect(PanelKeys::digit(keyCode));
        break;
    }
    return true;
}

std::optional<ClipPreview> PanelCoordinator::preview(const QUuid& id)
{
    if (const PreviewBox* box = m_previews.object(id))
        return box->preview;
    std::optional<ClipPreview> preview;
    try {
        preview = m_model.store().preview(id);
    } catch (const std::exception&) {
        // A failure is not cached, so the next request asks the store again.
        return std::nullopt;
    }
    const qint64 bytes = (preview->imagePNG ? preview->imagePNG->size() : 0)
        + (preview->text ? preview->text->toUtf8().size() : 0);
    // 33,554,432 / 40 gives 838,860. Forty entries at that cost total 33,554,400 and fit; a
    // forty-first would pass the limit, so the cache drops the least recently used. A larger
    // preview is charged its real bytes and leaves room for fewer.
    constexpr qint64 leastCost = previewCostLimit / previewCountLimit;
    // A preview larger than the whole cache is handed out without being kept.
    m_previews.insert(id, new PreviewBox(*preview), qsizetype(std::max(bytes, leastCost)));
    // The local copy is returned, not the box: the cache owns the box and may already have deleted
    // it.
    return preview;
}

std::optional<Thumbnail> PanelCoordinator::thumbnail(const QUuid& id)
{
    if (const Thumbnail* cached = m_thumbnails.object(id))
        return *cached;
    // Goes through preview(), so making a thumbnail also fills the preview cache.
    const std::optional<ClipPreview> shown = preview(id);
    if (!shown || !shown->imagePNG)
        return std::nullopt;
    QByteArray png = *shown->imagePNG;
    QBuffer buffer(&png);
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    // Scaled so that its longer side is at most 64 pixels; a smaller image keeps its size.
    const double scale = std::min(1.0, double(thumbnailMaxPixelSize) / std::max(size.width(), size.height()));
    // A 2000 by 10 image has scale 0.032: the width becomes 64 and the height 0.32, which rounds
    // to 0 and is raised to 1 so that the scaled image is not empty.
    const QSize scaled(std::max(1, int(std::lround(size.width() * scale))),
                       std::max(1, int(std::lround(size.height() * scale))));
    // Must be set before read(), which then delivers the image at this size.
    reader.setScaledSize(scaled);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    image.setDevicePixelRatio(2.0);
    auto made = std::make_unique<Thumbnail>(Thumbnail{image, QSize(image.width() / 2, image.height() / 2)});
    // Copied before the insert, which hands the original over to the cache.
    const Thumbnail result = *made;
    m_thumbnails.insert(id, made.release(), 1);
    return result;
}
