#pragma once
// The History tab: the storage meter, the three history limits, the collections (renamed in place,
// deleted, added) and clearing the history after a confirmation. It works on the history store, except
// for the limits, which go through the model (it also keeps them as a preference). Failures of the store
// are not shown: the tab simply shows the store's state afterwards.
//
// Collection rows are kept by collection id and updated in place. While the user types in a name field,
// each change goes to the store (which cleans it), but what the store reports back never replaces the
// text being typed; the field shows the cleaned name once editing ends.
#include "HistorySettingsPresenter.h"
#include "SettingsForm.h"

#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

class AppModel;
class HistoryStore;
class QComboBox;
class QLineEdit;

class StorageMeter;
class StyledButton;
class SymbolView;

// One collection: its name field, member count and delete button.
class CollectionRowView : public QWidget {
    Q_OBJECT
public:
    CollectionRowView(HistoryStore& store, const HistorySettingsPresenter::CollectionRow& row,
                      QWidget* parent = nullptr);

    QUuid collectionID() const { return m_id; }
    // Shows the store's state of the collection; the name only while the user is not editing it.
    void showRow(const HistorySettingsPresenter::CollectionRow& row);

    QLineEdit* nameField() const { return m_field; }
    ThemedLabel* countLabel() const { return m_count; }
    StyledButton* deleteButton() const { return m_delete; }

private:
    void edited(const QString& text);
    void editingEnded();
    void showFieldText();

    HistoryStore& m_store;
    QUuid m_id;
    HistorySettingsPresenter::NameField m_name;
    QLineEdit* m_field;
    ThemedLabel* m_count;
    StyledButton* m_delete;
};

class HistorySettings : public SettingsForm {
    Q_OBJECT
public:
    explicit HistorySettings(AppModel& model, QWidget* parent = nullptr);

    StorageMeter* meter() const { return m_meter; }
    QComboBox* limitPicker(HistorySettingsPresenter::LimitField field) const;
    // The collection rows, in the order shown.
    QList<CollectionRowView*> collectionRows() const;
    QLineEdit* newCollectionField() const { return m_newCollection; }
    StyledButton* addButton() const { return m_add; }
    StyledButton* clearButton() const { return m_clear; }
    FormRow* clearRow() const { return m_clearRow; }
    // The clear-history confirmation while it is open.
    QMessageBox* clearConfirmation() const { return m_confirmation; }

    // Creates a collection from the new-collection field and empties it, when it holds a name.
    void addCollection();
    // Opens the clear-history confirmation.
    void confirmClear();

    // Shows the store's collections and member counts now (changes are otherwise gathered and shown on
    // the next turn of the event loop).
    void refreshCollections();

private:
    void refreshLimits();
    void choose(HistorySettingsPresenter::LimitField field, int index);
    void clear(bool includingPinned);

    AppModel& m_model;
    HistoryStore& m_store;
    StorageMeter* m_meter;
    std::array<QComboBox*, 3> m_pickers{};
    std::array<HistorySettingsPresenter::LimitPicker, 3> m_pickerContents;
    FormSection* m_collections;
    QHash<QUuid, CollectionRowView*> m_rows;
    QLineEdit* m_newCollection;
    StyledButton* m_add;
    FormRow* m_clearRow;
    StyledButton* m_clear;
    QPointer<QMessageBox> m_confirmation;
    QTimer m_pendingCollections;
};
