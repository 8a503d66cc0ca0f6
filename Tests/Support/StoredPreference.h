#pragma once
// A program's stored preference as its preferences file holds it now, read afresh each time; absent when
// the key is missing or holds another type.
#include "FileUserDefaults.h"

#include <optional>
#include <variant>

template <typename T>
std::optional<T> storedPreference(const QString& preferencesPath, const QString& key)
{
    const std::optional<platform::PreferenceValue> value = platform::FileUserDefaults(preferencesPath).value(key);
    const T* stored = value ? std::get_if<T>(&*value) : nullptr;
    return stored ? std::optional<T>(*stored) : std::nullopt;
}
