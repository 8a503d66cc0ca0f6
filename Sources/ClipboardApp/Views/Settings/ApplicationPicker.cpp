#include "ApplicationPicker.h"

#include "Icons.h"
#include "PrivacySettingsPresenter.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int idRole = Qt::UserRole;
}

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
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setIconSize(QSize(24, 24));
    m_list->setUniformItemSizes(true);
    for (const platform::DesktopEntry& entry : PrivacySettingsPresenter::pickerApplications(m_installed, QString())) {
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
    connect(m_list, &QListWidget::itemActivated, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_search->setFocus();
}

void ApplicationPicker::filter()
{
    QSet<QString> shown;
    for (const platform::DesktopEntry& entry :
         PrivacySettingsPresenter::pickerApplications(m_installed, m_search->text()))
        shown.insert(entry.id);
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        item->setHidden(!shown.contains(item->data(idRole).toString()));
    }
    m_confirm->setEnabled(!chosenIDs().isEmpty());
}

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
