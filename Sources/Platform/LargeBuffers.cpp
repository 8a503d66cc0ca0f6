#include "LargeBuffers.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {

namespace {

constexpr std::uintptr_t hugePage = 2 * 1024 * 1024;
// Below this a buffer holds at most one whole huge page: not worth a system call.
constexpr std::size_t adviceThreshold = 2 * hugePage;

} // namespace

void adviseHugePages(void* data, std::size_t size)
{
    if (!data || size < adviceThreshold)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t end = (start + size) & ~(hugePage - 1);
    if (end > first) {
        // Advice only: a kernel without huge pages refuses it, and the buffer works as before.
        (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
}

QByteArray largeBuffer(qsizetype size)
{
    QByteArray buffer(size, Qt::Uninitialized);
    adviseHugePages(buffer.data(), std::size_t(size));
    return buffer;
}

void reserveLarge(QByteArray& array, qsizetype size)
{
    array.reserve(size);
    adviseHugePages(array.data(), std::size_t(array.capacity()));
}

} // namespace platform
