#include "X11PasteboardTypes.h"

#include <QSet>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <array>

namespace platform::X11PasteboardTypes {
namespace {

const QString fileURLType = QStringLiteral("public.file-url");
const QString urlType = QStringLiteral("public.url");
const QString concealedType = QStringLiteral("org.nspasteboard.ConcealedType");
const QString textType = QStringLiteral("public.utf8-plain-text");

// Pasteboard types read and written through targets of other names, with their targets in order of
// preference.
struct Translation {
    const char* type;
    std::array<const char*, 3> targets;
};
const std::array<Translation, 6> translations{{
    {"public.utf8-plain-text", {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"}},
    {"public.rtf", {"text/rtf", "application/rtf", nullptr}},
    {"public.html", {"text/html", nullptr, nullptr}},
    {"public.png", {"image/png", nullptr, nullptr}},
    {"public.jpeg", {"image/jpeg", nullptr, nullptr}},
    {"public.tiff", {"image/tiff", nullptr, nullptr}},
}};

// Targets that describe the selection or carry text in legacy encodings; never reported as types.
const QSet<QByteArray> protocolTargets{"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE",
                                       "INSERT_SELECTION", "INSERT_PROPERTY", "INCR", "STRING", "TEXT",
                                       "COMPOUND_TEXT"};

bool isTranslatedTarget(const QByteArray& target)
{
    for (const Translation& translation : translations)
        for (const char* name : translation.targets)
            if (name && target == name)
                return true;
    return target == uriListTarget || target == mozUrlTarget || target == passwordHintTarget;
}

bool isFileURL(const QByteArray& uri) { return uri.toLower().startsWith("file:"); }

// Some owners end a property's text in NULs, as C strings are.
QByteArray withoutTrailingNuls(QByteArray bytes)
{
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    return bytes;
}

} // namespace

Offer describeTargets(const QList<QByteArray>& targets)
{
    // One pass over the list, each target looked up in sets: an owner may list thousands.
    // A type is reported once: a target named like a translated type adds nothing to it.
    Offer offer;
    QSet<QString> reported;
    reported.reserve(targets.size() + qsizetype(translations.size()));
    for (const Translation& translation : translations)
        if (!targetFor(QString::fromLatin1(translation.type), targets).isEmpty()) {
            offer.types.append(QString::fromLatin1(translation.type));
            reported.insert(offer.types.last());
        }
    for (const QByteArray& target : targets) {
        offer.hasUriList = offer.hasUriList || target == uriListTarget;
        offer.hasMozUrl = offer.hasMozUrl || target == mozUrlTarget;
        offer.hasPasswordHint = offer.hasPasswordHint || target == passwordHintTarget;
        if (target.isEmpty() || protocolTargets.contains(target) || isTranslatedTarget(target))
            continue;
        QString marker = QString::fromUtf8(target);
        if (!reported.contains(marker)) {
            reported.insert(marker);
            offer.types.append(std::move(marker));
        }
    }
    return offer;
}

QByteArray targetFor(const QString& type, const QList<QByteArray>& targets)
{
    if (type == fileURLType || type == urlType || type == concealedType)
        return {};
    for (const Translation& translation : translations) {
        if (type != QLatin1String(translation.type))
            continue;
        for (const char* name : translation.targets)
            if (name && targets.contains(name))
                return name;
        return {};
    }
    const QByteArray own = type.toUtf8();
    return targets.contains(own) && !protocolTargets.contains(own) && !isTranslatedTarget(own) ? own
                                                                                                : QByteArray();
}

bool isConcealedHint(const QByteArray& value)
{
    return withoutTrailingNuls(value).trimmed() == "secret";
}

UriList parseUriList(const QByteArray& data, bool whole, qsizetype maxFiles)
{
    // A URI holds no line break and no NUL: each of them ends a line, so a list that some owners end in
    // a NUL (or a line in one) gives its last URI without it, and NULs at the end give no line at all.
    const auto endsLine = [](char c) { return c == '\n' || c == '\r' || c == '\0'; };
    qsizetype end = data.size();
    if (!whole) // the start of a longer list: its last line may be cut
        while (end > 0 && !endsLine(data[end - 1]))
            --end;
    UriList list;
    QList<QByteArray> others;
    qsizetype at = 0;
    while (at < end && (maxFiles < 0 || list.fileURLs.size() < maxFiles)) {
        qsizetype next = at;
        while (next < end && !endsLine(data[next]))
            ++next;
        const QByteArray line = data.sliced(at, next - at).trimmed();
        at = next + 1;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (isFileURL(line))
            list.fileURLs.append(line);
        else
            others.append(line);
    }
    if (whole && list.fileURLs.isEmpty() && others.size() == 1)
        list.url = others.first();
    return list;
}

std::optional<QByteArray> parseMozUrl(const QByteArray& data)
{
    QStringDecoder decoder(QStringConverter::Utf16LE);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QString url = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (url.isEmpty())
        return std::nullopt;
    return url.toUtf8();
}

QList<Target> targetsForItems(const QList<Pasteboard::Item>& items)
{
    QList<Target> result;
    QSet<QByteArray> taken;
    const auto offer = [&](const QByteArray& name, const QByteArray& data) {
        if (!taken.contains(name)) {
            taken.insert(name);
            result.append({name, data});
        }
    };
    // A type read and written through targets of other names, under each of them; false for other types.
    const auto offerTranslated = [&](const QString& type, const QByteArray& data) {
        for (const Translation& translation : translations) {
            if (type != QLatin1String(translation.type))
                continue;
            for (const char* name : translation.targets)
                if (name)
                    offer(name, data);
            return true;
        }
        return false;
    };

    // A file URL read from a list that ended in a NUL was once kept with it; it is written without.
    QList<QByteArray> fileURLs;
    for (const Pasteboard::Item& item : items)
        if (const auto found = item.constFind(fileURLType); found != item.cend())
            fileURLs.append(withoutTrailingNuls(*found));
    QByteArray uriList;
    for (const QByteArray& url : std::as_const(fileURLs))
        uriList += url + "\r\n";
    if (uriList.isEmpty())
        for (const Pasteboard::Item& item : items)
            if (const auto found = item.constFind(urlType); found != item.cend()) {
                uriList = *found + "\r\n";
                break;
            }
    if (!uriList.isEmpty())
        offer(uriListTarget, uriList);

    // Files as file managers offer them: the lists that GNOME's, Xfce's and MATE's file managers paste
    // from, and the paths as text (unless the files came with a text of their own).
    if (!fileURLs.isEmpty()) {
        const QByteArray copiedFiles = "copy\n" + fileURLs.join('\n');
        offer(gnomeCopiedFilesTarget, copiedFiles);
        offer(mateCopiedFilesTarget, copiedFiles);
        const bool hasText = std::any_of(items.cbegin(), items.cend(),
                                         [](const Pasteboard::Item& item) { return item.contains(textType); });
        if (!hasText) {
            QStringList paths;
            for (const QByteArray& url : std::as_const(fileURLs))
                paths.append(QUrl::fromEncoded(url).toLocalFile());
            offerTranslated(textType, paths.join(QLatin1Char('\n')).toUtf8());
        }
    }

    for (const Pasteboard::Item& item : items) {
        for (auto entry = item.cbegin(); entry != item.cend(); ++entry) {
            const QString& type = entry.key();
            if (type == fileURLType || type == urlType)
                continue;
            if (type == concealedType) {
                offer(passwordHintTarget, "secret");
                continue;
            }
            const bool translated = offerTranslated(type, entry.value());
            const QByteArray own = type.toUtf8();
            if (!translated && !own.isEmpty() && !protocolTargets.contains(own) && !isTranslatedTarget(own))
                offer(own, entry.value());
        }
    }
    return result;
}

} // namespace platform::X11PasteboardTypes
