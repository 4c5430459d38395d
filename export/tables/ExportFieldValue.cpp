#include "export/tables/ExportFieldValue.h"

#include <cmath>
#include <optional>
#include <stdexcept>

#include "platform/Currency.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/FieldValue.h"

namespace {

bool Numeric(TFieldType t) {
    switch (t) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftAutoInc:
        case ftLargeint: return true;
        default: return false;
    }
}

bool Flagged(const std::vector<bool>* flags, int index) {
    return flags && index >= 0 && index < static_cast<int>(flags->size()) && (*flags)[index];
}

// The value times factor, money kept to its four decimals; nothing when it does not compute.
std::optional<Currency> Scaled(const TField& field, double factor) {
    const double v = (field.DataType() == ftCurrency || field.DataType() == ftBCD ? field.AsCurrency().ToDouble()
                                                                                  : field.AsFloat()) *
                     factor;
    return Currency::FromDouble(v);
}

}  // namespace

double& ExportMoneyFactor() {
    static double factor = 1.0;
    return factor;
}

void SetExportFieldValue(TClientDataSet& dataset, int index, const std::vector<bool>* flags, std::string& text,
                         double factor) {
    TField& field = dataset.Fields(index);
    text.clear();
    if (field.IsNull()) return;
    if (Flagged(flags, index) && Numeric(field.DataType())) {
        if (const std::optional<Currency> v = Scaled(field, factor)) {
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
    if (Flagged(flags, index) && Numeric(from.DataType())) {
        if (const std::optional<Currency> v = Scaled(from, factor)) {
            try {
                switch (to.DataType()) {
                    case ftCurrency:
                    case ftBCD: return to.SetAsCurrency(*v);
                    case ftFloat: return to.SetAsFloat(v->ToDouble());
                    default: return to.SetAsLargeInt(static_cast<std::int64_t>(std::llround(v->ToDouble())));
                }
            } catch (const std::exception&) {
                // Out of the target's range: the plain value below.
            }
        }
    }
    to.SetValue(from.Value());
}
