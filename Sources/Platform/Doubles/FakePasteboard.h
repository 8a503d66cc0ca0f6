#pragma once
// A scripted pasteboard for tests: items with the types they list and the data they deliver (a listed type
// without data delivers nothing), a change count the test moves, and a record of every data request and
// every write.
//
// By default it is read on the thread that uses it (reading() gives null). With setReadsOffThread(true) it
// hands out readings, as the system pasteboard does, over a copy of the present items: a reading goes
// stale when the contents change, and holdReadings() makes every read of a reading wait until
// releaseReadings() (or its cancel), like an owner that is slow to answer.
#include "Pasteboard.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {

class FakePasteboard : public Pasteboard {
public:
    struct ScriptedItem {
        QStringList types;       // offered types, in the order the item lists them
        QMap<QString, QByteArray> data; // what the item delivers; a type missing here delivers nothing
    };
    struct DataRequest {
        int item;
        QString type;
        friend bool operator==(const DataRequest&, const DataRequest&) = default;
    };

    FakePasteboard();
    ~FakePasteboard() override;

    // Replaces the contents and raises the change count, as another application's copy does.
    void setItems(const QList<ScriptedItem>& items);
    // The same, for items that deliver every type they list.
    void setContents(const QList<Item>& items);
    // Moves the change count without touching the contents.
    void setChangeCount(qint64 count) { m_changeCount = count; }
    // When and by which window the present contents were made, as lastChange tells it (none by default).
    void setLastChange(const std::optional<PasteboardChange>& change) { m_lastChange = change; }
    // The owner of the present contents leaves, or (false) the next copy comes.
    void setOwnerLeft(bool left) { m_ownerLeft = left; }
    // continueFrom takes the count it is given, as for an owner that tells no time: the contents may
    // have changed since without the count telling.
    void setTakesCountsUntold(bool untold) { m_takesCountsUntold = untold; }

    // Readings for another thread, as described above.
    void setReadsOffThread(bool offThread) { m_readsOffThread = offThread; }
    void holdReadings();
    void releaseReadings();

    QList<ScriptedItem> items() const { return m_items; }
    QList<DataRequest> dataRequests() const;
    QList<QList<Item>> writes() const { return m_writes; }
    // The counts continueFrom was given, in order.
    QList<qint64> continuedFrom() const { return m_continuedFrom; }
    void clearRecord();

    qint64 changeCount() override { return m_changeCount; }
    std::optional<PasteboardChange> lastChange() override { return m_lastChange; }
    QStringList types() override;
    QList<QStringList> itemTypes(int maxItems) override;
    ItemData itemData(int item, const QString& type, qint64 maxBytes) override;
    qint64 write(const QList<Item>& items) override;
    std::unique_ptr<PasteboardReading> reading() override;
    bool ownerLeft() override { return m_ownerLeft; }
    bool continueFrom(qint64 count) override
    {
        m_continuedFrom.append(count);
        if (m_takesCountsUntold)
            m_changeCount = count;
        return m_takesCountsUntold;
    }

    // What readings on other threads share with the pasteboard.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        qint64 contentsVersion = 0;
        QList<DataRequest> requests;
    };

private:
    qint64 m_changeCount = 0;
    std::optional<PasteboardChange> m_lastChange;
    QList<ScriptedItem> m_items;
    QList<QList<Item>> m_writes;
    QList<qint64> m_continuedFrom;
    bool m_ownerLeft = false;
    bool m_takesCountsUntold = false;
    bool m_readsOffThread = false;
    std::shared_ptr<Shared> m_shared;
};

} // namespace platform
