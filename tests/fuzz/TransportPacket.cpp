// Feeds arbitrary bytes to the named-field packet reader at every count that the protocol's
// readers expect, and saves and reloads what it accepts.

#include "crypto/ecm/mxDataPacket.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > UINT32_MAX) return 0;
    for (std::int32_t expected : {0, 8, 4, -4, 1}) {
        T_TransportDataPacket p;
        if (!p.Load(data, static_cast<std::uint32_t>(size), expected)) continue;
        std::string image;
        p.SaveToStream(&image);
        if (image.size() <= 8) continue;  // images this short are refused by design
        T_TransportDataPacket back;
        if (!back.LoadFromStream(&image, p.Count()) || back.Count() != p.Count()) std::abort();
        for (std::int32_t i = 0; i < p.Count(); ++i)
            if (back.FieldByIndex(i)->Data != p.FieldByIndex(i)->Data) std::abort();
        p.GetInteger("userid", 0);
        p.GetString("data", "");
    }
    return 0;
}
