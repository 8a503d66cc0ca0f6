#include "SystemPasteboard.h"

#include "Models.h"
#include "PasteboardType.h"

#include <QSet>

SystemPasteboard::SystemPasteboard(platform::Pasteboard& pasteboard, qint64 readBudget)
    : m_pasteboard(pasteboard), m_readBudget(readBudget)
{
}

qint64 SystemPasteboard::changeCount() { return m_pasteboard.changeCount(); }

QStringList SystemPasteboard::types() { return m_pasteboard.types(); }

std::optional<QString> SystemPasteboard::string(const QString& type)
{
    // The first item that offers the type answers, as the pasteboard's own string lookup does. The first
    // item is asked on its own before the others are listed, which a pasteboard can answer without
    // reading anything but its type list.
    QList<QStringList> items = m_pasteboard.itemTypes(1);
    if (items.isEmpty() || !items.first().contains(type))
        items = m_pasteboard.itemTypes(PasteboardType::maxPasteboardItems);
    for (int index = 0; index < items.size(); ++index) {
        if (!items[index].contains(type))
            continue;
        const std::optional<QByteArray> data = m_pasteboard.itemData(index, type, m_readBudget).bytes;
        if (!data)
            return std::nullopt;
        return QString::fromUtf8(*data);
    }
    return std::nullopt;
}

QList<QMap<QString, QByteArray>> SystemPasteboard::readItems(const QStringList& types)
{
    const QList<QStringList> items = m_pasteboard.itemTypes(PasteboardType::maxPasteboardItems);
    qint64 budgetLeft = m_readBudget;
    QList<QMap<QString, QByteArray>> result;
    m_typesTooLarge.clear();
    for (int index = 0; index < items.size() && index < PasteboardType::maxPasteboardItems; ++index) {
        const QSet<QString> offered(items[index].cbegin(), items[index].cend());
        QMap<QString, QByteArray> map;
        QStringList tooLarge;
        bool hasImage = false;
        for (const QString& type : types) {
            if (!offered.contains(type))
                continue;
            const bool isImage = PasteboardType::images.contains(type);
            if (isImage && hasImage)
                continue;
            platform::Pasteboard::ItemData data = m_pasteboard.itemData(index, type, budgetLeft);
            if (data.tooLarge) {
                // Delivered, it would have taken the item's one image place.
                tooLarge.append(type);
                hasImage = hasImage || isImage;
            }
            if (!data.bytes)
                continue;
            budgetLeft -= data.bytes->size();
            map.insert(type, std::move(*data.bytes));
            hasImage = hasImage || isImage;
        }
        result.append(map);
        m_typesTooLarge.append(tooLarge);
    }
    return result;
}

qint64 SystemPasteboard::write(const ClipPayload& payload)
{
    return m_pasteboard.write(payload.items);
}
