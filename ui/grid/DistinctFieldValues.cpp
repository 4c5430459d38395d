#include "ui/grid/DistinctFieldValues.h"

#include "platform/dataset/ClientDataSet.h"

#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

namespace {

// Walks a clone of the dataset made without its filter, range and index, so that every row
// of the shared data is seen, and lists the distinct texts that text gives for each.
template <class Text>
void ListDistinct(TClientDataSet& dataSet, TStrArray& list, Text&& text) {
    TClientDataSet all;
    all.CloneCursor(dataSet, true);
    std::set<std::string> values;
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
