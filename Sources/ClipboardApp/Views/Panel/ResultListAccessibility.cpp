/*
 * Gives assistive technologies a tree for the result list: a list element over the view and, below
 * it, one element per entry that has no QObject of its own. The factory makes the list element
 * when Qt asks for the view's interface, and the list element makes entries on demand and keeps
 * their registered ids by flat row. An entry stores no text or geometry but reads the view and its
 * model at each call, so its row number must stay right. That is seen to on rowsReplaced, which
 * has to come after the model holds the new rows.
 */
#include "ResultListAccessibility.h"

#include "ResultListView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QUuid>

namespace {

// One entry of the list as an accessibility element: a header, or a row that is a button with its
// actions.
class EntryAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // The id is copied because the pointer leads into the model's rows and would not outlive their
    // replacement; it is what finds the entry's new row later.
    EntryAccessible(ResultListView* view, int flatRow) : m_view(view), m_row(flatRow)
    {
        if (const ClipItem* item = view->itemOfRow(flatRow))
            m_itemID = item->id;
    }

    // A row's item, null for a header; the row is that item's element while the item is listed.
    const QUuid& itemID() const { return m_itemID; }
    void moveTo(int flatRow) { m_row = flatRow; }

    // A screen reader may hold an element longer than its row exists, so both a destroyed view and
    // a list that has become shorter are checked for.
    bool isValid() const override { return m_view && m_row < m_view->listModel().rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const QModelIndex index = m_view->listModel().index(m_row);
        switch (t) {
        case QAccessible::Name:
            return index.data(Qt::AccessibleTextRole).toString();
        case QAccessible::Description:
            return index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid() || !m_view->isVisible())
            return {};
        // visualRect answers in the viewport's coordinates, so the viewport, not the view, has to
        // map them to the screen.
        const QRect local = m_view->visualRect(m_view->listModel().index(m_row));
        return QRect(m_view->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override
    {
        return isHeader() ? QAccessible::Heading : QAccessible::Button;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        const ClipItem* item = m_view->itemOfRow(m_row);
        s.selectable = item != nullptr;
        s.selected = item && m_view->selectedID() == item->id;
        // Shown only while the list is, and then only while in view.
        s.invisible = !m_view->isVisible();
        const QRect local = m_view->visualRect(m_view->listModel().index(m_row));
        s.offscreen = s.invisible || !m_view->viewport()->rect().intersects(local);
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Headers offer no actions. The cast matters: the action interface is the second base
        // class, so plain `this` as a void pointer would lead to the wrong part of the object.
        if (type == QAccessible::ActionInterface && !isHeader())
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override { return isValid() ? m_view->accessibilityActions(m_row) : QStringList(); }
    void doAction(const QString& name) override
    {
        if (isValid())
            m_view->performAccessibilityAction(m_row, name);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Validity is tested first because itemOfRow gives null for a row out of range as well as for
    // a header.
    bool isHeader() const { return isValid() && !m_view->itemOfRow(m_row); }

    QPointer<ResultListView> m_view;
    int m_row;
    QUuid m_itemID;
};

// The list: its children are its entries, made when first asked for. When the rows are replaced, a row
// whose item is still listed stays the same element (a screen reader may be reading it), the others are
// forgotten.
class ListAccessible : public QAccessibleWidget {
public:
    explicit ListAccessible(ResultListView* view) : QAccessibleWidget(view, QAccessible::List)
    {
        QObject::connect(view, &ResultListView::rowsReplaced, view, [this] { keepListedRows(); });
    }
    ~ListAccessible() override { forget(); }

    ResultListView* list() const { return static_cast<ResultListView*>(widget()); }
    int childCount() const override { return list()->listModel().rowCount(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (const auto it = m_children.constFind(index); it != m_children.cend())
            return QAccessible::accessibleInterface(*it);
        // Once registered, the element belongs to Qt's accessibility cache; this class keeps the
        // id and has the element deleted through it.
        auto* entry = new EntryAccessible(list(), index);
        m_children.insert(index, QAccessible::registerAccessibleInterface(entry));
        return entry;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Searches the elements made so far; an entry that was never asked for has none and cannot
        // be the one passed in.
        for (auto it = m_children.cbegin(); it != m_children.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QModelIndex index = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

private:
    // Renumbers the elements in two steps: first the new row of each listed item, then each
    // element by its item. If header, A, B becomes header, C, A, B, the element of A moves from 1
    // to 2 and that of B from 2 to 3. A header has a null id, so its element is deleted and made
    // anew when next asked for.
    void keepListedRows()
    {
        if (m_children.isEmpty())
            return;
        QHash<QUuid, int> rows;
        const ResultListView& view = *list();
        for (int row = 0, count = childCount(); row < count; ++row)
            if (const ClipItem* item = view.itemOfRow(row))
                rows.insert(item->id, row);
        // A second table is filled because moving entries within the first would overwrite others:
        // A's new row 2 is still B's old one.
        QHash<int, QAccessible::Id> kept;
        for (auto it = m_children.cbegin(); it != m_children.cend(); ++it) {
            auto* entry = static_cast<EntryAccessible*>(QAccessible::accessibleInterface(it.value()));
            const int row = entry && !entry->itemID().isNull() ? rows.value(entry->itemID(), -1) : -1;
            if (row < 0) {
                QAccessible::deleteAccessibleInterface(it.value());
                continue;
            }
            entry->moveTo(row);
            kept.insert(row, it.value());
        }
        m_children = kept;
    }

    void forget()
    {
        for (const QAccessible::Id id : std::as_const(m_children))
            QAccessible::deleteAccessibleInterface(id);
        m_children.clear();
    }

    mutable QHash<int, QAccessible::Id> m_children;
};

// Qt tries the class names of an object in turn, from its own class upwards; null for other names
// leaves them to the other factories.
QAccessibleInterface* listAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("ResultListView") && object && object->isWidgetType())
        return new ListAccessible(static_cast<ResultListView*>(object));
    return nullptr;
}

} // namespace

void ResultListAccessibility::install()
{
    // The static's initialiser runs on the first call alone, so later lists do not install the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(listAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
