#pragma once
// A PasteboardAccess for tests of the pasteboard's users: a scripted platform pasteboard (change count,
// items with the types they list and the data they deliver) read through SystemPasteboard, so items,
// image choice and the item limit behave as on the real pasteboard; plus a record of every call.
//
//   ScriptedPasteboard pasteboard;
//   pasteboard.copy({{{PasteboardType::text, "hello"}}});  // another application copies; count + 1
//   pasteboard.fake.setItems({{{PasteboardType::png, PasteboardType::tiff}, {{PasteboardType::tiff, tiff}}}});
//   ... pasteboard.readItemsCalls, pasteboard.writes, pasteboard.fake.dataRequests()
#include "FakePasteboard.h"
#include "Models.h"
#include "SystemPasteboard.h"

class ScriptedPasteboard : public PasteboardAccess {
public:
    explicit ScriptedPasteboard(qint64 readBudget = SystemPasteboard::defaultReadBudget)
        : m_system(fake, readBudget)
    {
    }

    // The platform pasteboard underneath: script contents and the count through it.
    platform::FakePasteboard fake;

    // Another application's copy of these items (each delivering every type it holds); raises the count.
    void copy(const QList<QMap<QString, QByteArray>>& items) { fake.setContents(items); }

    // What was asked, in order.
    int changeCountReads = 0;
    int typesReads = 0;
    QStringList stringRequests;
    QList<QStringList> readItemsCalls;
    QList<ClipPayload> writes;

    qint64 changeCount() override
    {
        ++changeCountReads;
        return m_system.changeCount();
    }
    std::optional<platform::PasteboardChange> lastChange() override { return m_system.lastChange(); }
    QStringList types() override
    {
        ++typesReads;
        return m_system.types();
    }
    std::optional<QString> string(const QString& type) override
    {
        stringRequests.append(type);
        return m_system.string(type);
    }
    QList<QMap<QString, QByteArray>> readItems(const QStringList& types) override
    {
        readItemsCalls.append(types);
        return m_system.readItems(types);
    }
    QList<QStringList> typesTooLarge() const override { return m_system.typesTooLarge(); }
    qint64 write(const ClipPayload& payload) override
    {
        writes.append(payload);
        return m_system.write(payload);
    }
    // Readings for a capture worker come from the platform pasteboard (fake.setReadsOffThread).
    std::unique_ptr<PasteboardReading> reading() override { return m_system.reading(); }
    bool ownerLeft() override { return m_system.ownerLeft(); }
    bool continueFrom(qint64 count) override { return m_system.continueFrom(count); }

private:
    SystemPasteboard m_system;
};
