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
std::optional<Currency> Scaled(const Variant& value, TFieldType type, double factor) {
    const double v = (type == ftCurrency || type == ftBCD ? value.ToCurrency().ToDouble() : value.ToDouble()) * factor;
    return Currency::FromDouble(v);
}

}  // namespace

double& ExportMoneyFactor() {
    static double factor = 1.0;
    return factor;
}

bool ExportMultiplies(const std::vector<bool>* flags, int index, TFieldType type) {
    return Flagged(flags, index) && Numeric(type);
}

Variant ExportWideValue(const Variant& value, TFieldType source, const TFieldDef& target, double factor) {
    const std::optional<Currency> v = Scaled(value, source, factor);
    if (!v) return value;
    Variant made;
    switch (target.dataType) {
        case ftCurrency:
        case ftBCD: made = *v; break;
        case ftFloat: made = v->ToDouble(); break;
        default: made = static_cast<long long>(std::llround(v->ToDouble()));
    }
    try {
        fieldvalue::FromVariant(target, made, "ExportWideValue");
    } catch (const std::exception&) {
        return value;  // out of the target's range
    }
    return made;
}

void SetExportFieldValue(TClientDataSet& dataset, int index, const std::vector<bool>* flags, std::string& text,
                         double factor) {
    TField& field = dataset.Fields(index);
    text.clear();
    if (field.IsNull()) return;
    if (ExportMultiplies(flags, index, field.DataType())) {
        if (const std::optional<Currency> v = Scaled(field.Value(), field.DataType(), factor)) {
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
        return to.SetValue(ExportWideValue(from.Value(), from.DataType(), def, factor));
    }
    to.SetValue(from.Value());
}
