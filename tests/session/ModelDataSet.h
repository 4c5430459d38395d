#pragma once
// The test server's model tables as datasets of the same fields, filled as the tables' packets
// would fill them.

#include <memory>
#include <stdexcept>
#include <string>

#include "foundation/mxDateText.h"
#include "foundation/mxNumberText.h"
#include "platform/dataset/ClientDataSet.h"
#include "tests/appserver/TableModel.h"

namespace modeldata {

// A model's text into a field, typed as the field is.
inline void SetFromModel(TField& f, const std::string& text) {
    switch (f.DataType()) {
        case ftCurrency: f.SetAsCurrency(TextToCurr(text)); break;
        case ftFloat: f.SetAsFloat(TextToFloat(text)); break;
        case ftInteger: f.SetAsInteger(std::stoi(text)); break;
        case ftBoolean: f.SetAsBoolean(text == "1" || text == "true"); break;
        case ftDateTime: {
            TDateTime value = 0;
            if (!ParseDateTimeNumbers(text, value)) throw std::runtime_error("дата модели: " + text);
            f.SetAsDateTime(value);
            break;
        }
        default: f.SetAsString(text); break;
    }
}

// The model's table as a dataset of the same fields.
inline std::unique_ptr<TClientDataSet> FromModel(const appserver::Table& table) {
    auto ds = std::make_unique<TClientDataSet>();
    for (const appserver::TableField& f : table.fields)
        ds->FieldDefs().Add(f.name, static_cast<TFieldType>(f.type), f.type == ftString ? f.size : 0);
    ds->SetLogChanges(false);
    ds->CreateDataSet();
    for (const appserver::TableRow& row : table.rows) {
        ds->Append();
        for (std::size_t i = 0; i < row.size() && i < table.fields.size(); ++i)
            if (row[i]) SetFromModel(ds->Fields(static_cast<int>(i)), *row[i]);
        ds->Post();
    }
    return ds;
}

}  // namespace modeldata
