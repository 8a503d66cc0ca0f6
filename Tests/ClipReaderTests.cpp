// The clip reader: classification, trimming to the byte budget, summaries, previews, identities and
// thumbnails, including corrupt and hostile images.
#include "BlankPNG.h"
#include "ClipReader.h"
#include "CraftedJPEG.h"
#include "CraftedTIFF.h"
#include "HistoryLimits.h"
#include "PasteboardType.h"
#include "PlainText.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>
#include <QLinearGradient>
#include <QPainter>
#include <gtest/gtest.h>

namespace PT = PasteboardType;
using Item = ClipPayload::Item;
using Result = std::variant<CapturedClip, SkipReason>;

namespace {

constexpr qint64 budget = ProductPolicy::maxItemBytes;

Result make(const QList<Item>& items, qint64 maxBytes = budget)
{
    return ClipReader::make(items, QStringLiteral("com.example.Source"), QStringLiteral("Source"), maxBytes);
}

std::optional<SkipReason> skipOf(const Result& result)
{
    if (const SkipReason* skip = std::get_if<SkipReason>(&result))
        return *skip;
    return std::nullopt;
}

// The captured clip; fails the test when the result is a skip.
CapturedClip clipOf(const Result& result)
{
    if (const SkipReason* skip = std::get_if<SkipReason>(&result)) {
        ADD_FAILURE() << "skipped: " << skip->message().toStdString();
        return {};
    }
    return std::get<CapturedClip>(result);
}

Item textItem(const QString& text)
{
    return {{PT::text, text.toUtf8()}};
}

Item fileItem(const QString& url)
{
    return {{PT::fileURL, url.toUtf8()}};
}

// A picture whose left half is red and right half blue, so orientation can be checked.
QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    return image;
}

QByteArray encode(const QImage& image, const char* format)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return buffer.data();
}

// The picture in each of the three image formats.
struct Encodings {
    QByteArray png;
    QByteArray jpeg;
    QByteArray tiff;
};

Encodings encodings(const QImage& image)
{
    return {encode(image, "png"), encode(image, "jpeg"), encode(image, "tiff")};
}

// A JPEG carrying an EXIF orientation tag (6: the stored picture is shown turned 90 degrees clockwise).
QByteArray jpegWithOrientation(const QImage& image, quint16 orientation)
{
    const QByteArray jpeg = encode(image, "jpeg");
    QByteArray app1("\xff\xe1\x00\x22"
                    "Exif\x00\x00"
                    "MM\x00\x2a\x00\x00\x00\x08"
                    "\x00\x01"
                    "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x00\x00\x00"
                    "\x00\x00\x00\x00",
                    36);
    app1[29] = char(orientation);
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (24 - 8 * i));
    return bytes;
}

QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    return bigEndian(quint32(data.size())) + type + data + bigEndian(crc32(type + data));
}

// A well-formed PNG header that claims the given size, followed by a tiny (wrong) image data chunk:
// what a decompression bomb or a lying file looks like before anything is decoded.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    const QByteArray header = bigEndian(width) + bigEndian(height) + QByteArray("\x01\x00\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header)
        + pngChunk("IDAT", QByteArray("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) + pngChunk("IEND", {});
}

// A JPEG claiming `side` by `side` pixels of colour, each of its components in a scan of its own: the
// decoder then keeps the coefficients of every block of the whole image until the last scan.
QByteArray jpegWithScanPerComponent(int side)
{
    QByteArray jpeg = encode(picture(16, 16), "jpeg");
    for (qsizetype at = 2; at + 4 <= jpeg.size();) {
        const int marker = uchar(jpeg[at + 1]);
        const qsizetype length = uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]);
        if (marker == 0xc0) { // the frame: height and width
            jpeg[at + 5] = jpeg[at + 7] = char(side >> 8);
            jpeg[at + 6] = jpeg[at + 8] = char(side & 0xff);
        } else if (marker == 0xda) { // the first scan: only its first component stays
            const int components = uchar(jpeg[at + 4]);
            const QByteArray rest = jpeg.mid(at + 5 + 2 * components, length - 3 - 2 * components);
            const QByteArray scan = QByteArray("\xff\xda\x00", 3) + char(5 + rest.size()) + char(1)
                + jpeg.mid(at + 5, 2) + rest;
            return jpeg.left(at) + scan + jpeg.mid(at + 2 + length);
        }
        at += 2 + length;
    }
    ADD_FAILURE() << "no scan in the JPEG";
    return jpeg;
}

// The resident memory of this process, and its peak since the last reset (in bytes).
qint64 memoryFigure(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// How much the process's peak resident memory rose above its present size while `work` ran.
template <typename Work>
qint64 peakMemoryGrowth(Work work)
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) {
        ADD_FAILURE() << "the peak memory cannot be reset";
        return -1;
    }
    clear.close();
    const qint64 before = memoryFigure("VmRSS");
    work();
    return memoryFigure("VmHWM") - before;
}

// The PNG colour types blankPNG is given.
enum { grey = 0, colour = 2, colourAndAlpha = 6 };

QImage decodePNG(const QByteArray& png)
{
    QImage image;
    EXPECT_TRUE(image.loadFromData(png, "png"));
    return image;
}

// A copied image and the full size it is kept with; empty where it is refused.
struct ImageCase {
    const char* name;
    QByteArray bytes;
    QSize size;
};

// Expects each image, copied alone as the type, to be kept with its full size and a thumbnail of at most
// 800 pixels a side, or, where its size is empty, refused as unsupported.
void expectImages(const QList<ImageCase>& cases, const QString& type)
{
    for (const ImageCase& c : cases) {
        const Result result = make({Item{{type, c.bytes}}});
        if (c.size.isEmpty()) {
            EXPECT_EQ(skipOf(result), SkipReason::unsupported()) << c.name;
            continue;
        }
        const CapturedClip clip = clipOf(result);
        EXPECT_EQ(clip.summary.title, QStringLiteral("Image %1 \u00d7 %2").arg(c.size.width()).arg(c.size.height()))
            << c.name;
        EXPECT_EQ(clip.preview.imagePixelSize, (QList<qint64>{c.size.width(), c.size.height()})) << c.name;
        EXPECT_EQ(clip.payload.items, (QList<Item>{Item{{type, c.bytes}}})) << c.name;
        ASSERT_TRUE(clip.preview.imagePNG) << c.name;
        const double scale = std::min(1.0, 800.0 / std::max(c.size.width(), c.size.height()));
        const QSize thumbnail(std::max(1, qRound(c.size.width() * scale)), std::max(1, qRound(c.size.height() * scale)));
        EXPECT_EQ(decodePNG(*clip.preview.imagePNG).size(), thumbnail) << c.name;
    }
}

class ClipReaderTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

} // namespace

// Skips

TEST_F(ClipReaderTest, NothingUsableIsUnsupportedOrEmpty)
{
    struct Case {
        const char* name;
        QList<Item> items;
        SkipReason expected;
    };
    const Case cases[] = {
        {"no items", {}, SkipReason::unsupported()},
        {"empty maps", {Item{}, Item{}}, SkipReason::unsupported()},
        {"unsupported types only", {Item{{"com.example.private", "data"}}}, SkipReason::unsupported()},
        {"white space only", {textItem(" \n\n \t\r\n")}, SkipReason::empty()},
        {"empty text", {textItem("")}, SkipReason::empty()},
        {"file URL that is a web address", {fileItem("https://example.com/a")}, SkipReason::empty()},
        {"file URL text that is not UTF-8", {Item{{PT::fileURL, QByteArray("file:///tmp/\xff", 13)}}},
         SkipReason::empty()},
        {"undecodable image", {Item{{PT::png, "\x89PNG\r\n\x1a\nnot really"}}}, SkipReason::unsupported()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(skipOf(make(c.items)), c.expected) << c.name;
}

// Text

TEST_F(ClipReaderTest, TextSummaryPreviewAndIdentity)
{
    const QString text = QStringLiteral("\n  \t\r\n\u2028 \u00a0 \tFirst line \t\nsecond line\n");
    const CapturedClip clip = clipOf(make({textItem(text)}));
    EXPECT_EQ(clip.kind, ClipKind(ClipKind::text));
    EXPECT_EQ(clip.summary.title, QStringLiteral("First line"));
    EXPECT_EQ(clip.summary.searchText, text);
    EXPECT_EQ(clip.summary.detail, QStringLiteral("35 characters"));
    EXPECT_EQ(clip.summary.sourceBundleID, QStringLiteral("com.example.Source"));
    EXPECT_EQ(clip.summary.sourceAppName, QStringLiteral("Source"));
    EXPECT_TRUE(clip.summary.hasPlainText);
    ClipPreview preview;
    preview.text = text;
    EXPECT_EQ(clip.preview, preview);
    EXPECT_EQ(clip.identity, text.toUtf8());
    EXPECT_EQ(clip.payload, ClipPayload{{textItem(text)}});
}

TEST_F(ClipReaderTest, TextLimitsCountCharacters)
{
    // "e" with a combining acute accent: one character, two code units.
    const QString e = QStringLiteral("e\u0301");
    const CapturedClip clip = clipOf(make({textItem(e.repeated(25000))}));
    EXPECT_EQ(clip.summary.title, e.repeated(200));
    EXPECT_EQ(clip.summary.searchText, e.repeated(4096));
    EXPECT_EQ(clip.preview.text, e.repeated(20000));
    EXPECT_EQ(clip.summary.detail, QStringLiteral("25,000 characters"));
    EXPECT_EQ(clip.identity, e.repeated(25000).toUtf8());

    // Flags (two regional indicators each) and characters of many combining marks count as one each.
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    EXPECT_EQ(clipOf(make({textItem(flag.repeated(5000))})).summary.title, flag.repeated(200));
    const QString heavy = QStringLiteral("a") + QString(30, QChar(0x0301));
    const CapturedClip marks = clipOf(make({textItem(heavy.repeated(300))}));
    EXPECT_EQ(marks.summary.title, heavy.repeated(200));
    EXPECT_EQ(marks.summary.detail, QStringLiteral("300 characters"));

    const CapturedClip source = clipOf(ClipReader::make({textItem("x")}, std::nullopt, std::nullopt, budget));
    EXPECT_EQ(source.summary.sourceBundleID, std::nullopt);
    EXPECT_EQ(source.summary.sourceAppName, std::nullopt);
}

TEST_F(ClipReaderTest, TitleIsTheFirstNonBlankLine)
{
    const std::pair<QString, QString> cases[] = {
        {"one", "one"},
        {"\r\n\r\n  two  \r\nthree", "two"},
        {"\v\f\u0085\u2029four", "four"},
        {"\t \t\n\u3000five\u3000", "five"}, // ideographic space is horizontal white space
        {"   six   seven  ", "six   seven"},
    };
    for (const auto& [text, title] : cases)
        EXPECT_EQ(clipOf(make({textItem(text)})).summary.title, title) << text.toStdString();
}

TEST_F(ClipReaderTest, TextAndImageIsTextAndKeepsTheImageWhenItFits)
{
    const QByteArray png = encode(picture(20, 10), "png");
    const Item item{{PT::text, "caption"}, {PT::png, png}};
    const CapturedClip clip = clipOf(make({item}));
    EXPECT_EQ(clip.kind, ClipKind(ClipKind::text));
    EXPECT_EQ(clip.payload, ClipPayload{{item}});
    EXPECT_EQ(clip.identity, QByteArray("caption"));
}

TEST_F(ClipReaderTest, TextFromEachPlainTextSource)
{
    struct Case {
        const char* name;
        Item item;
        ClipKind kind;
        QString title;
    };
    const Case cases[] = {
        {"HTML", Item{{PT::html, "<style>p{}</style><p>Hello</p><p>World</p>"}}, ClipKind::text, "Hello"},
        {"RTF", Item{{PT::rtf, "{\\rtf1\\ansi Rich \\b text\\b0\\par}"}}, ClipKind::text, "Rich text"},
        {"URL", Item{{PT::url, "https://example.com/x"}}, ClipKind::link, "https://example.com/x"},
        {"HTML of a link", Item{{PT::html, "<a href=\"x\">https://example.com/y</a>"}}, ClipKind::link,
         "https://example.com/y"},
    };
    for (const Case& c : cases) {
        const CapturedClip clip = clipOf(make({c.item}));
        EXPECT_EQ(clip.kind, c.kind) << c.name;
        EXPECT_EQ(clip.summary.title, c.title) << c.name;
    }
}

// Links

TEST(ClipReaderWebURL, AcceptsOnlyHttpAddressesWithAHost)
{
    const QString longPath = QStringLiteral("https://example.com/") + QString(4096 - 20, u'a');
    ASSERT_EQ(longPath.size(), 4096);
    struct Case {
        QString text;
        bool isLink;
    };
    const Case cases[] = {
        {"https://example.com/path?q=1#top", true},
        {"http://example.com", true},
        {"  https://example.com/a \n", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"HtTp://example.com", true},
        {longPath, true},
        {longPath + "b", false},
        {"https://example.com/a b", false},
        {"https://example.com/a\u00a0b", false},
        {"https://example.com/a\nb", false},
        {"ftp://example.com/file", false},
        {"mailto:someone@example.com", false},
        {"http://", false},
        {"http:///path", false},
        {"http:path", false},
        {"example.com", false},
        {"just words", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClipReader::webURL(c.text).has_value(), c.isLink) << c.text.toStdString();
    EXPECT_EQ(ClipReader::webURL("  https://example.com/a \n"), QUrl("https://example.com/a"));
}

TEST_F(ClipReaderTest, LinkSummaryPreviewAndIdentity)
{
    const CapturedClip clip = clipOf(make({textItem(" https://www.example.com/docs?id=7\n")}));
    EXPECT_EQ(clip.kind, ClipKind(ClipKind::link));
    EXPECT_EQ(clip.summary.title, QStringLiteral("https://www.example.com/docs?id=7"));
    EXPECT_EQ(clip.summary.searchText,
              QStringLiteral("https://www.example.com/docs?id=7\n https://www.example.com/docs?id=7\n"));
    EXPECT_EQ(clip.summary.detail, QStringLiteral("www.example.com"));
    EXPECT_TRUE(clip.summary.hasPlainText);
    EXPECT_EQ(clip.preview.link, QUrl("https://www.example.com/docs?id=7"));
    EXPECT_EQ(clip.preview.text, QStringLiteral(" https://www.example.com/docs?id=7\n"));
    EXPECT_EQ(clip.identity, QByteArray("https://www.example.com/docs?id=7"));

    // The same address without the white space is the same item; as texts they would differ.
    EXPECT_EQ(clipOf(make({textItem("https://www.example.com/docs?id=7")})).identity, clip.identity);
    EXPECT_NE(clipOf(make({textItem(" hello\n")})).identity, clipOf(make({textItem("hello")})).identity);
}

TEST_F(ClipReaderTest, LinkTitleAndSearchTextAreCut)
{
    const QString address = QStringLiteral("https://example.com/") + QString(4000, u'p');
    const CapturedClip clip = clipOf(make({textItem(address)}));
    EXPECT_EQ(clip.kind, ClipKind(ClipKind::link));
    EXPECT_EQ(clip.summary.title, address.left(300));
    EXPECT_EQ(clip.summary.searchText, QString(address + u'\n' + address).left(4096));
    EXPECT_EQ(clip.preview.text, address.left(2000));
}

TEST_F(ClipReaderTest, AddressesThatAreNotLinksAreText)
{
    for (const QString& text : {QStringLiteral("https://exa mple.com"), QStringLiteral("ftp://example.com"),
                                QStringLiteral("http://"), QStringLiteral("https://example.com/") + QString(4077, u'x')})
        EXPECT_EQ(clipOf(make({textItem(text)})).kind, ClipKind(ClipKind::text)) << text.left(40).toStdString();
}

// Files

TEST_F(ClipReaderTest, FilesSummaryPreviewAndIdentity)
{
    const CapturedClip three = clipOf(make({fileItem("file:///home/me/Report%20Q1.pdf"),
                                            fileItem("file:///home/me/b.txt"), fileItem("file:///tmp/dir/")}));
    EXPECT_EQ(three.kind, ClipKind(ClipKind::files));
    EXPECT_EQ(three.summary.title, QStringLiteral("Report Q1.pdf and 2 more"));
    EXPECT_EQ(three.summary.detail, QStringLiteral("3 files"));
    EXPECT_EQ(three.summary.searchText, QStringLiteral("/home/me/Report Q1.pdf\n/home/me/b.txt\n/tmp/dir"));
    EXPECT_TRUE(three.summary.hasPlainText);
    EXPECT_EQ(three.preview.fileURLs, (QList<QUrl>{QUrl("file:///home/me/Report%20Q1.pdf"),
                                                   QUrl("file:///home/me/b.txt"), QUrl("file:///tmp/dir/")}));
    EXPECT_EQ(three.identity, QByteArray("file:///home/me/Report%20Q1.pdf\nfile:///home/me/b.txt\nfile:///tmp/dir/"));

    // The search text is the files' plain text.
    EXPECT_EQ(three.summary.searchText, PlainText::string(three.payload));

    // One file: its name, and its folder's path.
    struct Case {
        const char* url;
        QString title;
        QString detail;
    };
    const Case cases[] = {
        {"file:///home/me/notes.txt", "notes.txt", "/home/me"},
        {"file:///tmp/dir/", "dir", "/tmp"},
        {"file:///etc", "etc", "/"},
        {"file:///", "/", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const CapturedClip one = clipOf(make({fileItem(c.url)}));
        EXPECT_EQ(one.summary.title, c.title);
        EXPECT_EQ(one.summary.detail, c.detail);
    }
}

TEST_F(ClipReaderTest, FilesWinOverTextAndImagesAndUnusableURLsAreSkipped)
{
    const QByteArray png = encode(picture(4, 4), "png");
    const CapturedClip clip = clipOf(make({
        Item{{PT::text, "some text"}, {PT::png, png}},
        fileItem("https://example.com/not-a-file"),
        fileItem("file:///home/me/a.txt"),
    }));
    EXPECT_EQ(clip.kind, ClipKind(ClipKind::files));
    EXPECT_EQ(clip.summary.title, QStringLiteral("a.txt"));
    EXPECT_EQ(clip.identity, QByteArray("file:///home/me/a.txt"));
    EXPECT_EQ(clip.payload.items.size(), 3);
}

TEST_F(ClipReaderTest, AtMost500ItemsAndAPreviewOf200Files)
{
    QList<Item> items;
    for (int i = 0; i < 600; ++i)
        items.append(fileItem(QStringLiteral("file:///tmp/f%1").arg(i)));
    const CapturedClip clip = clipOf(make(items));
    EXPECT_EQ(clip.payload.items.size(), 500);
    EXPECT_EQ(clip.summary.detail, QStringLiteral("500 files"));
    EXPECT_EQ(clip.summary.title, QStringLiteral("f0 and 499 more"));
    ASSERT_TRUE(clip.preview.fileURLs);
    EXPECT_EQ(clip.preview.fileURLs->size(), 200);
    EXPECT_EQ(clip.preview.fileURLs->last(), QUrl("file:///tmp/f199"));
    EXPECT_TRUE(clip.identity.endsWith("file:///tmp/f499"));
    EXPECT_EQ(clip.summary.searchText.size(), 4096);
}

// Trimming to the byte budget

TEST_F(ClipReaderTest, AnImageLargerThanTheBudgetAloneIsOversized)
{
    const QByteArray bigPNG = QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(25 * 1024 * 1024, 'x');
    EXPECT_EQ(skipOf(make({Item{{PT::png, bigPNG}}})), SkipReason::oversized());

    // With a short text beside it, the clip is the text and the image is left out.
    const CapturedClip clip = clipOf(make({Item{{PT::text, "short"}, {PT::png, bigPNG}}}));
    EXPECT_EQ(clip.kind, ClipKind(ClipKind::text));
    EXPECT_EQ(clip.payload, ClipPayload{{textItem("short")}});
}

TEST_F(ClipReaderTest, EarlierItemsAreServedFirst)
{
    const QByteArray fifteen(15 * 1024 * 1024, 'a');
    const CapturedClip clip = clipOf(make({Item{{PT::text, fifteen}}, Item{{PT::text, fifteen}}}));
    EXPECT_EQ(clip.payload, (ClipPayload{{Item{{PT::text, fifteen}}}}));
    EXPECT_EQ(clip.summary.detail, QStringLiteral("15,728,640 characters"));
}

TEST_F(ClipReaderTest, TrimmingTable)
{
    const auto [png, jpeg, tiff] = encodings(picture(4, 4));
    struct Case {
        const char* name;
        QList<Item> items;
        qint64 maxBytes;
        QList<Item> payload;
    };
    const Case cases[] = {
        {"only one image type per item, the first in type order",
         {Item{{PT::tiff, tiff}, {PT::png, png}, {PT::text, "t"}}}, budget,
         {Item{{PT::text, "t"}, {PT::png, png}}}},
        {"jpeg before tiff", {Item{{PT::tiff, tiff}, {PT::jpeg, jpeg}}}, budget, {Item{{PT::jpeg, jpeg}}}},
        {"a later, smaller representation still fits",
         {Item{{PT::text, QByteArray(100, 't')}, {PT::html, "<b>h</b>"}}}, 50, {Item{{PT::html, "<b>h</b>"}}}},
        {"a later, smaller image type still fits",
         {Item{{PT::text, "t"}, {PT::png, png}, {PT::tiff, QByteArray("II*\0", 4)}}}, png.size(),
         {Item{{PT::text, "t"}, {PT::tiff, QByteArray("II*\0", 4)}}}},
        {"exactly the budget fits", {Item{{PT::text, "1234"}, {PT::html, "5678"}}}, 8,
         {Item{{PT::text, "1234"}, {PT::html, "5678"}}}},
        {"types outside the supported list are never kept",
         {Item{{PT::text, "t"}, {"com.example.private", "p"}}, Item{{"com.example.private", "p"}}}, budget,
         {Item{{PT::text, "t"}}}},
        {"empty items disappear", {Item{}, textItem("t"), Item{}}, budget, {textItem("t")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clipOf(make(c.items, c.maxBytes)).payload, ClipPayload{c.payload}) << c.name;
}

TEST_F(ClipReaderTest, AKindThatDoesNotSurviveTrimmingIsOversized)
{
    // Files first, but only the text fits: no longer the same kind.
    const Item files = fileItem(QStringLiteral("file:///tmp/") + QString(100, u'f'));
    EXPECT_EQ(skipOf(make({files, textItem("t")}, 10)), SkipReason::oversized());
    // A link whose plain text no longer fits, leaving only an HTML text that is no link.
    EXPECT_EQ(skipOf(make({Item{{PT::text, "https://example.com/long/path"}, {PT::html, "words"}}}, 10)),
              SkipReason::oversized());
    // Nothing fits at all.
    EXPECT_EQ(skipOf(make({textItem("text")}, 3)), SkipReason::oversized());
}

TEST_F(ClipReaderTest, WhatWasTooLargeToReadStillDecidesWhatTheCopyIs)
{
    // The pasteboard left these types unread for their size; only the rest was read.
    const QByteArray png = encode(picture(4, 4), "png");
    struct Case {
        const char* name;
        Item read;
        QStringList tooLarge;
        std::variant<ClipKind, SkipReason> expected;
    };
    const QList<Case> cases{
        {"a text alone", Item{}, {PT::text}, SkipReason::oversized()},
        {"an image alone", Item{}, {PT::png}, SkipReason::oversized()},
        {"an image beside a short text", Item{{PT::text, "short"}}, {PT::png}, ClipKind(ClipKind::text)},
        {"a text beside its HTML", Item{{PT::html, "<p>words</p>"}}, {PT::text}, ClipKind(ClipKind::text)},
        {"a text beside a small image", Item{{PT::png, png}}, {PT::text}, SkipReason::oversized()},
        {"rich text, which is never imported at such a size", Item{}, {PT::rtf}, SkipReason::empty()},
        {"a type the reader does not read", Item{}, {"com.adobe.pdf"}, SkipReason::unsupported()},
        {"nothing", Item{}, {}, SkipReason::unsupported()},
    };
    for (const Case& c : cases) {
        const Result result = ClipReader::make({c.read}, std::nullopt, std::nullopt, budget, {c.tooLarge});
        if (const SkipReason* skip = std::get_if<SkipReason>(&c.expected)) {
            EXPECT_EQ(skipOf(result), *skip) << c.name;
            continue;
        }
        const CapturedClip clip = clipOf(result);
        EXPECT_EQ(clip.kind, std::get<ClipKind>(c.expected)) << c.name;
        EXPECT_EQ(clip.payload, ClipPayload{{c.read}}) << c.name << ": nothing but what was read is kept";
    }
}

// Images

TEST_F(ClipReaderTest, ImagesOfEachFormat)
{
    const Encodings image = encodings(picture(1000, 500));
    struct Case {
        QString type;
        QByteArray bytes;
        QString format;
    };
    const Case cases[] = {
        {PT::png, image.png, "PNG"},
        {PT::jpeg, image.jpeg, "JPEG"},
        {PT::tiff, image.tiff, "TIFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.toStdString());
        const CapturedClip clip = clipOf(make({Item{{c.type, c.bytes}}}));
        EXPECT_EQ(clip.kind, ClipKind(ClipKind::image));
        EXPECT_EQ(clip.summary.title, QStringLiteral("Image 1000 \u00d7 500"));
        EXPECT_EQ(clip.summary.searchText, QStringLiteral("image ") + c.format);
        EXPECT_EQ(clip.summary.detail, c.format);
        EXPECT_FALSE(clip.summary.hasPlainText);
        EXPECT_EQ(clip.preview.imagePixelSize, (QList<qint64>{1000, 500}));
        EXPECT_FALSE(clip.preview.text);
        EXPECT_EQ(clip.identity, c.bytes);
        ASSERT_TRUE(clip.preview.imagePNG);
        ASSERT_TRUE(clip.preview.imagePNG->startsWith("\x89PNG"));
        const QImage thumb = decodePNG(*clip.preview.imagePNG);
        EXPECT_EQ(thumb.size(), QSize(800, 400));
        EXPECT_GT(qRed(thumb.pixel(100, 200)), 200);
        EXPECT_GT(qBlue(thumb.pixel(700, 200)), 200);
    }
}

TEST_F(ClipReaderTest, ImageWithBlankTextKeepsItsTextAsPreview)
{
    const QByteArray png = encode(picture(10, 10), "png");
    const CapturedClip clip = clipOf(make({Item{{PT::text, "  \n"}, {PT::png, png}}}));
    EXPECT_EQ(clip.kind, ClipKind(ClipKind::image));
    EXPECT_TRUE(clip.summary.hasPlainText);
    EXPECT_EQ(clip.preview.text, QStringLiteral("  \n"));
}

TEST_F(ClipReaderTest, AnImageWhoseHTMLIsOnlyAnImgTagHasNoPlainText)
{
    // Firefox's "Copy Image" offers the picture's tag as HTML beside the image: its text is empty.
    const QByteArray png = encode(picture(10, 10), "png");
    const QByteArray html = "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">"
                            "<img src=\"https://example.com/picture.png\" alt=\"A picture\">";
    const CapturedClip clip = clipOf(make({Item{{PT::html, html}, {PT::png, png}}}));
    EXPECT_EQ(clip.kind, ClipKind(ClipKind::image));
    EXPECT_EQ(PlainText::string(clip.payload), QString());
    EXPECT_FALSE(clip.summary.hasPlainText);
}

TEST_F(ClipReaderTest, TheFormatNameFollowsTheChosenType)
{
    // PNG data offered as TIFF decodes all the same, and is named after its type.
    const CapturedClip clip = clipOf(make({Item{{PT::tiff, encode(picture(8, 8), "png")}}}));
    EXPECT_EQ(clip.summary.detail, QStringLiteral("TIFF"));
    // The first image type in order png, jpeg, tiff that any item holds wins, across items.
    const QByteArray jpeg = encode(picture(6, 3), "jpeg");
    const CapturedClip across = clipOf(make({Item{{PT::tiff, encode(picture(9, 9), "tiff")}}, Item{{PT::jpeg, jpeg}}}));
    EXPECT_EQ(across.summary.detail, QStringLiteral("JPEG"));
    EXPECT_EQ(across.identity, jpeg);
}

TEST(ClipReaderThumbnail, RotatedJpegIsShownUpright)
{
    // Stored 400 wide by 200 high with the red half on the left; shown turned clockwise: red on top.
    const QByteArray jpeg = jpegWithOrientation(picture(400, 200), 6);
    for (const int maxPixel : {800, 100}) {
        SCOPED_TRACE(maxPixel);
        const auto thumb = ClipReader::thumbnail(jpeg, maxPixel);
        ASSERT_TRUE(thumb);
        EXPECT_EQ(thumb->pixelSize, (QList<qint64>{400, 200})) << "the size before orientation";
        const QImage image = decodePNG(thumb->png);
        const int longest = std::min(maxPixel, 400);
        EXPECT_EQ(image.size(), QSize(longest / 2, longest));
        EXPECT_GT(qRed(image.pixel(image.width() / 2, image.height() / 8)), 200);
        EXPECT_GT(qBlue(image.pixel(image.width() / 2, image.height() * 7 / 8)), 200);
    }
}

TEST(ClipReaderThumbnail, SizesAndScaling)
{
    struct Case {
        QSize image;
        int maxPixel;
        QSize thumbnail;
    };
    const Case cases[] = {
        {{30, 20}, 800, {30, 20}},        // never enlarged
        {{800, 800}, 800, {800, 800}},
        {{801, 400}, 800, {800, 400}},
        {{300, 1200}, 800, {200, 800}},
        {{40000, 1}, 800, {800, 1}},      // the largest side accepted
        {{1, 40000}, 800, {1, 800}},
    };
    for (const Case& c : cases) {
        const QImage image(c.image, QImage::Format_RGB32);
        const auto thumb = ClipReader::thumbnail(encode(image, "png"), c.maxPixel);
        ASSERT_TRUE(thumb) << c.image.width() << "x" << c.image.height();
        EXPECT_EQ(thumb->pixelSize, (QList<qint64>{c.image.width(), c.image.height()}));
        EXPECT_EQ(decodePNG(thumb->png).size(), c.thumbnail);
    }
}

TEST(ClipReaderThumbnail, CorruptAndHostileImagesGiveNothing)
{
    const auto [png, jpeg, tiff] = encodings(picture(300, 200));
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"no bytes", {}},
        {"not an image", "hello, world"},
        {"signature only", "\x89PNG\r\n\x1a\n"},
        {"truncated PNG", png.left(png.size() / 2)},
        {"PNG header only", png.left(40)},
        {"JPEG header only", jpeg.left(100)},
        {"TIFF header only", tiff.left(8)},
        {"another image format", encode(picture(10, 10), "bmp")},
        {"one pixel too wide", encode(QImage(40001, 1, QImage::Format_Mono), "png")},
        {"one pixel too high", encode(QImage(1, 40001, QImage::Format_Mono), "png")},
        {"claims zero width", pngClaiming(0, 10)},
        {"claims more pixels than allowed", pngClaiming(30000, 30000)},
        {"claims the largest sides", pngClaiming(40000, 40000)},
        {"claims absurd sides", pngClaiming(0x7fffffff, 0x7fffffff)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(ClipReader::thumbnail(c.bytes, 800)) << c.name;
    EXPECT_EQ(skipOf(make({Item{{PT::png, pngClaiming(30000, 30000)}}})), SkipReason::unsupported());
    EXPECT_EQ(skipOf(make({Item{{PT::jpeg, jpeg.left(100)}}})), SkipReason::unsupported());
}

TEST(ClipReaderThumbnail, LengthsTheDataDoesNotHoldAreRefusedBeforeAnythingIsReserved)
{
    const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    const QByteArray header = pngChunk("IHDR", bigEndian(1) + bigEndian(1) + QByteArray("\x08\x00\x00\x00\x00", 5));
    const QByteArray data = pngChunk("IDAT", QByteArray("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10));
    const QByteArray end = pngChunk("IEND", {});
    const QByteArray gigabyteText = bigEndian(0x40000000) + "tEXt";
    struct Case {
        const char* name;
        QByteArray bytes;
        bool kept;
    };
    const Case cases[] = {
        {"a PNG whose text chunk claims 1 GiB before the image data", signature + header + gigabyteText, false},
        {"a PNG whose text chunk claims 1 GiB after the image data", signature + header + data + gigabyteText, false},
        {"a PNG whose image data claims 1 GiB", signature + header + bigEndian(0x40000000) + "IDAT", false},
        {"a PNG whose chunk claims more than the format allows",
         signature + header + data + bigEndian(0xffffffff) + "tEXt" + QByteArray(64, 'x'), false},
        {"a JPEG of 20,000 by 20,000 pixels with a scan per component", jpegWithScanPerComponent(20000), false},
        {"a PNG whose text chunk holds what it claims",
         signature + header + pngChunk("tEXt", QByteArray("Comment\0fits", 12)) + data + end, true},
        {"a PNG whose end chunk lacks its check value", signature + header + data + end.left(8), true},
    };
    for (const Case& c : cases) {
        Result result;
        const qint64 growth = peakMemoryGrowth([&] { result = make({Item{{PT::png, c.bytes}}}); });
        EXPECT_LT(growth, 32 * 1024 * 1024) << c.name;
        if (c.kept)
            EXPECT_EQ(clipOf(result).kind, ClipKind(ClipKind::image)) << c.name;
        else
            EXPECT_EQ(skipOf(result), SkipReason::unsupported()) << c.name;
    }
}

TEST(ClipReaderThumbnail, ImagesOfTheSizesPeopleCopyAreKept)
{
    // Screenshots of large displays, photographs and deep-colour images, each of one colour so that it
    // stays small to build and to decode.
    expectImages({
        {"screenshot of a 6K display, 6016 by 3384", blankPNG(6016, 3384, 8, colour), {6016, 3384}},
        {"screenshot of an 8K display, 7680 by 4320", blankPNG(7680, 4320, 8, colour), {7680, 4320}},
        {"screenshot of an 8K display with alpha", blankPNG(7680, 4320, 8, colourAndAlpha), {7680, 4320}},
        {"photograph, 6000 by 4000 PNG", blankPNG(6000, 4000, 8, colour), {6000, 4000}},
        {"16-bit colour PNG, 3000 by 3000", blankPNG(3000, 3000, 16, colour), {3000, 3000}},
        {"16-bit colour PNG with alpha, 3000 by 3000", blankPNG(3000, 3000, 16, colourAndAlpha), {3000, 3000}},
        {"photograph, 7680 by 4320 JPEG", flatJPEG({7680, 4320}, QImage::Format_RGB32), {7680, 4320}},
        {"JPEG of 40,000 by 1,000", jpegClaiming(40000, 1000, QImage::Format_RGB32), {40000, 1000}},
        {"JPEG of 40,001 by 1,000", jpegClaiming(40001, 1000, QImage::Format_RGB32), {}},
        {"JPEG of 1,000 by 40,001", jpegClaiming(1000, 40001, QImage::Format_RGB32), {}},
    }, PT::png);
}

TEST(ClipReaderThumbnail, AnImageIsDecodedOnlyWhenItsMemoryFitsTheBudget)
{
    // Small files that decode to many pixels, on either side of the memory budget.
    expectImages({
        {"16-bit colour PNG, 8192 by 8192: 512 MiB", blankPNG(8192, 8192, 16, colourAndAlpha), {}},
        {"16-bit grey PNG, 8192 by 8192: 128 MiB, and 256 MiB more to scale it in colour",
         blankPNG(8192, 8192, 16, grey), {}},
        {"8-bit colour PNG, 8192 by 8192: 256 MiB", blankPNG(8192, 8192, 8, colourAndAlpha), {}},
        {"1-bit PNG, 8192 by 8193: 8 MiB, and 256 MiB more to scale it in colour",
         encode(QImage(8192, 8193, QImage::Format_Mono), "png"), {}},
        {"8-bit colour PNG, 4096 by 4096: 64 MiB, premultiplied where it lies", blankPNG(4096, 4096, 8, colourAndAlpha),
         {4096, 4096}},
        {"16-bit colour PNG, 4096 by 2048: 64 MiB, and 32 MiB to scale it in 8-bit colour",
         blankPNG(4096, 2048, 16, colourAndAlpha), {4096, 2048}},
        {"8-bit grey PNG, 4096 by 4096: 16 MiB, and 64 MiB to scale it in colour", blankPNG(4096, 4096, 8, grey),
         {4096, 4096}},
        {"8-bit grey PNG, 4097 by 4097", blankPNG(4097, 4097, 8, grey), {4097, 4097}},
        {"1-bit PNG, 6000 by 6000", encode(QImage(6000, 6000, QImage::Format_Mono), "png"), {6000, 6000}},
        {"16-bit colour PNG, 2896 by 2896", blankPNG(2896, 2896, 16, colourAndAlpha), {2896, 2896}},
        {"1-bit TIFF, 4097 by 4097", encode(QImage(4097, 4097, QImage::Format_Mono), "tiff"), {4097, 4097}},
        {"grey JPEG, 23160 by 23160, decoded at an eighth", jpegClaiming(23160, 23160, QImage::Format_Grayscale8),
         {23160, 23160}},
        {"grey JPEG, 24000 by 24000, decoded at an eighth", jpegClaiming(24000, 24000, QImage::Format_Grayscale8),
         {24000, 24000}},
        {"colour JPEG, 20704 by 20704, decoded at an eighth", jpegClaiming(20704, 20704, QImage::Format_RGB32),
         {20704, 20704}},
        {"colour JPEG, 22000 by 22000, decoded at an eighth", jpegClaiming(22000, 22000, QImage::Format_RGB32),
         {22000, 22000}},
        // At the budget.
        {"8-bit colour PNG, 7000 by 7000: 187 MiB, premultiplied where it lies",
         blankPNG(7000, 7000, 8, colourAndAlpha), {7000, 7000}},
        {"8-bit colour PNG, 7200 by 7200: 198 MiB", blankPNG(7200, 7200, 8, colourAndAlpha), {}},
        {"16-bit colour PNG, 4000 by 4000: 122 MiB, and 61 MiB to scale it in 8-bit colour",
         blankPNG(4000, 4000, 16, colourAndAlpha), {4000, 4000}},
        {"16-bit colour PNG, 4200 by 4200: 135 MiB, and 67 MiB to scale it in 8-bit colour",
         blankPNG(4200, 4200, 16, colourAndAlpha), {}},
        {"grey JPEG, 40000 by 39700, decoded at an eighth: 24 MiB, and 95 MiB to scale it in colour",
         jpegClaiming(40000, 39700, QImage::Format_Grayscale8), {40000, 39700}},
        {"grey JPEG, 40000 by 40000, decoded at an eighth: 24 MiB, and 95 MiB to scale it in colour",
         jpegClaiming(40000, 40000, QImage::Format_Grayscale8), {}},
    }, PT::png);
}

TEST(ClipReaderThumbnail, AJpegWhoseScansReadItsBlocksTooOftenIsGivenUpBeforeDecoding)
{
    // A progressive grey JPEG of 4,000 by 4,000 pixels: its six scans read each of its 250,000 blocks
    // once. Its last scan refines every block from a few bytes; repeated a thousand times, the decoder
    // works for seconds on a file of 94 KB.
    const QByteArray progressive = flatJPEG({4000, 4000}, QImage::Format_Grayscale8, true);
    const QByteArray repeated = withLastScanRepeated(progressive, 1000);
    ASSERT_EQ(scanCount(repeated), scanCount(progressive) + 1000);
    // The same file with bytes before every scan's marker, which the decoder passes over.
    const auto beforeEachScan = [](QByteArray jpeg, const QByteArray& bytes) {
        return jpeg.replace("\xff\xda", bytes + "\xff\xda");
    };
    const QByteArray fill("\xff\xff\xff");
    const QByteArray stray("stray");
    const QByteArray restart("\xff\xd0");
    expectImages({
        {"as written, six scans", progressive, {4000, 4000}},
        {"a colour one of 2,000 by 1,500 as written, ten scans",
         flatJPEG({2000, 1500}, QImage::Format_RGB32, true), {2000, 1500}},
        {"its last scan repeated ten times", withLastScanRepeated(progressive, 10), {4000, 4000}},
        {"its last scan repeated a thousand times", repeated, {}},
        {"with fill bytes before each marker", beforeEachScan(progressive, fill), {4000, 4000}},
        {"repeated, with fill bytes before each marker", beforeEachScan(repeated, fill), {}},
        {"with stray bytes before each scan", beforeEachScan(progressive, stray), {4000, 4000}},
        {"repeated, with stray bytes before each scan", beforeEachScan(repeated, stray), {}},
        {"with a restart marker before each scan", beforeEachScan(progressive, restart), {4000, 4000}},
        {"repeated, with a restart marker before each scan", beforeEachScan(repeated, restart), {}},
        // The arithmetic decoder decides on every coefficient of a block, whatever the data holds: a block
        // counts once for every eight coefficients of a scan.
        {"arithmetic-coded, 8,000 by 8,000", arithmeticCoded(jpegClaiming(8000, 8000, QImage::Format_Grayscale8)),
         {8000, 8000}},
        {"arithmetic-coded, 20,000 by 20,000",
         arithmeticCoded(jpegClaiming(20000, 20000, QImage::Format_Grayscale8)), {}},
    }, PT::jpeg);
}

namespace {

// A grey TIFF of `size` pixels in strips of `rows` rows, each of them the same JPEG (a progressive one with
// its last scan repeated `extraScans` times when asked), stored once.
QByteArray jpegTIFF(QSize size, int rows, bool progressive = false, int extraScans = 0, TiffImage image = {})
{
    image.size = size;
    image.rowsPerStrip = rows;
    image.pieces = {withLastScanRepeated(flatJPEG({size.width(), rows}, QImage::Format_Grayscale8, progressive),
                                         extraScans)};
    image.strips = QList<int>((size.height() + rows - 1) / rows, 0);
    return tiffFile(image);
}

// A colour TIFF of `size` pixels as libtiff writes JPEG data: YCbCr strips of 16 rows, each stored apart,
// their tables in the JPEGTables tag.
QByteArray colourJpegTIFF(QSize size, bool bigEndian = false)
{
    const QByteArray jpeg = flatJPEG({size.width(), 16}, QImage::Format_RGB32);
    TiffImage image;
    image.size = size;
    image.photometric = 6;
    image.samplesPerPixel = 3;
    image.rowsPerStrip = 16;
    image.jpegTables = jpegTablesOf(jpeg);
    image.pieces = QList<QByteArray>((size.height() + 15) / 16, withoutTables(jpeg));
    image.bigEndian = bigEndian;
    return tiffFile(image);
}

// A grey TIFF whose strips of `rows` rows are deflated, each stored apart.
QByteArray deflatedTIFF(QSize size, int rows)
{
    TiffImage image;
    image.size = size;
    image.compression = 8;
    image.rowsPerStrip = rows;
    for (int y = 0; y < size.height(); y += rows) {
        QByteArray pixels(qsizetype(size.width()) * std::min(rows, size.height() - y), '\0');
        for (qsizetype i = 0; i < pixels.size(); ++i)
            pixels[i] = char((i % size.width() + y) % 256);
        image.pieces.append(qCompress(pixels).mid(4)); // without Qt's length, a zlib stream
    }
    return tiffFile(image);
}

// The little-endian TIFF with the entry of tag `tag` in its directory given another tag and type.
QByteArray withEntry(QByteArray tiff, quint16 tag, quint16 newTag, quint16 newType)
{
    const auto number = [&](qsizetype at, int size) {
        quint32 value = 0;
        for (int i = 0; i < size; ++i)
            value |= quint32(uchar(tiff[at + i])) << (8 * i);
        return value;
    };
    const qsizetype directory = number(4, 4);
    for (qsizetype entry = directory + 2; entry < directory + 2 + 12 * qsizetype(number(directory, 2)); entry += 12) {
        if (number(entry, 2) == tag) {
            tiff[entry] = char(newTag & 0xff);
            tiff[entry + 1] = char(newTag >> 8);
            tiff[entry + 2] = char(newType);
            tiff[entry + 3] = 0;
            return tiff;
        }
    }
    ADD_FAILURE() << "no entry of tag " << tag;
    return tiff;
}

} // namespace

TEST(ClipReaderThumbnail, OrdinaryTiffsAreKeptWithTheirBytes)
{
    QImage grey(300, 200, QImage::Format_Grayscale8);
    grey.fill(90);
    QBuffer lzw;
    lzw.open(QIODevice::WriteOnly);
    QImageWriter writer(&lzw, "tiff");
    writer.setCompression(1);
    ASSERT_TRUE(writer.write(picture(300, 200)));
    TiffImage tiles;
    tiles.size = QSize(200, 120);
    tiles.tile = QSize(16, 16);
    const QByteArray tile = flatJPEG({16, 16}, QImage::Format_Grayscale8);
    tiles.jpegTables = jpegTablesOf(tile);
    tiles.pieces = QList<QByteArray>(13 * 8, withoutTables(tile));
    expectImages({
        {"grey, uncompressed", encode(grey, "tiff"), {300, 200}},
        {"colour, LZW", lzw.data(), {300, 200}},
        {"grey, deflated in strips of 8 rows", deflatedTIFF({300, 200}, 8), {300, 200}},
        {"colour JPEG, 1,000 by 600 in strips of 16 rows", colourJpegTIFF({1000, 600}), {1000, 600}},
        {"colour JPEG, big-endian", colourJpegTIFF({1000, 600}, true), {1000, 600}},
        {"grey JPEG in tiles of 16 by 16", tiffFile(tiles), {200, 120}},
        {"grey JPEG, 4,000 by 4,000 in strips of 8 rows", jpegTIFF({4000, 4000}, 8), {4000, 4000}},
        {"grey progressive JPEG, 2,000 by 2,000 in one strip", jpegTIFF({2000, 2000}, 2000, true), {2000, 2000}},
    }, PT::tiff);
}

TEST(ClipReaderThumbnail, TheJpegDataOfATiffIsCountedOverAllItsStripsBeforeDecoding)
{
    // Each strip of a JPEG-compressed TIFF is a JPEG the decoder reads whole and decodes afresh; what they
    // cost is counted together, as for one JPEG. A strip of 5,600 by 5,600 pixels has about 500,000 blocks:
    // its last scan repeated 90 times reads them 45 million times more, from 128 KB.
    const QByteArray junk(1'000'000, '\x55');
    TiffImage junkStrips;
    junkStrips.size = QSize(512, 8 * 1100);
    junkStrips.rowsPerStrip = 8;
    const QByteArray small = flatJPEG({512, 8}, QImage::Format_Grayscale8);
    junkStrips.pieces = {small.chopped(2) + junk + small.right(2)};
    junkStrips.strips = QList<int>(1100, 0);
    // Old-style JPEG data is decoded as one sequential scan: a progressive stream is not taken at all.
    TiffImage oldStyle;
    oldStyle.size = QSize(5600, 5600);
    oldStyle.compression = 6;
    oldStyle.pieces = {withLastScanRepeated(flatJPEG(oldStyle.size, QImage::Format_Grayscale8, true), 90)};
    oldStyle.interchangePiece = 0;
    TiffImage fewerJunkStrips = junkStrips;
    fewerJunkStrips.size.setHeight(8 * 900);
    fewerJunkStrips.strips.resize(900);
    expectImages({
        {"one strip, its last scan repeated ten times", jpegTIFF({2000, 2000}, 2000, true, 10), {2000, 2000}},
        {"one strip, its last scan repeated 90 times", jpegTIFF({5600, 5600}, 5600, true, 90), {}},
        {"250 strips of 24 rows, each its last scan repeated 90 times", jpegTIFF({5600, 6000}, 24, true, 90), {}},
        {"250 strips of 24 rows, each its last scan repeated 20 times", jpegTIFF({5600, 6000}, 24, true, 20),
         {5600, 6000}},
        // Strips that all point at one JPEG whose data runs on for a megabyte: the decoder passes over that
        // megabyte for every strip.
        {"900 strips, each a megabyte long, all the same", tiffFile(fewerJunkStrips), fewerJunkStrips.size},
        {"1,100 strips, each a megabyte long, all the same", tiffFile(junkStrips), {}},
        {"old-style JPEG, its last scan repeated 90 times", tiffFile(oldStyle), {}},
    }, PT::tiff);
}

TEST(ClipReaderThumbnail, TheStripsOfATiffAreFoundInEveryLayoutTheDecoderReads)
{
    // The 250 strips of 24 rows whose scans read their blocks too often, and those that stay within the
    // limit, laid out in the other ways a TIFF may give its strips.
    const auto layouts = [](TiffImage image) {
        return std::pair(jpegTIFF({5600, 6000}, 24, true, 90, image), jpegTIFF({5600, 6000}, 24, true, 20, image));
    };
    TiffImage bigEndian;
    bigEndian.bigEndian = true;
    TiffImage shortOffsets;
    shortOffsets.shortOffsets = true;
    TiffImage both = bigEndian;
    both.shortOffsets = true;
    const auto [littleTooMany, littleKept] = layouts({});
    const auto [bigTooMany, bigKept] = layouts(bigEndian);
    const auto [shortTooMany, shortKept] = layouts(shortOffsets);
    const auto [bothTooMany, bothKept] = layouts(both);
    // One strip without its byte count: the decoder takes the data up to the end.
    TiffImage noCounts;
    noCounts.byteCounts = false;
    expectImages({
        {"big-endian", bigTooMany, {}},
        {"big-endian, within the limit", bigKept, {5600, 6000}},
        {"offsets of 16 bits", shortTooMany, {}},
        {"offsets of 16 bits, within the limit", shortKept, {5600, 6000}},
        {"big-endian offsets of 16 bits", bothTooMany, {}},
        {"big-endian offsets of 16 bits, within the limit", bothKept, {5600, 6000}},
        {"one strip without its byte count", jpegTIFF({5600, 5600}, 5600, true, 90, noCounts), {}},
        {"one strip without its byte count, within the limit", jpegTIFF({2000, 2000}, 2000, true, 10, noCounts),
         {2000, 2000}},
    }, PT::tiff);

    // A directory that is not whole, or whose strips cannot be told, is not decoded.
    QByteArray directoryPastTheEnd = littleKept;
    directoryPastTheEnd.replace(4, 4, QByteArray("\xff\xff\xff\x7f", 4));
    QByteArray entriesPastTheEnd = littleKept;
    const qsizetype directory = qsizetype(uchar(littleKept[4])) | qsizetype(uchar(littleKept[5])) << 8
                                | qsizetype(uchar(littleKept[6])) << 16 | qsizetype(uchar(littleKept[7])) << 24;
    entriesPastTheEnd[directory] = entriesPastTheEnd[directory + 1] = char(0xff);
    expectImages({
        {"the directory past the end", directoryPastTheEnd, {}},
        {"the directory's entries past the end", entriesPastTheEnd, {}},
        {"offsets that are fractions", withEntry(littleKept, 273, 273, 5), {}},
        {"the offsets given twice", withEntry(littleKept, 279, 273, 4), {}},
    }, PT::tiff);
}

TEST(ClipReaderThumbnail, TheStripATiffIsDecodedThroughCountsInItsMemory)
{
    // Images in 8-bit colour are decoded a strip at a time through a buffer of the strip's samples, as large
    // as the tags say: one strip of a screenshot holds all of it; a grey image that claims 65,528 samples a
    // pixel in one strip of 512 rows would reserve 2 GiB from a file of a few hundred bytes.
    const auto oneStrip = [](QSize size, int samplesPerPixel, int photometric) {
        TiffImage image;
        image.size = size;
        image.compression = 8;
        image.photometric = photometric;
        image.samplesPerPixel = samplesPerPixel;
        image.pieces = {qCompress(QByteArray(qsizetype(size.width()) * size.height() * std::min(samplesPerPixel, 4),
                                             '\0')).mid(4)};
        return tiffFile(image);
    };
    const struct {
        const char* name;
        QByteArray bytes;
        QSize size;
    } cases[] = {
        {"a 6K screenshot in one strip: 78 MiB decoded, 58 MiB of strip", oneStrip({6016, 3384}, 3, 2), {6016, 3384}},
        {"an 8K screenshot in one strip: 127 MiB decoded, 95 MiB of strip", oneStrip({7680, 4320}, 3, 2), {}},
        {"64 by 512 grey pixels of 65,528 samples in one strip", oneStrip({64, 512}, 65528, 1), {}},
    };
    for (const auto& c : cases) {
        Result result;
        const qint64 growth = peakMemoryGrowth([&] { result = make({Item{{PT::tiff, c.bytes}}}); });
        EXPECT_LT(growth, 256 * 1024 * 1024) << c.name;
        if (c.size.isEmpty())
            EXPECT_EQ(skipOf(result), SkipReason::unsupported()) << c.name;
        else
            EXPECT_EQ(clipOf(result).preview.imagePixelSize, (QList<qint64>{c.size.width(), c.size.height()})) << c.name;
    }
}

TEST(ClipReaderThumbnail, ReadingAnImageLeavesTheDecodersProcessWideSettingsAlone)
{
    // Qt's allocation limit is one setting for the whole process, which every decode on every thread
    // reads: it holds the memory budget from the start, and a thumbnail, made on a thread of its own while
    // the main thread decodes images of its own, never writes it.
    EXPECT_EQ(QImageReader::allocationLimit(), ClipReader::maxImageDecodeBytes / (1024 * 1024));
    QImageReader::setAllocationLimit(512);
    EXPECT_TRUE(ClipReader::thumbnail(encode(picture(100, 100), "png"), 800));
    EXPECT_EQ(QImageReader::allocationLimit(), 512);
    QImageReader::setAllocationLimit(int(ClipReader::maxImageDecodeBytes / (1024 * 1024)));
}

TEST(ClipReaderThumbnail, AThumbnailOfAnyPixelFormatIsTheWholeImageConvertedAndScaled)
{
    // A gradient with a hard edge, in every format the decoders give; the thumbnail must be exactly what
    // converting the whole image to 32-bit colour and scaling it smoothly gives.
    QImage source(1703, 905, QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixel(x, y, x < 600 ? qRgba(x % 256, y % 256, 40, 255) : qRgba(200, 30, (x + y) % 256, 128));
    const QImage::Format formats[] = {QImage::Format_Mono,        QImage::Format_Indexed8, QImage::Format_Grayscale8,
                                      QImage::Format_Grayscale16, QImage::Format_RGB32,    QImage::Format_ARGB32,
                                      QImage::Format_RGBA64};
    for (const char* type : {"png", "tiff"}) {
        for (const QImage::Format format : formats) {
            SCOPED_TRACE(std::string(type) + " in format " + std::to_string(int(format)));
            const QByteArray bytes = encode(source.convertToFormat(format), type);
            const QImage decoded = QImage::fromData(bytes, type);
            ASSERT_FALSE(decoded.isNull());
            const QImage expected = decoded
                                        .convertToFormat(decoded.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                                   : QImage::Format_RGB32)
                                        .scaled(800, 425, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const auto thumb = ClipReader::thumbnail(bytes, 800);
            ASSERT_TRUE(thumb);
            EXPECT_EQ(thumb->pixelSize, (QList<qint64>{1703, 905}));
            EXPECT_EQ(decodePNG(thumb->png).convertToFormat(expected.format()), expected);
        }
    }
}

TEST(ClipReaderThumbnail, TheStoredThumbnailIsADeflatedPNG)
{
    // An icon of 512 by 512 pixels: soft-edged shapes and a gradient on a transparent ground.
    QImage icon(512, 512, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    {
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 64, 0, 448);
        gradient.setColorAt(0, QColor(98, 160, 234));
        gradient.setColorAt(1, QColor(26, 95, 180));
        painter.setBrush(gradient);
        painter.setPen(QPen(QColor(20, 60, 120), 6));
        painter.drawRoundedRect(QRectF(40, 96, 432, 352), 32, 32);
        painter.setBrush(QColor(255, 255, 255, 200));
        painter.drawEllipse(QPointF(256, 272), 96, 96);
    }
    const QByteArray png = encode(icon, "png");
    const CapturedClip clip = clipOf(make({Item{{PT::png, png}}}));
    ASSERT_TRUE(clip.preview.imagePNG);
    const QByteArray& stored = *clip.preview.imagePNG;

    // The same pixels, in no more than twice the bytes of what QImageWriter writes with its defaults.
    EXPECT_EQ(decodePNG(stored).convertToFormat(QImage::Format_ARGB32), icon);
    const qsizetype writerDefault = encode(icon, "png").size();
    RecordProperty("storedBytes", int(stored.size()));
    RecordProperty("writerDefaultBytes", int(writerDefault));
    EXPECT_LE(stored.size(), 2 * writerDefault) << stored.size() << " bytes";
    EXPECT_EQ(clip.payload.items.first().value(PT::png), png);
}
