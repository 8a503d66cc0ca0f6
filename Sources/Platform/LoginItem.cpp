#include "LoginItem.h"

#include "XdgDirectories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {

AutostartLoginItem::AutostartLoginItem(QString bundleIdentifier, QString displayName, QString program)
    : m_bundleIdentifier(std::move(bundleIdentifier)), m_displayName(std::move(displayName)),
      m_program(std::move(program))
{
}

QString AutostartLoginItem::autostartDirectory()
{
    return QDir::cleanPath(xdgHomeDirectory("XDG_CONFIG_HOME", QStringLiteral("/.config")) + QStringLiteral("/autostart"));
}

QString AutostartLoginItem::entryPath() const
{
    return autostartDirectory() + QLatin1Char('/') + m_bundleIdentifier + QStringLiteral(".desktop");
}

std::optional<QString> AutostartLoginItem::execValue(const QString& program)
{
    // Inside a quoted argument, '"', '`', '$' and '\' are escaped with a backslash; the string-value
    // rules then double every backslash once more; a field code's '%' is written "%%".
    QString quoted;
    quoted.reserve(program.size() + 8);
    for (const QChar c : program) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return std::nullopt;
        if (c == u'"' || c == u'`' || c == u'$')
            quoted += QStringLiteral("\\\\") + c;
        else if (c == u'\\')
            quoted += QStringLiteral("\\\\\\\\");
        else if (c == u'%')
            quoted += QStringLiteral("%%");
        else
            quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

std::optional<QString> AutostartLoginItem::programOf(const QString& exec)
{
    // The string-value escapes first (\s, \n, \t, \r, a doubled backslash; any other backslash is kept
    // for the quoting), then the quoting: inside double quotes a backslash escapes the next character;
    // outside, a blank ends the argument; "%%" is a percent sign.
    QString unescaped;
    unescaped.reserve(exec.size());
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec[i] != u'\\' || i + 1 == exec.size()) {
            unescaped += exec[i];
            continue;
        }
        switch (exec[++i].unicode()) {
        case u's': unescaped += u' '; break;
        case u'n': unescaped += u'\n'; break;
        case u't': unescaped += u'\t'; break;
        case u'r': unescaped += u'\r'; break;
        case u'\\': unescaped += u'\\'; break;
        default: unescaped += u'\\'; unescaped += exec[i]; break;
        }
    }
    QString program;
    bool quoted = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        const bool blank = c == u' ' || c == u'\t';
        if (quoted && c == u'\\' && i + 1 < unescaped.size()) {
            program += unescaped[++i];
        } else if (c == u'"') {
            quoted = !quoted;
        } else if (blank && !quoted && program.isEmpty()) {
            continue; // blanks before the program
        } else if (blank && !quoted) {
            break; // the program's arguments follow
        } else if (c == u'%' && i + 1 < unescaped.size() && unescaped[i + 1] == u'%') {
            program += unescaped[++i];
        } else {
            program += c;
        }
    }
    if (quoted || program.isEmpty())
        return std::nullopt;
    return program;
}

bool AutostartLoginItem::startsProgram(const QString& exec) const
{
    const std::optional<QString> named = programOf(exec);
    if (!named)
        return false;
    // A bare name is looked up in PATH, as the desktop starting the entry does.
    const QString path = named->contains(QLatin1Char('/')) ? *named : QStandardPaths::findExecutable(*named);
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    // The same file, whichever links lead to it; a path that does not exist is compared as written.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    const QString ours = QFileInfo(m_program).canonicalFilePath();
    if (!resolved.isEmpty() && !ours.isEmpty())
        return resolved == ours;
    return QDir::cleanPath(path) == QDir::cleanPath(m_program);
}

LoginItem::Status AutostartLoginItem::status()
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return Status::notRegistered;
    // Only the main group's keys matter; any other group's keys are ignored. The entry is ours when it is
    // not Hidden and its Exec= starts this program; another program's entry under our name is no login
    // item of ours (turning the item on writes ours over it).
    bool inMainGroup = false;
    bool hidden = false;
    QString exec;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (key == "Hidden")
            hidden = value == "true";
        else if (key == "Exec")
            exec = QString::fromUtf8(value);
    }
    return !hidden && startsProgram(exec) ? Status::enabled : Status::notRegistered;
}

void AutostartLoginItem::registerItem()
{
    const std::optional<QString> exec = execValue(m_program);
    if (!exec || !QDir::isAbsolutePath(m_program))
        throw LoginItemError(QStringLiteral("The program's location cannot be written into a login item."));
    const QString folder = autostartDirectory();
    if (!QDir().mkpath(folder))
        throw LoginItemError(QStringLiteral("Couldn't create the folder “%1”: %2")
                                 .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    QString name = m_displayName;
    name.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    name.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Exec=%2\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(name, *exec);
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw LoginItemError(file.errorString());
}

void AutostartLoginItem::unregisterItem()
{
    QFile file(entryPath());
    if (!file.exists())
        return;
    if (!file.remove())
        throw LoginItemError(file.errorString());
}

} // namespace platform
