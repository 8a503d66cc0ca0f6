#pragma once
// The history panel's result list: a header per section and a row per item, one selection highlight that
// slides from row to row, Command-digit key caps while Command alone is held. The rows are entries of a
// flat model drawn by a delegate; only the rows in view are drawn, and nothing exists per row beyond its
// place in the model, so a history of thousands of items costs the visible rows.
//
// Clicks select (the first click) and paste (the second click of a double click); the secondary click
// opens the row's actions menu; the keyboard stays with the search field.
#include "PanelCoordinator.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QPointer>
#include <QUuid>

#include <optional>
#include <vector>

class QVariantAnimation;

// The sections as one list: each section's header followed by its rows.
class ResultListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IsHeaderRole = Qt::UserRole + 1, // bool
        ResultIndexRole,                 // int: the row's position in the whole result list
        ItemIDRole,                      // QUuid
        IsFirstSectionRole,              // bool, for headers
    };

    struct Entry {
        int section = 0;
        int row = -1; // -1 for the section's header
        bool isHeader() const { return row < 0; }
    };

    // `app` gives the current time for the rows' accessibility labels.
    explicit ResultListModel(const AppModel& app, QObject* parent = nullptr)
        : QAbstractListModel(parent), m_app(app)
    {
    }

    // Replaces the sections (the list is shared, not copied).
    void setSections(const QList<PanelCoordinator::Section>& sections);
    const QList<PanelCoordinator::Section>& sections() const { return m_sections; }

    const Entry& entry(int flatRow) const { return m_entries[size_t(flatRow)]; }
    // The entry's item; null for a header.
    const PanelCoordinator::Row* row(int flatRow) const;
    const QString& headerTitle(int flatRow) const;
    // The flat row of the item; -1 when it is not listed.
    int flatRowOf(const QUuid& itemID) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const AppModel& m_app;
    QList<PanelCoordinator::Section> m_sections;
    std::vector<Entry> m_entries;
};

// What the delegate needs besides the model: the coordinator (thumbnails, previews), the selected item
// and whether the key caps show.
struct ResultListState {
    PanelCoordinator* panel = nullptr;
    std::optional<QUuid> selectedID;
    bool showShortcuts = false;
    QDateTime now; // for the rows' times, taken once per drawing
};

// Draws a section header or an item row.
class ItemRowDelegate : public QAbstractItemDelegate {
    Q_OBJECT
public:
    ItemRowDelegate(const ResultListState& state, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Heights of the entries, in device-independent pixels.
    static constexpr int rowHeight = 46;
    static int headerHeight(bool firstSection);

private:
    void paintHeader(QPainter& painter, const QRect& rect, const QString& title, bool firstSection) const;
    void paintRow(QPainter& painter, const QRect& rect, const PanelCoordinator::Row& row, qreal devicePixelRatio) const;
    void paintIcon(QPainter& painter, const QRect& frame, const ClipItem& item, qreal devicePixelRatio) const;

    const ResultListState& m_state;
};

class ResultListView : public QAbstractItemView {
    Q_OBJECT
public:
    // Layout of the list, in device-independent pixels.
    static constexpr int inset = 8;
    static constexpr int spacing = 1;
    static constexpr qreal highlightRadius = 8;

    explicit ResultListView(PanelCoordinator& panel, QWidget* parent = nullptr);
    ~ResultListView() override;

    ResultListModel& listModel() { return m_model; }

    // Shows the sections with the selected item highlighted (and scrolled into view when it changed).
    void setSections(const QList<PanelCoordinator::Section>& sections, const std::optional<QUuid>& selectedID);
    // Moves the highlight to the item (sliding unless Reduce Motion is on) and scrolls it into view.
    void setSelectedID(const std::optional<QUuid>& selectedID);
    const std::optional<QUuid>& selectedID() const { return m_state.selectedID; }
    void setShowShortcuts(bool show);

    // The entry's frame in the list's content (y grows down from the top of the first entry's inset).
    QRect entryRect(int flatRow) const;
    int contentHeight() const { return m_contentHeight; }
    // The highlight's frame in the content as drawn now (mid-slide while it moves); empty without one.
    QRectF highlightRect() const { return m_highlight; }
    bool isAnimating() const;
    // How many rows the last drawing drew (the visible ones).
    int lastDrawnRowCount() const { return m_lastDrawnRows; }

    // The row's item; null for a header or a row out of range.
    const ClipItem* itemOfRow(int flatRow) const;
    // Accessibility: the default action and the named ones ("Paste as Plain Text", "Pin"/"Unpin",
    // "Delete") of a row, as the row's accessibility element offers them.
    QStringList accessibilityActions(int flatRow) const;
    void performAccessibilityAction(int flatRow, const QString& action);

    QModelIndex indexAt(const QPoint& point) const override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

signals:
    // After each drawing of the list; for measurements.
    void painted();
    // The rows were replaced.
    void rowsReplaced();

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }
    void updateGeometries() override;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    int flatRowAt(int contentY) const;
    const ClipItem* itemAt(const QPoint& viewportPoint) const;
    QRectF targetHighlight() const;
    void moveHighlight(bool animated);
    void scrollToSelection();
    // Tells assistive technologies that the selection moved from the previous item's row to the selected one.
    void reportSelection(const std::optional<QUuid>& previous);
    bool reduceMotion() const;

    PanelCoordinator& m_panel;
    ResultListModel m_model;
    ResultListState m_state;
    ItemRowDelegate m_delegate;
    std::vector<int> m_tops; // each entry's top in the content
    int m_contentHeight = 0;
    QRectF m_highlight;
    QVariantAnimation* m_slide;
    QVariantAnimation* m_scroll;
    int m_lastDrawnRows = 0;
};
