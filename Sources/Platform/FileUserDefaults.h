#pragma once
// The user defaults of a Linux desktop: a typed preference file, by default
// $XDG_CONFIG_HOME/<bundle identifier>/preferences.json ($XDG_CONFIG_HOME defaults to ~/.config).
//
// The file is read once, when the object is made; every read after that is served from memory.
// Every write that changes a value rewrites the whole file atomically (a temporary file in the same
// folder, then a rename), so a crash leaves either the old or the new file, never half of one.
// The file is the user's alone: its folder is made with mode 0700, and the file (its temporary file
// too) with mode 0600; a folder or file that others may read, as an earlier version left them, is made
// so when the object is made.
// A file that is missing or does not parse reads as empty; an entry whose type or value cannot be read
// is left out. A write that the disk refuses keeps the value in memory for the rest of the run.
//
// File format: one JSON object mapping each key to {"type": T, "value": V}, where T is one of
// "string", "boolean", "integer", "double", "date", "data", "stringList" and V is a JSON string
// (string; integer and double as decimal text so 64-bit integers stay exact; date as milliseconds
// since 1970 UTC in decimal text; data in base64), a JSON Boolean, or an array of strings.
#include "PreferenceTable.h"
#include "UserDefaults.h"

namespace platform {

class FileUserDefaults : public UserDefaults {
public:
    explicit FileUserDefaults(QString filePath);

    // The standard location of the preference file of the application with that bundle identifier.
    static QString standardFilePath(const QString& bundleIdentifier);

    std::optional<PreferenceValue> value(const QString& key) const override;
    void setValue(const QString& key, const PreferenceValue& value) override;
    void remove(const QString& key) override;

    QString filePath() const { return m_filePath; }
    // Whether the last write reached the disk (true before any write).
    bool lastWriteSucceeded() const { return m_lastWriteSucceeded; }

private:
    void load();
    void save();

    QString m_filePath;
    PreferenceTable m_table;
    bool m_lastWriteSucceeded = true;
};

} // namespace platform
