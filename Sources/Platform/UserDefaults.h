#pragma once
// The user's preferences: a small typed key-value store that survives restarts. Values are strings,
// Booleans, 64-bit integers, doubles, dates, data and string lists. A value is read back only as the
// type it was written with: a value of another type reads as missing, and a missing Boolean reads as
// false. Nothing here fails: a store that cannot be read starts empty.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <concepts>
#include <optional>
#include <variant>

namespace platform {

using PreferenceValue = std::variant<QString, bool, qint64, double, QDateTime, QByteArray, QStringList>;

class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The raw value stored under the key, whatever its type; absent when there is none.
    virtual std::optional<PreferenceValue> value(const QString& key) const = 0;
    // Stores the value under the key, replacing any value of any type. An invalid date is no value:
    // storing one removes the key.
    virtual void setValue(const QString& key, const PreferenceValue& value) = 0;
    virtual void remove(const QString& key) = 0;

    std::optional<QString> string(const QString& key) const { return typed<QString>(key); }
    bool boolean(const QString& key) const { return typed<bool>(key).value_or(false); }
    std::optional<qint64> integer(const QString& key) const { return typed<qint64>(key); }
    std::optional<double> doubleValue(const QString& key) const { return typed<double>(key); }
    std::optional<QDateTime> date(const QString& key) const { return typed<QDateTime>(key); }
    std::optional<QByteArray> data(const QString& key) const { return typed<QByteArray>(key); }
    std::optional<QStringList> stringList(const QString& key) const { return typed<QStringList>(key); }

    void set(const QString& key, const QString& v) { setValue(key, v); }
    void set(const QString& key, const char* utf8) { setValue(key, QString::fromUtf8(utf8)); }
    void set(const QString& key, bool v) { setValue(key, v); }
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    void set(const QString& key, T v) { setValue(key, static_cast<qint64>(v)); }
    void set(const QString& key, double v) { setValue(key, v); }
    void set(const QString& key, const QDateTime& v) { setValue(key, v); }
    void set(const QString& key, const QByteArray& v) { setValue(key, v); }
    void set(const QString& key, const QStringList& v) { setValue(key, v); }

protected:
    UserDefaults() = default;
    UserDefaults(const UserDefaults&) = default;
    UserDefaults& operator=(const UserDefaults&) = default;

private:
    template <typename T>
    std::optional<T> typed(const QString& key) const
    {
        const std::optional<PreferenceValue> stored = value(key);
        if (!stored)
            return std::nullopt;
        if (const T* v = std::get_if<T>(&*stored))
            return *v;
        return std::nullopt;
    }
};

} // namespace platform
