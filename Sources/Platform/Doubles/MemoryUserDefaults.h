#pragma once
// The test double of the user defaults: values kept in memory only, with counters of the reads and
// writes made through it so that tests can see how often a caller touches its preferences.
#include "PreferenceTable.h"
#include "UserDefaults.h"

namespace platform {

class MemoryUserDefaults : public UserDefaults {
public:
    std::optional<PreferenceValue> value(const QString& key) const override
    {
        ++m_reads;
        return m_table.value(key);
    }
    void setValue(const QString& key, const PreferenceValue& value) override
    {
        ++m_writes;
        m_table.set(key, value);
    }
    void remove(const QString& key) override
    {
        ++m_writes;
        m_table.remove(key);
    }

    bool contains(const QString& key) const { return m_table.values().contains(key); }
    QStringList keys() const { return m_table.values().keys(); }
    int reads() const { return m_reads; }
    int writes() const { return m_writes; } // every set and remove, also one that changed nothing
    void resetCounters() { m_reads = m_writes = 0; }

private:
    PreferenceTable m_table;
    mutable int m_reads = 0;
    int m_writes = 0;
};

} // namespace platform
