/*
 * Shows the installed applications in a searchable list and lets the user choose several. The rows
 * are built once; typing only hides or shows them, so a selection outlives a change of the search
 * text. What counts as chosen is asked of chosenIDs() each time, by the confirm button's state, by
 * confirm() and by enterList(), so all three agree that hidden rows do not count. An event filter
 * on the search field and the list carries the arrow keys between the two.
 */
#include "ApplicationPicker.h"

#include "Icons.h"
#include "PrivacySettingsPresenter.h"

#include <QAccessible>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// Holds the entry's ID on its row. filter() and chosenIDs() go by it, not by the row's text, since
// two applications can share a name.
constexpr int idRole = Qt::UserRole;

// Draws every row's icon in the same box, and keeps the box for a row without one: the toolkit would
// size it to each icon's own proportions.
class IconBoxDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base call comes first because it fills the option from the index, including a decoration
    // size taken from the actual icon, which would replace the fixed box.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = ApplicationPicker::iconBox;
        option->decorationAlignment = Qt::AlignCenter;
    }
};

// The keypad modifier is ignored because the keypad's Enter carries it, as arrow keys do on some
// platforms; with Shift or Control held, the key does not match.
bool isPlainKey(const QKeyEvent* event, Qt::Key key)
{
    return event->key() == key && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

ApplicationPicker::ApplicationPicker(const platform::DesktopEntries& entries, QWidget* parent)
    : QDialog(parent), m_installed(entries.applications())
{
    setWindowTitle(QStringLiteral("Exclude Apps"));
    resize(420, 480);
    auto* layout = new QVBoxLayout(this);

    m_search = new QLineEdit;
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setClearButtonEnabled(true);
    m_search->setAccessibleName(QStringLiteral("Search"));
    layout->addWidget(m_search);

    m_list = new QListWidget;
    m_list->setAccessibleName(QStringLiteral("Applications"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setIconSize(iconBox);
    m_list->setItemDelegate(new IconBoxDelegate(m_list));
    m_list->setUniformItemSizes(true);
    // The empty search text decides which rows exist at all: filter() only hides and shows these,
    // so an entry left out here could not appear later.
    for (const platform::DesktopEntry& entry : PrivacySettingsPresenter::pickerApplications(m_installed, QString())) {
        // Passing the list as parent appends the item and gives the list ownership of it.
        auto* item = new QListWidgetItem(Icons::app(entry), entry.name.isEmpty() ? entry.id : entry.name, m_list);
        item->setData(idRole, entry.id);
        item->setToolTip(entry.id);
    }
    layout->addWidget(m_list, 1);

    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QDialogButtonBox::Cancel);
    m_confirm = buttons->addButton(confirmTitle, QDialogButtonBox::AcceptRole);
    m_confirm->setDefault(true);
    m_confirm->setEnabled(false);
    layout->addWidget(buttons);

    connect(m_search, &QLineEdit::textChanged, this, &ApplicationPicker::filter);
    connect(m_list, &QListWidget::itemSelectionChanged, this,
            [this] { m_confirm->setEnabled(!chosenIDs().isEmpty()); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, &ApplicationPicker::confirm);
    // The button goes straight to accept() because it is disabled while nothing is chosen; Return
    // and a double click have no such guard and pass through confirm().
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_search->installEventFilter(this);
    m_list->installEventFilter(this);
    m_search->setFocus();
}

void ApplicationPicker::keyPressEvent(QKeyEvent* event)
{
    // Return and Enter, from the search field as from the list (neither keeps them).
    if (isPlainKey(event, Qt::Key_Return) || isPlainKey(event, Qt::Key_Enter)) {
        confirm();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool ApplicationPicker::eventFilter(QObject* watched, QEvent* event)
{
    // The list tells assistive technologies that it has the keyboard before its focus event is out; its
    // current row is told afterwards, so that the application the keyboard is on is spoken.
    if (watched == m_list && event->type() == QEvent::FocusIn)
        QMetaObject::invokeMethod(this, &ApplicationPicker::reportCurrentRow, Qt::QueuedConnection);
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (watched == m_search && isPlainKey(key, Qt::Key_Down)) {
        enterList();
        return true;
    }
    if (watched == m_list && isPlainKey(key, Qt::Key_Up)) {
        // Above the first row shown is the search field.
        int row = m_list->currentRow() - 1;
        // Hidden rows are skipped: with rows 0 and 1 hidden and row 2 current, the count runs 1,
        // 0, -1 and the search field takes the keyboard. Without a current row it starts at -2,
        // with the same result.
        while (row >= 0 && m_list->item(row)->isHidden())
            --row;
        if (row < 0) {
            m_search->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ApplicationPicker::confirm()
{
    if (!chosenIDs().isEmpty())
        accept();
}

void ApplicationPicker::enterList()
{
    // A choice that is still visible is kept. Otherwise the first shown row becomes the only
    // selected one, which also drops selected rows the search has hidden; when no row is shown,
    // the keyboard stays in the search field.
    if (chosenIDs().isEmpty()) {
        QListWidgetItem* first = nullptr;
        for (int row = 0; row < m_list->count() && !first; ++row)
            if (!m_list->item(row)->isHidden())
                first = m_list->item(row);
        if (!first)
            return;
        m_list->setCurrentItem(first, QItemSelectionModel::ClearAndSelect);
    }
    m_list->setFocus(Qt::OtherFocusReason);
}

// Runs from the event queue, so the keyboard may have left the list by then; hence the focus is
// checked again before anything is told.
void ApplicationPicker::reportCurrentRow()
{
    const QModelIndex current = m_list->currentIndex();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(m_list);
    QAccessibleTableInterface* table = list ? list->tableInterface() : nullptr;
    if (!m_list->hasFocus() || !current.isValid() || !table)
        return;
    QAccessibleInterface* row = table->cellAt(current.row(), current.column());
    const int child = row ? list->indexOfChild(row) : -1;
    // A negative child index in the event would mean the list itself rather than a row.
    if (child < 0)
        return;
    QAccessibleEvent focus(m_list, QAccessible::Focus);
    focus.setChild(child);
    QAccessible::updateAccessibility(&focus);
}

void ApplicationPicker::filter()
{
    QSet<QString> shown;
    for (const platform::DesktopEntry& entry :
         PrivacySettingsPresenter::pickerApplications(m_installed, m_search->text()))
        shown.insert(entry.id);
    // Rows keep the order they were built in, whatever order the search returns.
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        item->setHidden(!shown.contains(item->data(idRole).toString()));
    }
    // Hiding a row does not change the selection and so sends no signal; the button has to be
    // updated here as well.
    m_confirm->setEnabled(!chosenIDs().isEmpty());
}

// Gives the IDs in list order, not in the order of clicking. With two rows selected and one hidden
// by the search, one ID is returned; clearing the search text brings back both.
QStringList ApplicationPicker::chosenIDs() const
{
    QStringList ids;
    for (int row = 0; row < m_list->count(); ++row) {
        const QListWidgetItem* item = m_list->item(row);
        if (item->isSelected() && !item->isHidden())
            ids.append(item->data(idRole).toString());
    }
    return ids;
}
