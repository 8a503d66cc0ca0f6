// An incremental transfer of the X11 selection, decided chunk by chunk from a scripted owner: its size
// decides before the clock does, and a representation whose start is wanted is cut, not refused.
#include "X11Transfers.h"

#include <QList>
#include <gtest/gtest.h>

#include <optional>

namespace transfers = platform::X11Transfers;
using transfers::Outcome;

namespace {

// What the owner does after announcing: sends a chunk of `bytes` (0: the end), which the reader looks at
// before or after the time for the transfer ran out.
struct Chunk {
    qsizetype bytes;
    bool late = false;
};

struct Case {
    const char* name;
    transfers::Wanted wanted;
    qint64 announced;
    QList<Chunk> chunks;
    Outcome outcome;
    qint64 size = 0;       // for tooLarge: how long the data is at least
    qsizetype data = 0;    // for read and partial: how much of it was kept
    int chunksLookedAt = 0; // chunks the reader took before it decided
};

// Plays the owner's part; returns the outcome and how many chunks were taken before it was decided. A
// script that runs out leaves the transfer undecided.
std::pair<std::optional<transfers::Transfer>, int> play(const Case& c)
{
    transfers::IncrementalReading reading(c.wanted);
    if (std::optional<transfers::Transfer> decided = reading.announced(c.announced))
        return {decided, 0};
    char fill = 'a';
    for (int i = 0; i < c.chunks.size(); ++i) {
        const QByteArray chunk(c.chunks[i].bytes, fill++);
        if (std::optional<transfers::Transfer> decided = reading.chunk(chunk, c.chunks[i].late))
            return {decided, i + 1};
    }
    return {std::nullopt, int(c.chunks.size())};
}

} // namespace

TEST(X11IncrementalTransfer, SizeDecidesBeforeTheClockAndAWantedStartIsCut)
{
    const qint64 budget = 20 * 1024; // the byte budget, scaled down from 20 MiB
    constexpr qsizetype chunk = 8 * 1024;
    const auto oneChunkIsEnough = [](const QByteArray& start) { return start.size() >= chunk; };
    const QList<Case> cases{
        {"an announced size over the limit: not one chunk is asked for", {budget}, budget + 1, {}, Outcome::tooLarge,
         budget + 1},
        {"no size announced (as xclip does); the chunk that goes past the limit came after the time ran out",
         {budget}, 0, {{chunk}, {chunk}, {chunk, true}}, Outcome::tooLarge, 3 * chunk, 0, 3},
        {"the same when it came in time", {budget}, 0, {{chunk}, {chunk}, {chunk}}, Outcome::tooLarge, 3 * chunk, 0, 3},
        {"a chunk within the limit that came after the time ran out", {budget}, 0, {{chunk}, {chunk, true}},
         Outcome::noAnswer, 0, 0, 2},
        {"exactly the limit, then the end", {budget}, budget, {{chunk}, {chunk}, {budget - 2 * chunk}, {0}},
         Outcome::read, 0, budget, 4},
        {"the end came after the time ran out: the data is whole", {budget}, 0, {{chunk}, {0, true}}, Outcome::read,
         0, chunk, 2},
        {"the start of a longer representation is cut at the limit", {budget, true}, 3 * chunk,
         {{chunk}, {chunk}, {chunk}}, Outcome::partial, 0, budget, 3},
        {"the start is read only as far as it is needed", {budget, true, oneChunkIsEnough}, 0,
         {{chunk}, {chunk}, {chunk}}, Outcome::partial, 0, chunk, 1},
    };
    for (const Case& c : cases) {
        const auto [decided, looked] = play(c);
        ASSERT_TRUE(decided) << c.name;
        EXPECT_EQ(decided->outcome, c.outcome) << c.name;
        EXPECT_EQ(decided->size, c.size) << c.name;
        EXPECT_EQ(decided->data.size(), c.data) << c.name;
        EXPECT_EQ(looked, c.chunksLookedAt) << c.name;
    }
}
