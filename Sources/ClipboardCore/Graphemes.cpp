#include "Graphemes.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// Text of printable ASCII only (no CR, no controls) has one cluster per code unit.
bool isPlainAscii(QStringView text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u >= 0x7f)
            return false;
    }
    return true;
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Calls visit(end) with the end of each cluster in order until it returns false.
template <typename Visit>
void forEachClusterEnd(QStringView text, Visit visit)
{
    if (isAscii(text)) {
        // No ASCII character extends another: each is a cluster of its own, except that CR LF is one.
        for (qsizetype position = 0; position < text.size();) {
            const bool crlf = text[position] == u'\r' && position + 1 < text.size() && text[position + 1] == u'\n';
            position += crlf ? 2 : 1;
            if (!visit(position))
                return;
        }
        return;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype position = finder.toNextBoundary();
    while (position > 0) {
        if (!visit(position))
            return;
        position = finder.toNextBoundary();
    }
}

} // namespace

namespace Graphemes {

qsizetype count(QStringView text)
{
    if (isPlainAscii(text))
        return text.size();
    qsizetype clusters = 0;
    forEachClusterEnd(text, [&](qsizetype) {
        ++clusters;
        return true;
    });
    return clusters;
}

QString prefix(QStringView text, qsizetype n)
{
    if (n <= 0)
        return {};
    // A boundary depends only on the text before it and the one character after it, so the boundaries
    // that lie inside a leading window are those of the whole text. The window grows until it holds n of
    // them, which keeps a short prefix of a very long text cheap.
    qsizetype window = std::min(text.size(), n + 64);
    for (;;) {
        const QStringView part = text.left(window);
        const bool whole = window == text.size();
        qsizetype end = -1;
        if (isPlainAscii(part)) {
            const qsizetype certain = whole ? window : window - 1;
            if (n <= certain)
                end = n;
        } else {
            qsizetype clusters = 0;
            forEachClusterEnd(part, [&](qsizetype position) {
                if (position == window && !whole)
                    return false;
                if (++clusters == n)
                    end = position;
                return end < 0;
            });
        }
        if (end >= 0)
            return text.left(end).toString();
        if (whole)
            return text.toString();
        window = window > text.size() / 2 ? text.size() : window * 2;
    }
}

} // namespace Graphemes
