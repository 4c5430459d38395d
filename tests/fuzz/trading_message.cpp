// "torg" records arrive from the network and change the trading tables: whatever their letter
// and body, the dispatch must apply them or refuse them, never crash, and leave every table
// unlocked, with no edit pending. The first byte picks the letter, the rest is the body (code
// page 1251). Each input meets a ready trading system G1 and its quote, order, best-quote and
// position tables, a row in each. The first byte is the letter itself when it is one of the
// listed letters; the body's length decides the addressed-order switch.
//
// The store and its tables are made once per process; before each input every table is brought
// back to its one row with its values, and the trading system is made anew, so that no input
// sees what an earlier one left.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/LockOrderHeld.h"
#include "foundation/TracedCriticalSection.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/trading/ApServ_client1.h"
#include "session/client/ApServ_work_util.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/store/d_server.h"
#include "tests/session/DecoderFakes.h"
#include "tests/session/StoredTableFixtures.h"
#include "tests/fuzz/FuzzLog.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

constexpr char kLetters[] = "XBIiKJ9YCAnDZqQRfE34VHS";

struct Field {
    const char* name;
    TFieldType type;
    int size;
};

const std::vector<Field> kOrder = {
    {"zav", ftString, 20},        {"vdat", ftDateTime, 0},     {"dat", ftDateTime, 0},      {"summ", ftCurrency, 0},
    {"summ_obr", ftCurrency, 0},  {"kolich", ftCurrency, 0},   {"summ_cup", ftCurrency, 0}, {"share", ftString, 12},
    {"session", ftString, 1},     {"tip_op", ftString, 1},     {"tip_dop", ftString, 1},    {"br_cot", ftString, 10},
    {"c_reg", ftString, 10},      {"c_st_pos", ftString, 10},  {"c_st_opl", ftString, 10},  {"c_sr_pos", ftInteger, 0},
    {"c_sr_opl", ftInteger, 0},   {"c_dop", ftString, 10},     {"brocer", ftString, 10},    {"subclient", ftString, 10},
    {"nodrob_zav", ftBoolean, 0}, {"shlot_num", ftInteger, 0}, {"state", ftString, 1},      {"brocer2", ftString, 10},
    {"updated", ftBoolean, 0},
};

std::shared_ptr<Td_table_description> Table(const std::string& name, const std::vector<Field>& fields,
                                            const std::string& key) {
    auto t = std::make_shared<Td_table_description>(name, "TOR_REPL", "G1");
    t->tip_xran = 1;
    t->memoryTable = std::make_unique<TClientDataSet>();
    for (const Field& f : fields) t->memoryTable->FieldDefs().Add(f.name, f.type, f.size);
    t->memoryTable->SetLogChanges(false);
    t->memoryTable->CreateDataSet();
    ActivateWithKey(*t, key);
    return t;
}

// A table as each input meets it: one row whose texts read "Z1", "O", "SH", "B" and so on, so
// that keys can match.
struct Ready {
    std::shared_ptr<Td_table_description> table;
    std::vector<Field> fields;
};

void Refill(const Ready& r) {
    TClientDataSet& ds = *r.table->memoryTable;
    const std::string& key = r.table->primaryIndex;
    if (!key.empty() && ds.IndexName() != key) ds.SetIndexName(key);
    // The one row the input may have changed is written back rather than deleted and made
    // again, and only where it differs: a table that never empties keeps its index's room,
    // where a new row would take fresh memory of the sanitizer's allocator for every input.
    while (ds.RecordCount() > 1) {
        ds.First();
        ds.Delete();
    }
    r.table->state.store(TTableState::Active);
    ds.First();
    if (ds.IsEmpty())
        ds.Append();
    else
        ds.Edit();
    for (const Field& f : r.fields) {
        TField& field = ds.FieldByName(f.name);
        if (f.type != ftString) {
            if (!field.IsNull()) field.Clear();
            continue;
        }
        const char* text = f.size > 2 ? "Z1" : "B";
        if (field.IsNull() || field.AsString() != text) field.SetAsString(text);
    }
    if (ds.State() == dsInsert || ds.Modified())
        ds.Post();
    else
        ds.Cancel();
}

// The store and its tables, made once per process.
struct Setup {
    Setup() {
        FuzzQuietLog();
        // Every table lock an input takes would format a trace line for the silent log.
        SetLogKindOutput(T_CRITICAL_SECTION::kTraceKind, false, false);
        xran_create(nullptr, nullptr);
        Ttuz_database_xran& store = *tuz_database_xran();
        const auto Make = [](const std::string& name, const std::vector<Field>& fields, const std::string& key) {
            return Ready{Table(name, fields, key), fields};
        };
        tables = {
            Make("tor_tab_share",
                 {{"session", ftString, 1},      {"share", ftString, 12},        {"valut", ftString, 4},
                  {"valut_curs", ftCurrency, 0}, {"auc_z_locked", ftBoolean, 0}, {"auc_z_status", ftString, 8},
                  {"aucs_code", ftString, 8},    {"aucs_mode", ftString, 8},     {"cot_s_kol", ftCurrency, 0},
                  {"cot_s_sum", ftCurrency, 0},  {"mcot_s_kol", ftCurrency, 0},  {"mcot_s_sum", ftCurrency, 0},
                  {"all_cont", ftCurrency, 0},   {"dat", ftDateTime, 0},         {"min_sum", ftCurrency, 0},
                  {"max_sum", ftCurrency, 0},    {"lot", ftCurrency, 0},         {"c_chag", ftCurrency, 0},
                  {"summt", ftCurrency, 0},      {"summt1", ftCurrency, 0},      {"datt", ftDateTime, 0},
                  {"sdel_min", ftCurrency, 0},   {"sdel_max", ftCurrency, 0},    {"kol_sdel", ftInteger, 0},
                  {"sdel_kol", ftCurrency, 0},   {"sdel_mon", ftCurrency, 0}},
                 "session;share"),
            Make("tor_tab_share_aucs",
                 {{"code", ftString, 8}, {"mode", ftString, 8}, {"z_locked", ftBoolean, 0}, {"z_status", ftString, 8}},
                 "code;mode"),
            Make("tor_tab_index",
                 {{"istoch", ftString, 8},
                  {"dat", ftDateTime, 0},
                  {"tip", ftString, 4},
                  {"tip_v", ftString, 4},
                  {"ind_rez", ftFloat, 0},
                  {"pr_open", ftFloat, 0},
                  {"pr_close", ftFloat, 0},
                  {"vdat", ftDateTime, 0}},
                 "istoch;dat;tip;tip_v"),
            Make("tor_tab_news",
                 {{"news", ftInteger, 0},
                  {"vdat", ftDateTime, 0},
                  {"istoch", ftString, 8},
                  {"razdel", ftString, 8},
                  {"grp", ftString, 8},
                  {"name", ftString, 40},
                  {"telo", ftString, 200}},
                 "news"),
            Make("spr_tab_valut", {{"valut", ftString, 4}, {"name", ftString, 20}, {"curs", ftCurrency, 0}}, "valut"),
            Make("tor_tab_sdel_all",
                 {{"sdel", ftString, 20},
                  {"dat", ftDateTime, 0},
                  {"share", ftString, 12},
                  {"session", ftString, 1},
                  {"tip", ftString, 1},
                  {"valut", ftString, 4},
                  {"summ", ftCurrency, 0},
                  {"kolich", ftCurrency, 0},
                  {"summ_cup", ftCurrency, 0}},
                 "sdel"),
            Make("tor_tab_sdel",
                 {{"sdel", ftString, 20},
                  {"tip", ftString, 1},
                  {"session", ftString, 1},
                  {"share", ftString, 12},
                  {"mnem", ftString, 20},
                  {"summ", ftCurrency, 0},
                  {"summp", ftCurrency, 0},
                  {"kolich", ftCurrency, 0},
                  {"dat", ftDateTime, 0},
                  {"vdat", ftDateTime, 0},
                  {"zsale", ftString, 12},
                  {"bsale", ftString, 12},
                  {"csale", ftString, 12},
                  {"zbuy", ftString, 12},
                  {"bbuy", ftString, 12},
                  {"cbuy", ftString, 12}},
                 "sdel"),
            Make("tor_tab_cotir", kOrder, "zav"),
            Make("tor_tab_zav", kOrder, "zav"),
            Make("tor_tab_zavaddr", kOrder, "zav"),
            Make("tor_tab_cotir_best",
                 {{"session", ftString, 1},
                  {"share", ftString, 12},
                  {"tip_op", ftString, 1},
                  {"summ", ftCurrency, 0},
                  {"kolich", ftCurrency, 0}},
                 "session;share;tip_op;summ"),
            Make("tor_tab_mpoz", {{"client", ftString, 10}, {"tip", ftString, 1}, {"summ", ftCurrency, 0}}, ""),
            Make("tor_tab_mpoz_client", {{"client", ftString, 10}, {"vidopl", ftString, 4}, {"summ", ftCurrency, 0}},
                 "client;vidopl"),
        };
        std::unique_ptr<TClientDataSet> list = std::make_unique<TClientDataSet>();
        for (const char* f : {"servis", "wservis", "tip"}) list->FieldDefs().Add(f, ftString, 20);
        list->CreateDataSet();
        for (const auto& [servis, tip] : {std::pair{"TO_PUBLI", "replic"}, std::pair{"", "APSERV"}}) {
            list->Append();
            list->FieldByName("servis").SetAsString(servis);
            list->FieldByName("wservis").SetAsString("G1");
            list->FieldByName("tip").SetAsString(tip);
            list->Post();
        }
        store.read_service_list(nullptr, *list);
        for (const Ready& r : tables) store.AddTable(r.table);
    }
    std::vector<Ready> tables;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup* setup = new Setup;  // lives as long as the process
    if (size == 0 || size > 4000) return 0;
    Ttuz_database_xran& store = *tuz_database_xran();
    for (const Ready& r : setup->tables) Refill(r);
    torg_create_model(&store);
    TApserv_internal_data_item* torg = get_torg("G1");
    torg->authorised = true;
    torg->brocer = "Z1";
    torg->zav_addr = (size & 1) != 0;
    torg->asc_complite();

    TApServ_soob_item type;
    const char first = static_cast<char>(data[0]);
    const bool listed = first != '\0' && std::strchr(kLetters, first) != nullptr;
    type.torg_kod = std::string(1, listed ? first : kLetters[data[0] % (sizeof kLetters - 1)]);
    // Letters f, E and S write the table their message type names.
    const char letter = type.torg_kod[0];
    type.table_name = letter == 'f'   ? "tor_tab_index"
                      : letter == 'E' ? "tor_tab_news"
                      : letter == 'S' ? "tor_tab_sdel_all"
                                      : "tor_tab_cotir";
    static decoderfakes::NoDecoderServices services;
    auto record = std::make_unique<TMessageRecord>(15 + size - 1);
    std::memcpy(record->Data() + 15, data + 1, size - 1);
    TTCP_message_obrab mobrab(services, std::move(record), -1);
    mobrab.data = mobrab.record()->Data() + 15;
    mobrab.data_len = static_cast<std::int32_t>(size - 1);
    mobrab.wservis = "G1";
    mobrab.soob = &type;
    (void)ApServ_client1_new_soob(mobrab);
    // The locks are recursive, so a try from this thread would succeed: the lock order's record
    // of this thread's takes tells whether the dispatch left one held.
    Require(LockOrderHeldCount() == 0);
    for (const Ready& r : setup->tables) {
        TClientDataSet& ds = *r.table->memoryTable;
        Require(ds.State() == dsBrowse);
        for (ds.First(); !ds.Eof(); ds.Next()) Require(ds.FieldCount() > 0);
    }
    apserv_internal_data_free();
    return 0;
}
