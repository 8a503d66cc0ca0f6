#include "DesktopEntries.h"

#include "XdgDirectories.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

namespace platform {

namespace {

DesktopEntries* installed = nullptr;

// A desktop-entry id is a file name: no separators, no leading dot.
bool isPlainId(const QString& id)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.+-]*$"));
    return allowed.match(id).hasMatch();
}

QString unquote(QString token)
{
    if (token.size() >= 2 && token.startsWith(QLatin1Char('"')) && token.endsWith(QLatin1Char('"')))
        token = token.mid(1, token.size() - 2);
    return token;
}

// The program's file name from an Exec= line, past "env VAR=value" prefixes.
QString executableOf(const QString& exec)
{
    const QStringList tokens = exec.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool afterEnv = false;
    for (const QString& raw : tokens) {
        const QString token = unquote(raw);
        if (!afterEnv && QFileInfo(token).fileName() == QLatin1String("env")) {
            afterEnv = true;
            continue;
        }
        if (afterEnv && (token.contains(QLatin1Char('=')) || token.startsWith(QLatin1Char('-'))))
            continue;
        return QFileInfo(token).fileName();
    }
    return {};
}

// Window classes of terminal emulators, for windows whose application has no desktop entry.
const QSet<QString> terminalWindowClasses{
    QStringLiteral("xterm"), QStringLiteral("uxterm"), QStringLiteral("urxvt"), QStringLiteral("rxvt"),
    QStringLiteral("lxterminal"), QStringLiteral("gnome-terminal"), QStringLiteral("gnome-terminal-server"),
    QStringLiteral("konsole"), QStringLiteral("xfce4-terminal"), QStringLiteral("mate-terminal"),
    QStringLiteral("qterminal"), QStringLiteral("terminator"), QStringLiteral("tilix"),
    QStringLiteral("sakura"), QStringLiteral("terminology"), QStringLiteral("guake"), QStringLiteral("tilda"),
    QStringLiteral("kitty"), QStringLiteral("alacritty"), QStringLiteral("st"), QStringLiteral("st-256color"),
    QStringLiteral("foot"), QStringLiteral("org.wezfurlong.wezterm"), QStringLiteral("roxterm"),
    QStringLiteral("kgx"), QStringLiteral("eterm"), QStringLiteral("aterm"),
    QStringLiteral("deepin-terminal"), QStringLiteral("cool-retro-term"), QStringLiteral("yakuake")};

// Emacs and the Vim GUIs, by window class (GTK's gVim "gvim", the X toolkits' "vim", Emacs "emacs") and by
// desktop-entry id, program or StartupWMClass; in lower case.
const QSet<QString> shiftInsertEditors{QStringLiteral("emacs"), QStringLiteral("emacsclient"),
                                       QStringLiteral("org.gnu.emacs"), QStringLiteral("gvim"),
                                       QStringLiteral("vim")};

} // namespace

bool pastesWithShiftInsert(const std::optional<DesktopEntry>& entry, const QString& wmInstance, const QString& wmClass)
{
    const auto among = [](const QSet<QString>& names, const QString& name) { return names.contains(name.toLower()); };
    // No category says "Emacs": the window's class names these editors whatever entry was found.
    if (among(shiftInsertEditors, wmInstance) || among(shiftInsertEditors, wmClass))
        return true;
    if (entry)
        return entry->categories.contains(QLatin1String("TerminalEmulator")) || among(shiftInsertEditors, entry->id)
               || among(shiftInsertEditors, entry->executable) || among(shiftInsertEditors, entry->startupWMClass);
    return among(terminalWindowClasses, wmClass) || among(terminalWindowClasses, wmInstance);
}

DesktopEntries& DesktopEntries::shared()
{
    static XdgDesktopEntries xdg;
    return installed ? *installed : xdg;
}

void DesktopEntries::setShared(DesktopEntries* entries)
{
    installed = entries;
}

QStringList XdgDesktopEntries::applicationDirectories()
{
    QStringList folders;
    for (const QString& root : xdgDataDirectories())
        folders << root + QStringLiteral("/applications");
    return folders;
}

std::optional<DesktopEntry> XdgDesktopEntries::read(const QString& path, const QString& id)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;

    const QString language = QLocale().name();                   // de_DE
    const QString shortLanguage = language.section(QLatin1Char('_'), 0, 0); // de
    QString name, localName, shortLocalName, type, exec;
    DesktopEntry entry;
    entry.id = id;
    entry.path = path;
    bool inMainGroup = false;
    bool hidden = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (inMainGroup)
                break; // the main group ended
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Name"))
            name = value;
        else if (key == QLatin1String("Name[") + language + QLatin1Char(']'))
            localName = value;
        else if (key == QLatin1String("Name[") + shortLanguage + QLatin1Char(']'))
            shortLocalName = value;
        else if (key == QLatin1String("Icon"))
            entry.icon = value;
        else if (key == QLatin1String("Exec"))
            exec = value;
        else if (key == QLatin1String("StartupWMClass"))
            entry.startupWMClass = value;
        else if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("Hidden"))
            hidden = value == QLatin1String("true");
        else if (key == QLatin1String("Categories"))
            entry.categories = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        else if (key == QLatin1String("NoDisplay"))
            entry.noDisplay = value == QLatin1String("true");
    }
    if (hidden || type != QLatin1String("Application"))
        return std::nullopt;
    entry.name = !localName.isEmpty() ? localName : !shortLocalName.isEmpty() ? shortLocalName : name;
    entry.executable = executableOf(exec);
    return entry;
}

std::optional<DesktopEntry> XdgDesktopEntries::entry(const QString& id) const
{
    if (!isPlainId(id))
        return std::nullopt;
    for (const QString& folder : applicationDirectories()) {
        const QString path = folder + QLatin1Char('/') + id + QStringLiteral(".desktop");
        if (QFileInfo::exists(path))
            return read(path, id); // the first one found hides the others, even when it is Hidden
    }
    return std::nullopt;
}

std::vector<DesktopEntry> XdgDesktopEntries::applications() const
{
    std::vector<DesktopEntry> entries;
    QSet<QString> seen;
    for (const QString& folder : applicationDirectories()) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString id = it.fileInfo().completeBaseName();
            if (seen.contains(id))
                continue;
            seen.insert(id); // the first one found hides the others, even when it is Hidden
            if (auto e = read(path, id))
                entries.push_back(*e);
        }
    }
    std::sort(entries.begin(), entries.end(), [](const DesktopEntry& a, const DesktopEntry& b) { return a.id < b.id; });
    return entries;
}

std::optional<DesktopEntry> XdgDesktopEntries::entryForWindow(const QString& wmInstance, const QString& wmClass,
                                                              const QString& executable) const
{
    const std::vector<DesktopEntry> entries = applications();
    const auto find = [&](auto matches) -> std::optional<DesktopEntry> {
        for (const DesktopEntry& e : entries)
            if (matches(e))
                return e;
        return std::nullopt;
    };
    const auto sameId = [](const DesktopEntry& e, const QString& name) {
        return !name.isEmpty() && e.id.compare(name, Qt::CaseInsensitive) == 0;
    };
    if (!wmClass.isEmpty())
        if (auto e = find([&](const DesktopEntry& d) { return d.startupWMClass == wmClass; }))
            return e;
    if (!wmInstance.isEmpty())
        if (auto e = find([&](const DesktopEntry& d) { return d.startupWMClass == wmInstance; }))
            return e;
    if (auto e = find([&](const DesktopEntry& d) { return sameId(d, wmClass) || sameId(d, wmInstance); }))
        return e;
    if (!executable.isEmpty())
        if (auto e = find([&](const DesktopEntry& d) { return d.executable == QFileInfo(executable).fileName(); }))
            return e;
    return std::nullopt;
}

} // namespace platform
