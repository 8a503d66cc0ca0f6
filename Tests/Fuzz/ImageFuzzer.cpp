// libFuzzer entry point over the image path of the clip reader: any bytes, offered as a copied image,
// go through classification, trimming and the thumbnail (the header checks, the decoder and the scaling).
// Built only with -DCORVANE_FUZZ=ON and clang; run it with a memory limit, for example
//   ImageFuzzer -rss_limit_mb=400 -malloc_limit_mb=400 -max_total_time=600 corpus/ Tests/Fuzz/seeds/
// (see the README)
#include "ClipReader.h"
#include "HistoryLimits.h"
#include "PasteboardType.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The image format plug-ins (JPEG, TIFF) are found through the application's library paths.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto result = ClipReader::make({{{PasteboardType::png, bytes}}}, std::nullopt, std::nullopt,
                                         ProductPolicy::maxItemBytes);
    // An image that is kept always has its thumbnail.
    if (const auto* clip = std::get_if<CapturedClip>(&result); clip && !clip->preview.imagePNG)
        __builtin_trap();
    return 0;
}
