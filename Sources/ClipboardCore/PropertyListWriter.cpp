/*
 * Builds a tree of arrays, dictionaries and data as entries in one vector and serialises it as a
 * binary property list, leaving the data where the caller holds them. array(), dictionary() and
 * data() hand out indexes that append() and set() link together. write() then numbers the objects
 * reachable from the root, puts markers, keys and references into m_scratch while noting where
 * each datum belongs, and ends with the offset table and trailer. Views into m_scratch are made
 * last, because its buffer may move as it grows.
 */
#include "PropertyListWriter.h"


#include <QHash>

#include <algorithm>

namespace PropertyList {

namespace {

// The fewest bytes that hold a number, as offsets and references are sized.
int neededBytes(quint64 value)
{
    // 0 still takes one byte, 255 takes one, 256 two and 65536 three. Testing size < 8 first keeps
    // the shift at 56 bits or less; shifting a 64-bit value by 64 is undefined.
    int size = 1;
    while (size < 8 && (value >> (8 * size)) != 0)
        ++size;
    return size;
}

void appendBigEndian(QByteArray& out, quint64 value, int size)
{
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xff));
}

// An object's marker with its count, the count following as an integer object from 15 on.
void appendMarker(QByteArray& out, quint8 marker, quint64 count)
{
    // With the data marker 0x40, a count of 5 gives the single byte 0x45, and 300 gives 0x4f,
    // 0x11, 0x01, 0x2c.
    if (count < 15) {
        out.append(char(marker | count));
        return;
    }
    out.append(char(marker | 0x0f));
    // Integers are written in 1, 2, 4 or 8 bytes.
    const int needed = neededBytes(count);
    // The integer marker holds only the exponent of the size, so three needed bytes round up to
    // four, and five to seven round up to eight.
    const int log2 = needed == 1 ? 0 : needed == 2 ? 1 : needed <= 4 ? 2 : 3;
    const int size = 1 << log2;
    out.append(char(0x10 | log2));
    appendBigEndian(out, count, size);
}

// A key as the format holds it: ASCII as it is, anything else in UTF-16, big-endian.
void appendKey(QByteArray& out, const QByteArray& utf8)
{
    const bool ascii = std::all_of(utf8.cbegin(), utf8.cend(), [](char c) { return uchar(c) < 0x80; });
    if (ascii) {
        appendMarker(out, 0x50, quint64(utf8.size()));
        out.append(utf8);
        return;
    }
    const QString text = QString::fromUtf8(utf8);
    // The count is in UTF-16 units, as appended below, so a surrogate pair counts as two.
    appendMarker(out, 0x60, quint64(text.size()));
    for (QChar unit : text)
        appendBigEndian(out, unit.unicode(), 2);
}

} // namespace

PieceWriter::Object PieceWriter::array()
{
    // Objects are indexes rather than pointers, so they stay valid when m_entries grows and moves
    // its entries.
    m_entries.push_back(Entry{Kind::array, {}, {}, {}});
    return Object(m_entries.size() - 1);
}

PieceWriter::Object PieceWriter::dictionary()
{
    m_entries.push_back(Entry{Kind::dictionary, {}, {}, {}});
    return Object(m_entries.size() - 1);
}

PieceWriter::Object PieceWriter::data(QByteArrayView bytes)
{
    m_entries.push_back(Entry{Kind::data, bytes, {}, {}});
    return Object(m_entries.size() - 1);
}

void PieceWriter::append(Object array, Object element)
{
    // at() throws std::out_of_range for an unknown array index; the element's index is checked
    // only when write() visits it.
    m_entries.at(size_t(array)).elements.push_back(element);
}

void PieceWriter::set(Object dictionary, const QString& key, Object value)
{
    Entry& entry = m_entries.at(size_t(dictionary));
    QByteArray utf8 = key.toUtf8();
    if (const qsizetype end = utf8.indexOf('\0'); end >= 0)
        utf8.truncate(end);
    const auto existing = std::find(entry.keys.cbegin(), entry.keys.cend(), utf8);
    if (existing != entry.keys.cend()) {
        // Key i belongs to element i, so only the value changes here and the two lists stay
        // parallel.
        entry.elements[size_t(existing - entry.keys.cbegin())] = value;
        return;
    }
    entry.keys.push_back(std::move(utf8));
    entry.elements.push_back(value);
}

QList<QByteArrayView> PieceWriter::write(Object root)
{
    // The objects in the order they are written: numbered depth first, a dictionary's keys and values in
    // turn. Equal keys are written once and shared; an entry reached twice is written once.
    struct Numbered {
        const Entry* entry = nullptr; // null for a key
        const QByteArray* key = nullptr;
    };
    constexpr quint64 unnumbered = ~quint64(0);
    std::vector<Numbered> objects;
    std::vector<quint64> numberOf(m_entries.size(), unnumbered);
    std::vector<std::vector<quint64>> keyNumbersOf(m_entries.size());
    QHash<QByteArray, quint64> keyNumbers;

    struct Frame {
        Object entry;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    auto visit = [&](Object object) {
        // The number is given before the children are visited, so an entry that is shared, or that
        // contains itself, is not pushed again.
        if (numberOf.at(size_t(object)) != unnumbered)
            return;
        numberOf[size_t(object)] = objects.size();
        objects.push_back({&m_entries[size_t(object)], nullptr});
        if (m_entries[size_t(object)].kind != Kind::data)
            stack.push_back({object, 0});
    };
    visit(root);
    while (!stack.empty()) {
        // visit() may push onto the stack and move its frames, so next is advanced before the call
        // and frame is not used after it.
        Frame& frame = stack.back();
        const Object owner = frame.entry;
        const Entry& entry = m_entries[size_t(owner)];
        if (entry.kind == Kind::array) {
            if (frame.next == entry.elements.size()) {
                stack.pop_back();
                continue;
            }
            visit(entry.elements[frame.next++]);
            continue;
        }
        // A dictionary of n entries has 2n slots, a key in each even slot and its value in the odd
        // one after it: slot 5 is the value of entry 2. Two entries with distinct data values are
        // numbered dictionary 0, key 1, value 2, key 3, value 4.
        if (frame.next == 2 * entry.elements.size()) {
            stack.pop_back();
            continue;
        }
        const size_t slot = frame.next++;
        if (slot % 2 == 1) {
            visit(entry.elements[slot / 2]);
            continue;
        }
        const QByteArray& key = entry.keys[slot / 2];
        auto known = keyNumbers.constFind(key);
        if (known == keyNumbers.cend()) {
            known = keyNumbers.insert(key, objects.size());
            objects.push_back({nullptr, &key});
        }
        keyNumbersOf[size_t(owner)].push_back(*known);
    }

    // Sized from the count, not the highest number: 256 objects take two-byte references although
    // the last number is 255.
    const int referenceSize = neededBytes(objects.size());
    struct Span {
        qsizetype scratchStart = -1; // a run of m_scratch, or
        QByteArrayView data;         // a datum's own bytes
        qsizetype scratchEnd = 0;
    };
    std::vector<Span> spans;
    m_scratch.clear();
    qsizetype dataBytes = 0;
    qsizetype runStart = 0;
    auto closeRun = [&] {
        if (m_scratch.size() > runStart)
            spans.push_back({runStart, {}, m_scratch.size()});
        runStart = m_scratch.size();
    };
    auto appendReferences = [&](const std::vector<quint64>& numbers) {
        for (quint64 number : numbers)
            appendBigEndian(m_scratch, number, referenceSize);
    };
    auto appendReferencesTo = [&](const std::vector<Object>& elements) {
        for (Object element : elements)
            appendBigEndian(m_scratch, numberOf[size_t(element)], referenceSize);
    };

    m_scratch.append("bplist00");
    std::vector<quint64> offsets;
    offsets.reserve(objects.size());
    for (const Numbered& object : objects) {
        // Data bytes are not in m_scratch, so they are added to get the position in the joined
        // output. For an array holding one 100-byte datum, the array is at 8, the datum at 10 and,
        // after its three marker bytes and its content, the table at 113.
        offsets.push_back(quint64(m_scratch.size() + dataBytes));
        if (!object.entry) {
            appendKey(m_scratch, *object.key);
            continue;
        }
        const Entry& entry = *object.entry;
        switch (entry.kind) {
        case Kind::data:
            appendMarker(m_scratch, 0x40, quint64(entry.bytes.size()));
            // The run ends right after the marker, so the datum's own piece follows it. An empty
            // datum is complete with its marker and gets no piece.
            if (!entry.bytes.isEmpty()) {
                closeRun();
                spans.push_back({-1, entry.bytes, 0});
                dataBytes += entry.bytes.size();
            }
            break;
        case Kind::array:
            appendMarker(m_scratch, 0xa0, entry.elements.size());
            appendReferencesTo(entry.elements);
            break;
        case Kind::dictionary:
            appendMarker(m_scratch, 0xd0, entry.elements.size());
            // The format wants all key references before the value references, though the
            // numbering alternates them: the two entries numbered above give 1, 3, 2, 4.
            appendReferences(keyNumbersOf[size_t(&entry - m_entries.data())]);
            appendReferencesTo(entry.elements);
            break;
        }
    }

    const quint64 tableOffset = quint64(m_scratch.size() + dataBytes);
    // Every object starts before the table, so a size that holds the table's offset holds each
    // object's offset too.
    const int offsetSize = neededBytes(tableOffset);
    for (quint64 offset : offsets)
        appendBigEndian(m_scratch, offset, offsetSize);
    // The trailer is 32 bytes: six zeros, the two sizes and three eight-byte numbers.
    m_scratch.append(6, '\0');
    m_scratch.append(char(offsetSize));
    m_scratch.append(char(referenceSize));
    appendBigEndian(m_scratch, objects.size(), 8);
    appendBigEndian(m_scratch, 0, 8); // the top object is the first
    appendBigEndian(m_scratch, tableOffset, 8);
    closeRun();

    // The scratch runs are viewed only now that the scratch no longer grows.
    QList<QByteArrayView> pieces;
    pieces.reserve(qsizetype(spans.size()));
    for (const Span& span : spans) {
        pieces.append(span.scratchStart < 0
                          ? span.data
                          : QByteArrayView(m_scratch.constData() + span.scratchStart, span.scratchEnd - span.scratchStart));
    }
    return pieces;
}

QByteArray PieceWriter::bytes(Object root)
{
    // Appending copies the pieces, so the result no longer depends on m_scratch or on the caller's
    // data.
    QByteArray joined;
    for (QByteArrayView piece : write(root))
        joined.append(piece);
    return joined;
}

} // namespace PropertyList
