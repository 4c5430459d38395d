#pragma once
// What the trading tests and the trading benchmarks share, without GoogleTest: the fields of an
// order row and of a best quote, memory tables of a group, and a trading system of a group made in the process's store
// from its service list.

#include <initializer_list>
#include <memory>
#include <string>

#include "platform/Variant.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"
#include "tests/session/StoredTableFixtures.h"

namespace torgfixtures {

// The fields of an order in the quote, own-order and addressed-order tables.
inline std::initializer_list<FieldSpec> kOrderFields = {
    {"zav", ftString, 20},     {"vdat", ftDateTime},       {"dat", ftDateTime},        {"summ", ftCurrency},
    {"summ_obr", ftCurrency},  {"kolich", ftCurrency},     {"summ_cup", ftCurrency},   {"share", ftString, 12},
    {"session", ftString, 1},  {"tip_op", ftString, 1},    {"tip_dop", ftString, 1},   {"br_cot", ftString, 10},
    {"c_reg", ftString, 10},   {"c_st_pos", ftString, 10}, {"c_st_opl", ftString, 10}, {"c_sr_pos", ftInteger},
    {"c_sr_opl", ftInteger},   {"c_dop", ftString, 10},    {"brocer", ftString, 10},   {"subclient", ftString, 10},
    {"nodrob_zav", ftBoolean}, {"shlot_num", ftInteger},   {"state", ftString, 1},     {"brocer2", ftString, 10},
    {"updated", ftBoolean},
};

// The fields of the best-quotes table, whose key is session;share;tip_op;summ.
inline std::initializer_list<FieldSpec> kBestQuoteFields = {
    {"session", ftString, 1}, {"share", ftString, 12}, {"tip_op", ftString, 1},
    {"summ", ftCurrency},     {"kolich", ftCurrency},
};

// An active memory table of the group; key: its primary index on the fields (";"), none when
// empty.
inline std::shared_ptr<Td_table_description> GroupTable(const std::string& group, const std::string& name,
                                                        std::initializer_list<FieldSpec> fields,
                                                        const std::string& key) {
    auto t = MemoryTable(name, fields, group, "TOR_REPL");
    ActivateWithKey(*t, key);
    return t;
}

// The store's service list with one trading system of the group, served by APSERV, and the
// system made from it; none when the store does not make it.
inline TApserv_internal_data_item* MakeTradingSystem(const std::string& group) {
    auto list = NewDataSet({{"servis", ftString, 20}, {"wservis", ftString, 20}, {"tip", ftString, 20}});
    AddRow(*list, {"TO_PUBLI", group, "replic"});
    AddRow(*list, {"", group, "APSERV"});
    tuz_database_xran()->read_service_list(nullptr, *list);
    return torg_create_model(tuz_database_xran()) ? get_torg(group) : nullptr;
}

}  // namespace torgfixtures
