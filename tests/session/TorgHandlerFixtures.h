/*
 * A test builds one TorgTables, hands message bodies to Run, then reads back what the handler left
 * in the tables through Fields or Share, and in events and WindowMessages. The constructor sets up
 * process-wide state: the fixed clock and the store that tables are registered in and that
 * tuz_database_xran() returns. Because of that, only one fixture may be alive at a time, and its
 * destructor must run before the next one is built. The system itself, torg, and the fake decoder
 * services belong to the fixture, so they carry over from one Run to the next.
 */
#pragma once
// A small trading system for the trading-message handlers: the store with the system's share,
// auction, index, news, currency, deal and own-deal tables (each active, keyed as the server keys
// them), the store's events and the windows' messages recorded, and a runner that hands a body
// to the handler of a letter as the dispatch does.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/trading/ApServ_client1.h"
#include "session/client/ApServ_work_util.h"
#include "tests/session/DecoderFakes.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/session/StoredTableFixtures.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/store/d_server.h"
#include "tests/support/TestSupport.h"

namespace torgfix {

// The tests' clock stands still at 14 December 2026, 12:00. A TDateTime counts days, so adding the
// time simply adds half a day to this date.
inline const TDateTime kToday = EncodeDate(2026, 12, 14);
inline TDateTime FixedNow() { return kToday + EncodeTime(12, 0, 0, 0); }

// Every window message posted to all windows, as "message-WM_APP wParam lParam".
class WindowMessages : public MessageTarget {
public:
    // The handle lives exactly as long as the object, so a test has to declare it before running a
    // handler; messages posted earlier are not recorded.
    WindowMessages() { CreateHandle(); }
    ~WindowMessages() override { DestroyHandle(); }
    std::vector<std::string> got;

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override {
        // Messages below WM_APP belong to the platform and would make the record unpredictable. A
        // post of WM_APP + 3 with parameters 1 and 0 is kept as "3 1 0".
        if (msg >= WM_APP)
            got.push_back(std::to_string(msg - WM_APP) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
        return 0;
    }
};

class TorgTables {
public:
    TorgTables() {
        testsupport::CoreApp();
        set_local_now_source(FixedNow);
        // The store has to exist before the first Add below, which registers its table there.
        xran_create(events.Callback(), nullptr);
        // The same name as the group that Add gives to every table, and Run copies it into each
        // message's processing object.
        torg.wservis = "TORG";
        torg.brocer = "BR01";
        torg.authorised = true;
        share = Add("tor_tab_share",
                    {{"session", ftString, 4},     {"share", ftString, 12},       {"name", ftString, 40},
                     {"mnem", ftString, 20},       {"valut", ftString, 4},        {"valut_curs", ftCurrency},
                     {"auc_z_locked", ftBoolean},  {"auc_z_status", ftString, 8}, {"aucs_code", ftString, 8},
                     {"aucs_mode", ftString, 8},   {"cot_s_kol", ftCurrency},     {"cot_s_sum", ftCurrency},
                     {"mcot_s_kol", ftCurrency},   {"mcot_s_sum", ftCurrency},    {"cot_b_kol", ftCurrency},
                     {"cot_b_sum", ftCurrency},    {"mcot_b_kol", ftCurrency},    {"mcot_b_sum", ftCurrency},
                     {"all_cont", ftCurrency},     {"dat", ftDateTime},           {"s_curs", ftCurrency},
                     {"nmar_stav", ftCurrency},    {"nmar_stav1", ftCurrency},    {"min_sum", ftCurrency},
                     {"max_sum", ftCurrency},      {"min_cotir", ftCurrency},     {"max_cotir", ftCurrency},
                     {"lot", ftCurrency},          {"c_chag", ftCurrency},        {"auc_ss_time", ftBoolean},
                     {"auc_s0_time", ftCurrency},  {"auc_s0_time_u", ftBoolean},  {"auc_s1_time", ftCurrency},
                     {"auc_s1_time_u", ftBoolean}, {"auc_s6_time", ftCurrency},   {"auc_s6_time_u", ftBoolean},
                     {"nominal", ftCurrency},      {"block", ftBoolean},          {"dat_end", ftDateTime},
                     {"summt", ftCurrency},        {"summt1", ftCurrency},        {"datt", ftDateTime},
                     {"sdel_min", ftCurrency},     {"sdel_max", ftCurrency},      {"kol_sdel", ftInteger},
                     {"sdel_kol", ftCurrency},     {"sdel_mon", ftCurrency}},
                    "session;share");
        // Values go in by field order and a row may stop early, so these set session, share, name,
        // mnem and valut only.
        Row(share, {"T", "SH1", "Пшеница", "WHT", "USD"});
        // The currency has a leading blank and lower case, so a plain comparison with the key
        // "USD" of spr_tab_valut does not match.
        Row(share, {"T", "SH2", "Рожь", "RYE", " usd"});
        // The three empty variants step over valut_curs, auc_z_locked and auc_z_status, so that
        // "A1" and "M" land in aucs_code and aucs_mode. Adding a field before those two means
        // adding a value here and in the next two rows.
        Row(share, {"B", "SH3", "Ячмень", "BRL", "RUB", Variant(), Variant(), Variant(), "A1", "M"});
        Row(share, {"T", "SH4", "Овёс", "OAT", "RUB", Variant(), Variant(), Variant(), "A1", "M"});
        Row(share, {"T", "SH5", "Просо", "MIL", "RUB", Variant(), Variant(), Variant(), "A1", "N"});
        aucs = Add("tor_tab_share_aucs",
                   {{"code", ftString, 8}, {"mode", ftString, 8}, {"z_locked", ftBoolean}, {"z_status", ftString, 8}},
                   "code;mode");
        // Both auctions have the code A1 and differ in mode alone. A1/M is shared by SH3 of
        // session B and SH4 of session T, while SH5 belongs to A1/N, so a handler that matched by
        // code only would touch one share too many.
        Row(aucs, {"A1", "M", false, "WAIT"});
        Row(aucs, {"A1", "N", false, "WAIT"});
        // This table, the news and both deal tables start empty; their rows come from the handlers
        // or from the test.
        index = Add("tor_tab_index",
                    {{"istoch", ftString, 8},
                     {"dat", ftDateTime},
                     {"tip", ftString, 4},
                     {"tip_v", ftString, 4},
                     {"ind_rez", ftFloat},
                     {"pr_open", ftFloat},
                     {"pr_close", ftFloat},
                     {"vdat", ftDateTime}},
                    "istoch;dat;tip;tip_v");
        news = Add("tor_tab_news",
                   {{"news", ftInteger},
                    {"vdat", ftDateTime},
                    {"istoch", ftString, 8},
                    {"razdel", ftString, 8},
                    {"grp", ftString, 8},
                    {"name", ftString, 40},
                    {"telo", ftString, 200}},
                   "news");
        valut = Add("spr_tab_valut", {{"valut", ftString, 4}, {"name", ftString, 20}, {"curs", ftCurrency}}, "valut");
        // The only currency with a rate; the RUB of the last three shares has no row here.
        Row(valut, {"USD", "Доллар", Currency::FromInt(90)});
        deals = Add("tor_tab_sdel_all", DealFields(), "sdel");
        mirror = Add("tor_tab_sdel", MirrorFields(), "sdel");
    }
    ~TorgTables() {
        // The store goes while events is still alive, since members are destroyed after this body
        // and the store holds the callback of events.
        xran_free();
        set_local_now_source(nullptr);
    }
    // A copy would free the process-wide store a second time, and under the original's feet.
    TorgTables(const TorgTables&) = delete;
    TorgTables& operator=(const TorgTables&) = delete;

    static std::initializer_list<FieldSpec> DealFields() {
        // The list must be static: an initializer_list only refers to its array, and the array of
        // a local list would be gone once the function returned.
        static const std::initializer_list<FieldSpec> fields = {
            {"sdel", ftString, 20},   {"dat", ftDateTime},    {"share", ftString, 12}, {"session", ftString, 1},
            {"tip", ftString, 1},     {"valut", ftString, 4}, {"summ", ftCurrency},    {"kolich", ftCurrency},
            {"summ_cup", ftCurrency}, {"mnem", ftString, 20}, {"zsale", ftString, 12}, {"bsale", ftString, 12},
            {"zbuy", ftString, 12},   {"bbuy", ftString, 12}};
        return fields;
    }

    // The own-deal mirror tor_tab_sdel.
    static std::initializer_list<FieldSpec> MirrorFields() {
        // Static for the same reason as in DealFields. Compared with that table, this one adds
        // summp, vdat, csale and cbuy and has no valut or summ_cup.
        static const std::initializer_list<FieldSpec> fields = {
            {"sdel", ftString, 20},  {"tip", ftString, 1},   {"session", ftString, 1}, {"share", ftString, 12},
            {"mnem", ftString, 20},  {"summ", ftCurrency},   {"summp", ftCurrency},    {"kolich", ftCurrency},
            {"dat", ftDateTime},     {"vdat", ftDateTime},   {"zsale", ftString, 12},  {"bsale", ftString, 12},
            {"csale", ftString, 12}, {"zbuy", ftString, 12}, {"bbuy", ftString, 12},   {"cbuy", ftString, 12}};
        return fields;
    }

    // An active kind-1 table of the system's service group with its key index.
    std::shared_ptr<Td_table_description> Add(const std::string& name, std::initializer_list<FieldSpec> fields,
                                              const std::string& key) {
        auto t = MemoryTable(name, fields, "TORG", "TOR_REPL");
        t->state.store(TTableState::Active);
        // The index has to be there before it is selected by name below; for tor_tab_news it is
        // tor_tab_news_PK on the field news.
        t->memoryTable->AddIndex(name + "_PK", key);
        t->primaryIndex = name + "_PK";
        t->memoryTable->SetIndexName(t->primaryIndex);
        // Registered last, so the store receives a table that is already active and ordered by its
        // key.
        tuz_database_xran()->AddTable(t);
        return t;
    }
    static void Row(const std::shared_ptr<Td_table_description>& t, std::initializer_list<Variant> values) {
        AddRow(*t->memoryTable, values);
    }

    // The handler of the letter runs the body as the dispatch runs it; its exception is answered.
    std::string Run(char letter, const std::string& body, const std::string& tableName = {}) {
        // The descriptor is made anew for each call and carries just the letter and the table
        // name; its other fields keep their defaults.
        TApServ_soob_item soob;
        soob.torg_kod = std::string(1, letter);
        soob.table_name = tableName;
        TTCP_message_obrab mobrab(services);
        mobrab.wservis = torg.wservis;
        const TTorgSoobHandler handler = torg_letter_handler(letter);
        if (!handler) return "no handler";
        // An empty result means the handler returned normally, otherwise it is the exception's
        // text. Exceptions not derived from std::exception pass through to the test.
        try {
            handler(TTorgSoob{mobrab, torg, soob, body, letter});
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    // The fields of the row whose key fields read the values, as "v1|v2|..."; "none" without one.
    static std::string Fields(const std::shared_ptr<Td_table_description>& t, const std::string& keyFields,
                              const std::vector<Variant>& key, const std::vector<std::string>& fields) {
        TClientDataSet& ds = *t->memoryTable;
        // Locate moves the table's own cursor, and it stays on the found row afterwards. The word
        // "none" tells a missing row from one with empty fields, which for three fields reads
        // "||".
        if (!ds.Locate(keyFields, key)) return "none";
        std::string out;
        for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? "|" : "") + ds.FieldByName(fields[i]).AsString();
        return out;
    }
    // On the fresh fixture, Share("T", "SH1", {"mnem", "valut"}) gives "WHT|USD".
    std::string Share(const char* session, const char* code, const std::vector<std::string>& fields) const {
        return Fields(share, "session;share", {Variant(session), Variant(code)}, fields);
    }

    RecordedEvents events;
    decoderfakes::FakeDecoderServices services;
    TApserv_internal_data_item torg;
    std::shared_ptr<Td_table_description> share, aucs, index, news, valut, deals, mirror;
};

}  // namespace torgfix
