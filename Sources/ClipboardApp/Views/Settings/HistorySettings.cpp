/*
 * Builds the storage, limits, collections and clearing sections over the history store and keeps
 * limits and collections current from its signals. A picked limit goes out through the model and
 * comes back by limitsChanged. Collections are added, renamed and deleted in the store directly;
 * its signals start a timer that leads to refreshCollections, which matches rows to collections by
 * identifier and reuses their widgets. The limit pickers also get an accessibility interface of
 * their own, put in place before they are filled.
 */
#include "HistorySettings.h"

#include "AppModel.h"
#include "ButtonStyles.h"
#include "Components.h"
#include "StandardColors.h"
#include "StorageMeter.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

using namespace HistorySettingsPresenter;

namespace {

const QString limitsHeader = QStringLiteral("History limits");
const QString limitsFootnote = QStringLiteral(
    "Whichever limit is reached first applies. Pinned items never expire but count toward the limits, and unpinned "
    "items are removed first.");
const QString collectionsHeader = QStringLiteral("Collections");
const QString collectionsFootnote = QStringLiteral(
    "Add items from the Actions menu (⌘K) in the history panel. Deleting a collection keeps its items.");
const QString clearingFootnote = QStringLiteral(
    "Encryption protects history files at rest. It can't stop other software running as you from reading the "
    "clipboard itself.");

// Sets the order of the rows on the tab and of the entries in m_pickers and m_pickerContents.
constexpr std::array<LimitField, 3> limitFields{LimitField::maxAge, LimitField::maxItems, LimitField::maxBytes};
// Where a limit's picker is kept: the fields in the order above.
constexpr std::size_t slot(LimitField field)
{
    return std::size_t(field);
}
// The slot is the enumerator's own number, so it agrees with limitFields only while the enum keeps
// this order. A reordered enum stops the build here instead of pairing a field with another one's
// picker.
static_assert(slot(LimitField::maxAge) == 0 && slot(LimitField::maxItems) == 1 && slot(LimitField::maxBytes) == 2);
constexpr int rowSpacing = 10;

// A borderless text field on the row's own background, in the form's text size.
QLineEdit* plainField(const QString& title, const QString& placeholder = {})
{
    auto* field = new QLineEdit;
    field->setFrame(false);
    field->setFont(Drawing::systemFont(SettingsFormMetrics::titleSize));
    field->setAccessibleName(title);
    field->setPlaceholderText(placeholder);
    field->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    // Keeps macOS from drawing its focus ring round a field that should look like part of its row.
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    return field;
}

// A row of the collections section: a symbol 18 pixels wide, then the field, as wide as the row allows;
// what follows the field goes into the returned layout.
QHBoxLayout* fieldRow(QWidget* row, const QString& symbol, const DynamicColor& tint, QLineEdit* field)
{
    QHBoxLayout* layout = formRowLine(row, rowSpacing);
    auto* mark = new SymbolView(symbol, 14, tint);
    mark->setFixedWidth(18);
    Components::hideFromAccessibility(mark);
    layout->addWidget(mark, 0, Qt::AlignVCenter);
    layout->addWidget(field, 1, Qt::AlignVCenter);
    return layout;
}

// A limit's picker as assistive technologies see it: a combo box named by its title, whose value (the
// option shown) is its text too, which is where Orca reads a combo box's value from; the list of options
// opens with its action, as it does from the keyboard.
class LimitPickerAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LimitPickerAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}
    // The cast holds because the constructor accepts nothing but a QComboBox.
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }

    // The two bases lie at different addresses within the object, so the pointer has to be
    // converted here, where the type is known; once it is a void pointer nothing can adjust it.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        // The name still comes from QAccessibleWidget, which reads the accessible name set on the
        // picker.
        return t == QAccessible::Value ? box()->currentText() : QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        // The view is the list in the popup, so its visibility tells whether the options are open.
        s.expanded = box()->view()->isVisible();
        return s;
    }
    // The popup's list is not reported as a child. This and the next two functions have to agree
    // on that: no children, no child to hand out, no index for one.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == showMenuAction() || name == pressAction())
            box()->showPopup();
    }

    // The text: the option shown, read only.
    QString text(int start, int end) const override { return box()->currentText().mid(start, end - start); }
    // Counts UTF-16 units, the same units that text(start, end) cuts by: "30 days" has 7, and
    // text(0, 2) gives "30".
    int characterCount() const override { return int(box()->currentText().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    // No positions on screen are worked out: the empty rectangle here and the -1 below stand for
    // no answer.
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return {};
    }
};

// Marks the boxes the factory is meant for; the class alone would fit every combo box in the
// program.
const char* const limitPickerProperty = "corvaneLimitPicker";

QAccessibleInterface* limitPickerFactory(const QString&, QObject* object)
{
    auto* box = qobject_cast<QComboBox*>(object);
    // A property that was never set reads as false, so other combo boxes get null, which in Qt's
    // factory scheme leaves them to another factory.
    if (box && box->property(limitPickerProperty).toBool())
        return new LimitPickerAccessible(box);
    return nullptr;
}

// Has assistive technologies see the picker as a limit's picker from now on; its interface may have been
// made already (filling it in made one): it is made again, by the factory.
void exposeAsLimitPicker(QComboBox* box)
{
    // The mark has to be set before the factory is asked, or it would turn the box down. The test
    // passed below tells an interface of this kind from one made earlier.
    box->setProperty(limitPickerProperty, true);
    Components::exposeThroughFactory(box, limitPickerFactory, [](QAccessibleInterface* made) {
        return dynamic_cast<LimitPickerAccessible*>(made) != nullptr;
    });
}

} // namespace

// Collection row

CollectionRowView::CollectionRowView(HistoryStore& store, const CollectionRow& row, QWidget* parent)
    : QWidget(parent), m_store(store), m_id(row.id), m_name(row.name)
{
    // Plain widgets: the tab may list hundreds of these rows.
    m_field = plainField(QStringLiteral("Name"));
    QHBoxLayout* layout = fieldRow(this, QStringLiteral("folder"), Theme::accent, m_field);
    m_count = new ThemedLabel(QString(), Theme::tertiaryText, SettingsFormMetrics::titleSize);
    layout->addWidget(m_count, 0, Qt::AlignVCenter);
    m_delete = new StyledButton(GhostButtonStyle{Theme::secondaryText});
    // The button has no text, so its accessible name is what tells one row's button from
    // another's; showRow sets it from the collection's name.
    m_delete->setSymbol(QStringLiteral("minus.circle"));
    layout->addWidget(m_delete, 0, Qt::AlignVCenter);

    // textEdited is sent for the user's edits only, unlike textChanged, so the setText in
    // showFieldText does not rename the collection again.
    connect(m_field, &QLineEdit::textEdited, this, &CollectionRowView::edited);
    connect(m_field, &QLineEdit::editingFinished, this, &CollectionRowView::editingEnded);
    // The row does not remove itself: the store's signal starts the tab's timer, and
    // refreshCollections deletes this widget later, outside its own button's click handler. If the
    // store throws, the row simply stays.
    connect(m_delete, &QAbstractButton::clicked, this, [this] {
        try {
            m_store.deleteCollection(m_id);
        } catch (const CoreError&) {
        }
    });
    showRow(row);
}

void CollectionRowView::showRow(const CollectionRow& row)
{
    // The store's name goes to m_name first, and the field then shows what m_name answers, not
    // row.name directly, so a refresh during an edit goes through the same object as the typing.
    m_name.storeChanged(row.name);
    showFieldText();
    m_count->setText(memberCountText(row.members));
    m_delete->setAccessibleName(deleteDescription(row.name));
}

void CollectionRowView::edited(const QString& text)
{
    try {
        // Each edit goes to the store at once, as the name that m_name returns for the typed text.
        // A CoreError leaves the field as it is, so typing can go on.
        m_store.renameCollection(m_id, m_name.edit(text));
    } catch (const CoreError&) {
    }
}

void CollectionRowView::editingEnded()
{
    // The store's name now, which a gathered refresh may not have shown yet.
    for (const ClipCollection& collection : m_store.collections())
        if (collection.id == m_id)
            m_name.storeChanged(collection.name);
    // Comes after the loop so that the text shown next rests on the store's latest name. For a
    // collection that is gone the loop finds nothing, and m_name keeps what it had.
    m_name.endEditing();
    showFieldText();
}

void CollectionRowView::showFieldText()
{
    // Setting the same text again would move the cursor.
    if (m_field->text() != m_name.text())
        m_field->setText(m_name.text());
}

// Tab

HistorySettings::HistorySettings(AppModel& model, QWidget* parent)
    : SettingsForm(parent), m_model(model), m_store(model.store())
{
    // Storage.
    m_meter = new StorageMeter(model);
    auto* meterRow = new QWidget;
    auto* meterLayout = new QVBoxLayout(meterRow);
    meterLayout->setContentsMargins(SettingsFormMetrics::rowHorizontalPadding, SettingsFormMetrics::rowVerticalPadding,
                                    SettingsFormMetrics::rowHorizontalPadding, SettingsFormMetrics::rowVerticalPadding);
    meterLayout->addWidget(m_meter);
    addSection()->addRow(meterRow);

    // Limits.
    FormSection* limits = addSection(limitsHeader, new Footnote(limitsFootnote));
    for (std::size_t i = 0; i < limitFields.size(); ++i) {
        auto* picker = new QComboBox;
        picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        m_pickers[i] = picker;
        // Kept beside the box, which holds labels only: choose looks the value up here by index.
        m_pickerContents[i] = HistorySettingsPresenter::limitPicker(limitFields[i], m_store.limits());
        picker->setAccessibleName(m_pickerContents[i].title);
        exposeAsLimitPicker(picker);
        auto* row = new FormRow(m_pickerContents[i].title, {}, picker);
        row->titleLabel()->setBuddy(picker);
        limits->addRow(row);
        // activated is sent for the user's choice only, so an index set by refreshLimits is never
        // taken for one. i is copied, since the loop is over by then.
        connect(picker, &QComboBox::activated, this, [this, i](int index) { choose(limitFields[i], index); });
    }
    connect(&m_store, &HistoryStore::limitsChanged, this, &HistorySettings::refreshLimits);
    refreshLimits();

    // Collections.
    m_collections = addSection(collectionsHeader, new Footnote(collectionsFootnote));
    auto* newRow = new QWidget;
    m_newCollection = plainField(QStringLiteral("New collection"), QStringLiteral("New collection"));
    m_add = new StyledButton(QuietButtonStyle{}, QStringLiteral("Add"));
    fieldRow(newRow, QStringLiteral("plus"), Theme::tertiaryText, m_newCollection)->addWidget(m_add, 0, Qt::AlignVCenter);
    m_collections->addRow(newRow);
    const auto showAdd = [this] { m_add->setVisible(canAddCollection(m_newCollection->text())); };
    connect(m_newCollection, &QLineEdit::textChanged, this, showAdd);
    connect(m_newCollection, &QLineEdit::returnPressed, this, &HistorySettings::addCollection);
    connect(m_add, &QAbstractButton::clicked, this, &HistorySettings::addCollection);
    // textChanged says nothing about the text a field starts with, so the button's first state is
    // set by hand.
    showAdd();

    // A burst of changes (a deleted collection reports every item it leaves) costs one refresh.
    m_pendingCollections.setSingleShot(true);
    // An interval of 0 fires once the event loop is free again. Starting a pending timer only
    // restarts it, so 200 signals in a row still end in one timeout.
    m_pendingCollections.setInterval(0);
    connect(&m_pendingCollections, &QTimer::timeout, this, &HistorySettings::refreshCollections);
    connect(&m_store, &HistoryStore::collectionsChanged, &m_pendingCollections, qOverload<>(&QTimer::start));
    // Items count too, because each row shows how many members its collection has.
    connect(&m_store, &HistoryStore::itemsChanged, &m_pendingCollections, qOverload<>(&QTimer::start));
    refreshCollections();

    // Clearing.
    FormSection* clearing = addSection(QString(), new Footnote(clearingFootnote));
    m_clear = new StyledButton(QuietButtonStyle{}, QStringLiteral("Clear History…"));
    m_clear->textLabel()->setColour(StandardColors::red); // a destructive action
    m_clearRow = new FormRow(QStringLiteral("Clear history"), storageNote(m_store.isPersistent(), model.storageWarning()),
                             m_clear);
    clearing->addRow(m_clearRow);
    connect(m_clear, &QAbstractButton::clicked, this, &HistorySettings::confirmClear);
}

QComboBox* HistorySettings::limitPicker(LimitField field) const
{
    return m_pickers[slot(field)];
}

void HistorySettings::refreshLimits()
{
    for (std::size_t i = 0; i < limitFields.size(); ++i) {
        const LimitPicker picker = HistorySettingsPresenter::limitPicker(limitFields[i], m_store.limits());
        QComboBox* box = m_pickers[i];
        // Refilling the box and moving its index would otherwise send its change signals, though
        // nobody chose anything.
        const QSignalBlocker quiet(box);
        // With unchanged choices only the index moves and the list is left alone. The count
        // catches the first call: the constructor has already stored the same choices, but the box
        // is still empty.
        if (box->count() != picker.choices.size() || picker.choices != m_pickerContents[i].choices) {
            box->clear();
            for (const LimitChoice& choice : picker.choices)
                box->addItem(choice.label);
        }
        box->setCurrentIndex(int(picker.selected));
        m_pickerContents[i] = picker;
    }
}

void HistorySettings::choose(LimitField field, int index)
{
    // The index is a place in the list last put into the box, so it is looked up in that stored
    // list and not in a newly made one.
    const QList<LimitChoice>& choices = m_pickerContents[slot(field)].choices;
    if (index < 0 || index >= choices.size())
        return;
    m_model.setLimits(choosing(field, choices[index].value, m_store.limits()));
}

QList<CollectionRowView*> HistorySettings::collectionRows() const
{
    return m_collections->rowsOf<CollectionRowView>();
}

void HistorySettings::refreshCollections()
{
    // This call does the work of a pending one, so that one is dropped.
    m_pendingCollections.stop();
    const QList<CollectionRow> rows = HistorySettingsPresenter::collectionRows(m_store.collections(), m_store.items());
    QHash<QUuid, CollectionRowView*> kept;
    kept.reserve(rows.size());
    // Works from the top, so the places before i are already right. With A, B, C on screen and C,
    // A, B wanted, C moves to place 0, after which A and B are found at 1 and 2 and stay
    // untouched. Taking each view out of m_rows leaves behind just those without a collection.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        CollectionRowView* view = m_rows.take(rows[i].id);
        if (view) {
            view->showRow(rows[i]);
            if (m_collections->row(int(i)) != view) {
                // Moved within the same box: the widget stays, and keeps the focus.
                m_collections->box()->layout()->removeWidget(view);
                m_collections->insertRow(int(i), view);
            }
        } else {
            view = new CollectionRowView(m_store, rows[i]);
            // Goes in at its own index and so above the row for a new collection, which was added
            // first and stays last.
            m_collections->insertRow(int(i), view);
        }
        kept.insert(rows[i].id, view);
    }
    qDeleteAll(m_rows); // collections that are gone
    m_rows = std::move(kept);
}

void HistorySettings::addCollection()
{
    const QString text = m_newCollection->text();
    // The button is hidden for a text that can't be added, but Return in the field comes here with
    // any text, so the test is made again.
    if (!canAddCollection(text))
        return;
    try {
        m_store.createCollection(text);
    } catch (const CoreError&) {
    }
    // The change of text runs showAdd, which decides anew whether the button shows.
    m_newCollection->clear();
}

void HistorySettings::confirmClear()
{
    // One confirmation at a time: another press while it is up does nothing.
    if (m_confirmation)
        return;
    // open() returns at once, so the dialog lives on the heap, deletes itself when closed, and
    // gives its answer through the buttons' signals.
    auto* dialog = new QMessageBox(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setIcon(QMessageBox::Warning);
    dialog->setWindowTitle(clearTitle);
    dialog->setText(clearTitle);
    dialog->setInformativeText(clearMessage);
    for (const ClearChoice& choice : clearChoices) {
        QPushButton* button = dialog->addButton(choice.title, QMessageBox::DestructiveRole);
        Components::colourButtonTitle(button, StandardColors::red);
        // The choice's flag is copied into the handler, which runs long after this loop has ended.
        connect(button, &QAbstractButton::clicked, this, [this, including = choice.includingPinned] { clear(including); });
    }
    // As the default button, Cancel takes a plain Return, so that key alone clears nothing. It
    // needs no handler: closing the dialog is all it does.
    dialog->setDefaultButton(dialog->addButton(QMessageBox::Cancel));
    dialog->setWindowModality(Qt::WindowModal);
    m_confirmation = dialog;
    dialog->open();
}

void HistorySettings::clear(bool includingPinned)
{
    try {
        m_store.clearHistory(includingPinned);
    } catch (const CoreError&) {
    }
}
