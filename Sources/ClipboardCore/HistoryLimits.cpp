#include "HistoryLimits.h"

#include "Errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariant>

#include <cmath>

namespace {

// A JSON number in the shortest form that reads back as the same double (as the JSON writer spells it).
QByteArray jsonNumber(double value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

std::optional<double> decodeDouble(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

// An integer, or a number without fractional part that fits a signed 64-bit integer.
std::optional<qint64> decodeInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value.toDouble();
    // 2^63 is the first double past the range; every double below it that is whole fits.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -0x1p63 || number >= 0x1p63)
        return std::nullopt;
    return static_cast<qint64>(number);
}

} // namespace

QByteArray HistoryLimits::toJSON() const
{
    if (!std::isfinite(maxAge))
        throw CoderError(QStringLiteral("The maximum age %1 cannot be written as JSON.").arg(maxAge));
    return "{\"maxAge\":" + jsonNumber(maxAge) + ",\"maxItems\":" + QByteArray::number(maxItems)
        + ",\"maxBytes\":" + QByteArray::number(maxBytes) + "}";
}

std::optional<HistoryLimits> HistoryLimits::fromJSON(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const std::optional<double> age = decodeDouble(object.value(QLatin1String("maxAge")));
    const std::optional<qint64> items = decodeInteger(object.value(QLatin1String("maxItems")));
    const std::optional<qint64> bytes = decodeInteger(object.value(QLatin1String("maxBytes")));
    if (!age || !items || !bytes)
        return std::nullopt;
    return HistoryLimits{*age, *items, *bytes};
}

HistoryLimits HistoryLimits::fromJSONOrDefault(const QByteArray& json)
{
    return fromJSON(json).value_or(ProductPolicy::defaultLimits);
}
