#pragma once
// Large, short-lived buffers: a captured image of many megabytes and its sealed copy.
//
// Filling a fresh buffer costs one page fault per 4 KiB page, and a fault costs microseconds (many more in
// a virtual machine): 20 MiB took 60-80 ms of faults alone. Backed by transparent huge pages, the same
// buffer takes a handful of faults. Where the kernel offers no huge pages this changes nothing.
#include <QByteArray>

#include <cstddef>

namespace platform {

// Asks for huge pages under the whole 2 MiB pages inside the range; ignored for small ranges.
void adviseHugePages(void* data, std::size_t size);

// An uninitialised array of `size` bytes, advised as above.
QByteArray largeBuffer(qsizetype size);

// Makes room for at least `size` bytes in the (empty) array, advised as above.
void reserveLarge(QByteArray& array, qsizetype size);

} // namespace platform
