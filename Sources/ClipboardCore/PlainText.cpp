/*
 * Reduces a payload to one text by running a chain of readers, each of which returns an absent
 * result to hand over to the next. The chain tests whether a text is present, not whether it has
 * characters, so an empty text also ends it. payload() wraps the outcome of string() as a new
 * clip.
 */
#include "PlainText.h"

#include "HTMLText.h"
#include "PasteboardType.h"
#include "RTFText.h"
#include "TextDecoding.h"

#include <QStringList>
#include <QUrl>

namespace PlainText {

namespace {

// The file-system path of a file URL's text; absent for anything that is not a file URL. There are no
// file-reference URLs to resolve here, so the URL's own path is the file's path.
std::optional<QString> filePath(const QByteArray& bytes)
{
    const std::optional<QString> text = TextDecoding::utf8(bytes);
    if (!text)
        return std::nullopt;
    const QUrl url(*text);
    if (!url.isValid() || url.scheme().compare(u"file", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    QString path = url.path(QUrl::FullyDecoded);
    if (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1); // a folder's URL ends in a slash; its path does not
    return path;
}

std::optional<QString> filePaths(const ClipPayload& payload)
{
    QStringList paths;
    // Items without a readable file URL are skipped, so one bad entry does not lose the paths of
    // the others.
    for (const ClipPayload::Item& item : payload.items) {
        const auto found = item.constFind(PasteboardType::fileURL);
        if (found == item.cend())
            continue;
        if (std::optional<QString> path = filePath(*found))
            paths.append(*path);
    }
    if (paths.isEmpty())
        return std::nullopt;
    return paths.join(u'\n');
}

std::optional<QString> utf8Representation(const ClipPayload& payload, const QString& type)
{
    const std::optional<QByteArray> bytes = payload.first(type);
    if (!bytes)
        return std::nullopt;
    return TextDecoding::utf8(*bytes);
}

std::optional<QString> richText(const ClipPayload& payload)
{
    const std::optional<QByteArray> rtf = payload.first(PasteboardType::rtf);
    // Oversized RTF is passed over whole, not cut, and the HTML gets its turn.
    if (!rtf || rtf->size() > rtfByteLimit)
        return std::nullopt;
    return RTFText::plainText(*rtf);
}

std::optional<QString> html(const ClipPayload& payload)
{
    const std::optional<QByteArray> bytes = payload.first(PasteboardType::html);
    if (!bytes)
        return std::nullopt;
    return HTMLText::strip(*bytes, htmlByteLimit);
}

} // namespace

std::optional<QString> string(const ClipPayload& payload)
{
    if (std::optional<QString> text = filePaths(payload))
        return text;
    if (std::optional<QString> text = utf8Representation(payload, PasteboardType::text))
        return text;
    if (std::optional<QString> text = richText(payload))
        return text;
    if (std::optional<QString> text = html(payload))
        return text;
    return utf8Representation(payload, PasteboardType::url);
}

std::optional<ClipPayload> payload(const ClipPayload& source)
{
    const std::optional<QString> text = string(source);
    if (!text)
        return std::nullopt;
    // One item with one entry; an empty text still gives a payload, with empty bytes.
    return ClipPayload{{ClipPayload::Item{{PasteboardType::text, text->toUtf8()}}}};
}

} // namespace PlainText
