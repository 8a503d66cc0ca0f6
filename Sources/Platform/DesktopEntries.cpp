#include "DesktopEntries.h"

#include "PlatformLogging.h"
#include "XdgDirectories.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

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

// The Neovim GUIs, named the same ways.
const QSet<QString> noKeyEditors{QStringLiteral("nvim-qt")};

} // namespace

PasteKey pasteKeyFor(const std::optional<DesktopEntry>& entry, const QString& wmInstance, const QString& wmClass)
{
    const auto among = [](const QSet<QString>& names, const QString& name) { return names.contains(name.toLower()); };
    // An editor is named by its window's class whatever entry was found (no category says "Emacs"), else by
    // its entry.
    const auto names = [&](const QSet<QString>& editors) {
        return among(editors, wmInstance) || among(editors, wmClass)
               || (entry
                   && (among(editors, entry->id) || among(editors, entry->executable)
                       || among(editors, entry->startupWMClass)));
    };
    if (names(noKeyEditors))
        return PasteKey::none;
    if (names(shiftInsertEditors))
        return PasteKey::shiftInsert;
    const bool terminal = entry ? entry->categories.contains(QLatin1String("TerminalEmulator"))
                                : among(terminalWindowClasses, wmClass) || among(terminalWindowClasses, wmInstance);
    return terminal ? PasteKey::shiftInsert : PasteKey::controlV;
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

// The entries of the applications folders, read once and then kept up to date from inotify. The kernel
// queues an inotify event while the change is being made, so draining the queue at the start of a lookup
// sees every change made before it, without waiting for a turn of the event loop, and reads nothing while
// nothing changes. Only what changed is read again: a file added, written, removed or renamed. A missing
// folder is waited for through its nearest existing parent; a folder that appears, goes away or moves, an
// overflowing queue, or other folders named in the environment read everything again. Where inotify cannot
// watch a folder, every lookup reads everything, slow but sure.
class XdgDesktopEntries::Index {
public:
    ~Index() { closeWatches(); }

    // Brings the index up to date with the folders. With `mutex` held.
    void update()
    {
        const QStringList paths = applicationDirectories();
        if (!m_read || m_everyLookupReads || paths != m_paths) {
            m_paths = paths;
            readEverything();
        } else {
            switch (applyEvents()) {
            case Changes::none:
                return;
            case Changes::files:
                break;
            case Changes::folders:
                readEverything();
                break;
            }
        }
        rebuild();
    }

    const DesktopEntry* find(const QHash<QString, qsizetype>& index, const QString& key) const
    {
        const auto it = index.constFind(key);
        return it == index.constEnd() ? nullptr : &entries[std::size_t(*it)];
    }

    QMutex mutex;
    // Every installed application, one entry per id, in id order.
    std::vector<DesktopEntry> entries;
    // Positions in `entries`: by id; and of the first entry in id order by StartupWMClass=, by case-folded
    // id, and by Exec='s program.
    QHash<QString, qsizetype> byId, byWindowClass, byFoldedId, byExecutable;

private:
    enum class Changes { none, files, folders };

    struct Folder {
        QString path;
        // Each *.desktop file's entry by id; absent for a file that is not an installed application's entry,
        // which still hides the entries of later folders with its id.
        QHash<QString, std::optional<DesktopEntry>> files;
    };

    // What a watch stands for: a folder of entries (`childOnTheWay` empty), or the nearest existing parent
    // of a missing one, with the name of its child on the way to that folder.
    struct Watch {
        std::size_t folder;
        QString childOnTheWay;
    };

    static constexpr quint32 folderEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM
        | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;
    static constexpr quint32 parentEvents =
        IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;
    static constexpr quint32 watchEnded = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;
    static constexpr QLatin1StringView suffix{".desktop"};

    void readEverything()
    {
        closeWatches();
        m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        m_everyLookupReads = m_inotify < 0;
        if (m_everyLookupReads)
            qCDebug(workspaceLog) << "desktop entries are read at every lookup: no inotify:" << std::strerror(errno);
        m_folders.clear();
        for (const QString& path : std::as_const(m_paths)) {
            m_folders.push_back({path, {}});
            if (m_inotify >= 0)
                watch(m_folders.size() - 1);
            // Listed once the watch is in place, so that nothing made in between is missed.
            QDirIterator it(path, {QStringLiteral("*") + suffix}, QDir::Files | QDir::CaseSensitive);
            while (it.hasNext())
                readFile(m_folders.back(), it.nextFileInfo().fileName());
        }
        m_read = true;
    }

    void watch(std::size_t folder)
    {
        const QString& path = m_folders[folder].path;
        const int descriptor = inotify_add_watch(m_inotify, QFile::encodeName(path).constData(), folderEvents);
        if (descriptor >= 0) {
            m_watches.insert(descriptor, {folder, {}});
            return;
        }
        // A missing folder: watched for on its nearest existing parent.
        QString child = path;
        while (errno == ENOENT || errno == ENOTDIR) {
            const QString parent = QFileInfo(child).path();
            if (parent == child)
                break;
            const int onParent = inotify_add_watch(m_inotify, QFile::encodeName(parent).constData(), parentEvents);
            if (onParent >= 0) {
                m_watches.insert(onParent, {folder, QFileInfo(child).fileName()});
                return;
            }
            child = parent;
        }
        qCDebug(workspaceLog) << "desktop entries are read at every lookup: cannot watch" << path << std::strerror(errno);
        m_everyLookupReads = true;
    }

    static void readFile(Folder& folder, const QString& name)
    {
        if (name.size() <= suffix.size() || !name.endsWith(suffix))
            return;
        const QString id = name.chopped(suffix.size());
        const QString path = folder.path + QLatin1Char('/') + name;
        if (QFileInfo(path).isFile())
            folder.files.insert(id, read(path, id));
        else
            folder.files.remove(id);
    }

    // Reads the events queued since the last lookup and the files they name.
    Changes applyEvents()
    {
        alignas(inotify_event) char buffer[16384];
        QSet<std::pair<std::size_t, QString>> changed;
        bool folders = false;
        for (;;) {
            const ssize_t size = ::read(m_inotify, buffer, sizeof buffer);
            if (size < 0 && errno == EINTR)
                continue;
            if (size <= 0)
                break; // EAGAIN: nothing more
            for (const char* at = buffer; at < buffer + size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                at += sizeof(inotify_event) + event->len;
                if (event->mask & IN_Q_OVERFLOW) {
                    folders = true;
                    continue;
                }
                const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
                for (auto [it, end] = m_watches.equal_range(event->wd); it != end; ++it) {
                    if (event->mask & watchEnded || (!it->childOnTheWay.isEmpty() && name == it->childOnTheWay))
                        folders = true;
                    else if (it->childOnTheWay.isEmpty() && name.endsWith(suffix))
                        changed.insert({it->folder, name});
                }
            }
        }
        if (folders)
            return Changes::folders;
        for (const auto& [folder, name] : std::as_const(changed))
            readFile(m_folders[folder], name);
        return changed.isEmpty() ? Changes::none : Changes::files;
    }

    void rebuild()
    {
        QHash<QString, const std::optional<DesktopEntry>*> first; // the first one found hides the others, even when it is Hidden
        for (const Folder& folder : m_folders)
            for (auto it = folder.files.constBegin(); it != folder.files.constEnd(); ++it)
                if (!first.contains(it.key()))
                    first.insert(it.key(), &it.value());
        entries.clear();
        for (const std::optional<DesktopEntry>* e : std::as_const(first))
            if (*e)
                entries.push_back(**e);
        std::sort(entries.begin(), entries.end(), [](const DesktopEntry& a, const DesktopEntry& b) { return a.id < b.id; });
        byId.clear();
        byWindowClass.clear();
        byFoldedId.clear();
        byExecutable.clear();
        const auto keepFirst = [](QHash<QString, qsizetype>& index, const QString& key, qsizetype at) {
            if (!key.isEmpty() && !index.contains(key))
                index.insert(key, at);
        };
        for (qsizetype i = 0; i < qsizetype(entries.size()); ++i) {
            const DesktopEntry& e = entries[std::size_t(i)];
            byId.insert(e.id, i);
            keepFirst(byWindowClass, e.startupWMClass, i);
            keepFirst(byFoldedId, e.id.toCaseFolded(), i);
            keepFirst(byExecutable, e.executable, i);
        }
    }

    void closeWatches()
    {
        if (m_inotify >= 0)
            ::close(m_inotify);
        m_inotify = -1;
        m_watches.clear();
    }

    QStringList m_paths;
    std::vector<Folder> m_folders;
    int m_inotify = -1;
    QMultiHash<int, Watch> m_watches;
    bool m_everyLookupReads = false;
    bool m_read = false;
};

XdgDesktopEntries::XdgDesktopEntries() : m_index(std::make_unique<Index>()) {}

XdgDesktopEntries::~XdgDesktopEntries() = default;

std::optional<DesktopEntry> XdgDesktopEntries::entry(const QString& id) const
{
    if (!isPlainId(id))
        return std::nullopt;
    const QMutexLocker lock(&m_index->mutex);
    m_index->update();
    if (const DesktopEntry* e = m_index->find(m_index->byId, id))
        return *e;
    return std::nullopt;
}

std::vector<DesktopEntry> XdgDesktopEntries::applications() const
{
    const QMutexLocker lock(&m_index->mutex);
    m_index->update();
    return m_index->entries;
}

std::optional<DesktopEntry> XdgDesktopEntries::entryForWindow(const QString& wmInstance, const QString& wmClass,
                                                              const QString& executable) const
{
    const QMutexLocker lock(&m_index->mutex);
    Index& index = *m_index;
    index.update();
    for (const QString& name : {wmClass, wmInstance})
        if (const DesktopEntry* e = name.isEmpty() ? nullptr : index.find(index.byWindowClass, name))
            return *e;
    // An id equal to either name, ignoring case: the first in id order.
    const DesktopEntry* sameId = nullptr;
    for (const QString& name : {wmClass, wmInstance})
        if (const DesktopEntry* e = name.isEmpty() ? nullptr : index.find(index.byFoldedId, name.toCaseFolded()))
            if (!sameId || e->id < sameId->id)
                sameId = e;
    if (sameId)
        return *sameId;
    if (const DesktopEntry* e = index.find(index.byExecutable, QFileInfo(executable).fileName()))
        return *e;
    return std::nullopt;
}

} // namespace platform
