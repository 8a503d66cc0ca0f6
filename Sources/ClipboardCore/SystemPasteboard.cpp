/*
 * Adapts the platform pasteboard to the interfaces that clipboard capture reads through. Two
 * helpers, one for a single string and one for whole items, load the bytes through the common
 * contents interface, so the live pasteboard and a separate reading of it follow the same rules. A
 * string read gets the full read budget, while an item read shares that budget among all the
 * representations it loads. An item read also replaces the list of types left out for their size,
 * so that list has to be fetched before the next read.
 */
#include "SystemPasteboard.h"

#include "Models.h"
#include "PasteboardType.h"

#include <QSet>

namespace {

// The first item that offers the type answers, as the pasteboard's own string lookup does. The first item
// is asked on its own before the others are listed, which a pasteboard can answer without reading anything
// but its type list.
std::optional<QString> stringOf(platform::PasteboardContents& contents, const QString& type, qint64 budget)
{
    QList<QStringList> items = contents.itemTypes(1);
    // The longer listing is needed when the first item lacks the type. An empty first answer comes
    // here too, and ends in no string if the second listing is empty as well.
    if (items.isEmpty() || !items.first().contains(type))
        items = contents.itemTypes(PasteboardType::maxPasteboardItems);
    for (int index = 0; index < items.size(); ++index) {
        if (!items[index].contains(type))
            continue;
        // The first item that offers the type settles the answer: when its bytes cannot be had,
        // the result is absent and later items are not tried.
        const std::optional<QByteArray> data = contents.itemData(index, type, budget).bytes;
        if (!data)
            return std::nullopt;
        return QString::fromUtf8(*data);
    }
    return std::nullopt;
}

// Gives one map per item, empty ones included, so that the result and `typesTooLarge` have the
// same length and an index means the same item in both. The order of `types` matters: earlier
// types draw on the budget first, and the first image type delivered is the one kept.
QList<QMap<QString, QByteArray>> itemsOf(platform::PasteboardContents& contents, const QStringList& types,
                                         qint64 budget, QList<QStringList>& typesTooLarge)
{
    const QList<QStringList> items = contents.itemTypes(PasteboardType::maxPasteboardItems);
    qint64 budgetLeft = budget;
    QList<QMap<QString, QByteArray>> result;
    typesTooLarge.clear();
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
            // Delivered bytes alone are charged. With a budget of 100, a 60-byte representation
            // leaves 40 as the limit for the next; if that one is reported too large, the 40
            // remain for a smaller one after it.
            platform::PasteboardContents::ItemData data = contents.itemData(index, type, budgetLeft);
            if (data.tooLarge) {
                // Delivered, it would have taken the item's one image place.
                tooLarge.append(type);
                hasImage = hasImage || isImage;
            }
            // A representation that gave no bytes, without being too large, leaves the image place
            // free, so the item's next image type is still tried.
            if (!data.bytes)
                continue;
            budgetLeft -= data.bytes->size();
            map.insert(type, std::move(*data.bytes));
            hasImage = hasImage || isImage;
        }
        result.append(map);
        typesTooLarge.append(tooLarge);
    }
    return result;
}

// A reading of the platform pasteboard, for a capture worker: read as the system pasteboard reads.
class SystemPasteboardReading : public PasteboardReading {
public:
    SystemPasteboardReading(std::unique_ptr<platform::PasteboardReading> reading, qint64 budget)
        : m_reading(std::move(reading)), m_budget(budget)
    {
    }

    QStringList types() override { return m_reading->types(); }
    std::optional<QString> string(const QString& type) override { return stringOf(*m_reading, type, m_budget); }
    QList<QMap<QString, QByteArray>> readItems(const QStringList& types) override
    {
        return itemsOf(*m_reading, types, m_budget, m_typesTooLarge);
    }
    QList<QStringList> typesTooLarge() const override { return m_typesTooLarge; }
    bool isStale() override { return m_reading->isStale(); }
    void cancel() override { m_reading->cancel(); }

private:
    std::unique_ptr<platform::PasteboardReading> m_reading;
    qint64 m_budget;
    QList<QStringList> m_typesTooLarge;
};

} // namespace

SystemPasteboard::SystemPasteboard(platform::Pasteboard& pasteboard, qint64 readBudget)
    : m_pasteboard(pasteboard), m_readBudget(readBudget)
{
}

qint64 SystemPasteboard::changeCount() { return m_pasteboard.changeCount(); }

QStringList SystemPasteboard::types() { return m_pasteboard.types(); }

std::optional<QString> SystemPasteboard::string(const QString& type)
{
    return stringOf(m_pasteboard, type, m_readBudget);
}

QList<QMap<QString, QByteArray>> SystemPasteboard::readItems(const QStringList& types)
{
    return itemsOf(m_pasteboard, types, m_readBudget, m_typesTooLarge);
}

qint64 SystemPasteboard::write(const ClipPayload& payload)
{
    return m_pasteboard.write(payload.items);
}

std::unique_ptr<PasteboardReading> SystemPasteboard::reading()
{
    std::unique_ptr<platform::PasteboardReading> reading = m_pasteboard.reading();
    // The absence is passed on to the caller, because the wrapper uses its reading without
    // checking for null.
    if (!reading)
        return nullptr;
    return std::make_unique<SystemPasteboardReading>(std::move(reading), m_readBudget);
}

bool SystemPasteboard::ownerLeft() { return m_pasteboard.ownerLeft(); }

bool SystemPasteboard::continueFrom(qint64 count) { return m_pasteboard.continueFrom(count); }
