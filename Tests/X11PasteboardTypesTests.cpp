// Translation between pasteboard type identifiers and X11 selection targets, without a display.
#include "PasteboardType.h"
#include "X11PasteboardTypes.h"

#include <gtest/gtest.h>

namespace types = platform::X11PasteboardTypes;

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
    };
    for (const Case& c : cases)
        EXPECT_EQ(types::describeTargets(c.targets).types, c.types) << c.name;

    const types::Offer offer = types::describeTargets(cases.first().targets);
    EXPECT_TRUE(offer.hasPasswordHint);
    EXPECT_TRUE(offer.hasUriList);
    EXPECT_TRUE(offer.hasMozUrl);
    const types::Offer plain = types::describeTargets(cases.last().targets);
    EXPECT_FALSE(plain.hasPasswordHint || plain.hasUriList || plain.hasMozUrl);
}

TEST(X11PasteboardTypes, AListOfThousandsOfTargetsGivesEachMarkerOnceInTheOwnersOrder)
{
    // As many targets as a 64 KiB TARGETS list holds, every marker twice, the translated ones in between.
    QList<QByteArray> targets;
    QStringList markers;
    for (int i = 0; targets.size() < 16384; ++i) {
        const QByteArray marker = "com.example.marker-" + QByteArray::number(i);
        markers.append(QString::fromLatin1(marker));
        targets << marker << "UTF8_STRING" << marker << "image/png";
    }
    const types::Offer offer = types::describeTargets(targets);
    EXPECT_EQ(offer.types, QStringList({PasteboardType::text, PasteboardType::png}) + markers);
}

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
    EXPECT_TRUE(types::isConcealedHint(QByteArray("secret\n\0", 8)));
    EXPECT_FALSE(types::isConcealedHint("public"));
    EXPECT_FALSE(types::isConcealedHint("Secret"));
    EXPECT_FALSE(types::isConcealedHint(""));
}

TEST(X11PasteboardTypes, AUriListIsOneItemPerFileOrASingleWebAddress)
{
    const types::UriList files = types::parseUriList(
        "# copied by a file manager\r\nfile:///tmp/a%20b\r\nFILE:///tmp/c\nhttps://example.org/\r\n\r\n");
    EXPECT_EQ(files.fileURLs, (QList<QByteArray>{"file:///tmp/a%20b", "FILE:///tmp/c"}));
    EXPECT_FALSE(files.url);

    const types::UriList web = types::parseUriList("https://example.org/page\r\n");
    EXPECT_TRUE(web.fileURLs.isEmpty());
    EXPECT_EQ(web.url, QByteArray("https://example.org/page"));

    const types::UriList twoWeb = types::parseUriList("https://a.example/\r\nhttps://b.example/\r\n");
    EXPECT_TRUE(twoWeb.fileURLs.isEmpty());
    EXPECT_FALSE(twoWeb.url) << "several web addresses are not one URL";
}

TEST(X11PasteboardTypes, AMozillaUrlGivesItsFirstLine)
{
    const QString text = QStringLiteral("https://example.org/ä\nExample page");
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    EXPECT_EQ(types::parseMozUrl(utf16), QStringLiteral("https://example.org/ä").toUtf8());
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
    const auto data = [&](const QByteArray& name) -> std::optional<QByteArray> {
        for (const types::Target& target : targets)
            if (target.name == name)
                return target.data;
        return std::nullopt;
    };
    EXPECT_EQ(data("text/uri-list"), QByteArray("file:///tmp/one\r\nfile:///tmp/two\r\n"));
    for (const char* name : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"})
        EXPECT_EQ(data(name), QByteArray("one")) << name << ": the first item that holds the type serves it";
    EXPECT_EQ(data("text/rtf"), QByteArray("{\\rtf1}"));
    EXPECT_EQ(data("application/rtf"), QByteArray("{\\rtf1}"));
    EXPECT_EQ(data("image/png"), QByteArray("png"));
    EXPECT_EQ(data("x-kde-passwordManagerHint"), QByteArray("secret"));
    EXPECT_EQ(data("com.example.private"), QByteArray("p"));
    EXPECT_FALSE(data("public.file-url"));
    EXPECT_FALSE(data("org.nspasteboard.ConcealedType"));
    EXPECT_EQ(targets.size(), 9);

    const QList<types::Target> web = types::targetsForItems({{{PasteboardType::url, "https://example.org/"}}});
    EXPECT_EQ(web, (QList<types::Target>{{"text/uri-list", "https://example.org/\r\n"}}));
    EXPECT_TRUE(types::targetsForItems({}).isEmpty());
}
