// HTML to text and the RTF reader on 2 MiB of input built to make backtracking or recursive readers slow:
// openers that are never closed, endless nesting. Goal for each HTML case: at most 50 ms.
#include "HTMLText.h"
#include "PlainText.h"
#include "RTFText.h"

#include <benchmark/benchmark.h>

namespace {

constexpr qsizetype twoMiB = 2 * 1024 * 1024;

// `unit` repeated to exactly `size` bytes (the last copy cut short).
QByteArray repeated(const QByteArray& unit, qsizetype size = twoMiB)
{
    // The loop may overshoot before the cut. "<script" has 7 bytes: 299,594 copies make 2,097,158
    // bytes, and dropping 6 leaves 2,097,152, ending in a lone "<". The unit must not be empty, or
    // the loop would not end.
    QByteArray data;
    data.reserve(size);
    while (data.size() < size)
        data += unit;
    data.truncate(size);
    return data;
}

void stripHTML(benchmark::State& state, const QByteArray& html)
{
    for (auto _ : state) {
        std::optional<QString> text = HTMLText::strip(html, PlainText::htmlByteLimit);
        benchmark::DoNotOptimize(text);
    }
    // Counting the input bytes of all iterations makes the report show throughput as well as time.
    state.SetBytesProcessed(state.iterations() * html.size());
}

void readRTF(benchmark::State& state, const QByteArray& rtf)
{
    for (auto _ : state) {
        std::optional<QString> text = RTFText::plainText(rtf);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * rtf.size());
}

QByteArray realisticPage()
{
    // The hex escapes are the UTF-8 bytes of é and è. A hex escape takes in every hex digit after
    // it, so the character that follows must not be one, as the space and the "m" are not.
    const QByteArray paragraph = "<div class=\"row\"><p style=\"margin:0\">Caf\xC3\xA9 &amp; cr\xC3\xA8me &#x20AC;5"
                                 "&nbsp;<b>bold</b> <a href=\"https://example.com/a?b=c&amp;d\">link</a></p>\r\n"
                                 "<!-- fragment --><script>var a = 1 < 2;</script><br><span>x</span></div>\r\n";
    // The 64 bytes held back leave room for the wrapper, which takes 43 before and 14 after, so
    // the page ends 7 bytes under 2 MiB. The last paragraph may be cut inside a tag.
    return "<html><head><style>p{}</style></head><body>" + repeated(paragraph, twoMiB - 64) + "</body></html>";
}

QByteArray nestedTags()
{
    // Each half is 1 MiB, but an opening pair takes 11 bytes and a closing pair 13. That gives
    // 95,325 whole opening pairs against 80,659 closing ones, so many elements stay open at the
    // end.
    return repeated("<div><span>", twoMiB / 2) + repeated("</span></div>", twoMiB / 2);
}

QByteArray realisticRTF()
{
    const QByteArray header = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Helvetica;}"
                              "{\\f1\\fcharset204 Arial Cyr;}}{\\colortbl;\\red0\\green0\\blue0;}\n";
    const QByteArray paragraph = "\\pard\\f0\\fs24 Na\\'efve {\\b r\\'e9sum\\'e9} \\u8212\\'97 {\\f1 \\'cf\\'f0\\'e8}"
                                 "\\tab {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}\\par\n";
    // One byte is kept for the closing brace, which brings the document to exactly 2 MiB.
    return header + repeated(paragraph, twoMiB - header.size() - 1) + "}";
}

} // namespace

// The macro evaluates its argument inside the benchmark's function, so the input is built again
// for each run, but before the timed loop.
BENCHMARK_CAPTURE(stripHTML, ScriptOpenersWithoutClosingBracket, repeated("<script"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stripHTML, CommentOpenersWithoutCloser, repeated("<!--"))->Unit(benchmark::kMillisecond);
// The 8 bytes taken off are the length of "<script>", so the total stays 2 MiB. The other cases
// with a prefix do the same.
BENCHMARK_CAPTURE(stripHTML, ScriptNeverClosed, "<script>" + repeated("x = a < b; ", twoMiB - 8))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stripHTML, ScriptTagsNeverClosed, repeated("<script>"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stripHTML, ClosersWithoutBracket, "<style>" + repeated("</style ", twoMiB - 7))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stripHTML, BreakOpenersWithoutClosingBracket, repeated("<br"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stripHTML, LessThanSigns, repeated("<"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stripHTML, DeeplyNestedTags, nestedTags())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stripHTML, Ampersands, repeated("&#x1234&amp"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stripHTML, RealisticPage, realisticPage())->Unit(benchmark::kMillisecond);
// This opens more than two million groups and closes none, so a reader that recursed once per
// group would need that many stack frames.
BENCHMARK_CAPTURE(readRTF, NestedGroups, "{\\rtf1 " + repeated("{", twoMiB - 7))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readRTF, NestedGroupsWithText, "{\\rtf1 " + repeated("{a\\b ", twoMiB - 7))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readRTF, RealisticDocument, realisticRTF())->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
