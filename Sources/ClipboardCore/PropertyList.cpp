#include "PropertyList.h"

#include "Errors.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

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


[[noreturn]] void malformed(const char* reason)
{
    throw CoderError(QStringLiteral("The data is not a well-formed binary property list (%1).").arg(QLatin1String(reason)));
}

// Reads the binary property-list format ("bplist00") into library nodes. The library's own reader recurses
// without bound and trusts offsets, so untrusted data is read here instead: every offset and length is
// checked, nesting is limited, and shared references cannot expand beyond a fixed budget.
class BinaryReader {
public:
    explicit BinaryReader(const QByteArray& data) : m_data(data) {}

    PropertyList::Node read()
    {
        constexpr qsizetype headerSize = 8;
        constexpr qsizetype trailerSize = 32;
        if (m_data.size() < headerSize + 1 + trailerSize || !m_data.startsWith("bplist00"))
            malformed("header");
        const qsizetype trailer = m_data.size() - trailerSize;
        m_offsetSize = byteAt(trailer + 6);
        m_referenceSize = byteAt(trailer + 7);
        const quint64 objectCount = bigEndian(trailer + 8, 8);
        const quint64 topObject = bigEndian(trailer + 16, 8);
        const quint64 tableOffset = bigEndian(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_referenceSize < 1 || m_referenceSize > 8)
            malformed("trailer");
        if (objectCount == 0 || topObject >= objectCount || tableOffset < quint64(headerSize)
            || tableOffset >= quint64(trailer) || objectCount > (quint64(trailer) - tableOffset) / m_offsetSize)
            malformed("offset table");
        m_objectCount = objectCount;
        m_tableOffset = qsizetype(tableOffset);
        return object(topObject, 0);
    }

private:
    static constexpr int maxDepth = 64;
    static constexpr qint64 maxNodes = 262'144;
    static constexpr qint64 maxBytes = 64 * 1024 * 1024;

    int byteAt(qsizetype position) const { return static_cast<uchar>(m_data[position]); }

    // An unsigned big-endian number of `size` bytes at the position, which the caller has bounds-checked.
    quint64 bigEndian(qsizetype position, int size) const
    {
        quint64 value = 0;
        for (int index = 0; index < size; ++index)
            value = (value << 8) | quint64(byteAt(position + index));
        return value;
    }

    // Checks that `size` bytes from the position lie inside the object area.
    void require(qsizetype position, quint64 size) const
    {
        if (position < 8 || position > m_tableOffset || size > quint64(m_tableOffset - position))
            malformed("object out of bounds");
    }

    qsizetype objectOffset(quint64 index) const
    {
        const quint64 offset = bigEndian(m_tableOffset + qsizetype(index) * m_offsetSize, m_offsetSize);
        if (offset < 8 || offset >= quint64(m_tableOffset))
            malformed("object offset");
        return qsizetype(offset);
    }

    // The element count of the object whose marker is at the position; moves `position` past it.
    quint64 count(qsizetype& position)
    {
        const int low = byteAt(position) & 0x0f;
        ++position;
        if (low != 0x0f)
            return quint64(low);
        require(position, 1);
        const int marker = byteAt(position);
        if ((marker & 0xf0) != 0x10 || (marker & 0x0f) > 3)
            malformed("length");
        const int size = 1 << (marker & 0x0f);
        require(position + 1, quint64(size));
        const quint64 value = bigEndian(position + 1, size);
        position += 1 + size;
        return value;
    }

    void spend(quint64 bytes)
    {
        if (++m_nodes > maxNodes || bytes > quint64(maxBytes - m_bytes))
            malformed("too large");
        m_bytes += qint64(bytes);
    }

    // Checks the list of n object references at the position; reference(position, i) then reads one.
    void checkReferences(qsizetype position, quint64 n) const
    {
        if (n > quint64(m_tableOffset) / m_referenceSize)
            malformed("reference list");
        require(position, n * m_referenceSize);
        for (quint64 index = 0; index < n; ++index) {
            if (reference(position, qsizetype(index)) >= m_objectCount)
                malformed("reference");
        }
    }

    quint64 reference(qsizetype position, qsizetype index) const
    {
        return bigEndian(position + index * m_referenceSize, m_referenceSize);
    }

    // The UTF-8 form the library keeps of the string object (marker 0x5 or 0x6) at the position, moving
    // `position` past its marker: the text up to its first U+0000, as QString::toUtf8() writes it.
    void stringBytes(qsizetype position, int marker, std::string& utf8)
    {
        const quint64 n = count(position);
        utf8.clear();
        if ((marker >> 4) == 0x5) {
            require(position, n);
            spend(n);
            const char* bytes = m_data.constData() + position;
            const char* nul = static_cast<const char*>(std::memchr(bytes, 0, size_t(n)));
            const qsizetype length = nul ? nul - bytes : qsizetype(n);
            const auto plain = std::find_if(bytes, bytes + length, [](char c) { return static_cast<uchar>(c) >= 0x80; });
            utf8.assign(bytes, plain);
            for (const char* next = plain; next != bytes + length; ++next) {
                const auto byte = static_cast<uchar>(*next);
                if (byte < 0x80) {
                    utf8 += char(byte);
                } else { // Latin-1 above ASCII: two bytes
                    utf8 += char(0xC0 | (byte >> 6));
                    utf8 += char(0x80 | (byte & 0x3F));
                }
            }
            return;
        }
        if (n > quint64(m_tableOffset) / 2)
            malformed("string");
        require(position, n * 2);
        spend(n * 2);
        utf8.resize(size_t(n));
        const auto* units = reinterpret_cast<const uchar*>(m_data.constData() + position);
        qsizetype unit = 0;
        for (; unit < qsizetype(n); ++unit) {
            if (units[2 * unit] != 0 || units[2 * unit + 1] >= 0x80)
                break;
            if (units[2 * unit + 1] == 0) {
                utf8.resize(size_t(unit));
                return;
            }
            utf8[size_t(unit)] = char(units[2 * unit + 1]);
        }
        if (unit == qsizetype(n))
            return;
        // Beyond ASCII, Qt's encoder decides (lone surrogates included).
        QString text(qsizetype(n), Qt::Uninitialized);
        for (qsizetype index = 0; index < qsizetype(n); ++index)
            text[index] = QChar(char16_t(bigEndian(position + index * 2, 2)));
        utf8 = text.toUtf8().constData();
    }

    // Reads a dictionary key, which must be a string, into `text`.
    void readKey(quint64 index, int depth, std::string& text)
    {
        if (depth <= maxDepth) {
            const qsizetype position = objectOffset(index);
            const int marker = byteAt(position);
            if ((marker >> 4) == 0x5 || (marker >> 4) == 0x6) {
                stringBytes(position, marker, text);
                return;
            }
        }
        const PropertyList::Node key = object(index, depth); // fails as any other value of its kind would
        if (plist_get_node_type(key.get()) != PLIST_STRING)
            malformed("dictionary key");
        uint64_t length = 0;
        text = plist_get_string_ptr(key.get(), &length);
    }

    PropertyList::Node object(quint64 index, int depth)
    {
        if (depth > maxDepth)
            malformed("nested too deeply");
        qsizetype position = objectOffset(index);
        const int marker = byteAt(position);
        switch (marker >> 4) {
        case 0x0:
            if (marker != 0x08 && marker != 0x09)
                malformed("unsupported value");
            spend(0);
            return PropertyList::Node(plist_new_bool(marker == 0x09 ? 1 : 0));
        case 0x1: {
            if ((marker & 0x0f) > 4)
                malformed("integer");
            const int size = 1 << (marker & 0x0f);
            require(position + 1, quint64(size));
            spend(0);
            // Sixteen-byte integers keep their low 64 bits, as the library reads them.
            const quint64 value = bigEndian(position + 1 + (size > 8 ? size - 8 : 0), std::min(size, 8));
            return PropertyList::Node(plist_new_uint(value));
        }
        case 0x2: {
            const int size = 1 << (marker & 0x0f);
            if (size != 4 && size != 8)
                malformed("real");
            require(position + 1, quint64(size));
            spend(0);
            const quint64 bits = bigEndian(position + 1, size);
            double value = 0;
            if (size == 4) {
                const quint32 narrow = quint32(bits);
                float single = 0;
                std::memcpy(&single, &narrow, sizeof single);
                value = single;
            } else {
                std::memcpy(&value, &bits, sizeof value);
            }
            return PropertyList::Node(plist_new_real(value));
        }
        case 0x4: {
            const quint64 n = count(position);
            require(position, n);
            spend(n);
            return PropertyList::Node(plist_new_data(m_data.constData() + position, n));
        }
        case 0x5:
        case 0x6:
            stringBytes(position, marker, m_text);
            return PropertyList::Node(plist_new_string(m_text.c_str()));
        case 0xA: {
            const quint64 n = count(position);
            checkReferences(position, n);
            spend(0);
            PropertyList::Node array(plist_new_array());
            for (qsizetype element = 0; element < qsizetype(n); ++element)
                PropertyList::append(array.get(), object(reference(position, element), depth + 1));
            return array;
        }
        case 0xD: {
            const quint64 n = count(position);
            if (n > quint64(m_tableOffset) / 2)
                malformed("dictionary");
            checkReferences(position, n * 2);
            spend(0);
            PropertyList::Node dictionary(plist_new_dict());
            std::string key; // the text of the key, without a node of its own
            for (qsizetype entry = 0; entry < qsizetype(n); ++entry) {
                readKey(reference(position, entry), depth + 1, key);
                PropertyList::set(dictionary.get(), key.c_str(),
                                  object(reference(position, qsizetype(n) + entry), depth + 1));
            }
            return dictionary;
        }
        default:
            malformed("unsupported value");
        }
    }

    const QByteArray& m_data;
    int m_offsetSize = 0;
    int m_referenceSize = 0;
    quint64 m_objectCount = 0;
    qsizetype m_tableOffset = 0;
    qint64 m_nodes = 0;
    qint64 m_bytes = 0;
    std::string m_text; // reused for each string value
};

} // namespace

namespace PropertyList {

Binary::Binary(plist_t node)
{
    plist_to_bin(node, &m_bytes, &m_length);
    if (!m_bytes)
        throw CoderError(QStringLiteral("The value could not be written as a property list."));
}

Binary::~Binary()
{
    plist_to_bin_free(m_bytes);
}

QByteArray toBinary(plist_t node)
{
    return Binary(node).bytes().toByteArray();
}

Node fromBinary(const QByteArray& data)
{
    return BinaryReader(data).read();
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
