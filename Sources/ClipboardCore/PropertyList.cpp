#include "PropertyList.h"

#include "Errors.h"

#include <cstdlib>
#include <limits>

namespace {

[[noreturn]] void typeMismatch(const char* what, const char* expected)
{
    throw CoderError(QStringLiteral("The value \"%1\" is missing or is not %2.")
                         .arg(QLatin1String(what), QLatin1String(expected)));
}

plist_t require(plist_t node, plist_type type, const char* what, const char* expected)
{
    if (!node || plist_get_node_type(node) != type)
        typeMismatch(what, expected);
    return node;
}

} // namespace

namespace PropertyList {

QByteArray toBinary(plist_t node)
{
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    if (!bytes)
        throw CoderError(QStringLiteral("The value could not be written as a property list."));
    QByteArray result(bytes, static_cast<qsizetype>(length));
    plist_to_bin_free(bytes);
    return result;
}

Node fromBinary(const QByteArray& data)
{
    if (data.size() > std::numeric_limits<uint32_t>::max() || !plist_is_binary(data.constData(), uint32_t(data.size())))
        throw CoderError(QStringLiteral("The data is not a binary property list."));
    plist_t node = nullptr;
    plist_from_bin(data.constData(), static_cast<uint32_t>(data.size()), &node);
    if (!node)
        throw CoderError(QStringLiteral("The data is not a well-formed binary property list."));
    return Node(node);
}

Node string(const QString& value)
{
    return Node(plist_new_string(value.toUtf8().constData()));
}

Node data(const QByteArray& value)
{
    return Node(plist_new_data(value.constData(), static_cast<uint64_t>(value.size())));
}

Node boolean(bool value)
{
    return Node(plist_new_bool(value ? 1 : 0));
}

Node integer(qint64 value)
{
    // The library keeps integers as 64-bit patterns; a negative value is written as its signed form.
    return Node(plist_new_uint(static_cast<uint64_t>(value)));
}

Node url(const QUrl& value)
{
    Node dictionary(plist_new_dict());
    set(dictionary.get(), "relative", string(value.toString(QUrl::FullyEncoded)));
    return dictionary;
}

QString toString(plist_t node, const char* what)
{
    uint64_t length = 0;
    const char* bytes = plist_get_string_ptr(require(node, PLIST_STRING, what, "a string"), &length);
    return bytes ? QString::fromUtf8(bytes, static_cast<qsizetype>(length)) : QString();
}

QByteArray toData(plist_t node, const char* what)
{
    uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(require(node, PLIST_DATA, what, "data"), &length);
    return bytes ? QByteArray(bytes, static_cast<qsizetype>(length)) : QByteArray();
}

bool toBoolean(plist_t node, const char* what)
{
    uint8_t value = 0;
    plist_get_bool_val(require(node, PLIST_BOOLEAN, what, "a Boolean"), &value);
    return value != 0;
}

qint64 toInteger(plist_t node, const char* what)
{
    uint64_t value = 0;
    plist_get_uint_val(require(node, PLIST_UINT, what, "an integer"), &value);
    return static_cast<qint64>(value);
}

QUrl toUrl(plist_t node, const char* what)
{
    plist_t dictionary = requireDictionary(node, what);
    const QUrl relative(toString(value(dictionary, "relative"), what), QUrl::TolerantMode);
    plist_t base = value(dictionary, "base");
    return base ? toUrl(base, what).resolved(relative) : relative;
}

plist_t requireDictionary(plist_t node, const char* what)
{
    return require(node, PLIST_DICT, what, "a dictionary");
}

QList<plist_t> arrayElements(plist_t node, const char* what)
{
    require(node, PLIST_ARRAY, what, "an array");
    const uint32_t count = plist_array_get_size(node);
    QList<plist_t> elements;
    elements.reserve(count);
    for (uint32_t index = 0; index < count; ++index)
        elements.append(plist_array_get_item(node, index));
    return elements;
}

plist_t value(plist_t dictionary, const char* key)
{
    return plist_dict_get_item(dictionary, key);
}

void set(plist_t dictionary, const char* key, Node node)
{
    plist_dict_set_item(dictionary, key, node.release());
}

void append(plist_t array, Node node)
{
    plist_array_append_item(array, node.release());
}

} // namespace PropertyList
