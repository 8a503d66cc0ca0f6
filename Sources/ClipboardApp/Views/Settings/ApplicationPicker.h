#pragma once
// A dialog that offers the installed applications (their desktop entries: name and icon), with a search
// field, and lets the user choose several at once to exclude. It works from the keyboard: Down goes from
// the search field into the list and Up from the list's first row back; Return adds what is chosen;
// Escape cancels.
#include "DesktopEntries.h"

#include <QDialog>
#include <QSize>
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
    // The box every row's icon is drawn in, whatever the icon's proportions, so that the names line up.
    static constexpr QSize iconBox{24, 24};

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void filter();
    // Closes the dialog with the chosen applications; nothing happens while none is chosen.
    void confirm();
    // From the search field into the list: onto the chosen rows, else the first row shown.
    void enterList();
    // Tells assistive technologies that the list's current row has the keyboard.
    void reportCurrentRow();

    std::vector<platform::DesktopEntry> m_installed;
    QLineEdit* m_search;
    QListWidget* m_list;
    QPushButton* m_confirm;
};
