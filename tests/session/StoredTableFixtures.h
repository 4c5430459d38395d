#pragma once
// Small fixtures of the stored-table tests: datasets made from a field list, rows from value
// lists, and memory-table descriptions.

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/Variant.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/store/d_table1.h"

struct FieldSpec {
    const char* name;
    TFieldType type;
    int size = 0;
};

// An open, empty dataset with these fields and no change log.
inline std::unique_ptr<TClientDataSet> NewDataSet(std::initializer_list<FieldSpec> fields) {
    auto ds = std::make_unique<TClientDataSet>();
    for (const FieldSpec& f : fields) ds->FieldDefs().Add(f.name, f.type, f.size);
    ds->SetLogChanges(false);
    ds->CreateDataSet();
    return ds;
}

// Appends a row: the values fill the fields from the first on.
inline void AddRow(TClientDataSet& ds, std::initializer_list<Variant> values) {
    ds.Append();
    int i = 0;
    for (const Variant& v : values) ds.Fields(i++).SetValue(v);
    ds.Post();
}

// The texts of one field over every row, in the dataset's order.
inline std::vector<std::string> Column(TClientDataSet& ds, const char* field) {
    std::vector<std::string> out;
    for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName(field).AsString());
    return out;
}

// A table of storage kind 1 with an empty memory table of these fields.
inline std::shared_ptr<Td_table_description> MemoryTable(const std::string& name,
                                                         std::initializer_list<FieldSpec> fields,
                                                         const std::string& wservis = "W",
                                                         const std::string& servis = "S") {
    auto t = std::make_shared<Td_table_description>(name, servis, wservis);
    t->tip_xran = 1;
    t->memoryTable = NewDataSet(fields);
    return t;
}

// Gives the table a current primary index on these fields (";"; none when empty) and makes it
// active, as a loaded table of the store is.
inline void ActivateWithKey(Td_table_description& t, const std::string& key) {
    if (!key.empty()) {
        t.memoryTable->AddIndex(t.name + "_pk", key, ixPrimary);
        t.memoryTable->SetIndexName(t.name + "_pk");
        t.primaryIndex = t.name + "_pk";
    }
    t.state.store(TTableState::Active);
}

// desc_tab_table of the system service group "SYS" (service SYS_TABL), empty: one row describes
// one table.
inline std::shared_ptr<Td_table_description> DescTablesTable() {
    return MemoryTable("desc_tab_table",
                       {{"servis", ftString, 20},
                        {"ntable", ftString, 40},
                        {"name", ftString, 80},
                        {"tip_work", ftString, 4},
                        {"vdat_field", ftString, 20},
                        {"vdat_tip", ftString, 2},
                        {"vdat_len", ftInteger},
                        {"id_active", ftBoolean},
                        {"id_system", ftBoolean},
                        {"id_auto", ftBoolean},
                        {"id_save", ftBoolean},
                        {"id_load", ftBoolean},
                        {"id_many", ftBoolean},
                        {"vdat", ftDateTime}},
                       "SYS", "SYS_TABL");
}

// desc_tab_table_index of the system service group, empty: one row describes one index.
inline std::shared_ptr<Td_table_description> DescIndexesTable() {
    return MemoryTable("desc_tab_table_index",
                       {{"servis", ftString, 20},
                        {"ntable", ftString, 40},
                        {"kod", ftString, 40},
                        {"param", ftString, 100},
                        {"name", ftString, 80},
                        {"tip", ftString, 2},
                        {"ivdat", ftInteger},
                        {"base", ftBoolean},
                        {"id_active", ftBoolean},
                        {"vdat", ftDateTime}},
                       "SYS", "SYS_TABL");
}
