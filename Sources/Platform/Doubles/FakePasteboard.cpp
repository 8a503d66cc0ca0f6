#include "FakePasteboard.h"

namespace platform {

void FakePasteboard::setItems(const QList<ScriptedItem>& items)
{
    m_items = items;
    ++m_changeCount;
}

void FakePasteboard::setContents(const QList<Item>& items)
{
    QList<ScriptedItem> scripted;
    for (const Item& item : items)
        scripted.append({item.keys(), item});
    setItems(scripted);
}

void FakePasteboard::clearRecord()
{
    m_dataRequests.clear();
    m_writes.clear();
}

QStringList FakePasteboard::types()
{
    QStringList all;
    for (const ScriptedItem& item : m_items)
        for (const QString& type : item.types)
            if (!all.contains(type))
                all.append(type);
    return all;
}

QList<QStringList> FakePasteboard::itemTypes(int maxItems)
{
    QList<QStringList> result;
    for (const ScriptedItem& item : m_items.first(qMin<qsizetype>(qMax(maxItems, 0), m_items.size())))
        result.append(item.types);
    return result;
}

std::optional<QByteArray> FakePasteboard::itemData(int item, const QString& type, qint64 maxBytes)
{
    m_dataRequests.append({item, type});
    if (item < 0 || item >= m_items.size())
        return std::nullopt;
    const ScriptedItem& scripted = m_items[item];
    const auto found = scripted.data.constFind(type);
    if (!scripted.types.contains(type) || found == scripted.data.cend() || found->size() > maxBytes)
        return std::nullopt;
    return *found;
}

qint64 FakePasteboard::write(const QList<Item>& items)
{
    m_writes.append(items);
    setContents(items);
    return m_changeCount;
}

} // namespace platform
