// Feeds arbitrary text to the recordset XML reader: a text that loads is written again, and what
// was written must load with the same rows.
#include "export/tables/AdoXml.h"
#include "platform/dataset/ClientDataSet.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    TClientDataSet ds;
    std::string why;
    if (!LoadAdoXml(std::string_view(reinterpret_cast<const char*>(data), size), ds, why)) return 0;
    const int rows = ds.RecordCount();
    const std::string again = AdoXmlText(ds);
    TClientDataSet back;
    if (!LoadAdoXml(again, back, why) || back.RecordCount() != rows) __builtin_trap();
    return 0;
}
