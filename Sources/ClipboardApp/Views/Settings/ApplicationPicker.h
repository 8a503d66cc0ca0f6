#pragma once
// A dialog that offers the installed applications (their desktop entries: name and icon), with a search
// field, and lets the user choose several at once to exclude.
#include "DesktopEntries.h"

#include <QDialog>
#include <QStringList>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;

class ApplicationPicker : public QDialog {
    Q_OBJECT
public:
    explicit ApplicationPicker(const platform::DesktopEntries& entries, QWidget* parent = nullptr);

    // The identifiers of the chosen applications that the list shows, in list order.
    QStringList chosenIDs() const;

    QLineEdit* searchField() const { return m_search; }
    QListWidget* list() const { return m_list; }
    QPushButton* confirmButton() const { return m_confirm; }

    inline static const QString confirmTitle = QStringLiteral("Exclude");

private:
    void filter();

    std::vector<platform::DesktopEntry> m_installed;
    QLineEdit* m_search;
    QListWidget* m_list;
    QPushButton* m_confirm;
};
