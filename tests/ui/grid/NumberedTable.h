#pragma once
// A large table for the grids' tests: ID is the row's position, QTY ID mod 100. Its change log
// is on once it is built, so that a case undoes what it changed and leaves it as it found it.

#include "platform/dataset/ClientDataSet.h"

#include <memory>

namespace uitest {

inline std::unique_ptr<TClientDataSet> NumberedTable(int rows) {
    auto table = std::make_unique<TClientDataSet>();
    table->FieldDefs().Add("ID", ftInteger);
    table->FieldDefs().Add("QTY", ftInteger);
    table->SetLogChanges(false);  // that many logged inserts would only cost time
    table->CreateDataSet();
    for (int i = 0; i < rows; ++i) {
        table->Append();
        table->FieldByName("ID").SetAsInteger(i);
        table->FieldByName("QTY").SetAsInteger(i % 100);
        table->Post();
    }
    table->SetLogChanges(true);
    return table;
}

}  // namespace uitest
