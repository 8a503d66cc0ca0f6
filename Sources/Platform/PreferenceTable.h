#pragma once
// The in-memory table of preference values shared by every UserDefaults implementation.
#include "UserDefaults.h"

#include <QHash>

namespace platform {

class PreferenceTable {
public:
    std::optional<PreferenceValue> value(const QString& key) const
    {
        const auto it = m_values.constFind(key);
        if (it == m_values.cend())
            return std::nullopt;
        return *it;
    }

    // Applies a write; returns whether the table changed. An invalid date removes the key.
    bool set(const QString& key, const PreferenceValue& value)
    {
        if (const QDateTime* date = std::get_if<QDateTime>(&value); date && !date->isValid())
            return remove(key);
        const auto it = m_values.find(key);
        if (it != m_values.end() && *it == value)
            return false;
        m_values.insert(key, value);
        return true;
    }

    bool remove(const QString& key) { return m_values.remove(key) > 0; }

    const QHash<QString, PreferenceValue>& values() const { return m_values; }

private:
    QHash<QString, PreferenceValue> m_values;
};

} // namespace platform
