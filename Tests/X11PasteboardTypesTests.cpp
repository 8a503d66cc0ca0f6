// Translation between pasteboard type identifiers and X11 selection targets, without a display.
#include "PasteboardType.h"
#include "X11PasteboardTypes.h"

#include <gtest/gtest.h>

namespace types = platform::X11PasteboardTypes;

// The lists are compared whole, so the order of the types is checked too. Translated types come
// first in a fixed order: the first case offers html before rtf and tiff before png, yet expects
// rtf, html, png, tiff. Names without a translation follow in the order they were offered. A bare
// STRING does not count as text.
TEST(X11PasteboardTypes, ReportsEachTranslatedTypeAndMarkerOnceButNoProtocolTargets)
{
    struct Case {
        const char* name;
        QList<QByteArray> targets;
        QStringList types;
    };
    const QList<Case> cases{
        {"every kind of target",
         {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "STRING", "TEXT", "COMPOUND_TEXT", "UTF8_STRING",
          "text/plain", "text/html", "application/rtf", "image/tiff", "image/png", "org.nspasteboard.source",
          "org.nspasteboard.TransientType", "Pasteboard generator type", "x-kde-passwordManagerHint",
          "text/uri-list", "text/x-moz-url"},
         {PasteboardType::text, PasteboardType::rtf, PasteboardType::html, PasteboardType::png, PasteboardType::tiff,
          "org.nspasteboard.source", "org.nspasteboard.TransientType", "Pasteboard generator type"}},
        {"targets named like the types they translate to",
         {"image/png", "public.png", "UTF8_STRING", "public.utf8-plain-text"},
         {PasteboardType::text, PasteboardType::png}},
        {"only a target named like a type, twice",
         {"public.html", "com.example.marker", "public.html"},
         {PasteboardType::html, "com.example.marker"}},
        {"protocol targets only", {"TARGETS", "STRING"}, {}},
        {"files copied in Caja (MATE), its targets as it offers them",
         {"TIMESTAMP", "TARGETS", "MULTIPLE", "x-special/mate-copied-files", "text/uri-list", "UTF8_STRING",
          "COMPOUND_TEXT", "TEXT", "STRING", "text/plain;charset=utf-8", "text/plain"},
         {PasteboardType::text, "x-special/mate-copied-files"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(types::describeTargets(c.targets).types, c.types) << c.name;

    // The checks below pick cases by position: the first holds all three flagged targets, index 3
    // only protocol targets, the last the Caja list. A case added or moved must keep these places.
    // The flags are the only trace of the hint and the two URL targets, since none of them appears
    // in the expected types.
    const types::Offer offer = types::describeTargets(cases.first().targets);
    EXPECT_TRUE(offer.hasPasswordHint);
    EXPECT_TRUE(offer.hasUriList);
    EXPECT_TRUE(offer.hasMozUrl);
    const types::Offer plain = types::describeTargets(cases[3].targets);
    EXPECT_FALSE(plain.hasPasswordHint || plain.hasUriList || plain.hasMozUrl);
    EXPECT_TRUE(types::describeTargets(cases.last().targets).hasUriList) << "Caja's copy is read as its files";
}

TEST(X11PasteboardTypes, AListOfThousandsOfTargetsGivesEachMarkerOnceInTheOwnersOrder)
{
    // As many targets as a 64 KiB TARGETS list holds, every marker twice, the translated ones in between.
    QList<QByteArray> targets;
    QStringList markers;
    // Each round adds four targets, so 16384 targets take 4096 rounds and leave 4096 distinct
    // markers. At four bytes per target that fills 64 KiB.
    for (int i = 0; targets.size() < 16384; ++i) {
        const QByteArray marker = "com.example.marker-" + QByteArray::number(i);
        markers.append(QString::fromLatin1(marker));
        targets << marker << "UTF8_STRING" << marker << "image/png";
    }
    const types::Offer offer = types::describeTargets(targets);
    // Expects 2 + 4096 entries: text and png lead although the first marker was offered before
    // both.
    EXPECT_EQ(offer.types, QStringList({PasteboardType::text, PasteboardType::png}) + markers);
}

// The choice follows the preference of the type, not the order of the offer: the first case lists
// text/plain first and still expects the charset form, which goes before UTF8_STRING, which goes
// before text/plain. An empty result means that no offered target can serve the type. Two rules
// show in the empty cases: file and web URLs get no target here even when the owner offers a
// uri-list, and a name such as text/html is a target, not a type, so asking for it as a type finds
// nothing.
TEST(X11PasteboardTypes, ReadsEachTypeThroughItsPreferredOfferedTarget)
{
    struct Case {
        QString type;
        QList<QByteArray> targets;
        QByteArray expected;
    };
    const QList<Case> cases{
        {PasteboardType::text, {"text/plain", "UTF8_STRING", "text/plain;charset=utf-8"}, "text/plain;charset=utf-8"},
        {PasteboardType::text, {"text/plain", "UTF8_STRING"}, "UTF8_STRING"},
        {PasteboardType::text, {"text/plain"}, "text/plain"},
        {PasteboardType::text, {"STRING"}, ""},
        {PasteboardType::rtf, {"application/rtf", "text/rtf"}, "text/rtf"},
        {PasteboardType::rtf, {"application/rtf"}, "application/rtf"},
        {PasteboardType::html, {"text/html"}, "text/html"},
        {PasteboardType::jpeg, {"image/png"}, ""},
        {PasteboardType::source, {"org.nspasteboard.source"}, "org.nspasteboard.source"},
        {PasteboardType::fileURL, {"text/uri-list", "public.file-url"}, ""},
        {PasteboardType::url, {"text/uri-list", "public.url"}, ""},
        {"TARGETS", {"TARGETS"}, ""},
        {"text/html", {"text/html"}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(types::targetFor(c.type, c.targets), c.expected) << c.type.toStdString();
}

TEST(X11PasteboardTypes, OnlyTheSecretHintConceals)
{
    EXPECT_TRUE(types::isConcealedHint("secret"));
    // The length is given because the constructor would otherwise stop at the NUL: six letters, a
    // line feed and the NUL make 8 bytes. Such an ending does not keep the hint from matching.
    EXPECT_TRUE(types::isConcealedHint(QByteArray("secret\n\0", 8)));
    EXPECT_FALSE(types::isConcealedHint("public"));
    // The comparison is case-sensitive.
    EXPECT_FALSE(types::isConcealedHint("Secret"));
    EXPECT_FALSE(types::isConcealedHint(""));
}

TEST(X11PasteboardTypes, AUriListIsOneItemPerFileOrASingleWebAddress)
{
    struct Case {
        const char* name;
        QByteArray data;
        QList<QByteArray> files;
        // Cases that leave this out expect no web address, which differs from an empty one.
        std::optional<QByteArray> url = std::nullopt;
        // False says that the data is only the beginning of a longer property, so its last line
        // may be cut.
        bool whole = true;
        // With -1 the number of files is not limited.
        qsizetype maxFiles = -1;
    };
    // Data with NULs needs its length spelled out, or the text would end at the first one: two
    // addresses of 13 bytes with a NUL between them make 27. Change the number together with the
    // text. In the first case the comment line and the web address are dropped because files are
    // present, and FILE: is accepted as a file scheme but handed back as written.
    const QList<Case> cases{
        {"files with a comment, mixed line ends and a web address",
         "# copied by a file manager\r\nfile:///tmp/a%20b\r\nFILE:///tmp/c\nhttps://example.org/\r\n\r\n",
         {"file:///tmp/a%20b", "FILE:///tmp/c"}},
        {"a single web address", "https://example.org/page\r\n", {}, "https://example.org/page"},
        {"several web addresses are not one URL", "https://a.example/\r\nhttps://b.example/\r\n", {}},
        {"a list ending in a NUL without a line break, as PCManFM offers it",
         QByteArray("file:///tmp/x/alpha.txt\r\nfile:///tmp/x/beta.txt\r\nfile:///tmp/x/gamma.txt\0", 73),
         {"file:///tmp/x/alpha.txt", "file:///tmp/x/beta.txt", "file:///tmp/x/gamma.txt"}},
        {"NULs at the end of the property", QByteArray("file:///tmp/x/a.txt\r\n\0\0\0", 24), {"file:///tmp/x/a.txt"}},
        {"a NUL between two addresses", QByteArray("file:///tmp/a\0file:///tmp/b", 27),
         {"file:///tmp/a", "file:///tmp/b"}},
        {"a web address ending in a NUL", QByteArray("https://example.org/\0", 21), {}, "https://example.org/"},
        {"the start of a longer list: its cut last line is left out",
         "file:///tmp/a\r\nfile:///tmp/b\r\nfile:///tmp/longer-na", {"file:///tmp/a", "file:///tmp/b"}, {}, false},
        {"the start of a longer list is never a single web address", "https://example.org/\r\nhttps://exa", {},
         {}, false},
        {"read no further than the files asked for", "file:///tmp/a\nfile:///tmp/b\nhttps://example.org/\nfile:///tmp/c\n",
         {"file:///tmp/a", "file:///tmp/b"}, {}, true, 2},
    };
    for (const Case& c : cases) {
        // For a cut list even one complete web address gives no URL, since the unread rest may
        // hold another.
        const types::UriList list = types::parseUriList(c.data, c.whole, c.maxFiles);
        EXPECT_EQ(list.fileURLs, c.files) << c.name;
        EXPECT_EQ(list.url, c.url) << c.name;
    }
}

TEST(X11PasteboardTypes, AMozillaUrlGivesItsFirstLine)
{
    const QString text = QStringLiteral("https://example.org/ä\nExample page");
    // The size counts 16-bit units, hence the factor of two: 34 units give 68 bytes. They are in
    // the byte order of the machine, with no byte order mark. The ä is one unit here but two bytes
    // in the UTF-8 result.
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    EXPECT_EQ(types::parseMozUrl(utf16), QStringLiteral("https://example.org/ä").toUtf8());
    // Empty data gives no value rather than an empty address.
    EXPECT_EQ(types::parseMozUrl(QByteArray()), std::nullopt);
}

TEST(X11PasteboardTypes, AWrittenPasteboardIsServedUnderEveryTargetOfItsTypes)
{
    const QList<types::Target> targets = types::targetsForItems(
        {{{PasteboardType::fileURL, "file:///tmp/one"},
          {PasteboardType::text, "one"},
          {PasteboardType::rtf, "{\\rtf1}"},
          {PasteboardType::concealed, ""},
          {"com.example.private", "p"}},
         {{PasteboardType::fileURL, "file:///tmp/two"}, {PasteboardType::text, "two"}, {PasteboardType::png, "png"}}});
    // Returns nothing for a name that is not offered, so the checks for absence below are not
    // confused with a target whose data is empty.
    const auto data = [&](const QByteArray& name) -> std::optional<QByteArray> {
        for (const types::Target& target : targets)
            if (target.name == name)
                return target.data;
        return std::nullopt;
    };
    // The file URLs of both items are gathered into one list, and each line, the last included,
    // ends in CR LF.
    EXPECT_EQ(data("text/uri-list"), QByteArray("file:///tmp/one\r\nfile:///tmp/two\r\n"));
    // Here the word copy comes first and line feeds only separate the lines, so nothing follows
    // the last address.
    EXPECT_EQ(data("x-special/gnome-copied-files"), QByteArray("copy\nfile:///tmp/one\nfile:///tmp/two"));
    EXPECT_EQ(data("x-special/mate-copied-files"), QByteArray("copy\nfile:///tmp/one\nfile:///tmp/two"));
    for (const char* name : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"})
        EXPECT_EQ(data(name), QByteArray("one")) << name << ": the first item that holds the type serves it";
    EXPECT_EQ(data("text/rtf"), QByteArray("{\\rtf1}"));
    EXPECT_EQ(data("application/rtf"), QByteArray("{\\rtf1}"));
    // The png comes from the second item, as the first holds none.
    EXPECT_EQ(data("image/png"), QByteArray("png"));
    // The concealed marker carries empty data; its presence alone produces the hint.
    EXPECT_EQ(data("x-kde-passwordManagerHint"), QByteArray("secret"));
    EXPECT_EQ(data("com.example.private"), QByteArray("p"));
    // Types that have X11 targets are not offered under their own names as well, unlike the
    // private type above.
    EXPECT_FALSE(data("public.file-url"));
    EXPECT_FALSE(data("org.nspasteboard.ConcealedType"));
    // Three file targets, three for text, two for rtf, and one each for png, the hint and the
    // private type make 11. A second text target from the other item would raise the count.
    EXPECT_EQ(targets.size(), 11);

    // Files without a text of their own: their paths, one per line, are the text.
    const QList<types::Target> files = types::targetsForItems(
        {{{PasteboardType::fileURL, "file:///tmp/a%20b.txt"}}, {{PasteboardType::fileURL, "file:///home/me/n%C3%A4.md"}}});
    // The order of the targets counts too. The address targets keep the percent-encoding, while
    // the text decodes it: %20 becomes a space and the bytes %C3%A4 become ä.
    EXPECT_EQ(files, (QList<types::Target>{
                         {"text/uri-list", "file:///tmp/a%20b.txt\r\nfile:///home/me/n%C3%A4.md\r\n"},
                         {"x-special/gnome-copied-files", "copy\nfile:///tmp/a%20b.txt\nfile:///home/me/n%C3%A4.md"},
                         {"x-special/mate-copied-files", "copy\nfile:///tmp/a%20b.txt\nfile:///home/me/n%C3%A4.md"},
                         {"text/plain;charset=utf-8", "/tmp/a b.txt\n/home/me/nä.md"},
                         {"UTF8_STRING", "/tmp/a b.txt\n/home/me/nä.md"},
                         {"text/plain", "/tmp/a b.txt\n/home/me/nä.md"}}));

    // A file URL kept with the NUL its list ended in (as stored before NULs ended a line) is written without.
    const QList<types::Target> stored = types::targetsForItems(
        {{{PasteboardType::fileURL, "file:///tmp/x/beta.txt"}},
         {{PasteboardType::fileURL, QByteArray("file:///tmp/x/gamma.txt\0", 24)}}});
    EXPECT_EQ(stored, (QList<types::Target>{
                          {"text/uri-list", "file:///tmp/x/beta.txt\r\nfile:///tmp/x/gamma.txt\r\n"},
                          {"x-special/gnome-copied-files", "copy\nfile:///tmp/x/beta.txt\nfile:///tmp/x/gamma.txt"},
                          {"x-special/mate-copied-files", "copy\nfile:///tmp/x/beta.txt\nfile:///tmp/x/gamma.txt"},
                          {"text/plain;charset=utf-8", "/tmp/x/beta.txt\n/tmp/x/gamma.txt"},
                          {"UTF8_STRING", "/tmp/x/beta.txt\n/tmp/x/gamma.txt"},
                          {"text/plain", "/tmp/x/beta.txt\n/tmp/x/gamma.txt"}}));

    const QList<types::Target> web = types::targetsForItems({{{PasteboardType::url, "https://example.org/"}}});
    // A web address gives neither the copied-files targets nor a text made from it.
    EXPECT_EQ(web, (QList<types::Target>{{"text/uri-list", "https://example.org/\r\n"}}));
    EXPECT_TRUE(types::targetsForItems({}).isEmpty());
}
