#include "ui/grid/DistinctFieldValues.h"

#include "platform/TextCodec.h"
#include "platform/dataset/ClientDataSet.h"

#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

namespace {

// Walks a clone of the dataset made without its filter, range and index, so that every row
// of the shared data is seen, and lists the distinct texts that text gives for each. Texts
// that differ only in case are one choice, as the lists of the windows compare them; the
// first one met stays.
template <class Text>
void ListDistinct(TClientDataSet& dataSet, TStrArray& list, Text&& text) {
    TClientDataSet all;
    all.CloneCursor(dataSet, true);
    const auto caseless = [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; };
    std::set<std::string, decltype(caseless)> values(caseless);
    for (all.First(); !all.Eof(); all.Next()) values.insert(text(all));
    list.assign(values.begin(), values.end());
}

bool HasFields(TClientDataSet* dataSet, std::initializer_list<std::string_view> names) {
    if (!dataSet || !dataSet->Active()) return false;
    for (std::string_view name : names)
        if (!dataSet->FindField(name)) return false;
    return true;
}

}  // namespace

bool GetDistinctFieldValues(TClientDataSet* dataSet, std::string_view fieldName, TStrArray* list) {
    if (list) list->clear();
    if (!list || !HasFields(dataSet, {fieldName})) return false;
    ListDistinct(*dataSet, *list, [&](TClientDataSet& all) { return all.FieldByName(fieldName).AsString(); });
    return true;
}

bool GetDistinctFieldValues2(TClientDataSet* dataSet, std::string_view firstField, std::string_view secondField,
                             TStrArray* list, char separator) {
    if (list) list->clear();
    if (!list || !HasFields(dataSet, {firstField, secondField})) return false;
    ListDistinct(*dataSet, *list, [&](TClientDataSet& all) {
        return all.FieldByName(firstField).AsString() + separator + all.FieldByName(secondField).AsString();
    });
    return true;
}
