/*
 * Converts between binary property lists, the library's nodes and Qt values, and reports what it
 * cannot convert by throwing CoderError. Reading goes through a Cursor, which checks each object
 * as it is reached and hands it to a builder: NodeBuilder makes library nodes, CheckOnly keeps
 * just the object's description. A Dictionary is filled from the second kind of visit and makes
 * its texts on request from positions in the original bytes. The small functions at the end wrap
 * single nodes, with Node as the owner and plist_t as a borrowed pointer.
 */
#include "PropertyList.h"

#include "Errors.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void typeMismatch(const char* what, const char* expected)
{
    throw CoderError(QStringLiteral("The value \"%1\" is missing or is not %2.")
                         .arg(QLatin1String(what), QLatin1String(expected)));
}

// A null node, which is what a lookup of an absent key gives, and a node of another type end in
// the same error, so callers can pass a lookup's result straight in.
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

using PropertyList::CheckedObject;
using Kind = CheckedObject::Kind;

// Reads the binary property-list format ("bplist00") object by object. The library's own reader recurses
// without bound and trusts offsets, so untrusted data is read here instead: every offset and length is
// checked, nesting is limited, and shared references cannot expand beyond a fixed budget.
class Cursor {
public:
    explicit Cursor(QByteArrayView data) : m_data(data)
    {
        constexpr qsizetype headerSize = 8;
        constexpr qsizetype trailerSize = 32;
        if (m_data.size() < headerSize + 1 + trailerSize || !m_data.startsWith("bplist00"))
            malformed("header");
        // The trailer is the last 32 bytes: the two field widths at bytes 6 and 7, then three
        // eight-byte numbers from byte 8 on.
        const qsizetype trailer = m_data.size() - trailerSize;
        m_offsetSize = byteAt(trailer + 6);
        m_referenceSize = byteAt(trailer + 7);
        const quint64 objectCount = bigEndian(trailer + 8, 8);
        const quint64 topObject = bigEndian(trailer + 16, 8);
        const quint64 tableOffset = bigEndian(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_referenceSize < 1 || m_referenceSize > 8)
            malformed("trailer");
        // The order of these tests matters: the table offset is known to lie before the trailer
        // when it is subtracted, and the width is known not to be zero when it divides. Dividing
        // instead of multiplying keeps a huge object count from wrapping. With the trailer at 68,
        // the table at 60 and one-byte offsets, at most 8 objects pass.
        if (objectCount == 0 || topObject >= objectCount || tableOffset < quint64(headerSize)
            || tableOffset >= quint64(trailer) || objectCount > (quint64(trailer) - tableOffset) / m_offsetSize)
            malformed("offset table");
        m_objectCount = objectCount;
        m_tableOffset = qsizetype(tableOffset);
        m_top = topObject;
    }

    quint64 top() const { return m_top; }

    // The object of the index, met at the given nesting depth: its marker, bounds and references checked
    // and its size charged to the budget.
    CheckedObject object(quint64 index, int depth)
    {
        // This limit bounds the recursion of walk and also ends reference cycles: an array that
        // contains itself is met one level deeper each time until it fails here. The top object
        // has depth 0.
        if (depth > maxDepth)
            malformed("nested too deeply");
        qsizetype position = objectOffset(index);
        const int marker = byteAt(position);
        CheckedObject object;
        // The high four bits of the marker select the kind; the low four hold a value, a size or a
        // count.
        switch (marker >> 4) {
        case 0x0:
            if (marker != 0x08 && marker != 0x09)
                malformed("unsupported value");
            spend(0);
            object.kind = Kind::boolean;
            object.bits = marker == 0x09 ? 1 : 0;
            return object;
        case 0x1: {
            if ((marker & 0x0f) > 4)
                malformed("integer");
            // The low bits are a power of two: marker 0x12 means 1 << 2, a four-byte integer.
            const int size = 1 << (marker & 0x0f);
            require(position + 1, quint64(size));
            // A charge of zero bytes still counts one node against the budget.
            spend(0);
            object.kind = Kind::integer;
            // Sixteen-byte integers keep their low 64 bits, as the library reads them.
            object.bits = bigEndian(position + 1 + (size > 8 ? size - 8 : 0), std::min(size, 8));
            return object;
        }
        case 0x2: {
            const int size = 1 << (marker & 0x0f);
            if (size != 4 && size != 8)
                malformed("real");
            require(position + 1, quint64(size));
            spend(0);
            object.kind = Kind::real;
            const quint64 bits = bigEndian(position + 1, size);
            if (size == 4) {
                // bigEndian has already put the bits in the machine's order, so copying them into
                // a float of the same width gives the value, which is then widened to double.
                const quint32 narrow = quint32(bits);
                float single = 0;
                std::memcpy(&single, &narrow, sizeof single);
                object.real = single;
            } else {
                std::memcpy(&object.real, &bits, sizeof object.real);
            }
            return object;
        }
        case 0x4:
        case 0x5: // data, or a string of single bytes
            object.kind = (marker >> 4) == 0x4 ? Kind::data : Kind::string;
            // count moves the position past the marker and any length field, so the position
            // stored at the end is that of the first content byte or reference.
            object.count = count(position);
            require(position, object.count);
            spend(object.count);
            break;
        case 0x6:
            object.kind = Kind::string;
            object.wide = true;
            object.count = count(position);
            // Testing against half the object area first keeps the doubling below from wrapping
            // round to a small number that would pass the bounds check.
            if (object.count > quint64(m_tableOffset) / 2)
                malformed("string");
            require(position, object.count * 2);
            spend(object.count * 2);
            break;
        case 0xA:
            object.kind = Kind::array;
            object.count = count(position);
            checkReferences(position, object.count);
            spend(0);
            break;
        case 0xD:
            object.kind = Kind::dictionary;
            object.count = count(position);
            if (object.count > quint64(m_tableOffset) / 2)
                malformed("dictionary");
            // A dictionary of n entries has 2n references, n keys followed by n values.
            checkReferences(position, object.count * 2);
            spend(0);
            break;
        // Dates, UIDs and sets end up here too and are refused.
        default:
            malformed("unsupported value");
        }
        object.position = position;
        return object;
    }

    // The index of a container's element; a dictionary's keys come first, then its values.
    quint64 reference(const CheckedObject& container, quint64 element) const
    {
        // For a dictionary of 3 entries with two-byte references, the key of entry 1 is at byte 2
        // of the list and its value, element 3 + 1 = 4, at byte 8.
        return bigEndian(container.position + qsizetype(element) * m_referenceSize, m_referenceSize);
    }

    // Calls onEntry(key, value index) for each entry of the dictionary met at the depth, in order. A key
    // must be a string.
    template <typename OnEntry>
    void forEachEntry(const CheckedObject& dictionary, int depth, OnEntry onEntry)
    {
        // Only the key is visited here; the value is passed as an index, and its checks happen
        // when the callback walks it. Repeated keys are all reported, so the receiver decides
        // which one counts.
        for (quint64 entry = 0; entry < dictionary.count; ++entry) {
            const CheckedObject key = object(reference(dictionary, entry), depth + 1);
            if (key.kind != Kind::string)
                malformed("dictionary key");
            onEntry(key, reference(dictionary, dictionary.count + entry));
        }
    }

    // Visits the object of the index and everything below it, building what `build` makes of them: a
    // library node, or nothing but the checks.
    template <typename Build>
    typename Build::Value walk(quint64 index, int depth, Build& build)
    {
        // An object is checked and charged again on each visit, even when several containers share
        // it. That is what makes the budget limit the expanded size and not just the size of the
        // file.
        const CheckedObject object = this->object(index, depth);
        switch (object.kind) {
        case Kind::array: {
            typename Build::Value array = build.array(object);
            for (quint64 element = 0; element < object.count; ++element)
                build.append(array, walk(reference(object, element), depth + 1, build));
            return array;
        }
        case Kind::dictionary: {
            typename Build::Value dictionary = build.dictionary(object);
            forEachEntry(object, depth, [&](const CheckedObject& key, quint64 value) {
                // The value is walked before set is called, so a builder can reuse one buffer for
                // keys and nested strings.
                build.set(dictionary, key, walk(value, depth + 1, build));
            });
            return dictionary;
        }
        default:
            return build.scalar(object);
        }
    }

private:
    static constexpr int maxDepth = 64;
    // Counts visits, not distinct objects: an array of 1000 references to one string costs 1001
    // nodes.
    static constexpr qint64 maxNodes = 262'144;
    static constexpr qint64 maxBytes = 64 * 1024 * 1024;

    // Without the cast, a byte such as 0xA0 would be negative where char is signed, and the marker
    // tests would fail. The position is not checked here.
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
        // A position equal to the table offset is allowed for a size of zero, as for an empty
        // string that ends the object area. It also keeps the subtraction from going negative.
        if (position < 8 || position > m_tableOffset || size > quint64(m_tableOffset - position))
            malformed("object out of bounds");
    }

    qsizetype objectOffset(quint64 index) const
    {
        // The index is not checked here. It has to be below the object count, which the
        // constructor ensures for the top object and checkReferences for the references.
        const quint64 offset = bigEndian(m_tableOffset + qsizetype(index) * m_offsetSize, m_offsetSize);
        if (offset < 8 || offset >= quint64(m_tableOffset))
            malformed("object offset");
        return qsizetype(offset);
    }

    // The element count of the object whose marker is at the position; moves `position` past it.
    quint64 count(qsizetype& position) const
    {
        const int low = byteAt(position) & 0x0f;
        ++position;
        // Counts up to 14 fit in the marker; 15 means that an integer object with the count
        // follows. For the bytes 5F 10 14 the count is 20 and the position ends three bytes past
        // the marker.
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
        // The value may be anything up to 64 bits wide, so callers bound it before they multiply
        // or convert it.
        return value;
    }

    void spend(quint64 bytes)
    {
        // The bytes spent never exceed the limit, so the subtraction cannot go negative, whereas
        // adding first could overflow with a huge request.
        if (++m_nodes > maxNodes || bytes > quint64(maxBytes - m_bytes))
            malformed("too large");
        m_bytes += qint64(bytes);
    }

    // Checks the list of n object references at the position.
    void checkReferences(qsizetype position, quint64 n) const
    {
        // Comes before the multiplication below so that the product cannot wrap.
        if (n > quint64(m_tableOffset) / m_referenceSize)
            malformed("reference list");
        require(position, n * m_referenceSize);
        for (quint64 index = 0; index < n; ++index) {
            if (bigEndian(position + qsizetype(index) * m_referenceSize, m_referenceSize) >= m_objectCount)
                malformed("reference");
        }
    }

    QByteArrayView m_data;
    int m_offsetSize = 0;
    int m_referenceSize = 0;
    quint64 m_objectCount = 0;
    // Also the end of the object area: contents and reference lists must lie before it.
    qsizetype m_tableOffset = 0;
    quint64 m_top = 0;
    // Both totals run for the life of the Cursor, across separate calls of object and walk, so one
    // document needs one Cursor for the budget to cover it.
    qint64 m_nodes = 0;
    qint64 m_bytes = 0;
};

// The characters of a checked string object as the library keeps them: its text in UTF-8, up to its first
// U+0000, as QString::toUtf8() writes it.
void utf8Of(QByteArrayView data, const CheckedObject& string, std::string& utf8)
{
    const qsizetype n = qsizetype(string.count);
    utf8.clear();
    if (!string.wide) {
        const char* bytes = data.data() + string.position;
        const char* nul = static_cast<const char*>(std::memchr(bytes, 0, size_t(n)));
        const qsizetype length = nul ? nul - bytes : n;
        // The ASCII start is copied in one go; the loop after it only deals with the rest.
        const auto plain = std::find_if(bytes, bytes + length, [](char c) { return static_cast<uchar>(c) >= 0x80; });
        utf8.assign(bytes, plain);
        for (const char* next = plain; next != bytes + length; ++next) {
            const auto byte = static_cast<uchar>(*next);
            if (byte < 0x80) {
                utf8 += char(byte);
            } else { // Latin-1 above ASCII: two bytes
                // For example 0xE9 becomes C3 A9.
                utf8 += char(0xC0 | (byte >> 6));
                utf8 += char(0x80 | (byte & 0x3F));
            }
        }
        return;
    }
    utf8.resize(size_t(n));
    // Reading byte pairs works at any alignment and on any byte order, which a cast to 16-bit
    // units would not.
    const auto* units = reinterpret_cast<const uchar*>(data.data() + string.position);
    qsizetype unit = 0;
    for (; unit < n; ++unit) {
        // As long as the units are ASCII, each gives exactly one byte, so the buffer sized above
        // fits. The first other unit leaves the loop and the whole text is encoded anew.
        if (units[2 * unit] != 0 || units[2 * unit + 1] >= 0x80)
            break;
        if (units[2 * unit + 1] == 0) {
            utf8.resize(size_t(unit));
            return;
        }
        utf8[size_t(unit)] = char(units[2 * unit + 1]);
    }
    if (unit == n)
        return;
    // Beyond ASCII, Qt's encoder decides (lone surrogates included).
    QString text(n, Qt::Uninitialized);
    for (qsizetype index = 0; index < n; ++index)
        text[index] = QChar(char16_t((units[2 * index] << 8) | units[2 * index + 1]));
    // Assigning from a plain char pointer stops at the first NUL, which applies the cut at U+0000
    // on this path as well.
    utf8 = text.toUtf8().constData();
}

// The characters of a checked string object of single bytes: Latin-1, up to the first NUL.
QLatin1StringView latin1Of(QByteArrayView data, const CheckedObject& string)
{
    const char* bytes = data.data() + string.position;
    const char* nul = static_cast<const char*>(std::memchr(bytes, 0, size_t(string.count)));
    return QLatin1StringView(bytes, nul ? nul - bytes : qsizetype(string.count));
}

// The text of a checked string object, as toString reads it from the library's node.
QString textOf(QByteArrayView data, const CheckedObject& string)
{
    if (!string.wide)
        return QString(latin1Of(data, string));
    // Wide text takes the detour through UTF-8 so that the cut at U+0000 and the handling of lone
    // surrogates match what a library node would give.
    std::string utf8;
    utf8Of(data, string, utf8);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Builds library nodes of the objects.
struct NodeBuilder {
    using Value = PropertyList::Node;

    // Only a view: the bytes must stay in place while the builder is in use.
    QByteArrayView data;
    std::string text; // reused for each string and key

    Value scalar(const CheckedObject& object)
    {
        switch (object.kind) {
        case Kind::boolean:
            return Value(plist_new_bool(object.bits ? 1 : 0));
        case Kind::integer:
            return Value(plist_new_uint(object.bits));
        case Kind::real:
            return Value(plist_new_real(object.real));
        case Kind::data:
            return Value(plist_new_data(data.data() + object.position, object.count));
        // Only strings are left, as walk sends arrays and dictionaries to their own methods.
        default:
            utf8Of(data, object, text);
            return Value(plist_new_string(text.c_str()));
        }
    }
    Value array(const CheckedObject&) { return Value(plist_new_array()); }
    Value dictionary(const CheckedObject&) { return Value(plist_new_dict()); }
    void append(Value& array, Value element) { PropertyList::append(array.get(), std::move(element)); }
    void set(Value& dictionary, const CheckedObject& key, Value value)
    {
        // Encoded only now because building the value may have overwritten the shared buffer.
        utf8Of(data, key, text);
        PropertyList::set(dictionary.get(), text.c_str(), std::move(value));
    }
};

// Builds nothing: the objects are only checked, and each visit gives where the object lies.
struct CheckOnly {
    using Value = CheckedObject;

    Value scalar(const CheckedObject& object) { return object; }
    Value array(const CheckedObject& object) { return object; }
    Value dictionary(const CheckedObject& object) { return object; }
    // Children are dropped once walk has checked them; what remains is the description of the
    // outermost object.
    void append(Value&, const Value&) {}
    void set(Value&, const CheckedObject&, const Value&) {}
};

} // namespace

namespace PropertyList {

Binary::Binary(plist_t node)
{
    plist_to_bin(node, &m_bytes, &m_length);
    // Failure is recognised by the null pointer. The destructor does not run when a constructor
    // throws, and with no buffer there is nothing to release.
    if (!m_bytes)
        throw CoderError(QStringLiteral("The value could not be written as a property list."));
}

Binary::~Binary()
{
    plist_to_bin_free(m_bytes);
}

QByteArray toBinary(plist_t node)
{
    // toByteArray copies the bytes before the temporary Binary frees the library's buffer at the
    // end of the statement.
    return Binary(node).bytes().toByteArray();
}

Node fromBinary(const QByteArray& data)
{
    Cursor cursor(data);
    NodeBuilder build{data, {}};
    return cursor.walk(cursor.top(), 0, build);
}

bool readFirstDictionaryInArray(const QByteArray& data, const char* what, Dictionary& dictionary)
{
    // The same visits as fromBinary makes, in another order: the checks and the budget come out the same.
    Cursor cursor(data);
    CheckOnly check;
    const CheckedObject array = cursor.object(cursor.top(), 0);
    if (array.kind != Kind::array)
        typeMismatch(what, "in an array");
    // An empty array is no error; the dictionary then keeps what it held before.
    if (array.count == 0)
        return false;
    const CheckedObject first = cursor.object(cursor.reference(array, 0), 1);
    if (first.kind != Kind::dictionary)
        typeMismatch(what, "a dictionary");
    // Entries hold positions in these bytes, so the two are replaced together. m_lastTexts stays
    // as it is, which lets string() reuse texts from an earlier read. When a later check throws,
    // the dictionary has already been changed.
    dictionary.m_data = data;
    dictionary.m_entries.clear();
    std::string key;
    cursor.forEachEntry(first, 1, [&](const CheckedObject& keyObject, quint64 value) {
        utf8Of(data, keyObject, key);
        // The array is at depth 0, the dictionary at 1 and its values at 2. Nested contents are
        // checked, but the entry keeps only the value's own description.
        dictionary.set(key, cursor.walk(value, 2, check));
    });
    // The other elements are walked for their checks alone, so a malformed one fails the read even
    // though its content is not used.
    for (quint64 element = 1; element < array.count; ++element)
        cursor.walk(cursor.reference(array, element), 1, check);
    return true;
}

void Dictionary::set(const std::string& key, const CheckedObject& value)
{
    // A repeated key replaces the earlier value in place, so the last one wins and find meets each
    // key once.
    for (Entry& entry : m_entries) {
        if (entry.key == key) {
            entry.value = value;
            return;
        }
    }
    m_entries.append(Entry{key, value});
}

const CheckedObject* Dictionary::find(const char* key) const
{
    const std::string_view wanted(key);
    for (const Entry& entry : m_entries) {
        // The pointer refers to the entry itself and is valid only until the entries change.
        if (entry.key == wanted)
            return &entry.value;
    }
    return nullptr;
}

// Keeps the last text returned for each key, so that reading the same value again gives a QString
// that shares its storage with the earlier one. Although const, it writes to m_lastTexts, so
// threads must not call it at the same time on one Dictionary.
QString Dictionary::string(const char* key) const
{
    const CheckedObject* value = find(key);
    if (!value || value->kind != Kind::string)
        typeMismatch(key, "a string");
    const std::string_view name(key);
    auto last = std::find_if(m_lastTexts.begin(), m_lastTexts.end(), [&](const auto& entry) { return entry.first == name; });
    if (last == m_lastTexts.end()) {
        m_lastTexts.append({std::string(name), QString()});
        // Appending may move the entries, so the iterator is taken afresh.
        last = m_lastTexts.end() - 1;
    } else if (!value->wide && last->second == latin1Of(m_data, *value)) {
        return last->second; // compared as the Latin-1 it is, before any text is made of it
    }
    QString text = textOf(m_data, *value);
    // An equal text is dropped in favour of the stored one, which keeps the storage shared; this
    // also covers wide strings, which skip the quick comparison.
    if (text != last->second)
        last->second = text;
    return last->second;
}

bool Dictionary::boolean(const char* key) const
{
    const CheckedObject* value = find(key);
    if (!value || value->kind != Kind::boolean)
        typeMismatch(key, "a Boolean");
    return value->bits != 0;
}

Node string(const QString& value)
{
    // The library takes a C string here, so the text ends at its first U+0000.
    return Node(plist_new_string(value.toUtf8().constData()));
}

Node data(const QByteArray& value)
{
    // The length is passed along, so zero bytes inside the data are kept.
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

// Writes only the "relative" entry, holding the complete URL; toUrl accepts a "base" beside it as
// well.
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
    // The bytes are copied, so the result does not depend on the node's lifetime.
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
    // Undoes the conversion in integer(): -1 is stored with all 64 bits set and becomes -1 again
    // here.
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

// The returned pointers are borrowed from the array and must not be freed or used after it is
// gone.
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
    // Borrowed from the dictionary, and null when the key is absent; the converters above turn
    // that null into an error naming the value.
    return plist_dict_get_item(dictionary, key);
}

void set(plist_t dictionary, const char* key, Node node)
{
    // release gives the node to the dictionary, which frees it from then on; without it, the node
    // would be freed twice.
    plist_dict_set_item(dictionary, key, node.release());
}

void append(plist_t array, Node node)
{
    // Ownership passes to the array in the same way.
    plist_array_append_item(array, node.release());
}

} // namespace PropertyList
