#include "FileUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimeZone>
#include <utility>

namespace platform {

namespace {

const QString typeKey = QStringLiteral("type");
const QString valueKey = QStringLiteral("value");

QJsonObject entry(const QString& type, const QJsonValue& value)
{
    return QJsonObject{{typeKey, type}, {valueKey, value}};
}

QJsonObject encode(const PreferenceValue& value)
{
    struct Encoder {
        QJsonObject operator()(const QString& v) const { return entry(QStringLiteral("string"), v); }
        QJsonObject operator()(bool v) const { return entry(QStringLiteral("boolean"), v); }
        QJsonObject operator()(qint64 v) const { return entry(QStringLiteral("integer"), QString::number(v)); }
        QJsonObject operator()(double v) const
        {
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
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
        return date.isValid() ? std::optional<PreferenceValue>(date) : std::nullopt;
    }
    if (type == QLatin1String("data") && v.isString()) {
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

} // namespace

FileUserDefaults::FileUserDefaults(QString filePath)
    : m_filePath(std::move(filePath))
{
    load();
}

QString FileUserDefaults::standardFilePath(const QString& bundleIdentifier)
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rules ignore a relative path here.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QLatin1Char('/') + bundleIdentifier + QStringLiteral("/preferences.json");
}

std::optional<PreferenceValue> FileUserDefaults::value(const QString& key) const
{
    return m_table.value(key);
}

void FileUserDefaults::setValue(const QString& key, const PreferenceValue& value)
{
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

    m_lastWriteSucceeded = false;
    if (!QDir().mkpath(QFileInfo(m_filePath).absolutePath()))
        return;
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly))
        return;
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return;
    }
    m_lastWriteSucceeded = file.commit();
}

} // namespace platform
