// Feeds arbitrary texts (as code page 1251 files hold them) to the property-list reader, with
// and without values: nothing may crash; a saved list read back saves the same after one round;
// and the filter built from the list compiles in the dataset engine against fields of the
// properties' types. The first byte says whether values are read.

#include "platform/TextCodec.h"
#include "platform/dataset/ClientDataSet.h"
#include "tests/fuzz/FuzzLog.h"
#include "ui/properties/PropExpression.h"
#include "ui/properties/mxPropList.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

std::string Saved(const TmxPropList& list) {
    std::string text;
    for (const std::string& line : list.SaveToStrings()) text += line + "\r\n";
    return text;
}

TFieldType FieldTypeOf(TmxPropKind kind) {
    switch (kind) {
        case pkBoolean: return ftBoolean;
        case pkInteger:
        case pkIntegerField:
        case pkColor:
        case pkFontCharset: return ftInteger;
        case pkDouble:
        case pkDoubleField: return ftFloat;
        case pkDate: return ftDate;
        case pkTimeField: return ftTime;
        case pkDateX:
        case pkDateField:
        case pkDateTimeField: return ftDateTime;
        default: return ftString;
    }
}

// A dataset with one field per property, named and typed after it; none when the names cannot
// all become distinct fields.
std::unique_ptr<TClientDataSet> FieldsOf(const TmxPropList& list) {
    auto ds = std::make_unique<TClientDataSet>();
    try {
        for (int i = 0; i < list.Count(); ++i) {
            const TmxBaseProp& prop = *list.Items(i);
            if (prop.Name.empty() || prop.Name.find(']') != std::string::npos) return nullptr;
            for (int j = 0; j < i; ++j)
                if (SameText(list.Items(j)->Name, prop.Name)) return nullptr;
            ds->FieldDefs().Add(prop.Name, FieldTypeOf(prop.Kind), FieldTypeOf(prop.Kind) == ftString ? 50 : 0);
        }
        ds->CreateDataSet();
    } catch (const std::exception&) {
        return nullptr;
    }
    return ds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // An alias file that cannot be read and a name that cannot be a field are logged.
    FuzzQuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool withValues = (data[0] & 1) != 0;
    const std::string text = Cp1251ToUtf8(std::string(reinterpret_cast<const char*>(data + 1), size - 1));

    TmxPropList list;
    list.LoadFromText(text, withValues);
    TmxPropList first;
    first.LoadFromText(Saved(list), true);
    const std::string firstSaved = Saved(first);
    TmxPropList second;
    second.LoadFromText(firstSaved, true);
    if (firstSaved != Saved(second)) __builtin_trap();

    const std::string expression = BuildPropExpression(list);
    if (auto ds = FieldsOf(list)) {
        try {
            ds->SetFilter(expression);
            ds->SetFiltered(true);
        } catch (const std::runtime_error&) {
            __builtin_trap();  // every literal was written to fit its field's type
        }
    }
    return 0;
}
