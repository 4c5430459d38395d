// DetectPictureType over any bytes: each of its eleven tests reads only below the size it
// checks first, and a match's names are one of the kinds'.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/controls/PictureFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly size bytes, so that AddressSanitizer sees a read past the end.
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
    if (size) __builtin_memcpy(bytes, data, size);
    std::string shortName = "x", description = "x";
    const bool found = DetectPictureType(size ? bytes : nullptr, size, shortName, description);
    if (found == shortName.empty() || found == description.empty()) std::abort();
    if (found && shortName != "PNG" && shortName != "BMP" && shortName != "ICO" && shortName != "GIF" &&
        shortName != "JPG" && shortName != "WMF" && shortName != "EMF")
        std::abort();
    std::free(bytes);
    return 0;
}
