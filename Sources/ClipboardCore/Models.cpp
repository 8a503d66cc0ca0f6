/*
 * Turns clips and their descriptions into property-list records and back, and derives the text and
 * bit signature by which items are searched. Each encoder names the same keys as its decoder, so
 * the two must change together. Decoders check the outer dictionary first, read known keys and
 * ignore the rest, and let the first failed check end the decoding by exception. Building an item
 * folds its texts into one key and hashes that key at once, so both search forms start out in
 * agreement with the fields. The remaining functions map kinds and skip reasons to fixed text.
 */
#include "Models.h"

#include "Errors.h"
#include "SearchService.h"

#include <cstdlib>
#include <memory>
#include <utility>

namespace PL = PropertyList;

QString ClipKind::label() const
{
    switch (m_value) {
    case text:
        return QStringLiteral("Text");
    case link:
        return QStringLiteral("Link");
    case image:
        return QStringLiteral("Image");
    case files:
        return QStringLiteral("File");
    }
    // Reached only by a value outside the enumerators, which fromRawValue() refuses to produce.
    return {};
}

// ClipPayload

std::optional<QByteArray> ClipPayload::first(const QString& type) const
{
    // A type that is present with no bytes yields an empty array, which differs from the absent
    // result for a type that no map holds.
    for (const Item& item : items) {
        const auto found = item.constFind(type);
        if (found != item.cend())
            return *found;
    }
    return std::nullopt;
}

qint64 ClipPayload::byteCount() const
{
    qint64 total = 0;
    for (const Item& item : items)
        for (const QByteArray& bytes : item)
            total += bytes.size();
    return total;
}

// The writer's pieces refer to this payload's byte arrays, so the payload must stay alive and
// unchanged until the output has been taken from the writer. Types within a map are written in key
// order because QMap iterates that way, so equal payloads are walked identically.
PL::PieceWriter::Object ClipPayload::encode(PL::PieceWriter& writer) const
{
    const PL::PieceWriter::Object list = writer.array();
    for (const Item& item : items) {
        const PL::PieceWriter::Object map = writer.dictionary();
        for (auto entry = item.cbegin(); entry != item.cend(); ++entry)
            writer.set(map, entry.key(), writer.data(entry.value()));
        writer.append(list, map);
    }
    const PL::PieceWriter::Object record = writer.dictionary();
    writer.set(record, QStringLiteral("items"), list);
    return record;
}

PL::Node ClipPayload::encode() const
{
    PL::PieceWriter writer;
    // Writing the binary form and parsing it back lets both encode() functions share one
    // description of the layout, at the cost of an extra pass over the bytes.
    return PL::fromBinary(writer.bytes(encode(writer)));
}

ClipPayload ClipPayload::decode(plist_t node)
{
    plist_t record = PL::requireDictionary(node, "payload");
    ClipPayload payload;
    for (plist_t map : PL::arrayElements(PL::value(record, "items"), "items")) {
        PL::requireDictionary(map, "items");
        Item item;
        plist_dict_iter rawIterator = nullptr;
        plist_dict_new_iter(map, &rawIterator);
        // libplist allocates the iterator and leaves freeing it to the caller; the owner releases
        // it on the normal exit and also when toData() throws inside the loop.
        const std::unique_ptr<void, void (*)(void*)> iterator(rawIterator, std::free);
        for (;;) {
            char* rawKey = nullptr;
            plist_t bytes = nullptr;
            plist_dict_next_item(map, iterator.get(), &rawKey, &bytes);
            // The key is a copy that the caller must free, while the value still belongs to the
            // dictionary and must not be freed. Taking ownership before the end test covers every
            // way out of the loop body.
            const std::unique_ptr<char, void (*)(void*)> key(rawKey, std::free);
            // libplist reports the end of the dictionary by a null value, not by a return code.
            if (!bytes)
                break;
            item.insert(QString::fromUtf8(key.get()), PL::toData(bytes, "items"));
        }
        payload.items.append(std::move(item));
    }
    return payload;
}

// ClipSummary

namespace {

// Leaving the key out is how absence is stored, so an empty string that is present survives a
// round trip as present.
void setOptionalString(plist_t record, const char* key, const std::optional<QString>& value)
{
    if (value)
        PL::set(record, key, PL::string(*value));
}

// Only a missing key gives an absent value; a key that exists with the wrong type goes to the
// reader, whose exception passes through.
template <typename T, typename Read>
std::optional<T> optionalValue(plist_t record, const char* key, Read read)
{
    plist_t node = PL::value(record, key);
    if (!node)
        return std::nullopt;
    return read(node, key);
}

QList<qint64> integerList(plist_t node, const char* what)
{
    QList<qint64> list;
    for (plist_t element : PL::arrayElements(node, what))
        list.append(PL::toInteger(element, what));
    return list;
}

QList<QUrl> urlList(plist_t node, const char* what)
{
    QList<QUrl> list;
    for (plist_t element : PL::arrayElements(node, what))
        list.append(PL::toUrl(element, what));
    return list;
}

} // namespace

PL::Node ClipSummary::encode() const
{
    PL::Node record(plist_new_dict());
    PL::set(record.get(), "title", PL::string(title));
    PL::set(record.get(), "searchText", PL::string(searchText));
    setOptionalString(record.get(), "detail", detail);
    setOptionalString(record.get(), "sourceBundleID", sourceBundleID);
    setOptionalString(record.get(), "sourceAppName", sourceAppName);
    PL::set(record.get(), "hasPlainText", PL::boolean(hasPlainText));
    return record;
}

namespace {

// A record's dictionary node, read through the same calls as a dictionary read in place.
struct NodeRecord {
    // Borrowed from the caller's tree, which must outlive this record.
    plist_t node;

    bool contains(const char* key) const { return PL::value(node, key) != nullptr; }
    QString string(const char* key) const { return PL::toString(PL::value(node, key), key); }
    bool boolean(const char* key) const { return PL::toBoolean(PL::value(node, key), key); }
};

template <typename Record>
std::optional<QString> optionalString(const Record& record, const char* key)
{
    if (!record.contains(key))
        return std::nullopt;
    return record.string(key);
}

// One template serves both record forms, so a tree node and a dictionary read in place follow the
// same required and optional keys. Braced initialisers run left to right, so the fields are read
// in the order written.
template <typename Record>
ClipSummary summaryOf(const Record& record)
{
    return ClipSummary{
        .title = record.string("title"),
        .searchText = record.string("searchText"),
        .detail = optionalString(record, "detail"),
        .sourceBundleID = optionalString(record, "sourceBundleID"),
        .sourceAppName = optionalString(record, "sourceAppName"),
        .hasPlainText = record.boolean("hasPlainText"),
    };
}

} // namespace

ClipSummary ClipSummary::decode(plist_t node)
{
    return summaryOf(NodeRecord{PL::requireDictionary(node, "summary")});
}

ClipSummary ClipSummary::decode(const PL::Dictionary& record)
{
    return summaryOf(record);
}

// ClipPreview

PL::Node ClipPreview::encode() const
{
    PL::Node record(plist_new_dict());
    setOptionalString(record.get(), "text", text);
    if (imagePNG)
        PL::set(record.get(), "imagePNG", PL::data(*imagePNG));
    if (imagePixelSize) {
        PL::Node list(plist_new_array());
        for (qint64 value : *imagePixelSize)
            PL::append(list.get(), PL::integer(value));
        // The finished array is moved in, which hands its ownership to the record; the local node
        // must not be used afterwards.
        PL::set(record.get(), "imagePixelSize", std::move(list));
    }
    if (fileURLs) {
        PL::Node list(plist_new_array());
        for (const QUrl& url : *fileURLs)
            PL::append(list.get(), PL::url(url));
        PL::set(record.get(), "fileURLs", std::move(list));
    }
    if (link)
        PL::set(record.get(), "link", PL::url(*link));
    return record;
}

ClipPreview ClipPreview::decode(plist_t node)
{
    plist_t record = PL::requireDictionary(node, "preview");
    return ClipPreview{
        .text = optionalValue<QString>(record, "text", PL::toString),
        .imagePNG = optionalValue<QByteArray>(record, "imagePNG", PL::toData),
        .imagePixelSize = optionalValue<QList<qint64>>(record, "imagePixelSize", integerList),
        .fileURLs = optionalValue<QList<QUrl>>(record, "fileURLs", urlList),
        .link = optionalValue<QUrl>(record, "link", PL::toUrl),
    };
}

// ClipItem

SearchSignature SearchSignature::of(QByteArrayView utf8)
{
    // Plain char may be signed: a UTF-8 byte such as 0xC3 would then widen to 0xFFFFFFC3 and spoil
    // the pair value.
    const auto* bytes = reinterpret_cast<const uchar*>(utf8.data());
    // The top eight bits of the 32-bit product choose the bit. For "ab" the pair is 0x6162, the
    // product wraps to a value whose top byte is 150, and that is bit 22 of word 2 (150 >> 6 = 2,
    // 150 & 63 = 22).
    const auto bitOf = [&](qsizetype index) { // Fibonacci hashing of the pair to 0...255
        const quint32 pair = (quint32(bytes[index]) << 8) | bytes[index + 1];
        return (pair * 0x9E3779B1u) >> 24;
    };
    // The pairs at even and at odd positions go to signatures of their own, merged at the end: neighbouring
    // pairs then never wait on each other's update of the same word.
    SearchSignature even;
    SearchSignature odd;
    qsizetype index = 0;
    // Each pass reads three bytes for two overlapping pairs, hence the bound of index + 2. Five
    // bytes take two passes and cover all four pairs; four bytes take one pass and leave the pair
    // at index 2.
    for (; index + 2 < utf8.size(); index += 2) {
        const quint32 evenBit = bitOf(index);
        const quint32 oddBit = bitOf(index + 1);
        even.bits[evenBit >> 6] |= quint64(1) << (evenBit & 63);
        odd.bits[oddBit >> 6] |= quint64(1) << (oddBit & 63);
    }
    // An even length leaves one last pair. Texts of zero or one byte have no pair at all, so their
    // signature stays empty and is covered by every other.
    if (index + 1 < utf8.size()) {
        const quint32 bit = bitOf(index);
        even.bits[bit >> 6] |= quint64(1) << (bit & 63);
    }
    for (size_t word = 0; word < even.bits.size(); ++word)
        even.bits[word] |= odd.bits[word];
    return even;
}

ClipItem::ClipItem(QUuid id_, ClipKind kind_, QDateTime createdAt_, QDateTime lastUsedAt_, bool isPinned_,
                   qint64 byteSize_, ClipSummary summary_, QSet<QUuid> collectionIDs_)
    : id(id_)
    , kind(kind_)
    , createdAt(std::move(createdAt_))
    , lastUsedAt(std::move(lastUsedAt_))
    , isPinned(isPinned_)
    , byteSize(byteSize_)
    , summary(std::move(summary_))
    , collectionIDs(std::move(collectionIDs_))
{
    // Kept in a local so that the text outlives the views handed to the folding call. The members
    // are read below because the parameters have already been moved from.
    const QString label = kind.label();
    m_searchKeyUtf8 = SearchService::foldLinesToUtf8(
        {summary.title, summary.searchText, summary.sourceAppName ? QStringView(*summary.sourceAppName) : QStringView(), label});
    // The signature is taken from the folded key, so a text tested against it must be folded in
    // the same way or covers() may wrongly rule the item out.
    m_searchSignature = SearchSignature::of(m_searchKeyUtf8);
}

// SkipReason

QString SkipReason::message() const
{
    switch (m_case) {
    case Case::excludedApp:
        return QStringLiteral("Skipped an item from an excluded app");
    case Case::paused:
        return QStringLiteral("Monitoring is paused");
    case Case::concealed:
        return QStringLiteral("Skipped a concealed item (password or secret)");
    case Case::transient:
        return QStringLiteral("Skipped a temporary item");
    case Case::empty:
        return QStringLiteral("Skipped an empty item");
    case Case::unsupported:
        return QStringLiteral("Skipped an unsupported item");
    case Case::oversized:
        return QStringLiteral("Skipped an item larger than 20 MB");
    case Case::ownWrite:
        return QStringLiteral("Ignored the app's own copy");
    }
    return {};
}
