/*
 * Saves a variable's current state before each change and puts the saved states back in the
 * destructor. Names are kept as pointers, so each must outlive the object; string literals do.
 */
#pragma once
// Environment variables set or unset for one test, and restored when it ends.
#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <utility>
#include <vector>

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const char* name, const QByteArray& value)
    {
        save(name);
        qputenv(name, value);
    }
    void unset(const char* name)
    {
        save(name);
        qunsetenv(name);
    }
    ~ScopedEnvironment()
    {
        // Newest first: after A=1, set to 2, then 3, undoing gives 2, then 1. The oldest state
        // wins.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                qputenv(it->first, *it->second);
            else
                qunsetenv(it->first);
        }
    }

private:
    void save(const char* name)
    {
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    }
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};
