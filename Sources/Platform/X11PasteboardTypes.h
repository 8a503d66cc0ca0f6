#pragma once
// Translation between the pasteboard's type identifiers and the targets of an X11 selection. Pure
// functions over target names and bytes, so the rules can be checked without a display.
#include "Pasteboard.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform::X11PasteboardTypes {

inline constexpr char passwordHintTarget[] = "x-kde-passwordManagerHint";
inline constexpr char uriListTarget[] = "text/uri-list";
inline constexpr char mozUrlTarget[] = "text/x-moz-url";
// Files copied in GNOME's and Xfce's file managers: "copy" (or "cut"), then one URI per line; MATE's
// (Caja) offers and reads the same lines under a name of its own.
inline constexpr char gnomeCopiedFilesTarget[] = "x-special/gnome-copied-files";
inline constexpr char mateCopiedFilesTarget[] = "x-special/mate-copied-files";

// What a selection's raw TARGETS list offers.
struct Offer {
    QStringList types;          // translated and marker types, except file and web URLs (see below)
    bool hasUriList = false;    // text/uri-list: file URLs or a single web URL, known only from its data
    bool hasMozUrl = false;     // text/x-moz-url: a web URL
    bool hasPasswordHint = false; // x-kde-passwordManagerHint: concealed when its value is "secret"
};
Offer describeTargets(const QList<QByteArray>& targets);

// The target to convert for a type identifier, in order of preference among those offered; empty when
// the type is not read through a target of its own (file and web URLs) or none is offered.
QByteArray targetFor(const QString& type, const QList<QByteArray>& targets);

// Whether a password-manager hint's value marks the copy as concealed.
bool isConcealedHint(const QByteArray& value);

// The items a text/uri-list stands for: one per file URL; a list holding a single URL that is not a file
// URL stands for that web URL instead. Line feeds, carriage returns and NULs end a line. Of a list that is
// not `whole` (only its start was read) the last line counts only when a line end follows it, and it
// never stands for a web URL. With `maxFiles`, the list is read no further than that many file URLs.
struct UriList {
    QList<QByteArray> fileURLs;
    std::optional<QByteArray> url;
};
UriList parseUriList(const QByteArray& data, bool whole = true, qsizetype maxFiles = -1);

// The URL of a text/x-moz-url (UTF-16, the URL then a line feed and a title).
std::optional<QByteArray> parseMozUrl(const QByteArray& data);

// The targets (name, data) that serve a written pasteboard: for each type the first item that holds it,
// and one text/uri-list of the file URLs of every item (or of the first web URL when there are none).
// Files are also offered as file managers offer them: as x-special/gnome-copied-files and
// x-special/mate-copied-files to copy, and as their paths, one per line, in the text targets when no
// item holds a text.
struct Target {
    QByteArray name;
    QByteArray data;
    friend bool operator==(const Target&, const Target&) = default;
};
QList<Target> targetsForItems(const QList<Pasteboard::Item>& items);

} // namespace platform::X11PasteboardTypes
