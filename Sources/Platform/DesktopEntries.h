#pragma once
// Installed applications as the desktop knows them: desktop entries (.desktop files). An entry's id
// (its file name without ".desktop") serves as the application's bundle identifier, Name= as its name
// and Icon= as its icon; the file itself is the application's location.
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

struct DesktopEntry {
    QString id;             // "org.gnome.TextEditor"
    QString name;           // Name=, localized where the entry has the user's language
    QString icon;           // Icon=: a theme icon name or an absolute path; may be empty
    QString executable;     // the file name of Exec='s program
    QString startupWMClass; // StartupWMClass=
    QString path;           // the .desktop file
    bool noDisplay = false; // NoDisplay=true: installed, but not for listing in menus
    QStringList categories = {}; // Categories=, e.g. "System", "TerminalEmulator"
};

// The one keystroke that pastes the clipboard in a window's application, if any.
enum class PasteKey {
    controlV,    // most applications
    shiftInsert, // those that read Ctrl+V as a key of their own
    none,        // no single key pastes there
};

// How a window's application pastes. Shift+Insert, for those that read Ctrl+V as a key of their own:
// terminal emulators, whose desktop entry lists the TerminalEmulator category, or where no entry is found
// whose WM_CLASS (instance or class name) is a known terminal's (a shell takes Ctrl+V as "insert the next
// key literally"); Emacs and the Vim GUIs (Ctrl+V scrolls a page, or inserts the next key literally),
// named by their entry's id, program or StartupWMClass, or by their window's class. No key for Neovim-Qt,
// named the same ways: Neovim reads Ctrl+V as "insert the next key literally" and takes Shift+Insert as
// the text "<S-Insert>". Ctrl+V for every other application.
PasteKey pasteKeyFor(const std::optional<DesktopEntry>& entry, const QString& wmInstance, const QString& wmClass);

class DesktopEntries {
public:
    virtual ~DesktopEntries() = default;

    // The installed application with that desktop-entry id; absent when none is installed (or the id
    // is not a plain file name).
    virtual std::optional<DesktopEntry> entry(const QString& id) const = 0;

    // The entry of a window's application, from its WM_CLASS (instance and class names) and the file
    // name of its process's executable; any may be empty. First match wins: StartupWMClass= equal to
    // the class, then to the instance; an entry id equal to the class or the instance (ignoring case);
    // Exec='s program equal to the executable.
    virtual std::optional<DesktopEntry> entryForWindow(const QString& wmInstance, const QString& wmClass,
                                                       const QString& executable) const = 0;

    // Every installed application, one entry per id, in id order.
    virtual std::vector<DesktopEntry> applications() const = 0;

    // The process's instance: the one installed with setShared (not owned), else the XDG directories'.
    static DesktopEntries& shared();
    static void setShared(DesktopEntries* entries);
};

// The entries in $XDG_DATA_HOME/applications, then in each of $XDG_DATA_DIRS/applications; an
// earlier directory's entry hides a later one of the same id. Entries marked Hidden=true, or whose
// Type is not Application, count as not installed. The folders are read at the first lookup and kept in
// an index that follows every change to them (files added, changed, removed; a folder that appears or
// goes away; other folders named in the environment), so an application installed or removed while the
// program runs is found or forgotten at the next lookup, and a lookup costs the same however many
// applications are installed. For use from one thread at a time (each lookup takes a lock).
class XdgDesktopEntries : public DesktopEntries {
public:
    XdgDesktopEntries();
    ~XdgDesktopEntries() override;
    XdgDesktopEntries(const XdgDesktopEntries&) = delete;
    XdgDesktopEntries& operator=(const XdgDesktopEntries&) = delete;

    std::optional<DesktopEntry> entry(const QString& id) const override;
    std::optional<DesktopEntry> entryForWindow(const QString& wmInstance, const QString& wmClass,
                                               const QString& executable) const override;
    std::vector<DesktopEntry> applications() const override;

    // The applications folders searched, in order of precedence.
    static QStringList applicationDirectories();
    // Reads one .desktop file; absent when it is not an installed application's entry.
    static std::optional<DesktopEntry> read(const QString& path, const QString& id);

private:
    class Index;
    std::unique_ptr<Index> m_index;
};

} // namespace platform
