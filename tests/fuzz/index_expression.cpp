// The key expression of an index description, as the server sends it in desc_tab_table_index,
// over any bytes: the fields it gives are never empty, its descending fields are among them, and
// an index built from them on a small table is made or refused, never anything worse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/ClientDataSet.h"
#include "session/store/d_server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const std::string_view expression(reinterpret_cast<const char*>(data), size);
    std::string fields;
    std::string descFields;
    const bool any = parse_index_expression(expression, fields, descFields);
    if (any == fields.empty() || fields.size() > expression.size()) std::abort();
    const std::vector<std::string> names = SplitFieldList(fields);
    for (const std::string& d : SplitFieldList(descFields)) {
        bool listed = false;
        for (const std::string& n : names) listed = listed || n == d;
        if (!listed) std::abort();
    }
    if (!any) return 0;
    TClientDataSet table;
    table.FieldDefs().Add("a", ftInteger);
    table.FieldDefs().Add("vdat", ftDateTime);
    table.FieldDefs().Add("c", ftString, 8);
    table.CreateDataSet();
    try {
        table.AddIndex("x", fields, 0, descFields);
    } catch (const std::runtime_error&) {
        // A refused index is the answer for fields the table lacks.
    }
    return 0;
}
