/*
 * Reads a field by its index and hands its value on as text or into another dataset's field,
 * multiplied by a factor where the flag list marks that index. The same index addresses the field
 * and its flag, so the list must follow the field order.
 */
#include "ui/grid/ScaledFieldValues.h"

#include "foundation/mxDataset.h"
#include "foundation/mxVariants.h"
#include "platform/Variant.h"

#include <cstddef>
#include <exception>

namespace {

// A missing list, a negative index or one past the end counts as unmarked, so a list shorter than
// the fields will do.
bool FlagSet(const TBooleanArray* flags, int n) {
    return flags && n >= 0 && static_cast<std::size_t>(n) < flags->size() && (*flags)[static_cast<std::size_t>(n)];
}

// The value multiplied by factor, or the value itself when it is no number.
Variant Scaled(const Variant& value, double factor) {
    try {
        return Variant(value.ToDouble() * factor);
    } catch (const std::exception&) {
        return value;
    }
}

}  // namespace

void FieldTextScaled(TClientDataSet* dataSet, int n, const TBooleanArray* flags, double factor, std::string& text) {
    text.clear();
    const Variant value = FieldValueByName(dataSet, n);
    if (!VarNotBlank2(value)) return;
    text = (FlagSet(flags, n) ? Scaled(value, factor) : value).ToString();
}

void SetFieldScaled(TClientDataSet* target, TClientDataSet* source, int n, const TBooleanArray* flags, double factor) {
    TField* to = FieldByIndexSafe(target, n);
    const TField* from = FieldByIndexSafe(source, n);
    if (!to || !from) return;
    const Variant value = FieldValueByName(from);
    // A blank value is still assigned, so it replaces whatever the target field held.
    to->SetValue(FlagSet(flags, n) && VarNotBlank2(value) ? Scaled(value, factor) : value);
}
