#pragma once
// PasteboardAccess over the platform's general pasteboard. It holds the pasteboard and the read budget:
// readItems never loads more representation bytes in all than the budget, which equals the reader's per-item
// byte budget, so a representation the reader could not keep anyway is never transferred. Which ones were
// left out for their size is kept (typesTooLarge), so the reader can still tell a copy too large to keep.
// Its readings, for a capture worker, read the same way.
#include "HistoryLimits.h"
#include "PasteboardAccess.h"

#include <Pasteboard.h>

class SystemPasteboard : public PasteboardAccess {
public:
    // The largest clip content that is kept: the byte budget the monitor gives the reader.
    static constexpr qint64 defaultReadBudget = ProductPolicy::maxItemBytes;

    explicit SystemPasteboard(platform::Pasteboard& pasteboard, qint64 readBudget = defaultReadBudget);

    platform::Pasteboard& pasteboard() const { return m_pasteboard; }

    qint64 changeCount() override;
    std::optional<platform::PasteboardChange> lastChange() override { return m_pasteboard.lastChange(); }
    QStringList types() override;
    std::optional<QString> string(const QString& type) override;
    QList<QMap<QString, QByteArray>> readItems(const QStringList& types) override;
    QList<QStringList> typesTooLarge() const override { return m_typesTooLarge; }
    qint64 write(const ClipPayload& payload) override;
    std::unique_ptr<PasteboardReading> reading() override;
    bool ownerLeft() override;
    bool continueFrom(qint64 count) override;

private:
    platform::Pasteboard& m_pasteboard;
    qint64 m_readBudget;
    QList<QStringList> m_typesTooLarge;
};
