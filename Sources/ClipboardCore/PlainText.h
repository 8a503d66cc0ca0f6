#pragma once
// The one plain text of a clip, picked from its representations in a fixed order: file paths, UTF-8
// text, RTF, HTML, a URL. It recognises text and links, builds titles, search texts and previews, and is
// what "paste as plain text" writes.
#include "Models.h"

#include <QString>
#include <optional>

namespace PlainText {

// RTF representations longer than this are not read.
inline constexpr qsizetype rtfByteLimit = 5'242'880;
// HTML is converted only in its first this many bytes.
inline constexpr qsizetype htmlByteLimit = 2'097'152;

// The first source that yields a text:
// 1. file URLs: the paths of every "public.file-url" representation that parses as a file URL, joined
//    with "\n" (when there is at least one);
// 2. the first "public.utf8-plain-text", when it is valid UTF-8 (also when empty);
// 3. the first "public.rtf" of at most rtfByteLimit bytes, when it reads as RTF;
// 4. the first "public.html", converted by HTMLText::strip (also when the result is empty);
// 5. the first "public.url", when it is valid UTF-8.
// Absent when none does. A source that cannot be read is passed over; nothing fails.
std::optional<QString> string(const ClipPayload& payload);

// A payload with one map holding only "public.utf8-plain-text" with the UTF-8 bytes of string(payload);
// absent when there is no plain text.
std::optional<ClipPayload> payload(const ClipPayload& payload);

} // namespace PlainText
