// The toast's content with the messages the program shows: the copy-back, a direct paste that found no
// Accessibility access, and a target that did not come to the front.
#include "GalleryPages.h"
#include "HUDView.h"
#include "PasteCoordinator.h"

#include <QVBoxLayout>

namespace {

QWidget* toasts()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const QString& message :
         {PasteCoordinator::copiedMessage,
          PasteCoordinator::copiedMessage + QStringLiteral(" Direct paste needs Accessibility access."),
          QStringLiteral("Text Editor didn't come to the front. ") + PasteCoordinator::copiedMessage})
        layout->addWidget(new HUDView(message), 0, Qt::AlignHCenter);
    return page;
}

const bool registered = Gallery::add("toast", toasts);

} // namespace
