/*
 * Builds the panel's widgets once and afterwards brings them up to date from the coordinator and
 * the model. Most change signals go through scheduleRefresh(), which queues a single refresh();
 * that runs the partial refreshes in order, and several of them compare with what is shown before
 * touching widgets. User input takes the opposite way: typing and clicks call the coordinator or
 * the model, whose signals then lead back to a refresh. A timer that runs while the panel is
 * visible covers what changes merely because time passes. Content must be refreshed before the
 * selection, because the selection step asks which page is showing.
 */
#include "PanelView.h"

#include "AppModel.h"
#include "ButtonStyles.h"
#include "Components.h"
#include "Drawing.h"
#include "PanelCoordinator.h"
#include "PreviewPane.h"
#include "ResultListView.h"
#include "StandardColors.h"
#include "Theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

// Banner

namespace {
constexpr int bannerMinimumHeight = 36;
constexpr int bannerInset = 20;
constexpr int bannerSpacing = 8;
constexpr double bannerOpacity = 0.07;
} // namespace

Banner::Banner(const QString& symbol, const DynamicColor& tint, const QString& text, std::optional<Action> action,
               QWidget* parent)
    : QWidget(parent), m_tint(tint), m_text(new ThemedLabel(text, Theme::graphite, 12))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* strip = new QWidget;
    strip->setMinimumHeight(bannerMinimumHeight);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(bannerInset, 0, bannerInset, 0);
    row->setSpacing(bannerSpacing);
    auto* mark = new SymbolView(symbol, 12, tint);
    Components::hideFromAccessibility(mark);
    row->addWidget(mark, 0, Qt::AlignVCenter);
    // Wrapped onto as many lines as it needs, never cut.
    m_text->setWordWrap(true);
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    row->addSpacing(bannerSpacing);
    if (action) {
        m_button = new StyledButton(GhostButtonStyle{Theme::accent}, action->title);
        // The lambda keeps its own copy of the handler, since the action parameter is gone by the
        // time of a click. An empty handler makes the click do nothing.
        connect(m_button, &QAbstractButton::clicked, this, [handler = action->handler] {
            if (handler)
                handler();
        });
        row->addWidget(m_button, 0, Qt::AlignVCenter);
    }
    column->addWidget(strip);
    column->addWidget(new Hairline);
    Components::followTheme(this);
}

QString Banner::text() const
{
    return m_text->text();
}

void Banner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The tint stops one pixel short of the bottom, where the hairline lies.
    painter.fillRect(QRect(0, 0, width(), height() - 1), m_tint.current(bannerOpacity));
}

// Status indicator

namespace {
// Shared by sizeHint() and paintEvent(), so that the width asked for matches what is drawn: the
// text begins at 8 + 6 + 6 = 20.
constexpr int dotSize = 6;
constexpr int dotSpacing = 6;
constexpr int statusLeading = 8;
} // namespace

StatusIndicator::StatusIndicator(QWidget* parent) : QWidget(parent)
{
    setFont(Drawing::systemFont(12));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Components::followTheme(this);
}

// An equal status returns early, so the periodic refreshes cost no layout or repaint. A new text
// changes sizeHint(), and with a fixed size policy the layout has to be told through
// updateGeometry() or the old width would cut the text.
void StatusIndicator::setStatus(const PanelViewPresenter::Status& status)
{
    if (status == m_status)
        return;
    m_status = status;
    setAccessibleName(status.text);
    updateGeometry();
    update();
}

QColor StatusIndicator::dotColour() const
{
    switch (m_status.dot) {
    case CaptureState::off:
        return Theme::tertiaryText.current();
    case CaptureState::paused:
        return StandardColors::orange.current();
    case CaptureState::running:
        break;
    }
    return StandardColors::green.current();
}

QSize StatusIndicator::sizeHint() const
{
    const QFontMetricsF fm(font());
    // Fractions are rounded up so the last glyph is not clipped: a text 70.3 wide asks for 20 + 71
    // = 91.
    return {statusLeading + dotSize + dotSpacing + int(std::ceil(fm.horizontalAdvance(m_status.text))),
            int(std::ceil(fm.height()))};
}

void StatusIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColour());
    // Halving as a floating-point number keeps the dot centred at odd leftovers: in a height of 15
    // its top is at 4.5.
    painter.drawEllipse(QRectF(statusLeading, (height() - dotSize) / 2.0, dotSize, dotSize));
    painter.setFont(font());
    painter.setPen(Theme::tertiaryText.current());
    const int textLeft = statusLeading + dotSize + dotSpacing;
    painter.drawText(QRect(textLeft, 0, width() - textLeft, height()), Qt::AlignLeft | Qt::AlignVCenter, m_status.text);
}

// Panel view

namespace {

// The panel's 1-pixel border, drawn over everything inside it.
class PanelBorder : public QWidget {
public:
    explicit PanelBorder(QWidget* parent) : QWidget(parent)
    {
        // The border covers the whole panel and lies on top, so without this it would take every
        // click meant for the controls below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        Components::hideFromAccessibility(this);
        Components::followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        Drawing::strokeInside(painter, rect(), PanelView::cornerRadius, Theme::windowStroke.current());
    }
};

// The action bar's background.
class Bar : public QWidget {
public:
    explicit Bar(QWidget* parent = nullptr) : QWidget(parent) { Components::followTheme(this); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::bar.current());
    }
};

// A row of widgets `spacing` apart, without margins.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing)
{
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets)
        layout->addWidget(widget, 0, Qt::AlignVCenter);
    // Clicks on the row pass through to the widget it sits in. Without this the key caps inside
    // the Actions button would swallow clicks aimed at the button.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    return box;
}

} // namespace

PanelView::PanelView(PanelCoordinator& panel, AppModel& model, QWidget* parent)
    : QWidget(parent), m_panel(panel), m_model(model), m_timeline(new QTimer(this))
{
    setAccessibleName(QStringLiteral("Clipboard history"));
    // Controls take the accent as their tint (text selection in the search field, for one).
    QPalette p = palette();
    p.setColor(QPalette::Highlight, Theme::accent.current());
    setPalette(p);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Has to come before the list is set up, because it creates m_search, which the list takes as
    // its focus proxy below.
    buildSearchBar(layout);
    layout->addWidget(new Hairline);

    // The banners get a container with a layout of their own, so refreshBanners() can empty that
    // layout completely without disturbing the panel's other rows.
    m_bannerArea = new QWidget;
    m_bannerLayout = new QVBoxLayout(m_bannerArea);
    m_bannerLayout->setContentsMargins(0, 0, 0, 0);
    m_bannerLayout->setSpacing(0);
    layout->addWidget(m_bannerArea);

    // The results page stays in the stack for good; refreshContent() adds an empty state page
    // beside it when needed and discards it afterwards.
    m_content = new QStackedWidget;
    m_results = new QWidget;
    auto* results = new QHBoxLayout(m_results);
    results->setContentsMargins(0, 0, 0, 0);
    results->setSpacing(0);
    m_list = new ResultListView(panel);
    m_list->setFixedWidth(listWidth);
    // The search field's keys move the list's selection: while the field has the keyboard, the list is what
    // has the focus to assistive technologies, its selected row the one they read.
    m_list->setFocusProxy(m_search);
    results->addWidget(m_list);
    results->addWidget(new Hairline(true));
    m_preview = new PreviewPane(panel);
    results->addWidget(m_preview, 1);
    m_content->addWidget(m_results);
    layout->addWidget(m_content, 1);

    layout->addWidget(new Hairline);
    buildActionBar(layout);

    // A direct child outside the layout, so that it can overlap everything; resizeEvent() gives it
    // its size.
    m_border = new PanelBorder(this);
    m_border->raise();
    Components::followTheme(this);
    // The palette stores a finished colour rather than the theme's dynamic one, so the accent has
    // to be written into it again when the theme changes.
    connect(&Theme::observer(), &Theme::Observer::changed, this, [this] {
        QPalette tinted = palette();
        tinted.setColor(QPalette::Highlight, Theme::accent.current());
        setPalette(tinted);
    });

    // The coordinator's state.
    connect(&panel, &PanelCoordinator::queryChanged, this, [this] {
        // A new query starts from its first result.
        m_panel.setSelectionID(std::nullopt);
        // Clearing the selection may itself ask for a refresh through selectionIDChanged; the
        // pending flag folds both requests into one.
        scheduleRefresh();
    });
    // Passing true marks the sections as changed, which makes refreshContent() hand them to the
    // list again. The other signals leave the rows as they are.
    connect(&panel, &PanelCoordinator::resultsChanged, this, [this] { scheduleRefresh(true); });
    connect(&panel, &PanelCoordinator::scopeChanged, this, [this] { scheduleRefresh(); });
    connect(&panel, &PanelCoordinator::selectionIDChanged, this, [this] { scheduleRefresh(); });
    connect(&panel, &PanelCoordinator::targetAppChanged, this, [this] { scheduleRefresh(); });
    // Goes straight to the list, without a refresh, since nothing else in the panel depends on the
    // Command key.
    connect(&panel, &PanelCoordinator::isCommandHeldChanged, this,
            [this] { m_list->setShowShortcuts(m_panel.isCommandHeld()); });
    connect(&panel, &PanelCoordinator::presentationIDChanged, this, &PanelView::focusSearch);
    // The model's, the store's and the privacy filter's.
    connect(&model, &AppModel::captureRunningChanged, this, [this] { scheduleRefresh(); });
    connect(&model, &AppModel::clockChanged, this, [this] { scheduleRefresh(); });
    connect(&model, &AppModel::directPasteEnabledChanged, this, [this] { scheduleRefresh(); });
    connect(&model.store(), &HistoryStore::itemsChanged, this, [this] { scheduleRefresh(); });
    connect(&model.store(), &HistoryStore::limitsChanged, this, [this] { scheduleRefresh(); });
    // The preview is told directly, because refresh() only hands it the selected item and says
    // nothing of a change in the collections.
    connect(&model.store(), &HistoryStore::collectionsChanged, this, [this] {
        m_preview->refreshMetadata();
        scheduleRefresh();
    });
    connect(&model.privacy(), &PrivacyService::pausedUntilChanged, this, [this] { scheduleRefresh(); });

    m_timeline->setInterval(timelineMs);
    // Only the parts that depend on the clock are renewed. The rows are repainted in place, not
    // rebuilt.
    connect(m_timeline, &QTimer::timeout, this, [this] {
        refreshBanners();
        refreshActionBar();
        m_list->viewport()->update();
    });

    // Called directly rather than scheduled, so the panel is filled in by the time the constructor
    // returns.
    refresh();
}

PanelView::~PanelView() = default;

void PanelView::buildSearchBar(QVBoxLayout* layout)
{
    auto* bar = new QWidget;
    bar->setFixedHeight(searchBarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 0, 12, 0);
    row->setSpacing(12);

    auto* magnifier = new SymbolView(QStringLiteral("magnifyingglass"), 18, Theme::tertiaryText);
    Components::hideFromAccessibility(magnifier);
    row->addWidget(magnifier, 0, Qt::AlignVCenter);

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("Search"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("Search clipboard history"));
    m_search->setAccessibleName(QStringLiteral("Search clipboard history"));
    m_search->setFont(Drawing::systemFont(20));
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    const auto styleField = [this] {
        QPalette p = m_search->palette();
        // All three colour groups are set, so the field looks the same while its window is
        // inactive or the field is disabled.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            p.setColor(group, QPalette::Base, Qt::transparent);
            p.setColor(group, QPalette::Text, Theme::graphite.current());
            p.setColor(group, QPalette::PlaceholderText, Theme::tertiaryText.current());
            p.setColor(group, QPalette::Highlight, Theme::accent.current());
        }
        m_search->setPalette(p);
    };
    styleField();
    // With m_search as the context object the connection ends together with the field that the
    // lambda restyles.
    connect(&Theme::observer(), &Theme::Observer::changed, m_search, styleField);
    // textEdited reports the user's typing but not setText(), so refresh() can write the
    // coordinator's query into the field without sending it back as a new query.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) { m_panel.setQuery(text); });
    row->addWidget(m_search, 1);

    m_scope = new StyledButton(GhostButtonStyle{Theme::secondaryText});
    m_scopeSymbol = new SymbolView(QStringLiteral("tray.full"), 11, Theme::secondaryText);
    m_scopeTitle = new ThemedLabel({}, Theme::secondaryText, 12.5, QFont::Medium);
    auto* chevron = new SymbolView(QStringLiteral("chevron.down"), 8.5, Theme::tertiaryText);
    m_scope->contentLayout()->setSpacing(5);
    m_scope->contentLayout()->addWidget(m_scopeSymbol);
    m_scope->contentLayout()->addWidget(m_scopeTitle);
    m_scope->contentLayout()->addWidget(chevron);
    connect(m_scope, &QAbstractButton::clicked, this, [this] { m_panel.showScopeMenu(); });
    row->addWidget(m_scope, 0, Qt::AlignVCenter);
    layout->addWidget(bar);
}

void PanelView::buildActionBar(QVBoxLayout* layout)
{
    auto* bar = new Bar;
    bar->setFixedHeight(actionBarHeight);
    auto* items = new QHBoxLayout(bar);
    items->setContentsMargins(10, 0, 10, 0);
    items->setSpacing(4);

    m_status = new StatusIndicator;
    items->addWidget(m_status, 0, Qt::AlignVCenter);
    items->addStretch(1);
    items->addSpacing(8);

    m_primary = new StyledButton(GhostButtonStyle{Theme::graphite});
    m_primary->contentLayout()->setSpacing(7);
    m_primary->contentLayout()->addWidget(new KeyCap(QStringLiteral("↩")));
    connect(m_primary, &QAbstractButton::clicked, this, [this] { m_panel.retrieveSelection(false, true); });
    items->addWidget(m_primary, 0, Qt::AlignVCenter);

    auto* separator = new Hairline(true);
    separator->setFixedHeight(16);
    items->addSpacing(2);
    items->addWidget(separator, 0, Qt::AlignVCenter);
    items->addSpacing(2);

    m_actions = new StyledButton(GhostButtonStyle{Theme::graphite}, QStringLiteral("Actions"));
    m_actions->contentLayout()->setSpacing(7);
    m_actions->contentLayout()->addWidget(row({new KeyCap(QStringLiteral("⌘")), new KeyCap(QStringLiteral("K"))}, 2));
    connect(m_actions, &QAbstractButton::clicked, this, [this] { m_panel.showActionsMenu(); });
    items->addWidget(m_actions, 0, Qt::AlignVCenter);
    layout->addWidget(bar);
}

// Merges any number of requests into one queued refresh(). The sections flag is stored before the
// early return: if queryChanged has already queued a refresh and resultsChanged follows, the
// second call queues nothing, yet its flag still makes the list rebuild.
void PanelView::scheduleRefresh(bool sections)
{
    m_sectionsChanged = m_sectionsChanged || sections;
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // The queued call runs once control is back in the event loop, after the code that changed the
    // state has finished. Qt drops it if the view is destroyed first.
    QMetaObject::invokeMethod(this, &PanelView::refresh, Qt::QueuedConnection);
}

void PanelView::refresh()
{
    // Cleared before the work, so that a change reported during the refresh can queue another one.
    // After a direct call an already queued refresh still runs and mostly finds nothing to change.
    m_refreshPending = false;
    // setText() moves the cursor to the end, so an unchanged text is left alone; otherwise typing
    // in the middle of the query would lose its place.
    if (m_search->text() != m_panel.query())
        m_search->setText(m_panel.query());
    refreshScope();
    refreshBanners();
    refreshContent();
    refreshSelection();
    refreshActionBar();
}

void PanelView::refreshScope()
{
    const PanelViewPresenter::ScopeLabel label =
        PanelViewPresenter::scopeLabel(m_panel.scope(), m_model.store().collections());
    // The two labels on screen serve as the record of what was last shown, so no separate copy is
    // kept.
    if (m_scopeSymbol->symbol() == label.symbol && m_scopeTitle->text() == label.title)
        return;
    m_scopeSymbol->setSymbol(label.symbol);
    m_scopeTitle->setText(label.title);
    // The labels sit inside the button, whose width follows the title, so the search bar's layout
    // is asked to measure the button again.
    m_scope->updateGeometry();
    m_scope->setAccessibleName(PanelViewPresenter::scopeAccessibleName(label.title));
}

// Runs from refresh(), from the timeline and on showing, so it has to be cheap when nothing
// changed: the wanted list is compared with the last one, and any difference replaces all the
// strips.
void PanelView::refreshBanners()
{
    const PrivacyService& privacy = m_model.privacy();
    const QList<PanelViewPresenter::Banner> wanted = PanelViewPresenter::banners(
        {m_model.storageWarning(), m_model.captureRunning(), privacy.pausedUntil(),
         m_model.store().isPinnedStorageNearLimit()},
        m_model.now());
    // The flag forces the first pass through. With no banners wanted at the start, both lists are
    // empty and equal, and the area would otherwise never be hidden.
    if (m_bannersShown && wanted == m_shownBanners)
        return;
    m_bannersShown = true;
    m_shownBanners = wanted;
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted
    // here. Deleting at once does not pull a button away during its own click, because resume()
    // comes back to this method through a queued refresh.
    while (QLayoutItem* item = m_bannerLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const PanelViewPresenter::Banner& banner : wanted) {
        std::optional<Banner::Action> action;
        // A banner without an action title gets no button. Any button that is made resumes the
        // privacy service, whichever banner it belongs to.
        if (!banner.actionTitle.isEmpty())
            action = Banner::Action{banner.actionTitle, [this] { m_model.privacy().resume(); }};
        m_bannerLayout->addWidget(new Banner(banner.symbol, StandardColors::orange, banner.text, action));
    }
    m_bannerArea->setVisible(!wanted.isEmpty());
}

// Switches between the results page and an empty state, depending on whether there are sections.
// Both branches clear m_sectionsChanged once the list has been given the current sections, so the
// next refresh does not rebuild it without need.
void PanelView::refreshContent()
{
    // The sections are read once here; the list and the empty state both go by them.
    const QList<PanelCoordinator::Section>& sections = m_panel.sections();
    if (!sections.isEmpty()) {
        // The list is filled again when the results changed or when it returns after an empty
        // state. A refresh caused by a clock tick or a moved selection skips this, and
        // refreshSelection() moves the highlight.
        if (m_sectionsChanged || m_content->currentWidget() != m_results) {
            const std::optional<ClipItem> selected = m_panel.selectedItem();
            m_list->setSections(sections, selected ? std::optional<QUuid>(selected->id) : std::nullopt);
        }
        m_sectionsChanged = false;
        m_content->setCurrentWidget(m_results);
        // The pointer is cleared at once although the widget is deleted later, so nothing can
        // reach the outgoing page. Resetting the remembered content goes with it, so the two stay
        // in step.
        if (m_empty) {
            m_empty->deleteLater();
            m_empty = nullptr;
            m_shownEmpty.reset();
        }
        return;
    }
    if (m_sectionsChanged) {
        // The list is emptied even though it is hidden, so it does not hold on to rows that are no
        // longer results.
        m_list->setSections({}, std::nullopt);
        m_sectionsChanged = false;
    }
    const PanelViewPresenter::EmptyStateContent wanted =
        PanelViewPresenter::emptyState(m_panel.query(), m_model.captureRunning(), m_panel.scope());
    // The page is kept while its content stays equal, so repeated refreshes do not replace the
    // Start Monitoring button under the pointer. A different query, capture state or scope builds
    // a new page only if it leads to different content.
    if (!m_empty || m_shownEmpty != wanted) {
        QWidget* actions = nullptr;
        if (wanted.offersStartMonitoring) {
            auto* start = new StyledButton(PrimaryButtonStyle{}, QStringLiteral("Start Monitoring"));
            connect(start, &QAbstractButton::clicked, this, [this] { m_model.setMonitoring(true); });
            actions = start;
        }
        auto* empty = new EmptyState(wanted.symbol, wanted.title, wanted.message, actions);
        m_content->addWidget(empty);
        // The new page is already in the stack when the old one is scheduled for deletion, and it
        // becomes current below before that deletion happens.
        if (m_empty)
            m_empty->deleteLater();
        m_empty = empty;
        m_shownEmpty = wanted;
    }
    m_content->setCurrentWidget(m_empty);
}

// The list is skipped while an empty state covers it, but the preview is always updated: without a
// selection it is given an empty optional rather than left with the previous item.
void PanelView::refreshSelection()
{
    const std::optional<ClipItem> selected = m_panel.selectedItem();
    if (isShowingList())
        m_list->setSelectedID(selected ? std::optional<QUuid>(selected->id) : std::nullopt);
    m_preview->setItem(selected);
}

void PanelView::refreshActionBar()
{
    // Both buttons act on the selected item, so without one they are disabled.
    const bool hasSelection = m_panel.selectedItem().has_value();
    if (const QString title = m_panel.primaryActionTitle(); m_primary->text() != title)
        m_primary->setText(title);
    m_primary->setEnabled(hasSelection);
    m_actions->setEnabled(hasSelection);
    // The capture state is asked for at the current time, so its answer can change without any
    // signal; this is why the timeline calls this method too.
    m_status->setStatus(
        PanelViewPresenter::status(m_model.captureState(m_model.now()), m_model.store().items().size()));
}

void PanelView::focusSearch()
{
    m_search->setFocus(Qt::OtherFocusReason);
}

QString PanelView::scopeTitle() const
{
    return m_scopeTitle->text();
}

QString PanelView::scopeSymbol() const
{
    return m_scopeSymbol->symbol();
}

QList<Banner*> PanelView::banners() const
{
    QList<Banner*> shown;
    // The banners are read from the layout itself, so the answer is what is on screen, in order
    // from top to bottom.
    for (int i = 0; i < m_bannerLayout->count(); ++i)
        if (auto* banner = qobject_cast<Banner*>(m_bannerLayout->itemAt(i)->widget()))
            shown.append(banner);
    return shown;
}

EmptyState* PanelView::emptyState() const
{
    return isShowingList() ? nullptr : m_empty.data();
}

bool PanelView::isShowingList() const
{
    return m_content->currentWidget() == m_results;
}

void PanelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the rounded shape is filled, so the corners outside it are left unpainted.
    painter.fillPath(Drawing::roundedRect(rect(), cornerRadius), Theme::canvas.current());
}

void PanelView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    focusSearch();
    // The timeline runs from the moment the panel shows.
    m_timeline->start();
    refreshBanners();
    refreshActionBar();
}

void PanelView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hidden panel needs no ticks; showEvent() catches up on what they would have changed.
    m_timeline->stop();
}

void PanelView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_border->setGeometry(rect());
    // Widgets added since the last resize may lie above the border, so it is brought to the front
    // again.
    m_border->raise();
}
