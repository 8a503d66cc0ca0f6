#pragma once
// The storage meter at the head of the History tab: how much of the byte limit the history uses, how
// many items it keeps against the item limit, how the bytes split between pinned and other items, and a
// warning while pinned items come close to their share of the limits. It only reads the store, and
// follows every change of its items and limits.
#include "HistoryStore.h"

#include <QLocale>
#include <QString>
#include <QTimer>
#include <QWidget>

class AppModel;
class QLabel;
class ThemedLabel;

// The figures the meter shows, read from the store at one moment.
struct StorageFigures {
    qint64 used = 0;      // bytes of all items
    qint64 capacity = 1;  // the byte limit in force, never less than 1
    qint64 itemCount = 0;
    qint64 itemLimit = 0;
    qint64 pinned = 0;    // bytes of pinned items
    bool nearLimit = false;

    // Bytes of unpinned items; never negative.
    qint64 other() const { return std::max<qint64>(used - pinned, 0); }

    static StorageFigures of(const HistoryStore& store);
};

// What the meter says.
namespace StorageMeterText {
QString used(const StorageFigures& figures, const QLocale& locale = QLocale());     // "1.5 MB"
QString capacity(const StorageFigures& figures, const QLocale& locale = QLocale()); // "of 500 MB"
QString items(const StorageFigures& figures, const QLocale& locale = QLocale());    // "1,234 of 10,000 items"
QString barDescription(const StorageFigures& figures, const QLocale& locale = QLocale()); // "Using … of …"
QString pinnedLegend(const StorageFigures& figures, const QLocale& locale = QLocale());  // "Pinned · 2 MB"
inline const QString otherLegend = QStringLiteral("Other items");
inline const QString nearLimitWarning = QStringLiteral("Pins are near the limit");
} // namespace StorageMeterText

// The widths of the usage bar's two segments, for a bar `width` pixels wide. The other segment is never
// narrower than 2 pixels.
struct UsageBarLayout {
    double pinned = 0;
    double other = 0;

    static constexpr double minimumOther = 2;
    static UsageBarLayout of(double width, const StorageFigures& figures);
};

// The usage bar: a capsule track with the pinned and the other bytes from its leading edge.
class UsageBar : public QWidget {
    Q_OBJECT
public:
    explicit UsageBar(QWidget* parent = nullptr);
    void setFigures(const StorageFigures& figures);
    const StorageFigures& figures() const { return m_figures; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    StorageFigures m_figures;
};

class StorageMeter : public QWidget {
    Q_OBJECT
public:
    explicit StorageMeter(AppModel& model, QWidget* parent = nullptr);

    // Reads the store again now (changes are otherwise gathered and shown on the next turn of the
    // event loop, so a burst of them costs one redraw).
    void refresh();

    const StorageFigures& figures() const { return m_figures; }
    ThemedLabel* usedLabel() const { return m_used; }
    ThemedLabel* capacityLabel() const { return m_capacity; }
    ThemedLabel* itemsLabel() const { return m_items; }
    ThemedLabel* pinnedLegendLabel() const { return m_pinnedLegend; }
    UsageBar* bar() const { return m_bar; }
    // The "Pins are near the limit" label; shown only while pins are near the limit.
    QWidget* warning() const { return m_warning; }

private:
    AppModel& m_model;
    StorageFigures m_figures;
    QTimer m_pending;
    ThemedLabel* m_used;
    ThemedLabel* m_capacity;
    ThemedLabel* m_items;
    UsageBar* m_bar;
    ThemedLabel* m_pinnedLegend;
    QWidget* m_warning;
};
