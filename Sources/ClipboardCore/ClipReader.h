#pragma once
// The clip reader: turns the maps that PasteboardAccess::readItems returns for one pasteboard state into
// a clip for the history store, or the reason it is skipped. It decides the kind (files, then text or a
// single web link, then an image), trims the content to the byte budget, and builds the summary, the
// preview and the identity bytes that de-duplication hashes. Stateless; never fails.
//
// Every limit in characters counts user-perceived characters (Graphemes).
#include "Models.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>
#include <variant>

namespace ClipReader {

// Limits of the reader.
inline constexpr qsizetype textTitleLength = 200;
inline constexpr qsizetype linkTitleLength = 300;
inline constexpr qsizetype searchTextLength = 4096;
inline constexpr qsizetype textPreviewLength = 20000;
inline constexpr qsizetype excerptPreviewLength = 2000; // preview text of links and images
inline constexpr int thumbnailMaxPixel = 800;
inline constexpr qint64 maxImageSide = 40000;
// The most memory that decoding and scaling one image may take, told from its header before anything is
// decoded: an image that would need more is not decoded at all. About 48 million pixels of 8-bit colour,
// 16 million of 16-bit colour.
inline constexpr qint64 maxImageDecodeBytes = qint64(192) * 1024 * 1024;
// The most blocks of 8 by 8 coefficients that the scans of one JPEG may read beyond reading every block of
// the image once, told from its marker stream before anything is decoded. A block that n scans read
// counts n times; in an arithmetic-coded JPEG, whose decoder makes a decision for every coefficient of a
// scan's band whatever the data holds, it counts once for every 8 coefficients of the band. Reading every
// block once is what any JPEG costs, and the sides and the memory budget bound it; a progressive file's
// ten or so scans read its blocks about five times in all; a file whose scans are repeated reads them
// thousands of times from a few bytes each. 32 million: about a second of decoding.
inline constexpr qint64 maxJpegExtraBlockReads = qint64(32) * 1000 * 1000;
// What else the JPEG data of a TIFF costs, counted in block reads against the same limit together with the
// scans of all its strips and tiles: the decoder is set up afresh for each strip or tile, at about the cost
// of reading 64 blocks, and it reads every byte of each, about 32 bytes in the time of one block read, so
// strips that point at the same bytes cost that again.
inline constexpr qint64 jpegSetUpBlockReads = 64;
inline constexpr qint64 jpegBytesPerBlockRead = 32;
inline constexpr qsizetype previewFileURLCount = 200;
inline constexpr qsizetype maxWebURLLength = 4096;

// What classification decided about a payload.
struct Analysis {
    ClipKind kind;
    QList<QUrl> fileURLs;                              // for files
    std::optional<QUrl> link;                          // for link
    std::optional<QString> text;                       // for text and link: the plain text, untrimmed
    std::optional<std::pair<QString, QByteArray>> image; // for image: type identifier and bytes

    friend bool operator==(const Analysis&, const Analysis&) = default;
};

// A thumbnail: PNG bytes, and the full image's [width, height] before orientation.
struct Thumbnail {
    QByteArray png;
    QList<qint64> pixelSize;
};

// The clip of one pasteboard state, or why it is skipped (empty, unsupported or oversized). Only the
// first 500 maps are looked at; the payload keeps at most maxBytes bytes of supported representations.
// `typesTooLarge` names, for each map, the types the pasteboard held but did not load for their size
// (PasteboardAccess::typesTooLarge): they count in deciding what the copy is, as if they had been read,
// and are then left out as trimming leaves out what does not fit.
std::variant<CapturedClip, SkipReason> make(const QList<ClipPayload::Item>& items,
                                            const std::optional<QString>& sourceBundleID,
                                            const std::optional<QString>& sourceAppName, qint64 maxBytes,
                                            const QList<QStringList>& typesTooLarge = {});

// Files, else text or a single web link, else an image; absent when the payload is none of them.
std::optional<Analysis> classify(const ClipPayload& payload);

// The text as an http or https address with a host: trimmed of white space and newlines at both ends,
// at most 4,096 characters, no white space inside. Absent otherwise.
std::optional<QUrl> webURL(const QString& text);

// Whether the character ends a line: line feed, vertical tab, form feed, carriage return, next line,
// line separator or paragraph separator.
bool isNewline(QChar c);

// The file's path as the plain text of a file list gives it: the URL's decoded path, without the trailing
// slash of a folder URL (the root stays "/").
QString filePath(const QUrl& url);
// The last component of a path (the whole path when it has none), and the folder it is in ("/" for an
// entry of the root, empty for a path without a slash).
QString fileName(const QString& path);
QString folderPath(const QString& path);

// A PNG thumbnail of the first image in PNG, JPEG or TIFF bytes, oriented upright, its longest side at
// most maxPixel, deflated. Absent when the bytes do not decode, a side lies outside 1 to 40,000 pixels,
// decoding would need more than maxImageDecodeBytes, a JPEG's scans would read more than
// maxJpegExtraBlockReads blocks beyond each block once (for a TIFF, the JPEG data of all its strips and
// tiles together), or encoding fails.
std::optional<Thumbnail> thumbnail(const QByteArray& bytes, int maxPixel);

} // namespace ClipReader
