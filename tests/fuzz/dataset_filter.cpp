// Feeds arbitrary texts to the dataset's filter parser: each is either refused with an
// error or applied and evaluated on every row; nothing may crash or read out of bounds.
// The first byte picks the filter options.

#include "platform/dataset/ClientDataSet.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

std::unique_ptr<TClientDataSet> MakeDataSet() {
    auto ds = std::make_unique<TClientDataSet>();
    ds->FieldDefs().Add("name", ftString, 20);
    ds->FieldDefs().Add("qty", ftInteger);
    ds->FieldDefs().Add("price", ftCurrency);
    ds->FieldDefs().Add("amount", ftFloat);
    ds->FieldDefs().Add("dt", ftDateTime);
    ds->FieldDefs().Add("d", ftDate);
    ds->FieldDefs().Add("t", ftTime);
    ds->FieldDefs().Add("flag", ftBoolean);
    ds->FieldDefs().Add("Имя", ftString, 10);
    ds->FieldDefs().Add("memo", ftMemo);
    ds->CreateDataSet();
    const char* names[] = {"Пшеница", "sugar", "", "O'Neil"};
    for (int i = 0; i < 5; ++i) {
        ds->Append();
        if (i < 4) ds->FieldByName("name").SetAsString(names[i]);
        if (i != 2) ds->FieldByName("qty").SetAsInteger(i * 7 - 3);
        ds->FieldByName("price").SetAsString(std::to_string(i) + ".25");
        if (i != 1) ds->FieldByName("amount").SetAsFloat(i * 1.5);
        ds->FieldByName("dt").SetAsDateTime(43686.5 + i);
        ds->FieldByName("d").SetAsDateTime(43686 + i);
        ds->FieldByName("t").SetAsDateTime(0.125 * i);
        ds->FieldByName("flag").SetAsBoolean(i % 2 == 0);
        ds->FieldByName("memo").SetAsString(std::string(static_cast<std::size_t>(i) * 5, 'm'));
        ds->Post();
    }
    return ds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::unique_ptr<TClientDataSet> ds = MakeDataSet();  // lives for the whole run
    if (size == 0) return 0;
    const TFilterOptions options = data[0] & (foCaseInsensitive | foNoPartialCompare);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        // The last input's filter goes first: new options would compile it again, and its
        // outcome would then depend on the input before.
        ds->SetFiltered(false);
        ds->SetFilter("");
        ds->SetFilterOptions(options);
        ds->SetFilter(text);
        ds->SetFiltered(true);
        int seen = 0;
        for (ds->First(); !ds->Eof(); ds->Next()) ++seen;
        if (seen != ds->RecordCount()) __builtin_trap();
    } catch (const std::runtime_error&) {
        // A refused filter is the expected answer to most inputs.
    }
    return 0;
}
