/*
 * Keeps preferences in a table in memory and mirrors them to a JSON file. The constructor tightens
 * permissions and loads the file through decode(); reads then use the table alone. A set or remove
 * that changes the table encodes all of it again and replaces the file by way of a private
 * temporary one. The table changes before the disk is touched, so a failed write loses nothing in
 * memory and only shows in lastWriteSucceeded().
 */
#include "FileUserDefaults.h"

#include "XdgDirectories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const QString typeKey = QStringLiteral("type");
const QString valueKey = QStringLiteral("value");

QJsonObject entry(const QString& type, const QJsonValue& value)
{
    return QJsonObject{{typeKey, type}, {valueKey, value}};
}

// Picks the overload by the type the variant holds, so a type added to PreferenceValue needs an
// overload here and a matching branch in decode().
QJsonObject encode(const PreferenceValue& value)
{
    struct Encoder {
        QJsonObject operator()(const QString& v) const { return entry(QStringLiteral("string"), v); }
        QJsonObject operator()(bool v) const { return entry(QStringLiteral("boolean"), v); }
        // Text keeps all 64 bits: 9007199254740993 is beyond what a double can hold exactly and
        // could be rounded by a reader that treats JSON numbers as doubles.
        QJsonObject operator()(qint64 v) const { return entry(QStringLiteral("integer"), QString::number(v)); }
        QJsonObject operator()(double v) const
        {
            // The shortest text that reads back as the same double, so 0.1 is stored as "0.1".
            return entry(QStringLiteral("double"), QString::number(v, 'g', QLocale::FloatingPointShortest));
        }
        QJsonObject operator()(const QDateTime& v) const
        {
            return entry(QStringLiteral("date"), QString::number(v.toMSecsSinceEpoch()));
        }
        QJsonObject operator()(const QByteArray& v) const
        {
            return entry(QStringLiteral("data"), QString::fromLatin1(v.toBase64()));
        }
        QJsonObject operator()(const QStringList& v) const
        {
            return entry(QStringLiteral("stringList"), QJsonArray::fromStringList(v));
        }
    };
    return std::visit(Encoder{}, value);
}

// Both the type name and the JSON kind of the value must fit, so an "integer" stored as a bare
// JSON number is rejected. Returns nullopt for whatever it cannot read, and load() then skips that
// entry.
std::optional<PreferenceValue> decode(const QJsonValue& json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    const QString type = object.value(typeKey).toString();
    const QJsonValue v = object.value(valueKey);
    bool ok = false;
    if (type == QLatin1String("string") && v.isString())
        return PreferenceValue(v.toString());
    if (type == QLatin1String("boolean") && v.isBool())
        return PreferenceValue(v.toBool());
    if (type == QLatin1String("integer") && v.isString()) {
        const qint64 n = v.toString().toLongLong(&ok);
        return ok ? std::optional<PreferenceValue>(n) : std::nullopt;
    }
    if (type == QLatin1String("double") && v.isString()) {
        const double d = v.toString().toDouble(&ok);
        return ok ? std::optional<PreferenceValue>(d) : std::nullopt;
    }
    if (type == QLatin1String("date") && v.isString()) {
        const qint64 ms = v.toString().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        // Only the moment is stored, so a date comes back in UTC whatever zone it was set in: 1500
        // gives 1.5 seconds past midnight on 1 January 1970.
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
        return date.isValid() ? std::optional<PreferenceValue>(date) : std::nullopt;
    }
    if (type == QLatin1String("data") && v.isString()) {
        // Strict decoding: one invalid character rejects the entry instead of yielding altered
        // bytes.
        auto result = QByteArray::fromBase64Encoding(v.toString().toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
        return result ? std::optional<PreferenceValue>(*result) : std::nullopt;
    }
    if (type == QLatin1String("stringList") && v.isArray()) {
        QStringList list;
        for (const QJsonValue& element : v.toArray()) {
            if (!element.isString())
                return std::nullopt;
            list.append(element.toString());
        }
        return PreferenceValue(list);
    }
    return std::nullopt;
}

// The preferences name the excluded applications (which password manager one uses), the pause and the hot
// key: they are the user's alone. Takes the group's and others' permissions from an existing file or
// folder (one made by an earlier version, or under a wide umask); one that is missing or not ours stays
// as it is.
void makePrivate(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // The mask keeps only the owner's bits: 0644 becomes 0600 and 0755 becomes 0700.
    if (::stat(native.constData(), &info) == 0 && (info.st_mode & 077) != 0)
        ::chmod(native.constData(), info.st_mode & 0700);
}

// Creates the folder with mode 0700 (its missing parents as usual) and makes an existing one private.
bool makePrivateFolder(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    // ENOENT means a parent is missing. Only the parents go through mkpath(), so the last folder
    // is still created by mkdir with mode 0700. An existing folder fails with EEXIST and falls
    // through to makePrivate().
    if (::mkdir(native.constData(), 0700) != 0 && errno == ENOENT) {
        if (!QDir().mkpath(QFileInfo(folder).absolutePath()))
            return false;
        ::mkdir(native.constData(), 0700);
    }
    makePrivate(folder);
    struct stat info {};
    // The mkdir results are not enough, since an existing path also fails; what counts is that a
    // folder is there in the end.
    return ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The file a write replaces: the target of a symbolic link (however deep), else the path itself.
QString writtenFile(const QString& path)
{
    // Renaming over a symbolic link would replace the link itself, so the chain is followed to its
    // end. The limit of 128 stops links that form a circle, and the original path is then
    // returned.
    QFileInfo file(path);
    for (int depth = 0; depth < 128 && file.isSymLink(); ++depth)
        file.setFile(file.symLinkTarget());
    return file.isSymLink() ? path : file.filePath();
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    // write() may take only part of the bytes, so each round continues where the last one stopped.
    // An interrupted call is repeated; a count of zero is treated as failure, so the loop cannot
    // spin.
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

// Writes the file whole: a temporary file beside it, created with mode 0600 (so it is never readable by
// others, not even for a moment), synced, then renamed over the file.
bool writePrivately(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(path);
    // mkostemp replaces the six X's in place, so this buffer holds the real name afterwards. Being
    // in the target's folder keeps the rename within one file system, which it needs to be atomic.
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // Synced before the rename, so that a crash cannot leave the new name pointing at data that
    // never reached the disk.
    bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    // close() comes first in the condition so that it runs even after a failed write; its own
    // error also counts as a failure.
    written = ::close(fd) == 0 && written;
    if (written && ::rename(temporary.constData(), target.constData()) == 0)
        return true;
    ::unlink(temporary.constData());
    return false;
}

} // namespace

FileUserDefaults::FileUserDefaults(QString filePath)
    : m_filePath(std::move(filePath))
{
    // Tightens what already exists but creates nothing; a missing folder or file is first made by
    // save().
    makePrivate(QFileInfo(m_filePath).absolutePath());
    makePrivate(m_filePath);
    load();
}

QString FileUserDefaults::standardFilePath(const QString& bundleIdentifier)
{
    return xdgHomeDirectory("XDG_CONFIG_HOME", QStringLiteral("/.config")) + QLatin1Char('/') + bundleIdentifier
           + QStringLiteral("/preferences.json");
}

std::optional<PreferenceValue> FileUserDefaults::value(const QString& key) const
{
    return m_table.value(key);
}

void FileUserDefaults::setValue(const QString& key, const PreferenceValue& value)
{
    // set() reports whether the table changed, so storing an equal value again does not rewrite
    // the file.
    if (m_table.set(key, value))
        save();
}

void FileUserDefaults::remove(const QString& key)
{
    if (m_table.remove(key))
        save();
}

void FileUserDefaults::load()
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // An unreadable entry never enters the table, so the next save, which writes only the
        // table, leaves it out of the file too.
        if (const std::optional<PreferenceValue> value = decode(it.value()))
            m_table.set(it.key(), *value);
    }
}

void FileUserDefaults::save()
{
    QJsonObject object;
    const auto& values = m_table.values();
    for (auto it = values.begin(); it != values.end(); ++it)
        object.insert(it.key(), encode(it.value()));

    // The file is not attempted when its folder cannot be made. The result covers this save alone,
    // so a later success clears an earlier failure and also writes the values that failed before.
    m_lastWriteSucceeded = makePrivateFolder(QFileInfo(m_filePath).absolutePath()) &&
                           writePrivately(writtenFile(m_filePath), QJsonDocument(object).toJson(QJsonDocument::Indented));
}

} // namespace platform
