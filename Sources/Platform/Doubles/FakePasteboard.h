#pragma once
// A scripted pasteboard for tests: items with the types they list and the data they deliver (a listed type
// without data delivers nothing), a change count the test moves, and a record of every data request and
// every write.
#include "Pasteboard.h"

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

    // Replaces the contents and raises the change count, as another application's copy does.
    void setItems(const QList<ScriptedItem>& items);
    // The same, for items that deliver every type they list.
    void setContents(const QList<Item>& items);
    // Moves the change count without touching the contents.
    void setChangeCount(qint64 count) { m_changeCount = count; }

    QList<ScriptedItem> items() const { return m_items; }
    QList<DataRequest> dataRequests() const { return m_dataRequests; }
    QList<QList<Item>> writes() const { return m_writes; }
    void clearRecord();

    qint64 changeCount() override { return m_changeCount; }
    QStringList types() override;
    QList<QStringList> itemTypes(int maxItems) override;
    std::optional<QByteArray> itemData(int item, const QString& type, qint64 maxBytes) override;
    qint64 write(const QList<Item>& items) override;

private:
    qint64 m_changeCount = 0;
    QList<ScriptedItem> m_items;
    QList<DataRequest> m_dataRequests;
    QList<QList<Item>> m_writes;
};

} // namespace platform
