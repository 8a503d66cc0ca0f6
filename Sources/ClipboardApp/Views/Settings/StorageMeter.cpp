#include "StorageMeter.h"

#include "AppModel.h"
#include "ByteCountFormatter.h"
#include "Components.h"
#include "Dot.h"
#include "Drawing.h"
#include "StandardColors.h"
#include "Theme.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Figures and texts

StorageFigures StorageFigures::of(const HistoryStore& store)
{
    const StorageUsage usage = store.usage();
    StorageFigures figures;
    figures.used = usage.bytes;
    figures.capacity = std::max<qint64>(store.limits().maxBytes, 1);
    figures.itemCount = store.items().size();
    figures.itemLimit = store.limits().maxItems;
    figures.pinned = usage.pinnedBytes;
    figures.nearLimit = store.isPinnedStorageNearLimit();
    return figures;
}

namespace StorageMeterText {

QString used(const StorageFigures& figures, const QLocale& locale)
{
    return ByteCountFormatter::memoryString(figures.used, locale);
}

QString capacity(const StorageFigures& figures, const QLocale& locale)
{
    return QStringLiteral("of ") + ByteCountFormatter::memoryString(figures.capacity, locale);
}

QString items(const StorageFigures& figures, const QLocale& locale)
{
    return locale.toString(figures.itemCount) + QStringLiteral(" of ") + locale.toString(figures.itemLimit)
        + QStringLiteral(" items");
}

QString barDescription(const StorageFigures& figures, const QLocale& locale)
{
    return QStringLiteral("Using ") + ByteCountFormatter::memoryString(figures.used, locale) + QStringLiteral(" of ")
        + ByteCountFormatter::memoryString(figures.capacity, locale);
}

QString pinnedLegend(const StorageFigures& figures, const QLocale& locale)
{
    return QStringLiteral("Pinned · ") + ByteCountFormatter::memoryString(figures.pinned, locale);
}

} // namespace StorageMeterText

UsageBarLayout UsageBarLayout::of(double width, const StorageFigures& figures)
{
    const double capacity = double(std::max<qint64>(figures.capacity, 1));
    UsageBarLayout layout;
    layout.pinned = width * std::min(double(figures.pinned) / capacity, 1.0);
    const double other = width * std::min(double(figures.other()) / capacity, 1.0);
    layout.other = std::max(std::min(width - layout.pinned, other), minimumOther);
    return layout;
}

// Usage bar

namespace {

constexpr int barHeight = 8;
constexpr double otherOpacity = 0.4;

QWidget* legendEntry(const DynamicColor& colour, double opacity, ThemedLabel* text)
{
    auto* entry = new QWidget;
    auto* layout = new QHBoxLayout(entry);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto* dot = new Dot(colour, 7);
    dot->setOpacity(opacity);
    layout->addWidget(dot, 0, Qt::AlignVCenter);
    layout->addWidget(text, 0, Qt::AlignVCenter);
    return entry;
}

// Puts the smaller text's baseline on the headline's: both sit at the bottom of the row, the smaller
// one lifted by the difference of the two fonts' descents.
void alignBaseline(QLabel* label, const QFont& headline)
{
    const qreal lift = QFontMetricsF(headline).descent() - QFontMetricsF(label->font()).descent();
    label->setContentsMargins(0, 0, 0, std::max(0, int(std::lround(lift))));
}

} // namespace

UsageBar::UsageBar(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Components::followTheme(this);
}

void UsageBar::setFigures(const StorageFigures& figures)
{
    m_figures = figures;
    update();
}

QSize UsageBar::sizeHint() const
{
    return {200, barHeight};
}

void UsageBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track(rect());
    painter.fillPath(Drawing::capsule(track), Theme::hover.current());

    const UsageBarLayout layout = UsageBarLayout::of(track.width(), m_figures);
    const QRectF run(track.left(), track.top(), layout.pinned + layout.other, track.height());
    painter.setClipPath(Drawing::capsule(run));
    painter.fillRect(QRectF(run.left(), run.top(), layout.pinned, run.height()), Theme::accent.current());
    painter.fillRect(QRectF(run.left() + layout.pinned, run.top(), layout.other, run.height()),
                     Theme::accent.current(otherOpacity));
}

// Meter

StorageMeter::StorageMeter(AppModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(10);

    auto* headline = new QHBoxLayout;
    headline->setSpacing(6);
    m_used = new ThemedLabel(QString(), Theme::graphite, 22, QFont::DemiBold);
    m_capacity = new ThemedLabel(QString(), Theme::secondaryText, 13);
    m_items = new ThemedLabel(QString(), Theme::tertiaryText, 13);
    alignBaseline(m_capacity, m_used->font());
    alignBaseline(m_items, m_used->font());
    headline->addWidget(m_used, 0, Qt::AlignBottom);
    headline->addWidget(m_capacity, 0, Qt::AlignBottom);
    headline->addStretch(1);
    headline->addWidget(m_items, 0, Qt::AlignBottom);
    column->addLayout(headline);

    m_bar = new UsageBar;
    column->addWidget(m_bar);

    auto* legend = new QHBoxLayout;
    legend->setSpacing(16);
    m_pinnedLegend = new ThemedLabel(QString(), Theme::secondaryText, 11.5);
    legend->addWidget(legendEntry(Theme::accent, 1.0, m_pinnedLegend), 0, Qt::AlignVCenter);
    legend->addWidget(legendEntry(Theme::accent, otherOpacity,
                                  new ThemedLabel(StorageMeterText::otherLegend, Theme::secondaryText, 11.5)),
                      0, Qt::AlignVCenter);
    legend->addStretch(1);
    m_warning = new QWidget;
    auto* warningLayout = new QHBoxLayout(m_warning);
    warningLayout->setContentsMargins(0, 0, 0, 0);
    warningLayout->setSpacing(4);
    warningLayout->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 11.5, StandardColors::orange),
                             0, Qt::AlignVCenter);
    warningLayout->addWidget(new ThemedLabel(StorageMeterText::nearLimitWarning, StandardColors::orange, 11.5), 0,
                             Qt::AlignVCenter);
    legend->addWidget(m_warning, 0, Qt::AlignVCenter);
    column->addLayout(legend);

    // A burst of changes (a deleted collection reports every item it leaves) costs one redraw.
    m_pending.setSingleShot(true);
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, &StorageMeter::refresh);
    const HistoryStore& store = model.store();
    connect(&store, &HistoryStore::itemsChanged, &m_pending, qOverload<>(&QTimer::start));
    connect(&store, &HistoryStore::limitsChanged, &m_pending, qOverload<>(&QTimer::start));
    refresh();
}

void StorageMeter::refresh()
{
    m_pending.stop();
    m_figures = StorageFigures::of(m_model.store());
    m_used->setText(StorageMeterText::used(m_figures));
    m_capacity->setText(StorageMeterText::capacity(m_figures));
    m_items->setText(StorageMeterText::items(m_figures));
    m_pinnedLegend->setText(StorageMeterText::pinnedLegend(m_figures));
    m_bar->setFigures(m_figures);
    m_bar->setAccessibleName(StorageMeterText::barDescription(m_figures));
    m_warning->setVisible(m_figures.nearLimit);
}
