// Large buffers ask for huge pages; where the kernel grants them on request, a filled buffer is backed by
// them, and the advice never changes what the buffer holds.
#include "LargeBuffers.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdint>

namespace {

// The kernel's transparent huge page mode: "always", "madvise" or "never" (empty when unknown).
QByteArray hugePageMode()
{
    QFile file(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = file.readAll();
    const qsizetype open = line.indexOf('['), close = line.indexOf(']');
    return open >= 0 && close > open ? line.mid(open + 1, close - open - 1) : QByteArray();
}

// Kilobytes of huge pages under the mapping that holds the address, from /proc/self/smaps.
qint64 hugePagesUnder(const void* address)
{
    QFile file(QStringLiteral("/proc/self/smaps"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const auto target = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    // Files under /proc report no size, so they are read whole rather than up to a known end.
    for (const QByteArray& line : file.readAll().split('\n')) {
        // A mapping's first line starts with its range, "start-end", in hexadecimal.
        const QByteArray first = line.left(line.indexOf(' '));
        const qsizetype dash = first.indexOf('-');
        bool startOk = false, endOk = false;
        const auto start = first.left(dash).toULongLong(&startOk, 16);
        const auto end = first.mid(dash + 1).toULongLong(&endOk, 16);
        if (dash > 0 && startOk && endOk) {
            inside = target >= start && target < end;
        } else if (inside && line.startsWith("AnonHugePages:")) {
            return line.mid(14).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

TEST(LargeBuffers, AFilledLargeBufferIsBackedByHugePagesWhereTheKernelGrantsThem)
{
    const QByteArray mode = hugePageMode();
    if (mode != "madvise" && mode != "always")
        GTEST_SKIP() << "this kernel grants no huge pages on request";
    constexpr qsizetype size = 20 * 1024 * 1024;
    QByteArray buffer = platform::largeBuffer(size);
    ASSERT_EQ(buffer.size(), size);
    buffer.fill('x');
    EXPECT_GT(hugePagesUnder(buffer.constData() + size / 2), 0);
}

TEST(LargeBuffers, ReservedRoomKeepsWhatIsAppended)
{
    QByteArray data;
    platform::reserveLarge(data, 6 * 1024 * 1024);
    EXPECT_GE(data.capacity(), 6 * 1024 * 1024);
    EXPECT_TRUE(data.isEmpty());
    QByteArray expected;
    for (int chunk = 0; chunk < 200; ++chunk) {
        const QByteArray piece(64 * 1024, char('a' + chunk % 26));
        data.append(piece);
        expected.append(piece);
    }
    EXPECT_EQ(data, expected);
}

} // namespace
