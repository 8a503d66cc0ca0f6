#include "Graphemes.h"

#include <QTextBoundaryFinder>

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

// Calls visit(end) with the end of each cluster in order until it returns false.
template <typename Visit>
void forEachClusterEnd(QStringView text, Visit visit)
{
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
    if (isPlainAscii(text))
        return text.left(n).toString();
    qsizetype end = 0;
    qsizetype clusters = 0;
    forEachClusterEnd(text, [&](qsizetype position) {
        end = position;
        return ++clusters < n;
    });
    return text.left(end).toString();
}

} // namespace Graphemes
