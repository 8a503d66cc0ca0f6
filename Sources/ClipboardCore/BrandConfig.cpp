/*
 * Turns the property list compiled into the program into the settings the application runs under.
 * The data is parsed by libplist, copied node by node into Qt variants, and then read key by key
 * with a fallback for each text. The parsed dictionary and the configuration built from it are
 * each held in a function-local static, so asking for the configuration first triggers the parse,
 * and later calls return copies of the same values. Malformed data yields an empty dictionary,
 * which still gives a usable configuration with updating left unconfigured.
 */
#include "BrandConfig.h"

#include "InfoPlist.h" // generated from Info.plist.in with the build's settings

#include <QDateTime>
#include <cstdlib>
#include <limits>
#include <plist/plist.h>

namespace {

// Spaces and tabs: the Unicode space separators and the horizontal tab; line breaks stay.
bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

// A text value: only a text counts, trimmed of blanks at both ends; empty counts as missing.
std::optional<QString> textValue(const QVariantMap& dictionary, const char* key)
{
    const auto it = dictionary.constFind(QString::fromLatin1(key));
    // The type must match exactly: a number such as 5 is not converted to "5" but counts as
    // missing.
    if (it == dictionary.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = it->toString();
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    // A text of blanks alone is used up by the first loop, so both ends meet; "  a b " ends with 2
    // and 5 and gives "a b".
    if (begin == end)
        return std::nullopt;
    return text.mid(begin, end - begin);
}

QVariant variantOf(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return bool(value);
    }
    case PLIST_UINT: {
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // Only values above the signed maximum stay unsigned, because 9223372036854775808 would
        // turn negative as a qint64.
        if (value > std::uint64_t(std::numeric_limits<qint64>::max()))
            return quint64(value);
        return qint64(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_STRING: {
        char* value = nullptr;
        plist_get_string_val(node, &value);
        const QString text = value ? QString::fromUtf8(value) : QString();
        std::free(value);
        return text;
    }
    case PLIST_DATA: {
        char* value = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &value, &length);
        // The length is passed explicitly so that zero bytes inside the data survive; the bytes
        // are copied before the buffer is freed.
        const QByteArray data(value, qsizetype(length));
        std::free(value);
        return data;
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0;
        std::int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        // Property-list dates count from the start of 2001, UTC.
        const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        // Widening before the multiplication keeps large second counts from overflowing 32 bits.
        // Parts of a millisecond are dropped: 1 second and 2500 microseconds add 1002 ms.
        return reference.addMSecs(qint64(seconds) * 1000 + microseconds / 1000);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const std::uint32_t size = plist_array_get_size(node);
        for (std::uint32_t i = 0; i < size; ++i)
            list.append(variantOf(plist_array_get_item(node, i)));
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &key, &value);
            // A null key is how libplist reports the end of the dictionary.
            if (!key)
                break;
            // The key is a copy owned here and freed below, while the value node still belongs to
            // its dictionary and must not be freed.
            map.insert(QString::fromUtf8(key), variantOf(value));
            std::free(key);
        }
        std::free(iterator);
        return map;
    }
    // Other node types become an invalid variant, which a text lookup treats as missing.
    default:
        return {};
    }
}

} // namespace

BrandConfig::BrandConfig(QString displayName_, QString bundleIdentifier_, std::optional<QUrl> updateFeedURL_,
                         std::optional<QString> updatePublicKey_)
    : displayName(std::move(displayName_)), bundleIdentifier(std::move(bundleIdentifier_)),
      updateFeedURL(std::move(updateFeedURL_)), updatePublicKey(std::move(updatePublicKey_))
{
}

// The display name tries its own key, then the bundle name, then the built-in name. Since a blank
// text counts as missing, it cannot stop this chain with an empty name.
BrandConfig::BrandConfig(const QVariantMap& infoDictionary)
    : displayName(textValue(infoDictionary, displayNameKey)
                      .value_or(textValue(infoDictionary, bundleNameKey).value_or(builtInDisplayName))),
      bundleIdentifier(textValue(infoDictionary, bundleIdentifierKey).value_or(placeholderBundleIdentifier)),
      updateFeedURL(httpsURL(textValue(infoDictionary, updateFeedURLKey))),
      updatePublicKey(textValue(infoDictionary, updatePublicKeyKey))
{
}

BrandConfig BrandConfig::current()
{
    static const BrandConfig configuration(MainBundle::infoDictionary()); // built once, thread-safely
    return configuration;
}

std::optional<QUrl> BrandConfig::httpsURL(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(u"https", Qt::CaseInsensitive) != 0 || url.host().isEmpty())
        return std::nullopt;
    return url;
}

namespace MainBundle {

QVariantMap dictionaryFromPropertyList(const QByteArray& data)
{
    // The parser takes a 32-bit length, so larger data would be cut short by the cast below.
    if (data.isEmpty() || data.size() > std::numeric_limits<std::uint32_t>::max())
        return {};
    plist_t root = nullptr;
    plist_from_memory(data.constData(), std::uint32_t(data.size()), &root);
    if (!root)
        return {};
    QVariantMap dictionary;
    if (plist_get_node_type(root) == PLIST_DICT)
        dictionary = variantOf(root).toMap();
    // The map holds its own copies, so the tree can go before the map is returned.
    plist_free(root);
    return dictionary;
}

QVariantMap infoDictionary()
{
    static const QVariantMap dictionary = dictionaryFromPropertyList(QByteArray(corvaneInfoPlist));
    return dictionary;
}

} // namespace MainBundle
