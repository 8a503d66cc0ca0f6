#pragma once
// The value types every part of the core passes around: the kinds of items, what a copy is when it has
// just been read (CapturedClip), the three records stored for each item (ClipPayload, ClipSummary,
// ClipPreview), the in-memory history entry (ClipItem), collections, skip reasons and search scopes.
//
// ClipPayload, ClipSummary and ClipPreview have a coded form: a property-list dictionary, which the
// history store seals into its database. Their keys, value types and optional-key rules are part of
// the stored file format.
#include "PropertyList.h"
#include "PropertyListWriter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <array>
#include <optional>

// The kind of an item, stored as its raw value 0 to 3.
class ClipKind {
public:
    enum Value : int { text = 0, link = 1, image = 2, files = 3 };

    constexpr ClipKind() = default; // text
    constexpr ClipKind(Value value) : m_value(value) {}

    // The kind of a raw value; absent for anything but 0 to 3.
    static constexpr std::optional<ClipKind> fromRawValue(qint64 raw)
    {
        if (raw < text || raw > files)
            return std::nullopt;
        return ClipKind(static_cast<Value>(raw));
    }
    // Every kind, in raw-value order.
    static constexpr std::array<ClipKind, 4> allCases() { return {text, link, image, files}; }

    constexpr int rawValue() const { return m_value; }
    constexpr operator Value() const { return m_value; } // for switch
    // "Text", "Link", "Image", "File" (singular); part of every item's search key.
    QString label() const;

    friend constexpr bool operator==(ClipKind, ClipKind) = default;
    friend size_t qHash(ClipKind kind, size_t seed = 0) { return qHash(kind.rawValue(), seed); }

private:
    Value m_value = text;
};

// An item's content exactly as it is written back to the pasteboard: one map per pasteboard item, in
// pasteboard order, from a type identifier ("public.utf8-plain-text") to that representation's bytes.
// Coded form: {"items": [ {type: data, ...}, ... ]}.
struct ClipPayload {
    using Item = QMap<QString, QByteArray>;
    QList<Item> items{};

    // The bytes under the type in the first map that holds it.
    std::optional<QByteArray> first(const QString& type) const;
    // The sum of the byte lengths of every value in every map (type identifiers are not counted).
    qint64 byteCount() const;

    // The coded form written into the writer, whose pieces then view this payload's bytes rather than
    // copies of them; returns the record's object.
    PropertyList::PieceWriter::Object encode(PropertyList::PieceWriter& writer) const;
    PropertyList::Node encode() const;
    // Throws CoderError when the node is not of this shape.
    static ClipPayload decode(plist_t node);

    friend bool operator==(const ClipPayload&, const ClipPayload&) = default;
};

// The description of an item that is always kept in memory.
// Coded form: "title", "searchText" (strings), "detail", "sourceBundleID", "sourceAppName" (strings, each
// only when present), "hasPlainText" (Boolean), in that order.
struct ClipSummary {
    QString title{};                        // the row title
    QString searchText{};                   // text searched besides the title (at most 4,096 characters)
    std::optional<QString> detail{};        // secondary line
    std::optional<QString> sourceBundleID{}; // the application the copy came from
    std::optional<QString> sourceAppName{};  // its display name
    bool hasPlainText = false;            // a plain-text form exists

    PropertyList::Node encode() const;
    // Throws CoderError when "title", "searchText" or "hasPlainText" is missing or a value has the wrong type.
    static ClipSummary decode(plist_t node);
    // The same from a dictionary read in place.
    static ClipSummary decode(const PropertyList::Dictionary& record);

    friend bool operator==(const ClipSummary&, const ClipSummary&) = default;
};

// The on-demand preview of an item.
// Coded form: "text" (string), "imagePNG" (data), "imagePixelSize" (array of integers), "fileURLs" (array
// of URLs), "link" (URL), in that order, each only when present. A URL is coded as {"relative": text}.
struct ClipPreview {
    std::optional<QString> text{};                  // excerpt
    std::optional<QByteArray> imagePNG{};           // thumbnail, longest side at most 800 pixels
    std::optional<QList<qint64>> imagePixelSize{};  // the full image's [width, height]
    std::optional<QList<QUrl>> fileURLs{};          // the first 200 file URLs
    std::optional<QUrl> link{};                     // the web address of a link item

    PropertyList::Node encode() const;
    // Throws CoderError when a value has the wrong type.
    static ClipPreview decode(plist_t node);

    friend bool operator==(const ClipPreview&, const ClipPreview&) = default;
};

// The set of byte pairs of a UTF-8 text, hashed into 256 bits. A text can only contain another when its set
// covers the other's, so search passes over most items without reading their keys.
struct SearchSignature {
    std::array<quint64, 4> bits{};

    static SearchSignature of(QByteArrayView utf8);
    bool covers(const SearchSignature& other) const
    {
        return ((other.bits[0] & ~bits[0]) | (other.bits[1] & ~bits[1]) | (other.bits[2] & ~bits[2])
                | (other.bits[3] & ~bits[3]))
               == 0;
    }

    friend bool operator==(const SearchSignature&, const SearchSignature&) = default;
};

// One history entry as held in memory. The search key is computed by the constructor from the title, the
// search text, the source application name and the kind's label; changing a field afterwards does not
// recompute it (build a new entry instead).
class ClipItem {
public:
    ClipItem(QUuid id, ClipKind kind, QDateTime createdAt, QDateTime lastUsedAt, bool isPinned,
             qint64 byteSize, ClipSummary summary, QSet<QUuid> collectionIDs);

    QUuid id;
    ClipKind kind;
    QDateTime createdAt;   // first capture of this content
    QDateTime lastUsedAt;  // latest capture of the same content or latest copy back
    bool isPinned = false;
    qint64 byteSize = 0;   // the summed sizes of the item's three sealed values
    ClipSummary summary;
    QSet<QUuid> collectionIDs;

    // The folded join of title, search text, source application name (empty when absent) and kind label,
    // with a line feed between parts. The key is held only in UTF-8, the form search scans (a loaded
    // history holds thousands of keys); this is its text.
    QString searchKey() const { return QString::fromUtf8(m_searchKeyUtf8); }
    // The search key in UTF-8 and its byte-pair signature, which search scans.
    const QByteArray& searchKeyUtf8() const { return m_searchKeyUtf8; }
    const SearchSignature& searchSignature() const { return m_searchSignature; }

    friend bool operator==(const ClipItem&, const ClipItem&) = default;

private:
    QByteArray m_searchKeyUtf8;
    SearchSignature m_searchSignature;
};

// Entries are moved in memory when lists of them grow, as their Qt members allow.
Q_DECLARE_TYPEINFO(ClipSummary, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(ClipItem, Q_RELOCATABLE_TYPE);

// A named collection.
struct ClipCollection {
    QUuid id{};
    QString name{}; // the cleaned display name
    QDateTime createdAt{};

    friend bool operator==(const ClipCollection&, const ClipCollection&) = default;
};

Q_DECLARE_TYPEINFO(ClipCollection, Q_RELOCATABLE_TYPE);

// What the clip reader hands to the store for one copy. Kind and identity decide whether two copies are
// the same item.
struct CapturedClip {
    ClipKind kind{};
    ClipPayload payload{}; // already trimmed to the byte budget
    ClipSummary summary{};
    ClipPreview preview{};
    QByteArray identity{}; // the UTF-8 text, the link's address, the image bytes or the joined file URLs

    friend bool operator==(const CapturedClip&, const CapturedClip&) = default;
};

// Why a pasteboard change was not kept.
class SkipReason {
public:
    enum class Case { excludedApp, paused, concealed, transient, empty, unsupported, oversized, ownWrite };

    static SkipReason excludedApp(QString bundleID) { return SkipReason(Case::excludedApp, std::move(bundleID)); }
    static SkipReason paused() { return SkipReason(Case::paused); }
    static SkipReason concealed() { return SkipReason(Case::concealed); }
    static SkipReason transient() { return SkipReason(Case::transient); }
    static SkipReason empty() { return SkipReason(Case::empty); }
    static SkipReason unsupported() { return SkipReason(Case::unsupported); }
    static SkipReason oversized() { return SkipReason(Case::oversized); }
    static SkipReason ownWrite() { return SkipReason(Case::ownWrite); }

    Case kind() const { return m_case; }
    // The excluded application's bundle identifier; empty for the other cases.
    const QString& bundleID() const { return m_bundleID; }
    // The user-visible text (without the bundle identifier).
    QString message() const;

    friend bool operator==(const SkipReason&, const SkipReason&) = default;

private:
    explicit SkipReason(Case c, QString bundleID = {}) : m_case(c), m_bundleID(std::move(bundleID)) {}
    Case m_case;
    QString m_bundleID;
};

// Which part of the history a search covers.
class SearchScope {
public:
    enum class Case { all, pinned, collection };

    SearchScope() = default; // all
    static SearchScope all() { return {}; }
    static SearchScope pinned() { return SearchScope(Case::pinned, {}); }
    static SearchScope collection(QUuid id) { return SearchScope(Case::collection, id); }

    Case kind() const { return m_case; }
    // The collection's id; null for the other cases.
    QUuid collectionID() const { return m_collectionID; }

    friend bool operator==(const SearchScope&, const SearchScope&) = default;
    friend size_t qHash(const SearchScope& scope, size_t seed = 0)
    {
        return qHashMulti(seed, static_cast<int>(scope.m_case), scope.m_collectionID);
    }

private:
    SearchScope(Case c, QUuid id) : m_case(c), m_collectionID(id) {}
    Case m_case = Case::all;
    QUuid m_collectionID;
};
