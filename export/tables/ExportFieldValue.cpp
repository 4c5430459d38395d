/*
 * Turns one field of a dataset into text or into a field of another dataset, on the way
 * multiplying marked money fields by a factor. Both ways ask ExportMultiplies first, so a field is
 * scaled in one exactly when it is in the other. The factor comes in as a parameter;
 * ExportMoneyFactor holds the shared value.
 */
#include "export/tables/ExportFieldValue.h"

#include <optional>
#include <stdexcept>

#include "platform/Currency.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/FieldValue.h"

namespace {

// A null list, or an index beyond its end, counts as not marked, so a short flag list is allowed.
bool Flagged(const std::vector<bool>* flags, int index) {
    return flags && index >= 0 && index < static_cast<int>(flags->size()) && (*flags)[index];
}

}  // namespace

double& ExportMoneyFactor() {
    static double factor = 1.0;
    return factor;
}

bool ExportMultiplies(const std::vector<bool>* flags, int index, TFieldType type) {
    return Flagged(flags, index) && fieldvalue::Scalable(type);
}

void SetExportFieldValue(TClientDataSet& dataset, int index, const std::vector<bool>* flags, std::string& text,
                         double factor) {
    TField& field = dataset.Fields(index);
    text.clear();
    if (field.IsNull()) return;
    if (ExportMultiplies(flags, index, field.DataType())) {
        if (const std::optional<Currency> v = fieldvalue::ScaledMoney(field.Value(), field.DataType(), factor)) {
            // The scaled result is formatted as currency whatever the source type was; without a
            // result, control falls through to the plain text below.
            TFieldDef def{"", ftCurrency};
            text = fieldvalue::ToText(def, Cell{false, v->raw, 0, {}});
            return;
        }
    }
    text = field.AsString();
}

void SetExportWideFieldValue(TClientDataSet& target, TClientDataSet& source, int index, double factor,
                             const std::vector<bool>* flags) {
    TField& from = source.Fields(index);
    TField& to = target.Fields(index);
    if (from.IsNull()) return to.Clear();
    if (ExportMultiplies(flags, index, from.DataType())) {
        const TFieldDef def{to.FieldName(), to.DataType(), to.Size(), to.Precision()};
        return to.SetValue(fieldvalue::Scaled(from.Value(), from.DataType(), def, factor));
    }
    to.SetValue(from.Value());
}
