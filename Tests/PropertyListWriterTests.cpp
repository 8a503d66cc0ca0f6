// The piece writer must give exactly the bytes libplist gives for the same tree. (libplist shares equal
// data objects only when their addresses happen to hash alike, so trees compared byte for byte hold
// distinct data; trees with repeated data are compared by what they decode to.)
#include "PropertyList.h"
#include "PropertyListWriter.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <cstdlib>
#include <deque>
#include <functional>

namespace {

using PropertyList::PieceWriter;

// One tree built twice: as library nodes and in a piece writer.
struct Tree {
    // The writer hands out object handles and reads the stored bytes when it writes, so it and the
    // storage must live as long as the tree is in use.
    PieceWriter writer;
    // Growing a deque at its end leaves the earlier elements where they are, so data handed to the
    // writer stays put while the tree grows.
    std::deque<QByteArray> storage; // the data the writer views

    // A handle to the same value on each side. The node is given up when it is moved into its
    // parent, while the object is passed to the writer as a plain handle.
    struct Both {
        PropertyList::Node node;
        PieceWriter::Object object;
    };

    // Distinct data: each datum ends in a number of its own.
    Both data(QByteArray bytes)
    {
        // The number is the count of data kept so far, so an empty datum added third becomes "2".
        // It also makes each datum longer than the bytes passed in.
        bytes += QByteArray::number(qulonglong(storage.size()));
        return sameData(std::move(bytes));
    }
    // Adds no number, so calls with equal bytes give equal data. The bytes are stored first
    // because the writer must be given the kept array, not the parameter, which dies on return.
    Both sameData(QByteArray bytes)
    {
        storage.push_back(std::move(bytes));
        const QByteArray& kept = storage.back();
        return {PropertyList::data(kept), writer.data(kept)};
    }
    Both array(std::vector<Both> elements)
    {
        Both result{PropertyList::Node(plist_new_array()), writer.array()};
        // Both sides get the elements in the same order, since a different order would change the
        // bytes.
        for (Both& element : elements) {
            writer.append(result.object, element.object);
            PropertyList::append(result.node.get(), std::move(element.node));
        }
        return result;
    }
    Both dictionary(std::vector<std::pair<QString, Both>> entries)
    {
        Both result{PropertyList::Node(plist_new_dict()), writer.dictionary()};
        for (auto& [key, value] : entries) {
            // The writer gets the whole QString, but the library gets a C string that ends at the
            // first NUL. The two agree on such keys only if the writer cuts them there too.
            writer.set(result.object, key, value.object);
            PropertyList::set(result.node.get(), key.toUtf8().constData(), std::move(value.node));
        }
        return result;
    }

    // Both forms of the tree, compared byte for byte; the pieces' total is checked against the join.
    void expectSameBytes(const Both& root)
    {
        SCOPED_TRACE("byte for byte");
        const QByteArray expected = PropertyList::toBinary(root.node.get());
        qsizetype total = 0;
        // This pass over the pieces comes before the joined form is asked for, so one writer must
        // be able to write the same root twice.
        for (QByteArrayView piece : writer.write(root.object))
            total += piece.size();
        const QByteArray actual = writer.bytes(root.object);
        EXPECT_EQ(total, actual.size());
        // This has to stop the function on a mismatch: std::mismatch below is given no end for the
        // expected bytes and would read past them if they were shorter.
        ASSERT_EQ(actual.size(), expected.size());
        EXPECT_TRUE(actual == expected) << "first difference at byte "
                                        << std::mismatch(actual.cbegin(), actual.cend(), expected.cbegin()).first
                - actual.cbegin();
    }
};

// Gives the bytes 3, 10, 17 and so on, wrapping at 256: index 36 gives 255 and index 37 gives 6.
// Neighbouring bytes differ, so a shifted copy shows up in a comparison.
QByteArray filled(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype index = 0; index < size; ++index)
        bytes[index] = char(index * 7 + 3);
    return bytes;
}

TEST(PropertyListWriter, WritesWhatTheLibraryWritesForEachShape)
{
    // Each case is a function, not a finished tree, because the nodes and handles have to be made
    // inside the Tree that will write them.
    const std::vector<std::pair<const char*, std::function<Tree::Both(Tree&)>>> cases = {
        {"an empty array", [](Tree& t) { return t.array({}); }},
        {"an empty dictionary", [](Tree& t) { return t.dictionary({}); }},
        {"a payload whose items share their keys",
         [](Tree& t) {
             // The three dictionaries use the same three keys, and "items" is also the key of the
             // record around them, so keys are shared between levels as well as between siblings.
             std::vector<Tree::Both> items;
             for (int index = 0; index < 3; ++index) {
                 std::vector<std::pair<QString, Tree::Both>> map;
                 map.emplace_back("public.png", t.data("png"));
                 map.emplace_back("public.utf8-plain-text", t.data("text"));
                 map.emplace_back("items", t.data({}));
                 items.push_back(t.dictionary(std::move(map)));
             }
             std::vector<std::pair<QString, Tree::Both>> record;
             record.emplace_back("items", t.array(std::move(items)));
             std::vector<Tree::Both> envelope;
             envelope.push_back(t.dictionary(std::move(record)));
             return t.array(std::move(envelope));
         }},
        {"data at each size where its length is written differently",
         [](Tree& t) {
             std::vector<Tree::Both> elements;
             // The number added by data() is one digit here, so the lengths written are 1, 2, 15,
             // 16, 17, 256, 257, 65,536, 65,537 and 70,001. A length of 15 is the first that no
             // longer fits in the marker byte.
             for (qsizetype size : {0, 1, 14, 15, 16, 255, 256, 65535, 65536, 70000})
                 elements.push_back(t.data(filled(size)));
             return t.array(std::move(elements));
         }},
        {"data past 16 MiB (four-byte lengths and offsets)",
         [](Tree& t) {
             std::vector<Tree::Both> elements;
             // With its added digit this datum is 16,777,222 bytes long, just over 2^24, so
             // whatever follows it starts at an offset that three bytes can't hold.
             elements.push_back(t.data(filled((16 << 20) + 5)));
             elements.push_back(t.data("after"));
             return t.array(std::move(elements));
         }},
        {"containers of 15 and more",
         [](Tree& t) {
             std::vector<Tree::Both> elements;
             std::vector<std::pair<QString, Tree::Both>> entries;
             // The marker byte holds counts up to 14, so the 40 elements and the 40 entries each
             // need a separate count.
             for (int index = 0; index < 40; ++index) {
                 elements.push_back(t.data(QByteArray::number(index)));
                 entries.emplace_back(QStringLiteral("key %1").arg(index), t.data(QByteArray::number(index)));
             }
             std::vector<Tree::Both> both;
             both.push_back(t.array(std::move(elements)));
             both.push_back(t.dictionary(std::move(entries)));
             return t.array(std::move(both));
         }},
        {"more than 255 and more than 65,535 objects",
         [](Tree& t) {
             std::vector<Tree::Both> small;
             // 300 is a count that needs two bytes and 70,000 one that needs four. With the three
             // arrays there are 70,303 objects, so references no longer fit in two bytes either.
             for (int index = 0; index < 300; ++index)
                 small.push_back(t.data({}));
             std::vector<Tree::Both> large;
             for (int index = 0; index < 70'000; ++index)
                 large.push_back(t.data({}));
             std::vector<Tree::Both> both;
             both.push_back(t.array(std::move(small)));
             both.push_back(t.array(std::move(large)));
             return t.array(std::move(both));
         }},
        {"keys outside ASCII, a lone surrogate and a character beyond the BMP",
         [](Tree& t) {
             // The last key is 20 UTF-16 units but 40 UTF-8 bytes, and the grinning face is one
             // character but two units, so a length counted in the wrong unit changes the output.
             std::vector<std::pair<QString, Tree::Both>> entries;
             entries.emplace_back(QStringLiteral("café"), t.data("1"));
             entries.emplace_back(QStringLiteral("日本語"), t.data("2"));
             entries.emplace_back(QString::fromUtf8("\xF0\x9F\x98\x80 grin"), t.data("3"));
             entries.emplace_back(QString(QChar(0xD800)) + "x", t.data("4"));
             entries.emplace_back(QString(20, QChar(0x00E9)), t.data("5"));
             return t.dictionary(std::move(entries));
         }},
        {"keys cut at U+0000, and a repeated key replacing its value in place",
         [](Tree& t) {
             // Four entries remain, in the order a, b, c and the empty key. "a" ends with
             // "replaces first3" and "c" with "replaces third4", each in its first position.
             std::vector<std::pair<QString, Tree::Both>> entries;
             entries.emplace_back(QStringLiteral("a"), t.data("first"));
             entries.emplace_back(QString("b") + QChar(0) + "hidden", t.data("second"));
             entries.emplace_back(QStringLiteral("c"), t.data("third"));
             entries.emplace_back(QString("a") + QChar(0) + "again", t.data("replaces first"));
             entries.emplace_back(QStringLiteral("c"), t.data("replaces third"));
             entries.emplace_back(QString(QChar(0)) + "all hidden", t.data("empty key"));
             return t.dictionary(std::move(entries));
         }},
    };
    for (const auto& [name, build] : cases) {
        SCOPED_TRACE(name);
        // A fresh tree for each case restarts the numbering of data at 0 and keeps objects of
        // earlier cases out of the writer.
        Tree tree;
        const Tree::Both root = build(tree);
        tree.expectSameBytes(root);
    }
}

// Random trees of arrays, dictionaries and data, with keys drawn from a small pool so that many repeat.
Tree::Both randomTree(Tree& tree, QRandomGenerator& random, int depth)
{
    // With seven keys and up to 17 entries below the root, a dictionary of more than seven entries
    // must repeat one.
    static const QStringList keys = {"items", "public.png", "a", "é", "", "public.utf8-plain-text", "日本"};
    // Depth 0 can only be data, which ends the recursion. Higher up each kind is equally likely,
    // so even the root may be a single datum.
    const int choice = depth == 0 ? 0 : random.bounded(3);
    if (choice == 0) {
        QByteArray bytes(random.bounded(40), Qt::Uninitialized);
        for (char& c : bytes)
            c = char(random.bounded(256));
        return tree.data(bytes);
    }
    // Depth 4 is the root, held to two children. The levels below take up to 17 each, so a tree
    // has at most 2 * 17 * 17 * 17 = 9,826 leaves.
    const int count = random.bounded(depth == 4 ? 3 : 18);
    if (choice == 1) {
        std::vector<Tree::Both> elements;
        for (int index = 0; index < count; ++index)
            elements.push_back(randomTree(tree, random, depth - 1));
        return tree.array(std::move(elements));
    }
    std::vector<std::pair<QString, Tree::Both>> entries;
    for (int index = 0; index < count; ++index)
        entries.emplace_back(keys.at(random.bounded(keys.size())), randomTree(tree, random, depth - 1));
    return tree.dictionary(std::move(entries));
}

TEST(PropertyListWriter, WritesWhatTheLibraryWritesForRandomTrees)
{
    QRandomGenerator random(20261217);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        Tree tree;
        const Tree::Both root = randomTree(tree, random, 4);
        tree.expectSameBytes(root);
        // A failed assertion only leaves expectSameBytes, so the loop has to stop itself to report
        // one failing round rather than hundreds.
        if (HasFailure())
            break;
    }
}

QByteArray xmlOf(const QByteArray& binary)
{
    const PropertyList::Node node = PropertyList::fromBinary(binary);
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node.get(), &xml, &length);
    // This copies the text, so the library's buffer can be freed before returning.
    const QByteArray result(xml, qsizetype(length));
    std::free(xml);
    return result;
}

TEST(PropertyListWriter, RepeatedDataDecodesToTheSameTree)
{
    Tree tree;
    std::vector<Tree::Both> items;
    for (int index = 0; index < 2000; ++index) {
        std::vector<std::pair<QString, Tree::Both>> map;
        map.emplace_back("public.png", tree.sameData("same"));
        map.emplace_back("empty", tree.sameData({}));
        items.push_back(tree.dictionary(std::move(map)));
    }
    const Tree::Both root = tree.array(std::move(items));
    const QByteArray written = tree.writer.bytes(root.object);
    EXPECT_EQ(xmlOf(written), xmlOf(PropertyList::toBinary(root.node.get())));
    // Checked apart from the XML, which would also match if both sides had lost the same items.
    EXPECT_EQ(PropertyList::arrayElements(PropertyList::fromBinary(written).get(), "root").size(), 2000);
}

TEST(PropertyListWriter, DataIsViewedNotCopied)
{
    const QByteArray large = filled(1 << 20);
    PieceWriter writer;
    const PieceWriter::Object root = writer.array();
    writer.append(root, writer.data(large));
    const QList<QByteArrayView> pieces = writer.write(root);
    // Comparing addresses rather than contents is what tells a view from a copy: one piece must
    // start exactly at the caller's first byte.
    const bool viewed = std::any_of(pieces.cbegin(), pieces.cend(),
                                    [&](QByteArrayView piece) { return piece.constData() == large.constData(); });
    EXPECT_TRUE(viewed);
}

} // namespace
