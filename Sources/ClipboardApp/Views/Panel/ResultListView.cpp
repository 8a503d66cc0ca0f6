/*
 * Lays out, paints and drives the result list: sections are flattened into one run of headers and
 * rows, whose positions are computed when the rows change and then used for drawing, hit testing
 * and scrolling. Positions are in content coordinates, with the scroll offset applied at the
 * edges. A click does not move the highlight here; it sets the selection on the panel, and the
 * highlight follows when setSections or setSelectedID is called. New rows must pass through in
 * order: model, selection, positions, then highlight and scrolling, as each step reads the one
 * before.
 */
#include "ResultListView.h"

#include "AppModel.h"
#include "Components.h"
#include "DisplayHelpers.h"
#include "DisplaySettings.h"
#include "Drawing.h"
#include "Icons.h"
#include "MenuEntries.h"
#include "PasteCoordinator.h"
#include "ProgramAccessibility.h"
#include "ResultListAccessibility.h"
#include "ResultListPresenter.h"
#include "ScrollBars.h"
#include "Symbols.h"
#include "Theme.h"
#include "ViewFactory.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

// The model

void ResultListModel::setSections(const QList<PanelCoordinator::Section>& sections)
{
    // Each section gives a header entry with row -1 and then one entry per row, so sections of two
    // and one rows give five: (0,-1), (0,0), (0,1), (1,-1), (1,0). A section without rows still
    // gets its header. Entries are positions in m_sections, so both must change within the same
    // reset.
    beginResetModel();
    m_sections = sections;
    m_entries.clear();
    qsizetype count = 0;
    for (const PanelCoordinator::Section& section : m_sections)
        count += 1 + section.rows.size();
    m_entries.reserve(size_t(count));
    for (int s = 0; s < int(m_sections.size()); ++s) {
        m_entries.push_back({s, -1});
        const int rows = int(m_sections[s].rows.size());
        for (int r = 0; r < rows; ++r)
            m_entries.push_back({s, r});
    }
    endResetModel();
}

// Null for a header as well as for a number out of range. The pointer leads into m_sections and
// must not be kept past the next setSections.
const PanelCoordinator::Row* ResultListModel::row(int flatRow) const
{
    if (flatRow < 0 || size_t(flatRow) >= m_entries.size())
        return nullptr;
    const Entry& e = m_entries[size_t(flatRow)];
    if (e.isHeader())
        return nullptr;
    return &m_sections[e.section].rows[e.row];
}

const QString& ResultListModel::headerTitle(int flatRow) const
{
    return m_sections[entry(flatRow).section].title;
}

int ResultListModel::flatRowOf(const QUuid& itemID) const
{
    // Counts in the order in which setSections builds the entries, a header before its rows, so
    // the first row of the first section is 1. If an item is listed twice, the first place is
    // given.
    int flat = 0;
    for (const PanelCoordinator::Section& section : m_sections) {
        ++flat;
        for (const PanelCoordinator::Row& r : section.rows) {
            if (r.item.id == itemID)
                return flat;
            ++flat;
        }
    }
    return -1;
}

int ResultListModel::rowCount(const QModelIndex& parent) const
{
    // The entries are a flat list, so an entry has no children of its own.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_entries.size())
        return {};
    const Entry& e = m_entries[size_t(index.row())];
    if (e.isHeader()) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return m_sections[e.section].title;
        case IsHeaderRole:
            return true;
        case IsFirstSectionRole:
            return e.section == 0;
        default:
            return {};
        }
    }
    const PanelCoordinator::Row& r = m_sections[e.section].rows[e.row];
    switch (role) {
    case Qt::DisplayRole:
        return ItemRow::title(r.item);
    case Qt::ToolTipRole:
        return ItemRow::subtitle(r.item);
    case Qt::AccessibleTextRole: {
        // The time is read anew here, not taken from the last painting, so a screen reader hears
        // the age as of the moment it asks.
        const QDateTime now = m_app.now();
        return ItemRow::accessibilityLabel(r.item, now, CalendarContext{now});
    }
    case Qt::AccessibleDescriptionRole:
        // The hint goes by the result's own index, since the flat row counts headers too.
        return ItemRow::accessibilityHint(r.index);
    case IsHeaderRole:
        return false;
    case ResultIndexRole:
        return r.index;
    case ItemIDRole:
        return r.item.id;
    default:
        return {};
    }
}

// Drawing the rows

namespace {

// Row layout, in device-independent pixels.
constexpr int rowInset = 8;
// Application and file icons fill the 30-pixel frame; tiles and thumbnails take the 28-pixel
// square centred in it, one pixel in on each side.
constexpr int iconFrame = 30;
constexpr int tileSize = 28;
constexpr int rowSpacing = 10;
constexpr int minimumGap = 6;
constexpr int textSpacing = 2;
constexpr int trailingSpacing = 5;
constexpr qreal thumbnailRadius = 6;
constexpr int badgeSize = 14;
constexpr qreal badgeRing = 1.5;
constexpr int headerLeading = 10;
constexpr int headerBelow = 4;

struct Fonts {
    QFont title = Drawing::systemFont(13);
    QFont selectedTitle = Drawing::systemFont(13, QFont::Medium);
    QFont subtitle = Drawing::systemFont(11.5);
    QFont time = Drawing::systemFont(11);
    QFont header = Drawing::systemFont(11, QFont::DemiBold);
};

const Fonts& fonts()
{
    // Made on first use, not at program start, because fonts need the application object to exist.
    // Kept afterwards, so painting a row builds no fonts.
    static const Fonts f;
    return f;
}

int lineHeight(const QFont& font)
{
    // Rounded up, so that a fractional height does not cut the bottom of the letters.
    return int(std::ceil(QFontMetricsF(font).height()));
}

} // namespace

ItemRowDelegate::ItemRowDelegate(const ResultListState& state, QObject* parent)
    : QAbstractItemDelegate(parent), m_state(state)
{
}

int ItemRowDelegate::headerHeight(bool firstSection)
{
    // The space above is 4 pixels for the first section and 14 for the others; paintHeader places
    // the title with the same two numbers, so they must change together.
    return (firstSection ? 4 : 14) + lineHeight(fonts().header) + headerBelow;
}

QSize ItemRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // These are the heights relayout uses, which it takes directly from headerHeight and rowHeight
    // without asking here.
    if (index.data(ResultListModel::IsHeaderRole).toBool())
        return {option.rect.width(), headerHeight(index.data(ResultListModel::IsFirstSectionRole).toBool())};
    return {option.rect.width(), rowHeight};
}

void ItemRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const ResultListModel*>(index.model());
    if (!model)
        return;
    // The pixel ratio is passed on so that symbols are rendered at the screen's resolution; a
    // painter without a device counts as 1.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    if (const PanelCoordinator::Row* row = model->row(index.row()))
        paintRow(*painter, option.rect, *row, dpr);
    else
        paintHeader(*painter, option.rect, model->headerTitle(index.row()),
                    index.data(ResultListModel::IsFirstSectionRole).toBool());
}

void ItemRowDelegate::paintHeader(QPainter& painter, const QRect& rect, const QString& title, bool firstSection) const
{
    const QFont& font = fonts().header;
    const QRect text(rect.left() + headerLeading, rect.top() + (firstSection ? 4 : 14), rect.width() - headerLeading,
                     lineHeight(font));
    painter.setFont(font);
    painter.setPen(Theme::tertiaryText.current());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(title, Qt::ElideRight, text.width()));
}

void ItemRowDelegate::paintRow(QPainter& painter, const QRect& rect, const PanelCoordinator::Row& row,
                               qreal devicePixelRatio) const
{
    // Works from the right: the trailing part is measured first and takes the width it needs, and
    // the title and subtitle are cut to what remains.
    const ClipItem& item = row.item;
    const bool selected = m_state.selectedID && *m_state.selectedID == item.id;
    // QRect's right() is the last pixel inside, so the edges below are written as right() + 1.
    const QRect content = rect.adjusted(rowInset, 0, -rowInset, 0);
    const int middle = content.center().y();

    // Trailing part: the key cap, or the pin and the time.
    int trailingLeft = content.right() + 1;
    if (const std::optional<QString> cap = ItemRow::shortcutLabel(row.index, m_state.showShortcuts)) {
        const QSize face = KeyCap::faceSize(*cap, KeyCap::Size::small);
        trailingLeft -= face.width();
        KeyCap::paint(painter, QRectF(QPointF(trailingLeft, middle - face.height() / 2.0), QSizeF(face)), *cap,
                      KeyCap::Size::small);
    } else {
        const QFont& timeFont = fonts().time;
        // m_state.now is set once per painting, so the rows of one painting are measured against
        // the same moment.
        const QString time = shortRelativeTime(item.lastUsedAt, m_state.now, CalendarContext{m_state.now});
        const int timeWidth = int(std::ceil(QFontMetricsF(timeFont).horizontalAdvance(time)));
        trailingLeft -= timeWidth;
        painter.setFont(timeFont);
        painter.setPen(Theme::tertiaryText.current());
        painter.drawText(QRect(trailingLeft, content.top(), timeWidth, content.height()), Qt::AlignRight | Qt::AlignVCenter,
                         time);
        // The pin goes left of the time and takes 14 pixels, 9 for itself and 5 for the gap. Under
        // a key cap neither is drawn.
        if (item.isPinned) {
            constexpr int pin = 9;
            trailingLeft -= trailingSpacing + pin;
            painter.drawPixmap(QRect(trailingLeft, middle - pin / 2, pin, pin),
                               Symbols::pixmap(QStringLiteral("pin.fill"), pin, Theme::accent.current(), devicePixelRatio));
        }
    }

    // Icon.
    const QRect icon(content.left(), middle - iconFrame / 2, iconFrame, iconFrame);
    paintIcon(painter, icon, item, devicePixelRatio);

    // Title and subtitle, one line each, centred together.
    const int textLeft = icon.right() + 1 + rowSpacing;
    // Between text and trailing part stay 10 + 6 + 10 pixels. In a row 400 wide with a 30-pixel
    // time, the trailing part begins at 362 and the text at 48, which leaves 362 - 26 - 48 = 288.
    // A very narrow list gives 0, not a negative width.
    const int textWidth = std::max(0, trailingLeft - rowSpacing - minimumGap - rowSpacing - textLeft);
    // The selected title is heavier and so wider; the same font must measure, shorten and draw it,
    // or the ellipsis would come at the wrong place.
    const QFont& titleFont = selected ? fonts().selectedTitle : fonts().title;
    const QFont& subtitleFont = fonts().subtitle;
    const int titleHeight = lineHeight(titleFont);
    const int subtitleHeight = lineHeight(subtitleFont);
    const int top = middle - (titleHeight + textSpacing + subtitleHeight) / 2;
    // A title is one line: line breaks in it are shown as spaces.
    QString title = ItemRow::title(item);
    title.replace(u'\n', u' ').replace(u'\r', u' ').replace(u'\t', u' ');
    painter.setFont(titleFont);
    painter.setPen(Theme::graphite.current());
    painter.drawText(QRect(textLeft, top, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, textWidth));
    painter.setFont(subtitleFont);
    painter.setPen(Theme::tertiaryText.current());
    painter.drawText(QRect(textLeft, top + titleHeight + textSpacing, textWidth, subtitleHeight),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(subtitleFont).elidedText(ItemRow::subtitle(item), Qt::ElideRight, textWidth));
}

void ItemRowDelegate::paintIcon(QPainter& painter, const QRect& frame, const ClipItem& item, qreal dpr) const
{
    // Looks up just what the item's kind can show, and lets ItemRow::icon choose from what was
    // found. Without a panel, images and files get their tiles.
    PanelCoordinator* panel = m_state.panel;
    const bool textual = item.kind == ClipKind(ClipKind::text) || item.kind == ClipKind(ClipKind::link);
    const std::optional<QIcon> appIcon = textual ? Icons::app(item.summary.sourceBundleID) : std::nullopt;
    std::optional<Thumbnail> thumbnail;
    std::optional<QUrl> firstFile;
    if (panel && item.kind == ClipKind(ClipKind::image))
        thumbnail = panel->thumbnail(item.id);
    // The file comes from the preview, not from the item, so the row shows the "doc" tile when
    // there is no preview or it lists no files.
    if (panel && item.kind == ClipKind(ClipKind::files))
        if (const std::optional<ClipPreview> preview = panel->preview(item.id);
            preview && preview->fileURLs && !preview->fileURLs->isEmpty())
            firstFile = preview->fileURLs->first();

    const QPointF tileOrigin(frame.left() + (iconFrame - tileSize) / 2.0, frame.top() + (iconFrame - tileSize) / 2.0);
    // The cases below use the optional values unchecked: ItemRow::icon names an application icon,
    // thumbnail or file only when told that there is one.
    switch (ItemRow::icon(item.kind, appIcon.has_value(), thumbnail.has_value(), firstFile.has_value())) {
    case ItemRow::Icon::appIcon:
        appIcon->paint(&painter, frame);
        break;
    case ItemRow::Icon::linkAppIcon: {
        appIcon->paint(&painter, frame);
        // The badge overhangs the frame's lower right corner by 2 pixels: in a frame from 0 to 30
        // it runs from 18 to 32.
        const QRectF badge(frame.right() + 1 - badgeSize + 2, frame.bottom() + 1 - badgeSize + 2, badgeSize, badgeSize);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::accent.current());
        painter.drawEllipse(badge);
        painter.setPen(QPen(Theme::canvas.current(), badgeRing));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its outline, so the circle is drawn in by half the pen's width,
        // 0.75, to keep the ring within the 14-pixel badge.
        painter.drawEllipse(badge.adjusted(badgeRing / 2, badgeRing / 2, -badgeRing / 2, -badgeRing / 2));
        constexpr int glyph = 8;
        painter.drawPixmap(QRectF(badge.center() - QPointF(glyph / 2.0, glyph / 2.0), QSizeF(glyph, glyph)).toRect(),
                           Symbols::pixmap(QStringLiteral("link"), glyph, Qt::white, dpr));
        painter.restore();
        break;
    }
    case ItemRow::Icon::textTile:
        IconTile::paint(painter, tileOrigin, QStringLiteral("text.alignleft"), Theme::secondaryText.current(), tileSize, dpr);
        break;
    case ItemRow::Icon::linkTile:
        IconTile::paint(painter, tileOrigin, QStringLiteral("link"), Theme::accent.current(), tileSize, dpr);
        break;
    case ItemRow::Icon::photoTile:
        IconTile::paint(painter, tileOrigin, QStringLiteral("photo"), Theme::secondaryText.current(), tileSize, dpr);
        break;
    case ItemRow::Icon::docTile:
        IconTile::paint(painter, tileOrigin, QStringLiteral("doc"), Theme::secondaryText.current(), tileSize, dpr);
        break;
    case ItemRow::Icon::fileIcon:
        Icons::file(*firstFile).paint(&painter, frame);
        break;
    case ItemRow::Icon::thumbnail: {
        // The image fills the square with its aspect ratio kept; the overflow is cut off.
        const QRectF square(tileOrigin, QSizeF(tileSize, tileSize));
        const QImage& image = thumbnail->image;
        const QSizeF source = image.size();
        // The smaller ratio decides, so that the shorter side just fills the square. An image of
        // 280 × 140 has ratios 10 and 5; scale 5 gives a 140 × 140 part, taken from x = 70 and y =
        // 0.
        const qreal scale = std::min(source.width() / tileSize, source.height() / tileSize);
        const QSizeF cropped(tileSize * scale, tileSize * scale);
        const QRectF from(QPointF((source.width() - cropped.width()) / 2, (source.height() - cropped.height()) / 2),
                          cropped);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setClipPath(Drawing::roundedRect(square, thumbnailRadius));
        painter.drawImage(square, image, from);
        // Clipping ends before the border is drawn, so that the clip's edge does not cut into the
        // hairline.
        painter.setClipping(false);
        Drawing::strokeInside(painter, square, thumbnailRadius, Theme::hairline.current());
        painter.restore();
        break;
    }
    }
}

// The list

namespace {

// A spring's step response: response (period) 0.22 s, damping fraction 0.92, over the animation's length.
constexpr int slideMs = 350;

// The closed form of a spring released at rest at 0 and settling at 1. It holds only for a damping
// below 1; at 1 the square root is zero and the last term divides by it.
qreal springProgress(qreal progress)
{
    constexpr qreal response = 0.22;
    constexpr qreal damping = 0.92;
    constexpr qreal omega = 2 * M_PI / response;
    const qreal decay = damping * omega;
    const qreal damped = omega * std::sqrt(1 - damping * damping);
    const qreal t = progress * slideMs / 1000.0;
    // By the end the decay factor is about exp(-9.2), or 0.0001, so the step to exactly 1 cannot
    // be seen, and the highlight ends on its target.
    if (progress >= 1)
        return 1;
    return 1 - std::exp(-decay * t) * (std::cos(damped * t) + decay / damped * std::sin(damped * t));
}

constexpr int scrollMs = 150;

} // namespace

// Accessibility

const ClipItem* ResultListView::itemOfRow(int flatRow) const
{
    // The pointer is good until the next setSections; copy the item before calling something that
    // may replace the rows.
    const PanelCoordinator::Row* row = m_model.row(flatRow);
    return row ? &row->item : nullptr;
}

QStringList ResultListView::accessibilityActions(int flatRow) const
{
    const ClipItem* item = itemOfRow(flatRow);
    if (!item)
        return {};
    // The press action comes first and stands for a plain activation of the row; the named ones
    // keep the order that performAccessibilityAction counts on.
    return QStringList{QAccessibleActionInterface::pressAction()} + ItemRow::accessibilityActions(*item);
}

void ResultListView::performAccessibilityAction(int flatRow, const QString& action)
{
    const ClipItem* row = itemOfRow(flatRow);
    if (!row)
        return;
    // Copied because the pointer into the model would dangle if the action leads to new sections.
    const ClipItem item = *row;
    // The names are made from the item as it is now, so the second is "Pin" or "Unpin" by its
    // present state. A name that no longer fits, such as "Pin" for an item pinned meanwhile,
    // matches nothing and does nothing.
    const QStringList named = ItemRow::accessibilityActions(item);
    if (action == QAccessibleActionInterface::pressAction())
        m_panel.model().paste().retrieve(item, false, m_panel.targetApp());
    else if (action == named.value(0))
        m_panel.model().paste().retrieve(item, true, m_panel.targetApp());
    else if (action == named.value(1))
        m_panel.togglePin(item);
    else if (action == named.value(2))
        m_panel.deleteItem(item);
}

ResultListView::ResultListView(PanelCoordinator& panel, QWidget* parent)
    : QAbstractItemView(parent), m_panel(panel), m_model(panel.model()), m_delegate(m_state),
      m_slide(new QVariantAnimation(this)),
      m_scroll(new QVariantAnimation(this))
{
    // Done before the list can be asked for its accessibility element, as Qt would otherwise give
    // it the stock one for item views.
    ResultListAccessibility::install();
    m_state.panel = &panel;
    setModel(&m_model);
    setItemDelegate(&m_delegate);
    // The keyboard stays with the search field; the panel's key table moves the selection.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Qt's own selection is not used; the selected item is kept by id in m_state, so it survives a
    // reset of the model.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    verticalScrollBar()->setSingleStep(ItemRowDelegate::rowHeight / 2);
    ScrollBars::apply(this);
    Components::followTheme(viewport());

    QEasingCurve spring;
    spring.setCustomType(springProgress);
    // springProgress computes with slideMs, as an easing function receives no duration; a
    // different length here would distort the spring.
    m_slide->setDuration(slideMs);
    m_slide->setEasingCurve(spring);
    // Each step stores the highlight in content coordinates, so it scrolls along with the rows
    // even while it slides.
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_highlight = value.toRectF();
        viewport()->update();
    });
    m_scroll->setDuration(scrollMs);
    m_scroll->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_scroll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { verticalScrollBar()->setValue(value.toInt()); });
}

ResultListView::~ResultListView()
{
    // The delegate and the model are members: detach them before the base class's destructor looks at them.
    setItemDelegate(nullptr);
    setModel(nullptr);
}

bool ResultListView::reduceMotion() const
{
    // Asked at each move and not remembered, so a change of the setting counts from the next one.
    return platform::DisplaySettings::shared().reduceMotion();
}

void ResultListView::setSections(const QList<PanelCoordinator::Section>& sections,
                                 const std::optional<QUuid>& selectedID)
{
    // Compared and saved before m_state is overwritten; the old id is needed at the end to report
    // the change.
    const bool selectionMoved = selectedID != m_state.selectedID;
    const std::optional<QUuid> previous = m_state.selectedID;
    m_model.setSections(sections);
    // Sent once the model has the new rows, so that accessibility elements can find their items
    // again. The positions are still the old ones until relayout, so a listener may read rows here
    // but not rectangles.
    emit rowsReplaced();
    m_state.selectedID = selectedID;
    relayout();
    // Called even when the selection is the same, because its row may have moved; the highlight
    // then jumps with the row. It slides only to a different item.
    moveHighlight(selectionMoved && !reduceMotion());
    // A refresh that keeps the selection does not scroll to it, so the user's place in the list is
    // left alone.
    if (selectionMoved) {
        scrollToSelection();
        reportSelection(previous);
    }
    viewport()->update();
}

void ResultListView::setSelectedID(const std::optional<QUuid>& selectedID)
{
    if (selectedID == m_state.selectedID)
        return;
    const std::optional<QUuid> previous = m_state.selectedID;
    m_state.selectedID = selectedID;
    // The rows have not changed, so their positions still hold and no new layout is needed.
    moveHighlight(!reduceMotion());
    scrollToSelection();
    reportSelection(previous);
    viewport()->update();
}

void ResultListView::reportSelection(const std::optional<QUuid>& previous)
{
    // With nobody listening, the calls below would make accessibility elements for nothing.
    if (!QAccessible::isActive() || !isVisible())
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(this);
    if (!list)
        return;
    const auto entry = [&](const std::optional<QUuid>& id) {
        // The previous item may have gone with the old rows; it then has no entry, and null is
        // passed for it.
        const int flat = id ? m_model.flatRowOf(*id) : -1;
        return flat < 0 ? nullptr : list->child(flat);
    };
    ProgramAccessibility::selectionMoved(list, entry(previous), entry(m_state.selectedID));
}

void ResultListView::setShowShortcuts(bool show)
{
    if (m_state.showShortcuts == show)
        return;
    m_state.showShortcuts = show;
    viewport()->update();
}

void ResultListView::relayout()
{
    // Each top is the one before plus that entry's height and the spacing, so the tops always
    // increase. The binary searches in flatRowAt and paintEvent depend on that.
    const int count = m_model.rowCount();
    m_tops.resize(size_t(count));
    const int rowHeight = ItemRowDelegate::rowHeight;
    const int firstHeader = ItemRowDelegate::headerHeight(true);
    const int otherHeader = ItemRowDelegate::headerHeight(false);
    int y = inset;
    for (int i = 0; i < count; ++i) {
        m_tops[size_t(i)] = y;
        const ResultListModel::Entry& e = m_model.entry(i);
        y += (e.isHeader() ? (e.section == 0 ? firstHeader : otherHeader) : rowHeight) + spacing;
    }
    // The last entry has no spacing after it, so that is taken back and the lower inset added. An
    // empty list has no height, not even the insets.
    m_contentHeight = count > 0 ? y - spacing + inset : 0;
    // The scroll bar's range follows from the content height, and scrollToSelection clamps to that
    // range, so it must be renewed here first.
    updateGeometries();
}

QRect ResultListView::entryRect(int flatRow) const
{
    // Takes -1 as well, so the result of flatRowOf can be passed straight in; an item that is not
    // listed gives an empty rectangle, which the callers test for.
    if (flatRow < 0 || size_t(flatRow) >= m_tops.size())
        return {};
    const int top = m_tops[size_t(flatRow)];
    // The height is worked out from the next entry's top less the spacing; the last entry has no
    // next and ends at the lower inset.
    const int bottom = size_t(flatRow + 1) < m_tops.size() ? m_tops[size_t(flatRow + 1)] - spacing
                                                            : m_contentHeight - inset;
    return QRect(inset, top, std::max(0, viewport()->width() - 2 * inset), bottom - top);
}

int ResultListView::flatRowAt(int contentY) const
{
    // The last entry whose top is at or above the point.
    const auto it = std::upper_bound(m_tops.begin(), m_tops.end(), contentY);
    if (it == m_tops.begin())
        return -1;
    const int row = int(it - m_tops.begin()) - 1;
    // A point in the spacing below an entry belongs to none. The inset serves as an x that lies
    // within the entry, so that the height alone decides.
    return entryRect(row).contains(QPoint(inset, contentY)) ? row : -1;
}

QRectF ResultListView::targetHighlight() const
{
    if (!m_state.selectedID)
        return {};
    return entryRect(m_model.flatRowOf(*m_state.selectedID));
}

void ResultListView::moveHighlight(bool animated)
{
    const QRectF target = targetHighlight();
    // Stopping leaves m_highlight where it was last drawn, so a new slide starts from what the
    // user sees, even in the middle of the one before.
    m_slide->stop();
    // With nowhere to come from or go to, a slide would grow from or shrink to an empty rectangle,
    // so the highlight appears or vanishes at once.
    if (!animated || target.isEmpty() || m_highlight.isEmpty()) {
        m_highlight = target;
        return;
    }
    m_slide->setStartValue(m_highlight);
    m_slide->setEndValue(target);
    m_slide->start();
}

bool ResultListView::isAnimating() const
{
    return m_slide->state() == QAbstractAnimation::Running || m_scroll->state() == QAbstractAnimation::Running;
}

void ResultListView::scrollToSelection()
{
    if (!m_state.selectedID)
        return;
    const QRect target = entryRect(m_model.flatRowOf(*m_state.selectedID));
    if (target.isEmpty())
        return;
    QScrollBar* bar = verticalScrollBar();
    // During a scroll the place it is heading for counts, not the place it has reached. With a
    // 400-pixel viewport heading for 200, a row from 580 to 620 ends below 600, so the new goal is
    // 220 wherever the bar is now.
    const int current = m_scroll->state() == QAbstractAnimation::Running ? m_scroll->endValue().toInt() : bar->value();
    int value = current;
    if (target.top() < current)
        value = target.top();
    else if (target.bottom() + 1 > current + viewport()->height())
        value = target.bottom() + 1 - viewport()->height();
    // The goal is the smallest movement that shows the whole entry, and an entry already in view
    // leaves it unchanged; clamping keeps the ends of the list in place.
    value = std::clamp(value, bar->minimum(), bar->maximum());
    // Stopped before the comparison: if the bar already stands at the new goal, a scroll still
    // running would carry it away.
    m_scroll->stop();
    if (value == bar->value())
        return;
    if (reduceMotion()) {
        bar->setValue(value);
        return;
    }
    m_scroll->setStartValue(bar->value());
    m_scroll->setEndValue(value);
    m_scroll->start();
}

void ResultListView::updateGeometries()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // Content 1000 pixels high in a viewport of 400 scrolls from 0 to 600; content that fits gives
    // the range 0 to 0.
    bar->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
    QAbstractItemView::updateGeometries();
}

void ResultListView::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
    // Entries are as wide as the list.
    m_highlight = m_slide->state() == QAbstractAnimation::Running ? m_highlight : targetHighlight();
    updateGeometries();
}

int ResultListView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

QModelIndex ResultListView::indexAt(const QPoint& point) const
{
    // The point is in the viewport and the positions in the content, so the offset is added. The x
    // is ignored, so the side margins count as part of the entry; itemAt excludes them for clicks.
    const int row = flatRowAt(point.y() + verticalOffset());
    return row < 0 ? QModelIndex() : m_model.index(row);
}

QRect ResultListView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    // An entry scrolled out of view keeps its size and lies outside the viewport, which is how its
    // accessibility element tells that it is off screen.
    return entryRect(index.row()).translated(0, -verticalOffset());
}

void ResultListView::scrollTo(const QModelIndex& index, ScrollHint)
{
    // The hint is ignored: the list moves just far enough, at once. An invalid index has row -1
    // and so an empty rectangle.
    const QRect target = entryRect(index.row());
    if (target.isEmpty())
        return;
    QScrollBar* bar = verticalScrollBar();
    if (target.top() < bar->value())
        bar->setValue(target.top());
    else if (target.bottom() + 1 > bar->value() + viewport()->height())
        bar->setValue(target.bottom() + 1 - viewport()->height());
}

QModelIndex ResultListView::moveCursor(CursorAction, Qt::KeyboardModifiers)
{
    // Staying on the current index keeps Qt's own key handling from moving to another entry.
    return currentIndex();
}

void ResultListView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const int offset = verticalOffset();
    // From here on drawing is in content coordinates, which the highlight and the entries'
    // rectangles already use. The highlight comes first, so that it lies under the text.
    painter.translate(0, -offset);
    if (!m_highlight.isEmpty()) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(Drawing::roundedRect(m_highlight, highlightRadius), Theme::selection.current());
        painter.restore();
    }
    const QRect exposed = event->rect().translated(0, offset);
    // Set before the rows are drawn, since the delegate reads it for their times.
    m_state.now = m_panel.model().now();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    int drawn = 0;
    // From the last entry that begins at or above the exposed area.
    const int first =
        std::max(0, int(std::upper_bound(m_tops.begin(), m_tops.end(), exposed.top()) - m_tops.begin()) - 1);
    // With tops at 10, 40 and 90 and an exposed area from 50 to 80, drawing starts at entry 1 and
    // stops before entry 2. The work therefore depends on the exposed height, not on the length of
    // the list.
    for (int row = first; size_t(row) < m_tops.size() && m_tops[size_t(row)] <= exposed.bottom(); ++row) {
        option.rect = entryRect(row);
        // The first entry may end above the exposed area, when that begins in the spacing below
        // it.
        if (!option.rect.intersects(exposed))
            continue;
        m_delegate.paint(&painter, option, m_model.index(row));
        ++drawn;
    }
    m_lastDrawnRows = drawn;
    emit painted();
}

const ClipItem* ResultListView::itemAt(const QPoint& viewportPoint) const
{
    const PanelCoordinator::Row* row = m_model.row(flatRowAt(viewportPoint.y() + verticalOffset()));
    // The same left and right limits as in entryRect, so a click in the margins hits nothing. A
    // header has no row and gives null too.
    if (!row || viewportPoint.x() < inset || viewportPoint.x() >= viewport()->width() - inset)
        return nullptr;
    return &row->item;
}

void ResultListView::mousePressEvent(QMouseEvent* event)
{
    // A click selects the row; the second click of a double click arrives as a double-click event.
    if (event->button() != Qt::LeftButton)
        return;
    // Sets the selection on the panel and leaves m_state alone, so that setSelectedID still sees a
    // change and moves the highlight.
    if (const ClipItem* item = itemAt(event->position().toPoint()))
        m_panel.setSelectionID(item->id);
}

void ResultListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (const ClipItem* item = itemAt(event->position().toPoint())) {
        // The first click has selected the row already, unless the double click came on its own.
        const ClipItem chosen = *item;
        // The item was copied because setting the selection may lead to new rows, and the paste
        // still needs it afterwards.
        m_panel.setSelectionID(chosen.id);
        m_panel.model().paste().retrieve(chosen, false, m_panel.targetApp());
    }
}

// Left empty, like the move handler, so that the base class does not add its own clicks,
// activations and drag selection to the handling above.
void ResultListView::mouseReleaseEvent(QMouseEvent*) {}

void ResultListView::mouseMoveEvent(QMouseEvent*) {}

void ResultListView::contextMenuEvent(QContextMenuEvent* event)
{
    const ClipItem* item = itemAt(event->pos());
    if (!item)
        return;
    // The menu acts on this row's item, whichever row is selected, and leaves the selection alone.
    const QList<MenuEntry> entries = ItemActionList::entries(m_panel, *item, ItemActionList::Menu::row);
    QMenu* menu = MenuEntries::makeMenu(entries, m_panel.model().views(), this);
    // popup returns at once while the menu stays open, so the menu is made on the heap and deletes
    // itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
