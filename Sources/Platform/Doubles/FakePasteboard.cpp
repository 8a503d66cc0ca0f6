/*
 * Answers pasteboard reads from scripted items, using the same helper functions whether a caller
 * asks the pasteboard directly or through a reading made for another thread. Direct calls use the
 * live items and ignore holdReadings(), while a reading works on its own copy and first checks the
 * shared state. That state holds the mutex, the hold flag, the contents version and the request
 * log. Replacing the contents raises the version, which makes older readings stale.
 */
#include "FakePasteboard.h"

#include <atomic>

namespace platform {

namespace {

// Keeps each type once, where it first appears: items listing a, b and b, c give a, b, c.
QStringList unionOfTypes(const QList<FakePasteboard::ScriptedItem>& items)
{
    QStringList all;
    for (const FakePasteboard::ScriptedItem& item : items)
        for (const QString& type : item.types)
            if (!all.contains(type))
                all.append(type);
    return all;
}

QList<QStringList> typesOfItems(const QList<FakePasteboard::ScriptedItem>& items, int maxItems)
{
    QList<QStringList> result;
    // first() needs a count within the list, so maxItems is clamped: with two items, 5 becomes 2
    // and -1 becomes 0.
    for (const FakePasteboard::ScriptedItem& item : items.first(qMin<qsizetype>(qMax(maxItems, 0), items.size())))
        result.append(item.types);
    return result;
}

PasteboardContents::ItemData dataOfItem(const QList<FakePasteboard::ScriptedItem>& items, int item,
                                        const QString& type, qint64 maxBytes)
{
    if (item < 0 || item >= items.size())
        return {};
    const FakePasteboard::ScriptedItem& scripted = items[item];
    const auto found = scripted.data.constFind(type);
    if (!scripted.types.contains(type) || found == scripted.data.cend())
        return {};
    // The limit is inclusive: 10 bytes pass a maxBytes of 10, while 9 yields no data but sets the
    // flag, which tells this case from an absent type.
    if (found->size() > maxBytes)
        return {std::nullopt, true};
    return {*found};
}

// A copy of the items as they were when the reading was made, read on another thread.
class FakeReading : public PasteboardReading {
public:
    FakeReading(std::shared_ptr<FakePasteboard::Shared> shared, QList<FakePasteboard::ScriptedItem> items)
        : m_shared(std::move(shared)), m_items(std::move(items))
    {
        std::lock_guard lock(m_shared->mutex);
        m_version = m_shared->contentsVersion;
    }

    QStringList types() override { return current() ? unionOfTypes(m_items) : QStringList(); }
    QList<QStringList> itemTypes(int maxItems) override
    {
        return current() ? typesOfItems(m_items, maxItems) : QList<QStringList>();
    }
    ItemData itemData(int item, const QString& type, qint64 maxBytes) override
    {
        if (!current())
            return {};
        {
            // Logged only after current() lets the read through, so a cancelled or stale read
            // leaves no request. current() locks this same non-recursive mutex and must have
            // returned first.
            std::lock_guard lock(m_shared->mutex);
            m_shared->requests.append({item, type});
        }
        return dataOfItem(m_items, item, type, maxBytes);
    }
    bool isStale() override { return m_stale; }
    void cancel() override
    {
        // Set before the notification, which is sent under the mutex: a waiter that has just seen
        // the old value is then already waiting and gets woken.
        m_cancelled = true;
        std::lock_guard lock(m_shared->mutex);
        m_shared->changed.notify_all();
    }

private:
    // Waits while readings are held; whether the contents read are still the pasteboard's (once they are
    // not, the reading is stale and reads nothing more).
    bool current()
    {
        std::unique_lock lock(m_shared->mutex);
        m_shared->changed.wait(lock, [this] {
            return !m_shared->held || m_cancelled || m_shared->contentsVersion != m_version;
        });
        // Staleness is kept for good, and a cancel alone does not set it, so isStale() tells the
        // two apart.
        if (m_shared->contentsVersion != m_version)
            m_stale = true;
        return !m_cancelled && !m_stale;
    }

    std::shared_ptr<FakePasteboard::Shared> m_shared;
    QList<FakePasteboard::ScriptedItem> m_items;
    qint64 m_version = 0;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_stale{false};
};

} // namespace

FakePasteboard::FakePasteboard() : m_shared(std::make_shared<Shared>()) {}

// Lets waiting readings go on; they share ownership of the state, so it outlives the pasteboard
// for them.
FakePasteboard::~FakePasteboard() { releaseReadings(); }

void FakePasteboard::setItems(const QList<ScriptedItem>& items)
{
    m_items = items;
    ++m_changeCount;
    m_ownerLeft = false;
    std::lock_guard lock(m_shared->mutex);
    // Separate from the change count, so setChangeCount() does not make readings stale.
    ++m_shared->contentsVersion;
    m_shared->changed.notify_all();
}

void FakePasteboard::setContents(const QList<Item>& items)
{
    QList<ScriptedItem> scripted;
    for (const Item& item : items)
        scripted.append({item.keys(), item});
    setItems(scripted);
}

void FakePasteboard::holdReadings()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->held = true;
}

void FakePasteboard::releaseReadings()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->held = false;
    m_shared->changed.notify_all();
}

QList<FakePasteboard::DataRequest> FakePasteboard::dataRequests() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->requests;
}

void FakePasteboard::clearRecord()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->requests.clear();
    }
    m_writes.clear();
}

QStringList FakePasteboard::types() { return unionOfTypes(m_items); }

QList<QStringList> FakePasteboard::itemTypes(int maxItems) { return typesOfItems(m_items, maxItems); }

PasteboardContents::ItemData FakePasteboard::itemData(int item, const QString& type, qint64 maxBytes)
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->requests.append({item, type});
    }
    return dataOfItem(m_items, item, type, maxBytes);
}

qint64 FakePasteboard::write(const QList<Item>& items)
{
    // Only write() is recorded here; contents set by the test through setItems() or setContents()
    // are not.
    m_writes.append(items);
    setContents(items);
    return m_changeCount;
}

std::unique_ptr<PasteboardReading> FakePasteboard::reading()
{
    if (!m_readsOffThread)
        return nullptr;
    return std::make_unique<FakeReading>(m_shared, m_items);
}

} // namespace platform
