#include "LoginItem.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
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
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(config + QStringLiteral("/autostart"));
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

LoginItem::Status AutostartLoginItem::status()
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return Status::notRegistered;
    // Only the main group's Hidden key matters; any other group's keys are ignored.
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0 || line.left(equals).trimmed() != "Hidden")
            continue;
        if (line.mid(equals + 1).trimmed() == "true")
            return Status::notRegistered;
    }
    return Status::enabled;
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
