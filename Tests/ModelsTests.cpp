// The clip value types: kinds, payload look-ups, equality, the search key, skip messages, and the coded
// forms that are stored sealed in the history database (keys, order, value types, optional keys, and
// decoding of malformed data).
#include "Errors.h"
#include "Models.h"
#include "PropertyList.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace {

// The keys of a dictionary node, in stored order.
QStringList keysOf(plist_t dictionary)
{
    // Both the iterator and the key strings are allocated by the library and belong to the caller,
    // so they are released here with std::free. The values are borrowed from the dictionary and
    // must not be freed.
    QStringList keys;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(dictionary, &iterator);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dictionary, iterator, &key, &value);
        // The library has no separate end signal: a null value means that the entries are used up.
        // The key is null then as well, and std::free accepts null.
        if (!value) {
            std::free(key);
            break;
        }
        keys.append(QString::fromUtf8(key));
        std::free(key);
    }
    std::free(iterator);
    return keys;
}

// An absent key yields a null item, for which the library reports PLIST_NONE, so a missing entry
// fails a type check instead of crashing it.
plist_type typeOf(plist_t dictionary, const char* key)
{
    return plist_get_node_type(plist_dict_get_item(dictionary, key));
}

// Writes the node as a binary property list and reads it back through the checked reader, as the store does.
PropertyList::Node throughBinary(const PropertyList::Node& node)
{
    // The node is only borrowed for writing; the result is a new tree with its own memory. A test
    // that goes through here therefore sees what the binary form keeps, not what the encoder left
    // in memory.
    return PropertyList::fromBinary(PropertyList::toBinary(node.get()));
}

// Sets all six fields, the three optional ones included, so that a test can take away or change
// one at a time. The title holds accents and an emoji with a skin tone, which takes two code
// points outside the Basic Multilingual Plane.
ClipSummary fullSummary()
{
    return ClipSummary{.title = QStringLiteral("Résumé 👍🏽"),
                       .searchText = QStringLiteral("line one\nline two"),
                       .detail = QStringLiteral("17 characters"),
                       .sourceBundleID = QStringLiteral("org.example.editor"),
                       .sourceAppName = QStringLiteral("Editor"),
                       .hasPlainText = true};
}

// Fills all five optional fields. The image bytes are given with their length of 10 because they
// contain a zero byte, at which a plain C string would end. The paths and the link hold spaces,
// '#', '%' and non-ASCII letters, which a careless conversion between URL and text would change.
ClipPreview fullPreview()
{
    return ClipPreview{.text = QStringLiteral("excerpt ✓"),
                       .imagePNG = QByteArray("\x89PNG\r\n\x1a\n\0\xff", 10),
                       .imagePixelSize = QList<qint64>{4032, 3024},
                       .fileURLs = QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/a b/ü#1.txt")),
                                               QUrl::fromLocalFile(QStringLiteral("/home/user/100%.pdf"))},
                       .link = QUrl(QStringLiteral("https://例え.jp/path?q=a b&x=%2F#frag"))};
}

// Three maps in a fixed order. The plain text type occurs in the first two with different bytes,
// so a look-up shows which map it took, and the file URL is present with no bytes, which must stay
// different from an absent type.
ClipPayload samplePayload()
{
    return ClipPayload{{
        {{"public.utf8-plain-text", QByteArray("hello")}, {"public.html", QByteArray("<b>hello</b>")}},
        {{"public.png", QByteArray("\0\x01\x02", 3)}, {"public.utf8-plain-text", QByteArray("second")}},
        {{"public.file-url", QByteArray()}},
    }};
}

// Each change alone makes a copy of the value unequal to it.
template <typename Value>
void expectEachChangeBreaksEquality(const Value& base, const std::vector<std::function<void(Value&)>>& changes)
{
    for (size_t index = 0; index < changes.size(); ++index) {
        SCOPED_TRACE(index);
        // A fresh copy for each change keeps the changes from adding up: otherwise one field left
        // out of the comparison would be hidden by an earlier change that is compared.
        Value changed = base;
        changes[index](changed);
        EXPECT_NE(base, changed);
    }
}

} // namespace

// ClipKind

TEST(ClipKind, RawValuesLabelsAndOrder)
{
    // The raw values are stored numbers, so each is pinned to its kind here. 2^32 is among the
    // invalid ones because its low 32 bits are zero: a conversion that narrowed the value before
    // checking it would take it for text.
    const struct {
        qint64 raw;
        std::optional<ClipKind> kind;
        const char* label;
    } cases[] = {
        {0, ClipKind::text, "Text"},
        {1, ClipKind::link, "Link"},
        {2, ClipKind::image, "Image"},
        {3, ClipKind::files, "File"},
        {4, std::nullopt, nullptr},
        {-1, std::nullopt, nullptr},
        {qint64(1) << 32, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const std::optional<ClipKind> kind = ClipKind::fromRawValue(c.raw);
        EXPECT_EQ(kind, c.kind);
        // Invalid raw values give no kind and have a null label in the table, so the label is read
        // only once a kind exists.
        if (kind) {
            EXPECT_EQ(kind->rawValue(), c.raw);
            EXPECT_EQ(kind->label(), QLatin1String(c.label));
        }
    }
    // Copied into a vector so that the comparison covers both the order and the number of the
    // kinds: a kind added to the type has to be added here too.
    const auto all = ClipKind::allCases();
    EXPECT_EQ((std::vector<ClipKind>(all.begin(), all.end())),
              (std::vector<ClipKind>{ClipKind::text, ClipKind::link, ClipKind::image, ClipKind::files}));
}

// ClipPayload

TEST(ClipPayload, FirstLooksThroughTheMapsInOrder)
{
    const ClipPayload payload = samplePayload();
    // The second map holds this type as well, with "second"; the earlier map wins.
    EXPECT_EQ(payload.first("public.utf8-plain-text"), QByteArray("hello"));
    EXPECT_EQ(payload.first("public.png"), QByteArray("\0\x01\x02", 3)); // only the second map holds it
    EXPECT_EQ(payload.first("public.file-url"), QByteArray());         // present, empty bytes
    EXPECT_EQ(payload.first("public.rtf"), std::nullopt);
    EXPECT_EQ(ClipPayload{}.first("public.utf8-plain-text"), std::nullopt);
}

TEST(ClipPayload, ByteCountSumsValuesOnly)
{
    // The values of the sample in order: "hello" 5, the HTML 12, the image 3, "second" 6 and the
    // file URL 0, together 26. The names of the types add nothing.
    EXPECT_EQ(samplePayload().byteCount(), 5 + 12 + 3 + 6 + 0);
    EXPECT_EQ(ClipPayload{}.byteCount(), 0);
    // Maps without entries count for nothing in the sum, though they do count in equality, as the
    // next test shows.
    EXPECT_EQ((ClipPayload{{{}, {}}}).byteCount(), 0);
}

TEST(ClipPayload, EqualityComparesMapsInOrder)
{
    const ClipPayload payload = samplePayload();
    EXPECT_EQ(payload, samplePayload());
    ClipPayload reordered = payload;
    // The same maps in another order are another payload, since a look-up takes the first match
    // and would now find "second".
    std::swap(reordered.items[0], reordered.items[1]);
    EXPECT_NE(payload, reordered);
    ClipPayload changedBytes = payload;
    // The replacement has the same length and differs in its last byte, so comparing types and
    // sizes would not be enough.
    changedBytes.items[1]["public.png"] = QByteArray("\0\x01\x03", 3);
    EXPECT_NE(payload, changedBytes);
    ClipPayload extraMap = payload;
    // The added map is empty and changes neither the byte count nor any look-up, and still the
    // payloads differ.
    extraMap.items.append(ClipPayload::Item{});
    EXPECT_NE(payload, extraMap);
}

// Equality of the records

TEST(ClipSummary, EqualityIsFieldByField)
{
    const ClipSummary base = fullSummary();
    // One change for each field, with two for the detail: absent, and present but empty. A new
    // field of the summary needs its own entry here, or nothing notices when the comparison leaves
    // it out.
    std::vector<std::function<void(ClipSummary&)>> changes = {
        [](ClipSummary& s) { s.title += "x"; },
        [](ClipSummary& s) { s.searchText.clear(); },
        [](ClipSummary& s) { s.detail.reset(); },
        [](ClipSummary& s) { s.detail = QString(); }, // present but empty differs from absent and from text
        [](ClipSummary& s) { s.sourceBundleID.reset(); },
        [](ClipSummary& s) { s.sourceAppName = QStringLiteral("Other"); },
        [](ClipSummary& s) { s.hasPlainText = false; },
    };
    EXPECT_EQ(base, fullSummary());
    expectEachChangeBreaksEquality(base, changes);
    // The loop above compares each changed value with the full one. Here the absent and the empty
    // detail are compared with each other, which only an optional that keeps the two states apart
    // can tell.
    ClipSummary absent = base;
    absent.detail.reset();
    ClipSummary empty = base;
    empty.detail = QString();
    EXPECT_NE(absent, empty);
}

TEST(ClipPreview, EqualityIsFieldByField)
{
    const ClipPreview base = fullPreview();
    // The pixel size is swapped rather than replaced, so the order of width and height has to
    // count, and the file list loses its last element, so a comparison of the first elements alone
    // would not do.
    std::vector<std::function<void(ClipPreview&)>> changes = {
        [](ClipPreview& p) { p.text.reset(); },
        [](ClipPreview& p) { p.imagePNG = QByteArray(); },
        [](ClipPreview& p) { p.imagePixelSize = QList<qint64>{3024, 4032}; },
        [](ClipPreview& p) { p.fileURLs->removeLast(); },
        [](ClipPreview& p) { p.link = QUrl(QStringLiteral("https://example.org")); },
    };
    EXPECT_EQ(base, fullPreview());
    // With all fields absent there is nothing to compare but the absence itself, which must count
    // as equal.
    EXPECT_EQ(ClipPreview{}, ClipPreview{});
    expectEachChangeBreaksEquality(base, changes);
}

TEST(ClipItem, EqualityCoversEveryFieldAndCollectionsAsSets)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QDateTime created = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    // The id is fixed and the times are shared, so two items made here differ in nothing but the
    // collections passed in.
    const auto make = [&](QSet<QUuid> collections) {
        return ClipItem(QUuid::fromString(QStringLiteral("{6f2c1f5e-34a4-4a53-9d71-0a3d8e0c7b11}")), ClipKind::text,
                        created, created.addSecs(60), false, 321, fullSummary(), std::move(collections));
    };
    const ClipItem base = make({a, b});
    // The same two collections in the other order: a set has no order, so the items are equal.
    EXPECT_EQ(base, make({b, a}));
    EXPECT_NE(base, make({a}));

    // The creation time moves by a single millisecond, so times rounded to seconds would not be
    // told apart and the test would fail. Collections are missing from this list because they are
    // compared just above.
    std::vector<std::function<void(ClipItem&)>> changes = {
        [](ClipItem& i) { i.id = QUuid::createUuid(); },
        [](ClipItem& i) { i.kind = ClipKind::link; },
        [](ClipItem& i) { i.createdAt = i.createdAt.addMSecs(1); },
        [](ClipItem& i) { i.lastUsedAt = i.lastUsedAt.addSecs(-1); },
        [](ClipItem& i) { i.isPinned = true; },
        [](ClipItem& i) { i.byteSize = 322; },
        [](ClipItem& i) { i.summary.title = QStringLiteral("other"); },
    };
    expectEachChangeBreaksEquality(base, changes);

    // The same fields with a different kind give a different search key as well.
    ClipItem asLink(base.id, ClipKind::link, base.createdAt, base.lastUsedAt, base.isPinned, base.byteSize,
                    base.summary, base.collectionIDs);
    // The item is built anew with the other kind instead of being changed, because the key is made
    // on construction. The kind's label is its last part, so the two keys end in "link" and
    // "text".
    EXPECT_NE(asLink.searchKey(), base.searchKey());
}

TEST(ClipItem, SearchKeyJoinsFoldedPartsKeepingEmptyOnes)
{
    // The id, the times, the pin and the size are arbitrary here: the expected keys below depend
    // on the summary and the kind alone.
    const auto key = [](ClipKind kind, ClipSummary summary) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        return ClipItem(QUuid::createUuid(), kind, now, now, false, 0, std::move(summary), {}).searchKey();
    };
    // Title, search text, app name and kind label, in this order, joined by line breaks. Case and
    // accents are folded away. The missing app name leaves its place empty, hence the two breaks
    // before "text"; a part thus keeps its position whether or not others are filled.
    EXPECT_EQ(key(ClipKind::text, {.title = QStringLiteral("Résumé"), .searchText = QStringLiteral("ÉTÉ")}),
              QStringLiteral("resume\nete\n\ntext"));
    // Here the search text is the empty part. Full-width letters fold to plain ones, so the app is
    // found by typing "finder", and the label "File" is lowered like the other parts.
    EXPECT_EQ(key(ClipKind::files,
                  {.title = QStringLiteral("Report.PDF"), .searchText = {}, .sourceAppName = QStringLiteral("Ｆｉｎｄｅｒ")}),
              QStringLiteral("report.pdf\n\nfinder\nfile"));
    // A change of a field afterwards leaves the key as it was built.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Built with title "A" and neither search text nor app name, the key is "a", two empty parts
    // and "image". It must still say so after the title has become "B": whoever changes a summary
    // and wants a matching key has to build a new item.
    ClipItem item(QUuid::createUuid(), ClipKind::image, now, now, false, 0, {.title = QStringLiteral("A")}, {});
    item.summary.title = QStringLiteral("B");
    EXPECT_EQ(item.searchKey(), QStringLiteral("a\n\n\nimage"));
}

TEST(ClipCollection, EqualityCoversAllFields)
{
    const QDateTime created = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    const ClipCollection base{QUuid::createUuid(), QStringLiteral("Work"), created};
    EXPECT_EQ(base, (ClipCollection{base.id, QStringLiteral("Work"), created}));
    EXPECT_NE(base, (ClipCollection{QUuid::createUuid(), QStringLiteral("Work"), created}));
    // Names are compared with their case, unlike the folded search key of an item.
    EXPECT_NE(base, (ClipCollection{base.id, QStringLiteral("work"), created}));
    EXPECT_NE(base, (ClipCollection{base.id, QStringLiteral("Work"), created.addSecs(1)}));
}

TEST(CapturedClip, EqualityCoversAllFields)
{
    const CapturedClip base{ClipKind::text, samplePayload(), fullSummary(), fullPreview(), QByteArray("hello")};
    EXPECT_EQ(base, (CapturedClip{ClipKind::text, samplePayload(), fullSummary(), fullPreview(), QByteArray("hello")}));
    // Changes inside the payload, the summary and the preview have to reach the outer comparison,
    // so it must use the full equality of each nested value. The identity differs by one trailing
    // space, as bytes are compared without trimming.
    std::vector<std::function<void(CapturedClip&)>> changes = {
        [](CapturedClip& c) { c.kind = ClipKind::link; },
        [](CapturedClip& c) { c.payload.items.removeLast(); },
        [](CapturedClip& c) { c.summary.hasPlainText = false; },
        [](CapturedClip& c) { c.preview.link.reset(); },
        [](CapturedClip& c) { c.identity = QByteArray("hello "); },
    };
    expectEachChangeBreaksEquality(base, changes);
}

// SkipReason and SearchScope

TEST(SkipReason, MessagesAndEquality)
{
    // The table holds one of each reason with the exact message shown for it, so a change of
    // wording has to be made here too.
    const struct {
        SkipReason reason;
        const char* message;
    } cases[] = {
        {SkipReason::excludedApp(QStringLiteral("com.example.vault")), "Skipped an item from an excluded app"},
        {SkipReason::paused(), "Monitoring is paused"},
        {SkipReason::concealed(), "Skipped a concealed item (password or secret)"},
        {SkipReason::transient(), "Skipped a temporary item"},
        {SkipReason::empty(), "Skipped an empty item"},
        {SkipReason::unsupported(), "Skipped an unsupported item"},
        {SkipReason::oversized(), "Skipped an item larger than 20 MB"},
        {SkipReason::ownWrite(), "Ignored the app's own copy"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].message);
        EXPECT_EQ(cases[i].reason.message(), QString::fromUtf8(cases[i].message));
        // Each reason is compared with all eight, itself included and in both directions. They may
        // be equal only on the diagonal, so two reasons that were mixed up, or an equality that
        // depends on the side, would show.
        for (size_t j = 0; j < std::size(cases); ++j)
            EXPECT_EQ(cases[i].reason == cases[j].reason, i == j);
    }
    // The bundle identifier takes part in equality but not in the message: two excluded apps are
    // different reasons that read the same.
    const SkipReason one = SkipReason::excludedApp(QStringLiteral("com.example.one"));
    const SkipReason two = SkipReason::excludedApp(QStringLiteral("com.example.two"));
    EXPECT_NE(one, two);
    EXPECT_EQ(one, SkipReason::excludedApp(QStringLiteral("com.example.one")));
    EXPECT_EQ(one.message(), two.message());
    EXPECT_EQ(one.bundleID(), QStringLiteral("com.example.one"));
}

TEST(SearchScope, EqualityAndHashing)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    EXPECT_EQ(SearchScope::all(), SearchScope::all());
    // A scope made without arguments stands for all items, so a default member or variable needs
    // no further set-up.
    EXPECT_EQ(SearchScope(), SearchScope::all());
    EXPECT_EQ(SearchScope::pinned(), SearchScope::pinned());
    EXPECT_NE(SearchScope::all(), SearchScope::pinned());
    EXPECT_EQ(SearchScope::collection(a), SearchScope::collection(a));
    EXPECT_NE(SearchScope::collection(a), SearchScope::collection(b));
    // A collection with a null id is still a collection. Comparing the ids alone would confuse it
    // with a scope that has none.
    EXPECT_NE(SearchScope::collection(QUuid()), SearchScope::all());
    // Six entries with two repeats leave four: all, pinned and the two collections. Repeats fall
    // together only if equal scopes also have equal hashes, which is what this checks besides the
    // equality above.
    const QSet<SearchScope> scopes{SearchScope::all(), SearchScope::pinned(), SearchScope::collection(a),
                                   SearchScope::collection(a), SearchScope::collection(b), SearchScope::all()};
    EXPECT_EQ(scopes.size(), 4);
    EXPECT_TRUE(scopes.contains(SearchScope::collection(b)));
}

// Coded forms

TEST(ClipSummaryCoding, KeysOrderAndTypes)
{
    const PropertyList::Node full = throughBinary(fullSummary().encode());
    // The list is compared in order, since the order in which the keys are written is part of the
    // stored form being pinned here.
    EXPECT_EQ(keysOf(full.get()), (QStringList{"title", "searchText", "detail", "sourceBundleID", "sourceAppName",
                                              "hasPlainText"}));
    for (const char* key : {"title", "searchText", "detail", "sourceBundleID", "sourceAppName"})
        EXPECT_EQ(typeOf(full.get(), key), PLIST_STRING) << key;
    EXPECT_EQ(typeOf(full.get(), "hasPlainText"), PLIST_BOOLEAN);

    // Optional fields that are absent leave out their key altogether, while the required texts are
    // written even when empty. The reader depends on this to tell an absent value from an empty
    // one.
    const ClipSummary bare{.title = QStringLiteral("t"), .searchText = QString(), .hasPlainText = false};
    const PropertyList::Node minimal = throughBinary(bare.encode());
    EXPECT_EQ(keysOf(minimal.get()), (QStringList{"title", "searchText", "hasPlainText"}));

    ClipSummary someOptional = bare;
    someOptional.sourceAppName = QString(); // present though empty: written
    EXPECT_EQ(keysOf(throughBinary(someOptional.encode()).get()),
              (QStringList{"title", "searchText", "sourceAppName", "hasPlainText"}));
}

TEST(ClipSummaryCoding, RoundTrips)
{
    // One optional is empty and another absent in the same record, so the trip has to keep both
    // states apart side by side.
    ClipSummary emptyDetail = fullSummary();
    emptyDetail.detail = QString();
    emptyDetail.sourceBundleID.reset();
    // A null QString equals an empty one, so the third case asks for present texts, not for null
    // ones. The fourth has a title long enough to need a length field, and a letter with a
    // separate combining accent beside flag letters and a direction mark: normalising or filtering
    // the text would change it.
    const ClipSummary cases[] = {
        fullSummary(),
        emptyDetail,
        {.title = QString(), .searchText = QString(), .hasPlainText = false},
        {.title = QString(4096, QChar(u'語')), .searchText = QStringLiteral("🇩🇪 e\u0301 \u202e"), .hasPlainText = true},
    };
    for (const ClipSummary& summary : cases) {
        // Cut to 20 characters, or a failure in the last case would print all 4096.
        SCOPED_TRACE(summary.title.left(20).toStdString());
        EXPECT_EQ(ClipSummary::decode(throughBinary(summary.encode()).get()), summary);
    }
}

TEST(ClipPreviewCoding, KeysOrderAndTypes)
{
    const PropertyList::Node full = throughBinary(fullPreview().encode());
    EXPECT_EQ(keysOf(full.get()), (QStringList{"text", "imagePNG", "imagePixelSize", "fileURLs", "link"}));
    EXPECT_EQ(typeOf(full.get(), "text"), PLIST_STRING);
    EXPECT_EQ(typeOf(full.get(), "imagePNG"), PLIST_DATA);
    // Items taken from a dictionary or an array are borrowed from the tree in `full`, which has to
    // outlive them. ASSERT is used for the checks on type and size because the lines after them
    // index into the node.
    plist_t size = plist_dict_get_item(full.get(), "imagePixelSize");
    ASSERT_EQ(plist_get_node_type(size), PLIST_ARRAY);
    ASSERT_EQ(plist_array_get_size(size), 2u);
    EXPECT_EQ(plist_get_node_type(plist_array_get_item(size, 0)), PLIST_UINT);
    EXPECT_EQ(typeOf(full.get(), "fileURLs"), PLIST_ARRAY);
    // A URL keeps its full text in the keyed coders' form for URLs.
    plist_t link = plist_dict_get_item(full.get(), "link");
    ASSERT_EQ(plist_get_node_type(link), PLIST_DICT);
    EXPECT_EQ(keysOf(link), QStringList{"relative"});
    // The link is stored in its fully encoded form, which is plain ASCII, so the non-ASCII host
    // and the space in the query are expected encoded and not as typed in fullPreview().
    EXPECT_EQ(PropertyList::toString(plist_dict_get_item(link, "relative"), "relative"),
              fullPreview().link->toString(QUrl::FullyEncoded));

    // A preview with nothing in it is still written as a dictionary, with no entries. An empty
    // dictionary is thus a valid preview, whereas a summary or payload without its required keys
    // is refused.
    const PropertyList::Node empty = throughBinary(ClipPreview{}.encode());
    EXPECT_EQ(plist_get_node_type(empty.get()), PLIST_DICT);
    EXPECT_TRUE(keysOf(empty.get()).isEmpty());

    const ClipPreview linkOnly{.link = QUrl(QStringLiteral("https://example.com"))};
    EXPECT_EQ(keysOf(throughBinary(linkOnly.encode()).get()), QStringList{"link"});
}

TEST(ClipPreviewCoding, RoundTrips)
{
    // Present but empty bytes and lists must come back as present. The integers lie at the borders
    // of the binary form's widths: 255 is the last that fits one byte, 256 needs two, 65,536 four
    // and 2^32 eight, with negative values and both ends of the 64-bit range besides. The URLs
    // hold escapes, a user, a port and dot segments.
    const ClipPreview cases[] = {
        fullPreview(),
        ClipPreview{},
        {.imagePNG = QByteArray(), .imagePixelSize = QList<qint64>{0, 0}, .fileURLs = QList<QUrl>{}},
        {.imagePixelSize = QList<qint64>{1, std::numeric_limits<qint64>::max()}},
        {.imagePixelSize = QList<qint64>{-1, std::numeric_limits<qint64>::min(), 255, 256, 65'536, 1LL << 32}},
        {.fileURLs = QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/Volumes/Disk/α β/x?y#z.txt")),
                                 QUrl(QStringLiteral("file:///tmp/%E2%9C%93"))}},
        {.link = QUrl(QStringLiteral("http://user@[::1]:8080/a/../b?c=%20d#e"))},
        {.text = QString(20'000, QChar(u'x'))},
    };
    for (size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(index);
        // The tree that is decoded is a temporary and is gone after this statement, so the preview
        // has to own its texts, bytes and URLs by the time it is compared.
        const ClipPreview decoded = ClipPreview::decode(throughBinary(cases[index].encode()).get());
        EXPECT_EQ(decoded, cases[index]);
        // The encoded spelling is compared as well as the value, so that parts such as "/a/../b"
        // and "%20" come back as they were written and not merely as an equivalent URL.
        if (cases[index].link) {
            EXPECT_EQ(decoded.link->toString(QUrl::FullyEncoded), cases[index].link->toString(QUrl::FullyEncoded));
        }
    }
}

TEST(ClipPayloadCoding, KeysTypesAndRoundTrip)
{
    const PropertyList::Node node = throughBinary(samplePayload().encode());
    EXPECT_EQ(keysOf(node.get()), QStringList{"items"});
    plist_t items = plist_dict_get_item(node.get(), "items");
    ASSERT_EQ(plist_get_node_type(items), PLIST_ARRAY);
    ASSERT_EQ(plist_array_get_size(items), 3u);
    plist_t first = plist_array_get_item(items, 0);
    const QStringList firstKeys = keysOf(first);
    // Keys inside a map are compared as a set: unlike the keys of the records, their order is not
    // part of what is pinned here.
    EXPECT_EQ((QSet<QString>{firstKeys.begin(), firstKeys.end()}),
              (QSet<QString>{"public.utf8-plain-text", "public.html"}));
    EXPECT_EQ(typeOf(first, "public.html"), PLIST_DATA);

    // Covers no maps, a map without entries, the same bytes under several types and maps, and a
    // type name that is not ASCII. The 70,000 bytes of the last case are more than a two-byte
    // length can state, so a four-byte one is needed.
    const ClipPayload cases[] = {
        samplePayload(),
        ClipPayload{},
        ClipPayload{{{}}},
        ClipPayload{{{{"public.utf8-plain-text", QByteArray("same")}, {"public.rtf", QByteArray("same")}},
                     {{"public.utf8-plain-text", QByteArray("same")}}}},
        ClipPayload{{{{QStringLiteral("com.example.ünicode-type"), QByteArray(70'000, '\xff')}}}},
    };
    for (size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(ClipPayload::decode(throughBinary(cases[index].encode()).get()), cases[index]);
    }
}

// Property lists written by another implementation (Python's plistlib), with keys in another order, an
// unknown key, UTF-16 strings, a shared object and a URL relative to a base.
TEST(Coding, ReadsPropertyListsOfAnotherWriter)
{
    // Fixed bytes guard against a mistake made alike in the encoder and the decoder, which the
    // round trips above would not see because the two would cancel out.
    const QByteArray summary = QByteArray::fromHex(
        "62706c6973743030d50102030405060708090a5c686173506c61696e546578745a736561726368546578745e736f757263"
        "6542756e646c654944557469746c6557756e6b6e6f776e085f101478787878787878787878787878787878787878785f10"
        "0f636f6d2e6578616d706c652e4170706c00dc006e00ef006300f6006400e9002026030020d83ddc4da20b0c1001100208"
        "13202b3a40484960728b8e900000000000000101000000000000000d00000000000000000000000000000092");
    const ClipSummary decodedSummary = ClipSummary::decode(PropertyList::fromBinary(summary).get());
    // Detail and app name are not in the expected value: the unknown key has to be passed over
    // without touching any field, and keys that are missing have to leave their optionals absent.
    EXPECT_EQ(decodedSummary, (ClipSummary{.title = QStringLiteral("Ünïcödé ☃ 👍"),
                                           .searchText = QString(20, QChar(u'x')),
                                           .sourceBundleID = QStringLiteral("com.example.App"),
                                           .hasPlainText = false}));

    const QByteArray preview = QByteArray::fromHex(
        "62706c6973743030d301020304090c5866696c6555524c735e696d616765506978656c53697a65546c696e6ba20508d106"
        "075872656c61746976655f101166696c653a2f2f2f746d702f6125323062d10607a20a0b12000111701005d20d060e1054"
        "62617365d1060f5f101868747470733a2f2f6578616d706c652e636f6d2f6469722f59706167652e68746d6c080f18272c"
        "2f323b4f52555a5c61666984000000000000010100000000000000110000000000000000000000000000008e");
    const ClipPreview decodedPreview = ClipPreview::decode(PropertyList::fromBinary(preview).get());
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/a b"));
    // Both file URLs are expected though the list stores them as one shared object, and the link
    // is expected in full, already joined to its base.
    EXPECT_EQ(decodedPreview, (ClipPreview{.imagePixelSize = QList<qint64>{70000, 5},
                                           .fileURLs = QList<QUrl>{file, file},
                                           .link = QUrl(QStringLiteral("https://example.com/dir/page.html"))}));
}

// Decoding failures

namespace {

// Raw nodes for hand-built records; a container takes ownership of what is put into it.
plist_t dictionary(std::initializer_list<std::pair<const char*, plist_t>> entries)
{
    // Each value must be a node that has no parent yet, since from here on it is freed together
    // with the dictionary. The finished node belongs to the caller until it is put into another
    // container or wrapped in a PropertyList::Node.
    plist_t node = plist_new_dict();
    for (const auto& [key, value] : entries)
        plist_dict_set_item(node, key, value);
    return node;
}

// The elements pass to the array in the order given, and the array to the caller, as with
// dictionary(). An empty list gives an array without elements.
plist_t array(std::initializer_list<plist_t> elements)
{
    plist_t node = plist_new_array();
    for (plist_t element : elements)
        plist_array_append_item(node, element);
    return node;
}

plist_t str(const char* text) { return plist_new_string(text); }
// The length is taken with strlen, so these bytes end at the first zero byte and cannot hold one.
plist_t data(const char* bytes) { return plist_new_data(bytes, strlen(bytes)); }
plist_t boolean(bool value) { return plist_new_bool(value); }
// Goes through the unsigned form of the library, which fits the small positive numbers used in the
// cases below.
plist_t integer(qint64 value) { return plist_new_uint(quint64(value)); }

// Decodes each hand-built node, after a trip through the binary form, and expects a CoderError.
template <typename Record>
void expectDecodingFails(std::initializer_list<std::pair<const char*, plist_t>> cases)
{
    // The raw nodes of all cases are wrapped before the first is decoded. From then on they are
    // freed when the vector goes, whatever the checks do.
    std::vector<std::pair<const char*, PropertyList::Node>> owned;
    for (const auto& [name, node] : cases)
        owned.emplace_back(name, PropertyList::Node(node));
    for (const auto& [name, node] : owned) {
        SCOPED_TRACE(name);
        EXPECT_THROW(Record::decode(throughBinary(node).get()), CoderError);
    }
}

} // namespace

TEST(ClipSummaryCoding, MissingRequiredKeysOrWrongTypesFail)
{
    // The first three cases each lack one required key. In the others a value has the wrong type:
    // the integer 1 is no Boolean, and an optional key with a wrong value is an error rather than
    // being treated as absent. The last two are not dictionaries at all.
    expectDecodingFails<ClipSummary>({
        {"no hasPlainText", dictionary({{"title", str("t")}, {"searchText", str("s")}})},
        {"no title", dictionary({{"searchText", str("s")}, {"hasPlainText", boolean(true)}})},
        {"no searchText", dictionary({{"title", str("t")}, {"hasPlainText", boolean(true)}})},
        {"title as data", dictionary({{"title", data("t")}, {"searchText", str("s")}, {"hasPlainText", boolean(true)}})},
        {"hasPlainText as integer",
         dictionary({{"title", str("t")}, {"searchText", str("s")}, {"hasPlainText", integer(1)}})},
        {"detail as Boolean", dictionary({{"title", str("t")}, {"searchText", str("s")}, {"detail", boolean(false)},
                                          {"hasPlainText", boolean(true)}})},
        {"sourceAppName as array", dictionary({{"title", str("t")}, {"searchText", str("s")},
                                               {"sourceAppName", array({})}, {"hasPlainText", boolean(true)}})},
        {"an array", array({str("t")})},
        {"a string", str("title")},
    });
    // A null node cannot go through the helper, which writes each case to binary first, so it is
    // handed to the decoder directly.
    EXPECT_THROW(ClipSummary::decode(nullptr), CoderError);
}

TEST(ClipPreviewCoding, WrongTypesFail)
{
    // All keys of a preview are optional, so each case has a key that is present with an
    // unsuitable value. In the two lists with a good first number, the second element is at fault:
    // each element has to be checked, and 4.5 must not be cut to 4. A link needs its "relative"
    // text; a base alone is not enough.
    expectDecodingFails<ClipPreview>({
        {"text as data", dictionary({{"text", data("x")}})},
        {"imagePNG as string", dictionary({{"imagePNG", str("png")}})},
        {"imagePixelSize as integer", dictionary({{"imagePixelSize", integer(3)}})},
        {"imagePixelSize with a string", dictionary({{"imagePixelSize", array({integer(3), str("4")})}})},
        {"imagePixelSize with a real", dictionary({{"imagePixelSize", array({integer(3), plist_new_real(4.5)})}})},
        {"fileURLs as dictionary", dictionary({{"fileURLs", dictionary({})}})},
        {"fileURLs with a bare string", dictionary({{"fileURLs", array({str("file:///tmp")})}})},
        {"link without relative", dictionary({{"link", dictionary({{"base", str("x")}})}})},
        {"link relative as data", dictionary({{"link", dictionary({{"relative", data("x")}})}})},
        {"a string", str("preview")},
    });
}

TEST(ClipPayloadCoding, WrongShapesFail)
{
    // Unlike the keys of a preview, "items" is required, even for a payload without maps. In the
    // last case the wrong value is the second entry of the second map, so decoding has to check
    // beyond the first map and the first entry.
    expectDecodingFails<ClipPayload>({
        {"no items", dictionary({})},
        {"items as dictionary", dictionary({{"items", dictionary({})}})},
        {"a map that is an array", dictionary({{"items", array({array({})})}})},
        {"a value that is a string", dictionary({{"items", array({dictionary({{"public.utf8-plain-text", str("x")}})})}})},
        {"a later value of the wrong type",
         dictionary({{"items", array({dictionary({{"a", data("x")}}),
                                      dictionary({{"b", data("y")}, {"c", boolean(true)}})})}})},
    });
}

// Malformed binary property lists

namespace {

// A big-endian number of `size` bytes.
QByteArray bigEndian(quint64 value, int size)
{
    // Takes the highest byte first: for 258 in two bytes the shifts are 8 and 0, giving 1 and 2.
    // Bits above the given size are dropped without notice, so the caller has to choose a size
    // that fits.
    QByteArray bytes;
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        bytes += char((value >> shift) & 0xff);
    return bytes;
}

// A binary property list assembled from raw objects (each a marker byte and its contents), with four-byte
// offsets and references of the given size.
QByteArray assemble(const QList<QByteArray>& objects, quint64 top = 0, int referenceSize = 1)
{
    // Nothing is checked here: references, the top index and the sizes go out as given, which is
    // what lets the tests below build lists that contradict themselves. Objects are numbered by
    // their position in the list, starting at 0.
    QByteArray out("bplist00");
    QByteArray table;
    for (const QByteArray& object : objects) {
        // The offset is noted before the object is added, and counts from the start of the file:
        // the first object lies at 8, right after the header.
        table += bigEndian(quint64(out.size()), 4);
        out += object;
    }
    const quint64 tableOffset = quint64(out.size());
    // The trailer has 32 bytes: six unused, the size of an offset, the size of a reference, then
    // the number of objects, the top object and the position of the table in eight bytes each.
    // With a single one-byte object the table starts at 9 and the whole list has 9 + 4 + 32 = 45
    // bytes.
    return out + table + QByteArray(6, '\0') + char(4) + char(referenceSize) + bigEndian(quint64(objects.size()), 8)
        + bigEndian(top, 8) + bigEndian(tableOffset, 8);
}

QByteArray arrayObject(const QList<int>& references, int referenceSize = 1)
{
    // The lower half of the marker holds the number of references, so {1, 2} begins with 0xA2. The
    // value 15 there announces a separate length, which this helper does not write, so it is meant
    // for fewer than fifteen references.
    QByteArray object(1, char(0xA0 | references.size()));
    for (int reference : references)
        object += bigEndian(quint64(reference), referenceSize);
    return object;
}

} // namespace

TEST(BinaryPropertyList, StructuralDamageIsACoderError)
{
    // The encoded node is a temporary that lives to the end of this statement, long enough for
    // toBinary to read the raw pointer.
    const QByteArray valid = PropertyList::toBinary(fullSummary().encode().get());
    // Each list has one defect. The references are wrong by the smallest step, such as index 1
    // where object 0 is the sole one. The lengths are huge instead: the string claims 2^62
    // two-byte units, whose size in bytes is 2^63 and overflows a signed 64-bit number, so a bound
    // checked after multiplying or adding could be passed by mistake.
    std::vector<std::pair<const char*, QByteArray>> cases = {
        {"empty", QByteArray()},
        {"XML", QByteArray("<?xml version=\"1.0\"?><plist><dict/></plist>")},
        {"another version", QByteArray("bplist01") + valid.mid(8)},
        {"a reference to itself", assemble({arrayObject({0})})},
        {"a reference past the objects", assemble({arrayObject({1})})},
        {"top object past the objects", assemble({QByteArray(1, char(0x09))}, 1)},
        {"a date", assemble({QByteArray(1, char(0x33)) + QByteArray(8, '\0')})},
        {"a data length past the end", assemble({QByteArray(1, char(0x4F)) + QByteArray("\x13\x7f\xff\xff\xff\xff\xff\xff\xff", 9)})},
        {"a string length past the end", assemble({QByteArray("\x6F\x13\x40\x00\x00\x00\x00\x00\x00\x00", 10)})},
        {"a dictionary key that is not a string", assemble({QByteArray("\xD1\x01\x01", 3), QByteArray(1, char(0x09))})},
        {"an unknown marker", assemble({QByteArray(1, char(0xF0))})},
        {"a reference size of zero", assemble({QByteArray(1, char(0x09))}, 0, 0)},
    };
    // The list ends with the position of the offset table as a big-endian number, so its very last
    // byte is the lowest one, and raising that moves the table.
    QByteArray badOffset = valid;
    badOffset[badOffset.size() - 1] = char(0xff); // the offset table's position
    cases.emplace_back("the offset table past the end", badOffset);
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // The type matters: callers such as the summary readers below catch CoderError alone, so
        // any other exception would go past them.
        EXPECT_THROW(PropertyList::fromBinary(bytes), CoderError);
    }
    // Every cut of a valid list fails cleanly.
    for (qsizetype length = 0; length < valid.size(); ++length)
        EXPECT_THROW(PropertyList::fromBinary(valid.left(length)), CoderError) << length;
}

TEST(BinaryPropertyList, DeepNestingAndSharedExpansionAreRefused)
{
    // Each array holds the next: far deeper than any record of ours, deep enough to exhaust a recursive reader.
    const auto chain = [](int depth) {
        // Object n is an array that refers to object n + 1, and the last is a Boolean, so
        // chain(20) makes 19 arrays around one value. References take four bytes because 100,000
        // objects cannot be numbered with one or two.
        QList<QByteArray> objects;
        for (int index = 0; index + 1 < depth; ++index)
            objects.append(arrayObject({index + 1}, 4));
        objects.append(QByteArray(1, char(0x08)));
        return assemble(objects, 0, 4);
    };
    EXPECT_THROW(PropertyList::fromBinary(chain(100'000)), CoderError);
    // A hundred levels would not trouble the stack, so this one has to be refused by a limit on
    // depth. Together with the next line it places that limit between 20 and 100.
    EXPECT_THROW(PropertyList::fromBinary(chain(100)), CoderError);
    EXPECT_NO_THROW(PropertyList::fromBinary(chain(20))); // a modest depth is read

    // Thirty levels of arrays that each hold the next level fifteen times: small data, 15^30 nodes.
    QList<QByteArray> levels;
    for (int level = 0; level < 30; ++level)
        levels.append(arrayObject(QList<int>(15, level + 1)));
    levels.append(QByteArray(1, char(0x09)));
    EXPECT_THROW(PropertyList::fromBinary(assemble(levels)), CoderError);

    // Modest sharing, as a writer that stores equal values once produces, is read.
    const PropertyList::Node shared = PropertyList::fromBinary(assemble({arrayObject({1, 1, 1}), QByteArray("\x51x", 2)}));
    // One stored string that is referred to three times becomes three elements in the tree.
    EXPECT_EQ(plist_array_get_size(shared.get()), 3u);
}

// Strings are kept as the library holds them: the text in UTF-8 as Qt encodes it, up to its first U+0000.
// Random one-byte and two-byte strings, as values and as dictionary keys, read as that definition says.
TEST(BinaryPropertyList, StringsReadAsTheirUtf8UpToTheFirstNul)
{
    // A length below 15 sits in the marker itself; a longer one sets the lower half to 15 and
    // follows as a two-byte integer, so a one-byte string of 20 characters starts with 5F 11 00
    // 14. The length counts characters, not bytes, also for two-byte strings.
    const auto lengthPrefix = [](int marker, qsizetype length) {
        if (length < 15)
            return QByteArray(1, char(marker | int(length)));
        return QByteArray(1, char(marker | 0x0F)) + char(0x11) + bigEndian(quint64(length), 2);
    };
    // Building the result from a C string cuts it at the first zero byte: "a", NUL, "b" is
    // expected as "a", and a text that starts with NUL as an empty one.
    const auto expected = [](const QString& text) { return QByteArray(text.toUtf8().constData()); };
    // A fixed seed gives the same strings on each run, so a failure can be repeated.
    QRandomGenerator random(1217);
    // Takes in NUL, both sides of the ASCII border, the top of Latin-1 and the first unit beyond
    // it, and halves of surrogate pairs. Drawn one by one, the halves mostly end up alone or in
    // the wrong order, and now and then form a pair.
    const char16_t pool[] = {0, u'a', u'Z', u' ', 0x7F, 0x80, 0xE9, 0xFF, 0x100, 0x20AC, 0xD83D, 0xDE00, 0xDC00, 0xFFFF};
    for (int round = 0; round < 2000; ++round) {
        const bool wide = round % 2 == 1;
        // Lengths run from 0 to 39, on both sides of 15, where the separate length field begins.
        const qsizetype length = random.bounded(40);
        QString text;
        QByteArray object;
        for (qsizetype index = 0; index < length; ++index) {
            // Mostly ASCII letters, with now and then one of the pool's awkward units.
            char16_t unit = random.bounded(4) == 0 ? pool[random.bounded(int(std::size(pool)))]
                                                   : char16_t(u'a' + random.bounded(26));
            // A one-byte string can hold units up to 0xFF, so larger ones are cut to their low
            // byte: 0x20AC becomes 0xAC. The text and the object get the same unit, and 0xE9, for
            // one, is expected back as the two UTF-8 bytes of é.
            if (!wide)
                unit &= 0xFF;
            text += QChar(unit);
            object += wide ? bigEndian(unit, 2) : QByteArray(1, char(unit));
        }
        object.prepend(lengthPrefix(wide ? 0x60 : 0x50, length));
        SCOPED_TRACE(text.toUtf8().toHex().toStdString());

        // [text, {text: true}]
        const QByteArray list = assemble({arrayObject({1, 2}), object, QByteArray("\xD1\x01\x03", 3), QByteArray(1, char(0x09))});
        const PropertyList::Node node = PropertyList::fromBinary(list);
        uint64_t size = 0;
        EXPECT_EQ(QByteArray(plist_get_string_ptr(plist_array_get_item(node.get(), 0), &size)), expected(text));
        plist_t dictionary = plist_array_get_item(node.get(), 1);
        // Holds for an empty key too, which random texts that are empty or start with NUL produce:
        // the entry must not be lost. ASSERT, because the key is read next.
        ASSERT_EQ(plist_dict_get_size(dictionary), 1u);
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(dictionary, &iterator);
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dictionary, iterator, &key, &value);
        EXPECT_EQ(QByteArray(key), expected(text));
        EXPECT_EQ(plist_get_node_type(value), PLIST_BOOLEAN);
        // The key and the iterator are the caller's to free; the value belongs to the tree.
        std::free(key);
        std::free(iterator);
    }
}

TEST(BinaryPropertyList, RandomDamageNeverCrashes)
{
    const QByteArray valid[] = {
        PropertyList::toBinary(fullSummary().encode().get()),
        PropertyList::toBinary(fullPreview().encode().get()),
        PropertyList::toBinary(samplePayload().encode().get()),
    };
    QRandomGenerator random(20261217);
    int failures = 0;
    int decoded = 0;
    for (int round = 0; round < 3000; ++round) {
        // The kind of record goes by the remainder of the round, and the switch below has to keep
        // the same order for the bytes to meet their own decoder.
        QByteArray bytes = valid[round % 3];
        // One to four bytes are overwritten. A byte may be hit twice or be given the value it had,
        // so some rounds can leave the list as it was.
        const int flips = 1 + int(random.bounded(4));
        for (int flip = 0; flip < flips; ++flip)
            bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
        // Either a record or a CoderError is acceptable. Another exception is not caught here and
        // fails the test.
        try {
            const PropertyList::Node node = PropertyList::fromBinary(bytes);
            switch (round % 3) {
            case 0:
                ClipSummary::decode(node.get());
                break;
            case 1:
                ClipPreview::decode(node.get());
                break;
            default:
                ClipPayload::decode(node.get());
            }
            // Reached once both the reading and the decoding went through; a failure of either
            // counts below.
            ++decoded;
        } catch (const CoderError&) {
            ++failures;
        }
    }
    // Both outcomes occur: damage to a string's contents still decodes, damage to the structure fails.
    EXPECT_GT(failures, 0);
    EXPECT_GT(decoded, 0);
}

// Reading a summary in place

namespace {

// What reading a sealed summary's plaintext gives: the summary, or which way it fails.
using SummaryOutcome = std::variant<ClipSummary, std::string>;

std::string describe(const SummaryOutcome& outcome)
{
    // Texts are printed in hex, so that zero bytes and control characters stay visible in a
    // failure message. Title and search text alone are shown; a difference in another field has to
    // be looked up in the list printed beside it.
    if (const auto* failure = std::get_if<std::string>(&outcome))
        return *failure;
    const ClipSummary& summary = std::get<ClipSummary>(outcome);
    return "summary " + summary.title.toUtf8().toHex().toStdString() + " / "
        + summary.searchText.toUtf8().toHex().toStdString();
}

// Through library nodes, as every other sealed value is read.
SummaryOutcome summaryThroughNodes(const QByteArray& plaintext)
{
    try {
        // The elements are borrowed from this array, so it has to stay alive until the summary has
        // been decoded into a value of its own.
        const PropertyList::Node array = PropertyList::fromBinary(plaintext);
        const QList<plist_t> elements = PropertyList::arrayElements(array.get(), "sealed value");
        if (elements.isEmpty())
            return std::string("empty");
        return ClipSummary::decode(elements.first());
    } catch (const CoderError&) {
        // Failures are reduced to one fixed word, here and in the reader in place: the two have to
        // agree on whether a list is refused, not on the wording of the error.
        return std::string("CoderError");
    }
}

// Through a dictionary read in place; `record` may have been read into before.
SummaryOutcome summaryInPlace(const QByteArray& plaintext, PropertyList::Dictionary& record)
{
    try {
        // A false result stands for an empty array; damage comes as an exception. The two are kept
        // apart because the caller compares them as different outcomes.
        if (!PropertyList::readFirstDictionaryInArray(plaintext, "summary", record))
            return std::string("empty");
        return ClipSummary::decode(record);
    } catch (const CoderError&) {
        return std::string("CoderError");
    }
}

SummaryOutcome summaryInPlace(const QByteArray& plaintext)
{
    // The dictionary ends with this call while the summary is returned, so the summary must hold
    // its own texts.
    PropertyList::Dictionary record;
    return summaryInPlace(plaintext, record);
}

// A random text: mostly ASCII letters, now and then an awkward unit (NUL, Latin-1, beyond Latin-1, halves
// of surrogate pairs, lone surrogates), sometimes long enough for a longer length field.
QString randomText(QRandomGenerator& random)
{
    // Now and then one of a few texts that come again and again, as an application's name does.
    static const QString repeated[] = {QString(), QStringLiteral("Kate"), QStringLiteral("Kate "), QStringLiteral("Kät"),
                                       QString::fromUtf16(u"Kate\u0000x", 6), QString::fromUtf16(u"K\u20ACte")};
    // About one text in three comes from this short list. Its entries are near twins, alike in
    // length or in their first letters, so a reader that took one for another it had met before
    // would give a wrong summary.
    if (random.bounded(3) == 0)
        return repeated[random.bounded(int(std::size(repeated)))];
    static const char16_t pool[] = {0, u' ', u'\n', 0x7F, 0x80, 0xE9, 0xFF, 0x100, 0x20AC, 0xD83D, 0xDE00, 0xDC00, 0xFFFF};
    // One text in ten may have up to 299 characters, the others at most 29. That reaches all three
    // ways to state a length: in the marker, in one byte, and from 256 on in two.
    const int length = random.bounded(10) == 0 ? int(random.bounded(300)) : int(random.bounded(30));
    // Half of the other texts are letters throughout, so that purely ASCII strings are common at
    // each length; in the rest about one unit in five is awkward.
    const bool plain = random.bounded(2) == 0;
    QString text;
    for (int index = 0; index < length; ++index) {
        const bool awkward = !plain && random.bounded(5) == 0;
        text += QChar(awkward ? pool[random.bounded(int(std::size(pool)))] : char16_t(u'a' + random.bounded(26)));
    }
    return text;
}

// A random value of any type the reader knows, nested a little.
PropertyList::Node randomNode(QRandomGenerator& random, int depth = 0)
{
    // The last two of the seven choices are containers. From depth 2 on the draw is among the
    // first five alone, which ends the recursion.
    switch (random.bounded(depth < 2 ? 7 : 5)) {
    case 0:
        return PropertyList::boolean(random.bounded(2) == 1);
    case 1:
        return PropertyList::integer(qint64(random.generate64()));
    case 2:
        return PropertyList::Node(plist_new_real(random.generateDouble()));
    case 3:
        return PropertyList::data(QByteArray(int(random.bounded(20)), 'x'));
    case 4:
        return PropertyList::string(randomText(random));
    case 5: {
        PropertyList::Node array(plist_new_array());
        for (int element = int(random.bounded(4)); element > 0; --element)
            PropertyList::append(array.get(), randomNode(random, depth + 1));
        return array;
    }
    default: {
        PropertyList::Node dictionary(plist_new_dict());
        // Two draws may give the same key, so the dictionary can end up with fewer entries than
        // were drawn. The key is passed as a C string and ends at a NUL in the text; its temporary
        // buffer lives until the call returns.
        for (int entry = int(random.bounded(4)); entry > 0; --entry)
            PropertyList::set(dictionary.get(), randomText(random).toUtf8().constData(), randomNode(random, depth + 1));
        return dictionary;
    }
    }
}

// The plaintext of a sealed random summary: mostly well-formed, sometimes with extra keys, values of the
// wrong type, missing keys, more elements, or another shape altogether.
QByteArray randomSummaryPlaintext(QRandomGenerator& random)
{
    // These must be the keys that ClipSummary::encode writes, or the changes below would no longer
    // touch known fields.
    static const char* const keys[] = {"title", "searchText", "detail", "sourceBundleID", "sourceAppName", "hasPlainText"};
    ClipSummary summary{.title = randomText(random), .searchText = randomText(random)};
    for (std::optional<QString>* optional : {&summary.detail, &summary.sourceBundleID, &summary.sourceAppName}) {
        if (random.bounded(2) == 0)
            *optional = randomText(random);
    }
    summary.hasPlainText = random.bounded(2) == 1;
    PropertyList::Node record = summary.encode();
    // Twelve equally likely draws, of which 0 to 6 each make one change and 7 to 11 none, so five
    // in twelve of these records stay as encoded.
    const int change = int(random.bounded(12));
    if (change == 0) // an unknown key
        PropertyList::set(record.get(), randomText(random).toUtf8().constData(), randomNode(random));
    else if (change == 1) // a known key with a value of any type
        PropertyList::set(record.get(), keys[random.bounded(int(std::size(keys)))], randomNode(random));
    else if (change == 2) // a known key missing
        plist_dict_remove_item(record.get(), keys[random.bounded(int(std::size(keys)))]);
    PropertyList::Node array(plist_new_array());
    // The records altered by 0, 1 and 2 still go into the array below; for 3 a random value takes
    // their place, and for 4 nothing is added.
    if (change == 3) // another value where the record belongs
        PropertyList::append(array.get(), randomNode(random));
    else if (change != 4) // (an empty array)
        PropertyList::append(array.get(), std::move(record));
    if (change == 5) { // more elements after it
        for (int element = 1 + int(random.bounded(3)); element > 0; --element)
            PropertyList::append(array.get(), randomNode(random));
    }
    // For 6 the array is set aside and a random value becomes the top of the list, often not an
    // array at all. The temporary node lives until toBinary has returned.
    return PropertyList::toBinary(change == 6 ? randomNode(random).get() : array.get());
}

// One damage to a property list: bytes overwritten, a cut, or bytes inserted.
QByteArray damaged(QByteArray bytes, QRandomGenerator& random)
{
    // Works on its own copy, so one valid list can be damaged several times. The list must not be
    // empty, as a position is drawn from its size.
    switch (random.bounded(3)) {
    case 0:
        for (int flip = 1 + int(random.bounded(4)); flip > 0; --flip)
            bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
        return bytes;
    case 1:
        // The cut keeps at least 0 bytes and at most all but one, so something is missing each
        // time.
        return bytes.left(random.bounded(int(bytes.size())));
    default:
        // An inserted byte shifts all that follows, so offsets stored in the list no longer fit
        // objects after that place.
        return bytes.insert(random.bounded(int(bytes.size())), char(random.bounded(256)));
    }
}

} // namespace

// Reading a summary in place gives what reading it through library nodes gives, for any input: the same
// summary, an empty array for both, or a coder failure for both. One dictionary is read into throughout,
// as loading does.
TEST(SummaryInPlace, AgreesWithTheNodeReaderOnRandomAndDamagedLists)
{
    // The seed repeats the lists on each run of one build. The order in which arguments are
    // evaluated is left to the compiler, so another build may draw others; the hex in the failure
    // message is the dependable record of a case.
    QRandomGenerator random(1705);
    std::map<std::string, int> outcomes;
    // Deliberately kept across all rounds: a field left over from an earlier summary, or from a
    // read that failed halfway, would show up as a difference in a later one.
    PropertyList::Dictionary record;
    for (int round = 0; round < 4000; ++round) {
        const QByteArray valid = randomSummaryPlaintext(random);
        for (const QByteArray& plaintext : {valid, damaged(valid, random), damaged(valid, random)}) {
            // The node reader sets the expectation, so what counts as valid is defined in one
            // place and the reader in place has to follow it.
            const SummaryOutcome expected = summaryThroughNodes(plaintext);
            ASSERT_EQ(summaryInPlace(plaintext, record), expected)
                << describe(expected) << " for " << plaintext.toHex().toStdString();
            ++outcomes[std::holds_alternative<ClipSummary>(expected) ? "summary" : std::get<std::string>(expected)];
        }
    }
    // The inputs reach every outcome.
    EXPECT_GT(outcomes["summary"], 1000);
    EXPECT_GT(outcomes["empty"], 0);
    EXPECT_GT(outcomes["CoderError"], 1000);
}

// Lists no writer of ours produces: repeated keys (the last one counts), keys that are not strings, damage
// hidden in elements or values the summary does not use, and sharing that exhausts the reader's budget.
TEST(SummaryInPlace, AgreesWithTheNodeReaderOnHandMadeLists)
{
    // The marker 0x5 with the length in its lower half starts a one-byte string: 0x55 for the five
    // letters of "title", 0x5A for ten and 0x5C for twelve. The sizes given include the marker.
    const QByteArray t5 = QByteArray("\x55title", 6);
    const QByteArray s10 = QByteArray("\x5AsearchText", 11);
    const QByteArray h12 = QByteArray("\x5ChasPlainText", 13);
    const QByteArray yes(1, char(0x09));
    const QByteArray one("\x10\x01", 2);
    const auto dictionaryObject = [](const QList<int>& keys, const QList<int>& values) {
        // All key references come first and then all values, so the first key belongs to the first
        // value after the keys. With keys {2, 3, 4, 2} and values {6, 6, 5, 7}, object 2, the
        // title, is set to object 6 and then again to object 7.
        QByteArray object(1, char(0xD0 | keys.size()));
        for (int reference : keys + values)
            object += char(reference);
        return object;
    };
    // Objects: 0 the array, 1 the dictionary, then the keys and values from 2 on.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"the last of two titles is a string",
         assemble({arrayObject({1}), dictionaryObject({2, 3, 4, 2}, {6, 6, 5, 7}), t5, s10, h12, yes, QByteArray("\x51x", 2),
                   QByteArray("\x51y", 2)})},
        {"the last of two titles is an integer",
         assemble({arrayObject({1}), dictionaryObject({2, 3, 4, 2}, {6, 6, 5, 7}), t5, s10, h12, yes, QByteArray("\x51x", 2), one})},
        {"a key that is an integer",
         assemble({arrayObject({1}), dictionaryObject({2, 3, 4, 7}, {6, 6, 5, 6}), t5, s10, h12, yes, QByteArray("\x51x", 2), one})},
        {"a second element with a reference past the objects",
         assemble({arrayObject({1, 7}), dictionaryObject({2, 3, 4}, {6, 6, 5}), t5, s10, h12, yes, QByteArray("\x51x", 2),
                   arrayObject({9})})},
        {"an unknown key whose value is an unknown marker",
         assemble({arrayObject({1}), dictionaryObject({2, 3, 4, 7}, {6, 6, 5, 8}), t5, s10, h12, yes, QByteArray("\x51x", 2),
                   QByteArray("\x51z", 2), QByteArray(1, char(0xF0))})},
        {"an array holding itself after the summary",
         assemble({arrayObject({1, 0}), dictionaryObject({2, 3, 4}, {6, 6, 5}), t5, s10, h12, yes, QByteArray("\x51x", 2)})},
        {"the summary shared twice",
         assemble({arrayObject({1, 1}), dictionaryObject({2, 3, 4}, {6, 6, 5}), t5, s10, h12, yes, QByteArray("\x51x", 2)})},
    };
    for (const auto& [name, plaintext] : cases) {
        SCOPED_TRACE(name);
        // This shows agreement alone; which answer is right is left open here and pinned for the
        // first case below.
        EXPECT_EQ(summaryInPlace(plaintext), summaryThroughNodes(plaintext));
    }
    // The repeated title ends as "y", its last value, while the search text keeps the "x" it
    // shares with the first title.
    EXPECT_EQ(summaryInPlace(cases[0].second), SummaryOutcome(ClipSummary{.title = QStringLiteral("y"), .searchText = QStringLiteral("x"), .hasPlainText = true}));

    // A second element of n references to one value: at the last size the budget allows and the first it
    // does not, both readers agree. Only those two: the node reader's arrays grow by copying under the
    // sanitizers, and each size takes tens of seconds there.
    std::set<std::string> seen;
    // References take two bytes in these lists, and 6 is the Boolean, which also serves as the
    // summary's value for hasPlainText.
    const QByteArray reference = bigEndian(6, 2);
    // The two sizes straddle the reader's budget. If that changes they have to move with it, as
    // the last check of this test needs one to be read and the other to be refused.
    for (int n = 262'135; n <= 262'136; ++n) {
        QByteArray wide(1, char(0xAF));
        // The marker's lower half is 15, so the length follows as a four-byte integer: n is above
        // 65,535 and does not fit two bytes.
        wide += char(0x12) + bigEndian(quint64(n), 4);
        wide += reference.repeated(n);
        // Three keys, objects 2 to 4, and then their values 5, 5 and 6, as two-byte references:
        // one marker and six references make 13 bytes.
        const QByteArray summary("\xD3\x00\x02\x00\x03\x00\x04\x00\x05\x00\x05\x00\x06", 13);
        const QByteArray plaintext = assemble({arrayObject({1, 7}, 2), summary, t5, s10, h12, QByteArray("\x51x", 2), yes, wide}, 0, 2);
        const SummaryOutcome expected = summaryThroughNodes(plaintext);
        EXPECT_EQ(summaryInPlace(plaintext), expected) << n;
        seen.insert(std::holds_alternative<ClipSummary>(expected) ? "summary" : std::get<std::string>(expected));
    }
    // Both outcomes must have occurred. If both sizes were read or both refused, the readers would
    // still agree, but the border would no longer be tested.
    EXPECT_EQ(seen, (std::set<std::string>{"summary", "CoderError"}));
}

// Search signatures

// A text's signature covers the signature of every piece of it, whatever the lengths and positions: the
// search passes over an item whose signature does not cover the query's, so a missed pair loses a match.
TEST(SearchSignature, CoversEveryPieceOfTheText)
{
    // Texts have 0 to 39 bytes of any value, not just valid UTF-8, so the signature is tested on
    // raw bytes.
    QRandomGenerator random(2112);
    for (int round = 0; round < 300; ++round) {
        QByteArray text;
        for (int length = int(random.bounded(40)); length > 0; --length)
            text += char(random.bounded(256));
        const SearchSignature whole = SearchSignature::of(text);
        for (qsizetype from = 0; from < text.size(); ++from) {
            // Pieces start at two bytes, since a single byte holds no pair and its signature is
            // the empty one, as checked below. A text of 39 bytes gives 741 pieces.
            for (qsizetype to = from + 2; to <= text.size(); ++to)
                ASSERT_TRUE(whole.covers(SearchSignature::of(text.mid(from, to - from)))) << text.toHex().toStdString();
        }
    }
    // A signature holds the pairs it was given and no others: "ab" and "ba" differ, one byte holds none.
    EXPECT_NE(SearchSignature::of("ab"), SearchSignature::of("ba"));
    EXPECT_EQ(SearchSignature::of("a"), SearchSignature());
    // "abcab" has the pairs ab, bc, ca and ab again, "cabc" has ca, ab and bc: the same set, so
    // neither repeats nor order leave a trace. A covering signature therefore means that a match
    // is possible, not that there is one.
    EXPECT_EQ(SearchSignature::of("abcab"), SearchSignature::of("cabc"));
}
