#pragma once
// The login item: whether the program is started when the user logs in. On a Linux desktop that is an
// XDG autostart entry, $XDG_CONFIG_HOME/autostart/<bundle identifier>.desktop, whose Exec= names the
// program by its absolute path. The item counts as enabled when that file exists, is not Hidden and its
// Exec= starts this program.
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

namespace platform {

// Why registering or unregistering failed, described with the system's message.
class LoginItemError : public std::runtime_error {
public:
    explicit LoginItemError(const QString& description)
        : std::runtime_error(description.toStdString()), m_description(description) {}
    const QString& description() const { return m_description; }

private:
    QString m_description;
};

class LoginItem {
public:
    enum class Status { notRegistered, enabled };

    virtual ~LoginItem() = default;

    virtual Status status() = 0;
    // Throw LoginItemError; nothing half-written is left behind.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

// The autostart entry of one program.
class AutostartLoginItem final : public LoginItem {
public:
    // `program` is the absolute path of the executable the entry starts.
    AutostartLoginItem(QString bundleIdentifier, QString displayName, QString program);

    // $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).
    static QString autostartDirectory();
    QString entryPath() const;

    // The Exec= value that starts exactly `program` with no arguments, quoted and escaped as desktop
    // entries require; none when the path cannot be written there (a line break or other control
    // character).
    static std::optional<QString> execValue(const QString& program);

    // The program an Exec= value starts (its first argument, unquoted and unescaped); none when there is
    // none or its quotes are unbalanced.
    static std::optional<QString> programOf(const QString& exec);

    Status status() override;
    void registerItem() override;
    void unregisterItem() override;

private:
    // Whether an Exec= value starts `program`: the same file after symbolic links (a bare name is looked
    // up in PATH).
    bool startsProgram(const QString& exec) const;

    QString m_bundleIdentifier;
    QString m_displayName;
    QString m_program;
};

} // namespace platform
