// The trading systems of the session: the model made from the store's service list, the lookup
// by code that every part goes through (and the current system it leaves behind), the flags'
// defaults, the trading window and the server's times on a fixed clock and zone, the answer of
// the trading parameters with its defaults, clamps and rights, and the messages held while a
// system loads, replayed in order before the systems-ready message.

#include "session/trading/TApserv_internal_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "tests/session/DecoderFakes.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/session/StoredTableFixtures.h"
#include "session/client/T_system_control.h"
#include "session/trading/TorgExport.h"
#include "session/store/d_server.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

namespace {

// Minutes in the Windows sense, so -180 stands for UTC+3. The probe and the clock source are
// handed over as plain function addresses that can capture nothing, so the values they answer sit
// in globals that a case sets before it calls the code under test.
std::int32_t gBias = 0;
std::int32_t FixedBias() { return gBias; }
TDateTime gNow = 0;
TDateTime FixedNow() { return gNow; }

// A fixed day in the middle of a month. Expected values are built as this day plus a fraction,
// with one day added or taken away where midnight is crossed.
const TDateTime kToday = EncodeDate(2026, 3, 14);

// Dereferences the process-wide store, so it may be used only between xran_create and xran_free.
Ttuz_database_xran& Store() { return *tuz_database_xran(); }

// The store with a trading system ("TO_PUBLI") for each group, all served by APSERV.
void MakeStore(const std::vector<std::string>& groups) {
    // The store must exist before its service list is read. Each group gives two rows, one naming
    // the published service and one with a blank servis and the tip APSERV; {"G1", "G2"} therefore
    // makes five rows together with the last one.
    xran_create(nullptr, nullptr);
    auto list = NewDataSet({{"servis", ftString, 20}, {"wservis", ftString, 20}, {"tip", ftString, 20}});
    for (const std::string& g : groups) {
        AddRow(*list, {"TO_PUBLI", g, "replic"});
        AddRow(*list, {"", g, "APSERV"});
    }
    // A service that is not TO_PUBLI. It must make no trading system, which is why two groups are
    // expected to give exactly two systems and no groups an empty model.
    AddRow(*list, {"TO_OTHER", "OTHER", "replic"});
    Store().read_service_list(nullptr, *list);
}

// The state is set before the store gets the table. The shared pointer is returned so that a test
// can change the state later, as the end of a load would.
std::shared_ptr<Td_table_description> AddTable(const std::string& name, const std::string& group,
                                               TTableState state = TTableState::Active) {
    auto t = std::make_shared<Td_table_description>(name, "TOR_REPL", group);
    t->state.store(state);
    Store().AddTable(t);
    return t;
}

class TorgModel : public ::testing::Test {
protected:
    // The model goes before the store it was made from. The hooks are cleared last: freeing a
    // system is itself reported to the state listener, and a listener that captured the fixture is
    // still valid here. All of this is process-wide and would otherwise leak into the next test.
    void TearDown() override {
        apserv_internal_data_free();
        xran_free();
        set_time_zone_bias_probe(nullptr);
        set_local_now_source(nullptr);
        SetSystemControl(nullptr);
        set_torg_message_dispatch(nullptr);
        set_torg_state_listener(nullptr);
    }

    // Needs that no store or model is left from before. The ASSERT inside ends only this helper,
    // not the test that called it, so a failed creation is reported but the test goes on.
    void Model(const std::vector<std::string>& groups) {
        MakeStore(groups);
        ASSERT_TRUE(torg_create_model(&Store()));
    }

    // Declared before the log because members are initialised in this order: the application is up
    // before the recorder starts.
    const bool app = (testsupport::CoreApp(), true);
    LogLines log;
};

TEST_F(TorgModel, ASystemPerPublishedServiceOnceOnly) {
    Model({"G1", "G2"});
    std::vector<std::string> codes;
    FillTorgSystemList(codes);
    EXPECT_EQ(codes, (std::vector<std::string>{"G1", "G2"}));
    EXPECT_EQ(log.Count("debug|Клиентские торговые системы, создано: 2"), 1) << log.Dump();
    // A second creation on the same model adds nothing.
    EXPECT_TRUE(torg_create_model(&Store()));
    // The repeated call still answers true, so a caller cannot tell it from the first one; only
    // the error line shows it.
    EXPECT_EQ(log.Count("error|Повторный вызов TApserv_internal_data.torg_create"), 1);
    std::vector<TTorgListEntry> entries;
    fill_torg_list(entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].text, "G2");
    // The list gives the same objects as the lookup, not copies, so a flag set through one is seen
    // through the other.
    EXPECT_EQ(entries[1].item, get_torg("G2"));
    EXPECT_EQ(entries[1].item->kind, 1);
}

TEST_F(TorgModel, AServiceListWithoutTradingSystemsMakesAnEmptyModel) {
    MakeStore({});
    EXPECT_TRUE(torg_create_model(&Store()));
    EXPECT_EQ(log.Count("debug|Клиентские торговые системы не создавались"), 1) << log.Dump();
    EXPECT_EQ(get_torg("*"), nullptr);
    // With nothing to authorise the answer is true. Without a model, as at the end of this test,
    // it is false: an empty model and no model are different states.
    EXPECT_TRUE(torg_authorize_all(&Store()));
    apserv_internal_data_free();
    // A store without its service list.
    xran_free();
    // Created but never given a service list, unlike MakeStore({}), which reads a list that merely
    // has no trading system in it.
    xran_create(nullptr, nullptr);
    EXPECT_FALSE(torg_create_model(&Store()));
    EXPECT_EQ(log.Count("error|TApserv_internal_data.torg_create: Не определен servis_desc"), 1) << log.Dump();
    EXPECT_FALSE(torg_create_model(nullptr));
    apserv_internal_data_free();
    EXPECT_FALSE(torg_authorize_all(&Store()));
}

// A star stands for the system only when there is exactly one; with two it is ambiguous and finds
// nothing. Codes are compared with their case, so "g1" does not find "G1". Each case starts with a
// new model, so the empty current code after a miss is the starting one, left alone.
TEST_F(TorgModel, LookupByCodeAndTheCurrentSystem) {
    struct Case {
        const char* name;
        std::vector<std::string> groups;
        const char* code;
        const char* found;    // "" none
        const char* current;  // the current code afterwards
    };
    const Case cases[] = {
        {"star with one", {"G1"}, "*", "G1", "G1"},       {"star with two", {"G1", "G2"}, "*", "", ""},
        {"exact", {"G1", "G2"}, "G2", "G2", "G2"},        {"unknown", {"G1", "G2"}, "G3", "", ""},
        {"compared exactly", {"G1", "G2"}, "g1", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model(c.groups);
        const TApserv_internal_data_item* item = get_torg(c.code);
        EXPECT_EQ(item ? item->wservis : std::string(), c.found);
        EXPECT_EQ(apserv_internal_data()->CurrentCode(), c.current);
        apserv_internal_data_free();
        xran_free();
    }
}

TEST_F(TorgModel, TheFlagsLookUpByCodeAndLeaveItCurrent) {
    Model({"G1", "G2"});
    TApserv_internal_data_item* g2 = get_torg("G2");
    // Each value differs from what an unknown code gives (true, false, true, empty, 0, no quotes),
    // so a getter that fell back to its default would be noticed.
    g2->AUC_VZ_SHABL = false;
    g2->AUC_ZS_SHABL = true;
    g2->AUC_SHABL_BLOCK = false;
    g2->AUC_COMODE = "K1";
    g2->CS_SYNC_PERIOD = 15;
    g2->quotes_valid = true;
    g2->opening_quote = U'«';
    g2->closing_quote = U'»';
    // Makes G1 current, so that G2 being current after the first flag is read proves the flag's
    // own lookup moved it.
    ASSERT_NE(get_torg("G1"), nullptr);
    // Neither a quote nor zero, so the later zeros show that the outputs are written even when the
    // answer is false.
    char32_t open = 'x', close = 'x';
    EXPECT_FALSE(torg_auc_vz_shabl("G2"));
    EXPECT_EQ(apserv_internal_data()->CurrentCode(), "G2");
    EXPECT_TRUE(torg_auc_zs_shabl("G2"));
    EXPECT_FALSE(torg_auc_shabl_block("G2"));
    EXPECT_EQ(torg_auc_comode("G2"), "K1");
    EXPECT_EQ(torg_cs_sync_period("G2"), 15);
    EXPECT_TRUE(torg_message_quotes("G2", open, close));
    EXPECT_EQ(open, U'«');
    EXPECT_EQ(close, U'»');
    // An unknown code gives the defaults and leaves the current system.
    EXPECT_FALSE(torg_message_quotes("G9", open, close));
    EXPECT_EQ(open, 0u);
    EXPECT_EQ(close, 0u);
    EXPECT_TRUE(torg_auc_vz_shabl("G9"));
    EXPECT_EQ(apserv_internal_data()->CurrentCode(), "G2");
}

// The kind is looked for in the export_types of the system named by the source: with "BC" for G2,
// 'B' and 'C' pass and 'A' does not. The code "?" names no system, so nothing is allowed.
TEST_F(TorgModel, TheExportKindsAreTheCurrentSystems) {
    Model({"G1", "G2"});
    get_torg("G1")->export_types = "A";
    get_torg("G2")->export_types = "BC";
    std::string current = "G2";
    // The source holds a reference to a local variable, so it must be taken away before the test
    // returns; the fixture's TearDown does not do it.
    set_cur_torg_system_source([&current] { return current; });
    struct Case {
        const char* current;
        char kind;
        bool allowed;
    };
    const Case cases[] = {{"G2", 'B', true}, {"G2", 'C', true},  {"G2", 'A', false},
                          {"G1", 'A', true}, {"G1", 'B', false}, {"?", 'A', false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " " + c.kind);
        current = c.current;
        EXPECT_EQ(torg_export_type_allowed(c.kind), c.allowed);
    }
    // Without the model there is no current system to export from.
    current = "G1";
    apserv_internal_data_free();
    EXPECT_FALSE(torg_export_type_allowed('A'));
    set_cur_torg_system_source(nullptr);
}

// Uses no fixture, so there is no model at all. Every getter must still answer, with the same
// defaults that an unknown code gives on a live model.
TEST(TorgFlags, DefaultsWithoutAModel) {
    char32_t open = 'x', close = 'x';
    EXPECT_EQ(get_torg("*"), nullptr);
    EXPECT_TRUE(torg_auc_vz_shabl("G1"));
    EXPECT_FALSE(torg_auc_zs_shabl("G1"));
    EXPECT_TRUE(torg_auc_shabl_block("G1"));
    EXPECT_EQ(torg_auc_comode("G1"), "");
    EXPECT_EQ(torg_cs_sync_period("G1"), 0);
    EXPECT_FALSE(torg_message_quotes("G1", open, close));
    EXPECT_EQ(open, 0u);
    EXPECT_EQ(close, 0u);
    EXPECT_FALSE(torg_load_complete("G1", "tor_tab_share"));
    EXPECT_EQ(cur_torg_system_get(), "?");
    EXPECT_EQ(torg_body_key("G1"), std::nullopt);
}

// ---- time ----

TEST(TorgTime, TheServersTimeOfDay) {
    // Zone and bias are minutes, and the server's time is the local one plus (bias - zone),
    // wrapped into one day. Local 12:00 with bias 0 and zone -180 gives 12:00 + 180 min = 15:00;
    // 01:00 with bias -180 and zone 0 gives -2:00, which wraps to 22:00.
    struct Case {
        const char* name;
        TDateTime local;
        std::int32_t zone, bias;
        TDateTime server;
    };
    const Case cases[] = {
        {"server UTC+3, local UTC", EncodeTime(12, 0, 0, 0), -180, 0, EncodeTime(15, 0, 0, 0)},
        {"forward over midnight", EncodeTime(23, 30, 15, 250), -180, 0, EncodeTime(2, 30, 15, 250)},
        {"back over midnight", EncodeTime(1, 0, 0, 0), 0, -180, EncodeTime(22, 0, 0, 0)},
        {"the same zone", EncodeTime(9, 41, 0, 0), -120, -120, EncodeTime(9, 41, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance is in days: 1e-9 is under a tenth of a millisecond, so a result one
        // millisecond off still fails.
        EXPECT_NEAR(server_time_of_day(kToday + c.local, c.zone, c.bias), c.server, 1e-9);
    }
}

TEST(TorgTime, TheTradingWindowOnTheServersClock) {
    set_time_zone_bias_probe(&FixedBias);
    set_local_now_source(&FixedNow);
    const LogKindsKept kinds;
    T_system_control settings("/nonexistent/torg-time.ini");
    // The settings are a local object that the session sees through a global pointer. It is
    // withdrawn at the end of the test, before the object is destroyed.
    SetSystemControl(&settings);
    TApserv_internal_data_item item;
    // The window is kept in the server's time of day, and both of its ends count as inside. With
    // the server three hours ahead, 10:00 to 18:45 there is 07:00 to 15:45 on a local clock with
    // bias 0.
    item.torg_begin = EncodeTime(10, 0, 0, 0);
    item.torg_end = EncodeTime(18, 45, 0, 0);
    item.TIME_SERVER_ZONE = -180;
    struct Case {
        const char* name;
        bool timeZone;
        std::int32_t bias;
        TDateTime local;
        bool inside;
    };
    // The last two cases tell the switch apart from the shift: with time_zone off, 18:00 is inside
    // although it would be 21:00 there, and 09:00 is outside although it would be 12:00 there.
    const Case cases[] = {
        {"12:00 local is 15:00 there", true, 0, EncodeTime(12, 0, 0, 0), true},
        {"16:00 local is 19:00 there", true, 0, EncodeTime(16, 0, 0, 0), false},
        {"the beginning included", true, 0, EncodeTime(7, 0, 0, 0), true},
        {"just before it", true, 0, EncodeTime(6, 59, 59, 999), false},
        {"the end included", true, 0, EncodeTime(15, 45, 0, 0), true},
        {"just after it", true, 0, EncodeTime(15, 45, 0, 1), false},
        {"local 23:00 is 02:00 there", true, 0, EncodeTime(23, 0, 0, 0), false},
        {"the server's zone locally", true, -180, EncodeTime(18, 0, 0, 0), true},
        {"off: the local clock", false, 0, EncodeTime(18, 0, 0, 0), true},
        {"off: not moved", false, 0, EncodeTime(9, 0, 0, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.time_zone = c.timeZone;
        gBias = c.bias;
        gNow = kToday + c.local;
        EXPECT_EQ(in_torg_time(&item), c.inside);
    }
    // No system means no trading, and the call must not fail on it.
    EXPECT_FALSE(in_torg_time(nullptr));
    SetSystemControl(nullptr);
    set_local_now_source(nullptr);
    set_time_zone_bias_probe(nullptr);
}

TEST(TorgTime, ServerTimesBecomeLocalDateTimes) {
    set_local_now_source(&FixedNow);
    gNow = kToday + EncodeTime(12, 0, 0, 0);
    TApserv_internal_data_item item;
    // The time of day is kept as the text gives it and the shift only chooses the date. 23:30 plus
    // one hour passes midnight, so the time belongs to yesterday; 00:30 less one hour falls before
    // midnight, so it belongs to tomorrow; 12:00 plus one hour stays within today.
    struct Case {
        const char* name;
        TDateTime shift;
        const char* text;
        TDateTime expected;  // 0: none
    };
    const TDateTime hour = 1.0 / 24;
    // After trimming, the text must have the full 12 characters of hh:mm:ss.zzz and be a real
    // time. Anything else gives 0, which a caller must take as no time and not as a date.
    const Case cases[] = {
        {"no shift", 0, "10:20:30.456", kToday + EncodeTime(10, 20, 30, 456)},
        {"blanks trimmed", 0, "  10:20:30.456 ", kToday + EncodeTime(10, 20, 30, 456)},
        {"+1 h: 23:30 was yesterday", hour, "23:30:00.000", kToday - 1 + EncodeTime(23, 30, 0, 0)},
        {"-1 h: 00:30 is tomorrow", -hour, "00:30:00.000", kToday + 1 + EncodeTime(0, 30, 0, 0)},
        {"+1 h within the day", hour, "12:00:00.000", kToday + EncodeTime(12, 0, 0, 0)},
        {"11 characters", 0, "10:20:30.45", 0},
        {"empty", 0, "", 0},
        {"not a time", 0, "ab:cd:ef.ghi", 0},
        {"25 hours", 0, "25:00:00.000", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        item.zone_shift = c.shift;
        EXPECT_NEAR(server_time_to_datetime(&item, c.text), c.expected, 1e-9);
    }
    set_local_now_source(nullptr);
}

// Without a fixed source the date comes from the process clock, also when many times are read
// within one second and when the clock then passes local midnight.
TEST(TorgTime, ServerTimesFollowTheClockPastMidnight) {
    set_local_now_source(nullptr);
    // Time stands still until Advance is called, so the expected date and the one used inside the
    // call cannot fall on different sides of midnight.
    ManualClock clock;
    TApserv_internal_data_item item;
    const TDateTime noon = EncodeTime(12, 0, 0, 0);
    const auto expectToday = [&] {
        // Reading three times at the same instant would show a date kept from an earlier read,
        // both before midnight and after it.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(server_time_to_datetime(&item, "12:00:00.000"), DateOf(ClockDateTime()) + noon, 1e-9);
    };
    expectToday();
    const TDateTime startDate = DateOf(ClockDateTime());
    // To the last millisecond of the local day, then past its end.
    const TDateTime left = 1 - TimeOf(ClockDateTime());
    // The rest of the day is a fraction turned into whole milliseconds: half a day left is
    // 43200000, less one to stop just inside the day. Rounding matters because the product of
    // fractions need not be exact. The next step of two milliseconds then lands one past midnight.
    clock.Advance(std::chrono::milliseconds(std::llround(left * 86400000.0)) - std::chrono::milliseconds(1));
    expectToday();
    clock.Advance(std::chrono::milliseconds(2));
    expectToday();
    // Proves that the clock did cross midnight; without this the checks above could pass within a
    // single day.
    EXPECT_GT(DateOf(ClockDateTime()), startDate);
}

// Each part except the year is shorter than its width, so missing zero padding in any of them
// would change the text.
TEST(TorgTime, SystemTimeText) {
    TSystemTime t;
    t.year = 2026;
    t.month = 3;
    t.day = 9;
    t.hour = 7;
    t.minute = 5;
    t.second = 4;
    t.milliseconds = 3;
    EXPECT_EQ(SystemTimeText(t), "2026-03-09 07:05:04.003");
}

// ---- the answer of the trading parameters ----

using Row = std::vector<std::pair<std::string, Variant>>;

// A one-row answer with the required fields, then the given ones (a field given again replaces
// the value; Variant() is null).
std::unique_ptr<TClientDataSet> Answer(const Row& extra, const std::vector<std::string>& without = {}) {
    Row row{{"brocer", Variant("BR01")},   {"trader", Variant(7)},         {"vyzel", Variant("УЗ")},
            {"name", Variant("Петров")},   {"admin_client", Variant("n")}, {"admin_money", Variant("n")},
            {"mon_client", Variant("MC")}, {"cen", Variant(1.5)},          {"cen_sdel", Variant(2)},
            {"cen_sbor", Variant(3)},      {"SHARE_NOM_V", Variant(1.0)},  {"SHARE_NOM_C", Variant(2.0)},
            {"B_REFR_TIM", Variant(30)},   {"B_SHMON_TIM", Variant(40)},   {"T_HISTTIME", Variant(50)},
            {"RUB_USD", Variant(92.5)},    {"s_inform", Variant(false)},   {"TR_BESTCOT_M", Variant(5)}};
    for (const auto& field : extra) {
        // The lambda captures the pair itself: clang does not let it capture a structured binding.
        const auto& [name, value] = field;
        // A field given again takes the place of the standing one, so the answer never has two
        // fields with one name. The replacement also sets the type: trader given as "abc" turns
        // the integer field into a string one.
        const auto same =
            std::find_if(row.begin(), row.end(), [&field](const auto& f) { return f.first == field.first; });
        if (same != row.end())
            same->second = value;
        else
            row.emplace_back(name, value);
    }
    auto ds = std::make_unique<TClientDataSet>();
    std::vector<Variant> values;
    for (const auto& [name, value] : row) {
        // Skipped before both the field and its value are added, which keeps the values in step
        // with the field numbers used when the row is filled.
        if (std::find(without.begin(), without.end(), name) != without.end()) continue;
        // The type follows the kind of the value. An empty Variant has none of the three kinds, so
        // it makes a string field of size 40 that holds null, even for a flag or a number.
        const TFieldType type = value.Kind() == VarKind::Boolean   ? ftBoolean
                                : value.Kind() == VarKind::Double  ? ftFloat
                                : value.Kind() == VarKind::Integer ? ftInteger
                                                                   : ftString;
        ds->FieldDefs().Add(name, type, type == ftString ? 40 : 0);
        values.push_back(value.IsEmpty() ? Variant::Null() : value);
    }
    ds->SetLogChanges(false);
    // The fields must be defined before the data set is created, and the row can be appended only
    // after that.
    ds->CreateDataSet();
    ds->Append();
    for (std::size_t i = 0; i < values.size(); ++i) ds->Fields(static_cast<int>(i)).SetValue(values[i]);
    ds->Post();
    return ds;
}

TEST_F(TorgModel, AnswerDefaultsAndClamps) {
    set_time_zone_bias_probe(&FixedBias);
    const LogKindsKept kinds;
    T_system_control settings("/nonexistent/torg-answer.ini");
    SetSystemControl(&settings);
    // One store serves all the cases, because only the item and the settings differ between them.
    // No model is made: the item is filled directly.
    MakeStore({"G1"});
    struct Case {
        const char* name;
        Row fields;
        bool timeZone;
        std::int32_t bias;
        std::function<void(const TApserv_internal_data_item&)> check;
    };
    // A REQUEST_PAUSE out of range is dropped to 0, not cut to the nearest limit: 1000 is kept,
    // while 1500 and -1 both give 0. The s_ flags hold only together with their base flag, so
    // s_vb_sdel without vb_sdel comes out false.
    const Case cases[] = {
        {"no optional field",
         {},
         false,
         0,
         [](const TApserv_internal_data_item& i) {
             // The required fields arrive as Answer gives them; the values below are what the item
             // must take when the optional fields are absent.
             EXPECT_EQ(i.brocer, "BR01");
             EXPECT_EQ(i.trader, 7);
             EXPECT_FALSE(i.zav_addr);
             EXPECT_TRUE(i.inform_msend);
             EXPECT_TRUE(i.TRADER_SQL_DUPL);
             EXPECT_TRUE(i.AUC_VZ_SHABL);
             EXPECT_FALSE(i.AUC_ZS_SHABL);
             EXPECT_TRUE(i.AUC_SHABL_BLOCK);
             EXPECT_EQ(i.BASE_VALUT, "руб.");
             EXPECT_EQ(i.br_mode, "1");
             EXPECT_EQ(i.br_code, "");
             EXPECT_NEAR(i.torg_begin, EncodeTime(8, 50, 0, 0), 1e-9);
             EXPECT_NEAR(i.torg_end, EncodeTime(18, 30, 0, 0), 1e-9);
             EXPECT_EQ(i.TIME_SERVER_ZONE, -180);
             EXPECT_EQ(i.REQUEST_PAUSE, 0);
             EXPECT_FALSE(i.quotes_valid);
             EXPECT_EQ(i.zone_shift, 0);
         }},
        {"REQUEST_PAUSE 1500",
         {{"REQUEST_PAUSE", Variant(1500)}},
         false,
         0,
         [](const auto& i) { EXPECT_EQ(i.REQUEST_PAUSE, 0); }},
        {"REQUEST_PAUSE -1",
         {{"REQUEST_PAUSE", Variant(-1)}},
         false,
         0,
         [](const auto& i) { EXPECT_EQ(i.REQUEST_PAUSE, 0); }},
        {"REQUEST_PAUSE 1000",
         {{"REQUEST_PAUSE", Variant(1000)}},
         false,
         0,
         [](const auto& i) { EXPECT_EQ(i.REQUEST_PAUSE, 1000); }},
        {"null flags give their defaults",
         {{"AUC_VZ_SHABL", Variant()}, {"AUC_SHABL_BLOCK", Variant()}, {"TIME_SERVER_ZONE", Variant()}},
         false,
         0,
         [](const auto& i) {
             // A field that is present but null counts as absent. Read as a plain false or 0, it
             // would switch both flags off and move the server to UTC.
             EXPECT_TRUE(i.AUC_VZ_SHABL);
             EXPECT_TRUE(i.AUC_SHABL_BLOCK);
             EXPECT_EQ(i.TIME_SERVER_ZONE, -180);
         }},
        {"s_vb_sdel without vb_sdel",
         {{"vb_sdel", Variant(false)}, {"s_vb_sdel", Variant(true)}},
         false,
         0,
         [](const auto& i) { EXPECT_FALSE(i.s_vb_sdel); }},
        {"s_vb_sdel with vb_sdel",
         {{"vb_sdel", Variant(true)}, {"s_vb_sdel", Variant(true)}},
         false,
         0,
         [](const auto& i) { EXPECT_TRUE(i.s_vb_sdel); }},
        {"s_t_object without t_object",
         {{"s_t_object", Variant(true)}},
         false,
         0,
         [](const auto& i) { EXPECT_FALSE(i.s_t_object); }},
        {"br_code with br_mode 2",
         {{"br_mode", Variant("2")}, {"br_code", Variant(" K7 ")}},
         false,
         0,
         [](const auto& i) { EXPECT_EQ(i.br_code, "K7"); }},
        {"br_code with br_mode 3",
         {{"br_mode", Variant("3")}, {"br_code", Variant("K7")}},
         false,
         0,
         [](const auto& i) { EXPECT_EQ(i.br_code, "K7"); }},
        {"br_code dropped with br_mode 1",
         {{"br_mode", Variant("1")}, {"br_code", Variant("K7")}},
         false,
         0,
         [](const auto& i) { EXPECT_EQ(i.br_code, ""); }},
        {"br_mode not trimmed",
         {{"br_mode", Variant(" 2")}, {"br_code", Variant("K7")}},
         false,
         0,
         [](const auto& i) {
             // br_mode is compared as it came, so " 2" is not "2" and the code is dropped, whereas
             // br_code itself is trimmed when it is kept.
             EXPECT_EQ(i.br_mode, " 2");
             EXPECT_EQ(i.br_code, "");
         }},
        {"blank BASE_VALUT",
         {{"BASE_VALUT", Variant("  ")}},
         false,
         0,
         [](const auto& i) { EXPECT_EQ(i.BASE_VALUT, "руб."); }},
        {"the window and zone",
         {{"TIME_BEGIN", Variant("10:00")}, {"TIME_END", Variant(" ")}},
         false,
         0,
         [](const auto& i) {
             // Hours and minutes alone are enough for a time, and a blank one falls back to its
             // own default without touching the other end of the window.
             EXPECT_NEAR(i.torg_begin, EncodeTime(10, 0, 0, 0), 1e-9);
             EXPECT_NEAR(i.torg_end, EncodeTime(18, 30, 0, 0), 1e-9);
         }},
        {"zone shift -180 against -120",
         {{"TIME_SERVER_ZONE", Variant(-180)}},
         true,
         -120,
         [](const auto& i) { EXPECT_NEAR(i.zone_shift, -60.0 / 1440, 1e-12); }},
        {"zone shift with time_zone off",
         {{"TIME_SERVER_ZONE", Variant(-180)}},
         false,
         -120,
         [](const auto& i) { EXPECT_EQ(i.zone_shift, 0); }},
        {"a quote pair",
         {{"MESSAGE_QUOTES", Variant(" «» ")}},
         false,
         0,
         [](const auto& i) {
             // The blanks around the pair are trimmed, then exactly two characters must remain.
             // They are counted as characters and not as bytes; the next case has three and is
             // refused.
             EXPECT_TRUE(i.quotes_valid);
             EXPECT_EQ(i.opening_quote, U'«');
             EXPECT_EQ(i.closing_quote, U'»');
         }},
        {"no quote pair",
         {{"MESSAGE_QUOTES", Variant("«»»")}},
         false,
         0,
         [](const auto& i) { EXPECT_FALSE(i.quotes_valid); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The shift is worked out while the answer is taken, so the switch and the bias must be in
        // place first. Zone -180 less bias -120 is -60 minutes, or -60/1440 of a day; with
        // time_zone off it stays 0.
        settings.time_zone = c.timeZone;
        gBias = c.bias;
        // A new item for each case, so no value from an earlier answer can pass for a default.
        TApserv_internal_data_item item;
        item.wservis = "G1";
        item.take_answer(*Answer(c.fields), &Store());
        c.check(item);
    }
}

TEST_F(TorgModel, AFieldMissingOrUnreadableRaisesNamingIt) {
    MakeStore({"G1"});
    TApserv_internal_data_item item;
    item.wservis = "G1";
    // The inner catch checks that the text names the field and throws again, so that the outer
    // macro still sees the exception and its type.
    EXPECT_THROW(
        {
            try {
                item.take_answer(*Answer({}, {"vyzel"}), &Store());
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("vyzel"), std::string::npos) << e.what();
                throw;
            }
        },
        std::runtime_error);
    EXPECT_THROW(
        {
            try {
                // Here the field exists but its text cannot be read as a number, which must fail
                // in the same way as a missing field.
                item.take_answer(*Answer({{"trader", Variant("abc")}}), &Store());
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("trader"), std::string::npos) << e.what();
                throw;
            }
        },
        std::runtime_error);
}

TEST_F(TorgModel, TheRightsRemoveTheTablesTheTraderMayNotSee) {
    // tor_tab_share stands in none of the removal lists. It is the control that must survive every
    // case, even the information-only one, which removes the other 17 of the 18 tables.
    const std::vector<std::string> all{
        "tor_tab_clientp",        "tor_tab_trader_br", "tor_tab_trader_client", "tor_tab_mpoz_client",
        "tor_tab_vb_sdel",        "tor_tab_vb_report", "tor_tab_obuz",          "tor_tab_zav",
        "tor_tab_sdel",           "tor_tab_spoz",      "tor_tab_mpoz",          "tor_tab_vidopl",
        "tor_tab_prava_mm",       "dep_tab_client_br", "clr_tab_account",       "clr_tab_account_depo",
        "clr_tab_account_trader", "tor_tab_share"};
    const std::vector<std::string> inform{"tor_tab_obuz",         "tor_tab_zav",           "tor_tab_sdel",
                                          "tor_tab_spoz",         "tor_tab_mpoz",          "tor_tab_vidopl",
                                          "tor_tab_prava_mm",     "dep_tab_client_br",     "clr_tab_account",
                                          "clr_tab_account_depo", "clr_tab_account_trader"};
    struct Case {
        const char* name;
        Row fields;
        std::vector<std::string> removed;
    };
    // Takes the first list by value and extends that copy, so the shared list of the ordinary
    // trader stays as it is for the other cases.
    auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<std::string> ordinary{"tor_tab_clientp",     "tor_tab_trader_br", "tor_tab_trader_client",
                                            "tor_tab_mpoz_client", "tor_tab_vb_sdel",   "tor_tab_vb_report"};
    // Each right gives back tables from the ordinary list: admin_client "y" keeps
    // tor_tab_trader_br and tor_tab_trader_client, admin_money "y" keeps tor_tab_mpoz_client, and
    // vb_sdel keeps tor_tab_vb_sdel and tor_tab_vb_report. tor_tab_clientp goes in every case.
    // Only a small "y" counts.
    const Case cases[] = {
        {"ordinary trader", {}, ordinary},
        {"administrator of clients",
         {{"admin_client", Variant("y")}},
         {"tor_tab_clientp", "tor_tab_mpoz_client", "tor_tab_vb_sdel", "tor_tab_vb_report"}},
        {"administrator of money",
         {{"admin_money", Variant("y")}},
         {"tor_tab_clientp", "tor_tab_trader_br", "tor_tab_trader_client", "tor_tab_vb_sdel", "tor_tab_vb_report"}},
        {"admin_client Y is not y", {{"admin_client", Variant("Y")}}, ordinary},
        {"off-exchange deals",
         {{"vb_sdel", Variant(true)}},
         {"tor_tab_clientp", "tor_tab_trader_br", "tor_tab_trader_client", "tor_tab_mpoz_client"}},
        {"information only", {{"s_inform", Variant(true)}}, plus(ordinary, inform)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taking an answer removes tables from the store for good, so each case needs a new store,
        // and the old one is freed at the end of the loop.
        MakeStore({"G1", "G2"});
        for (const std::string& name : all) {
            AddTable(name, "G1");
            AddTable(name, "G2");
        }
        TApserv_internal_data_item item;
        item.wservis = "G1";
        item.take_answer(*Answer(c.fields), &Store());
        for (const std::string& name : all) {
            const bool gone = std::find(c.removed.begin(), c.removed.end(), name) != c.removed.end();
            EXPECT_EQ(Store().find_table(name, "G1") == nullptr, gone) << name;
            // The same tables under G2 must all remain: the rights of one system may not reach
            // into the tables of another.
            EXPECT_NE(Store().find_table(name, "G2"), nullptr) << name;
        }
        xran_free();
    }
}

TEST_F(TorgModel, LocatingAShareAndTheParticipantsName) {
    Model({"G1"});
    TApserv_internal_data_item* item = get_torg("G1");
    // The answers are -1 when the table is not there, 0 when the share is found and 1 when it is
    // not. Only the first of these is logged as an error.
    EXPECT_EQ(torg_locate_share(item, "T", "S2"), -1);
    EXPECT_EQ(log.Count("error|TApserv_internal_data_item.get_table: не найдена таблица G1.tor_tab_share"), 1);
    auto share = MemoryTable("tor_tab_share", {{"session", ftString, 4}, {"share", ftString, 12}}, "G1");
    share->state.store(TTableState::Active);
    for (const char* code : {"S1", "S2", "S3"}) AddRow(*share->memoryTable, {"T", code});
    share->memoryTable->AddIndex("share_PK", "session;share");
    share->primaryIndex = "share_PK";
    Store().AddTable(share);
    struct Case {
        const char* session;
        const char* share;
        std::int32_t answer;
        const char* current;  // the share of the row after it
    };
    // Asking again for the row that is already current must still find it, and a miss must not
    // stop the next search. After a miss the test makes no claim about the current row.
    const Case cases[] = {{"T", "S2", 0, "S2"}, {"T", "S2", 0, "S2"}, {"T", "S9", 1, ""}, {"T", "S3", 0, "S3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.session) + "/" + c.share);
        EXPECT_EQ(torg_locate_share(item, c.session, c.share), c.answer);
        if (*c.current) {
            EXPECT_EQ(share->memoryTable->FieldByName("share").AsString(), c.current);
        }
    }
    // The search leaves the table ordered by its primary index, which later readers of the table
    // will meet.
    EXPECT_EQ(share->memoryTable->IndexName(), "share_PK");

    item->brocer = "BR01";
    std::string name;
    // With no list of participants the name falls back to the participant's code, so the caller
    // always has something to show.
    item->get_brocer_name(name);
    EXPECT_EQ(name, "BR01");
    auto brokers = MemoryTable("tor_tab_brocer_list", {{"brocer", ftString, 12}, {"name", ftString, 40}}, "G1");
    AddRow(*brokers->memoryTable, {"BR00", "ООО Первый"});
    AddRow(*brokers->memoryTable, {"BR01", "АО Второй"});
    Store().AddTable(brokers);
    // Only a loaded list names the participant.
    item->get_brocer_name(name);
    EXPECT_EQ(name, "BR01");
    brokers->state.store(TTableState::Active);
    item->get_brocer_name(name);
    EXPECT_EQ(name, "АО Второй");
}

TEST_F(TorgModel, TheStateDump) {
    Model({"G1"});
    TApserv_internal_data_item* item = get_torg("G1");
    item->brocer = "BR01";
    item->trader = 7;
    item->vyzel = "У1";
    item->name = "Петров";
    item->s_inform = true;
    item->vb_sdel = true;
    item->authorised = true;
    // Only pshare is set. The dump must print the state of a table that is there and NIL for
    // pcotir, which is not, without following the null pointer.
    item->pshare = AddTable("tor_tab_share", "G1");
    apserv_dump_state();
    for (const char* line :
         {"|Client Torg System", "|Торговая система: wservis=G1 init=False нет сообщений", "|авторизация=True",
          "| pshare.status=a", "| pcotir=NIL", "|Brocer=BR01_7 yzel=У1  Петров",
          "|ИНФОРМАЦИОННЫЙ ВБС admin_client= admin_money= mon_client=", "|НЕ доступны текущие котировки"})
        EXPECT_EQ(log.Count(line), 1) << line << log.Dump();
    // This line is printed twice for a single system, so it is counted apart from the lines that
    // must come exactly once.
    EXPECT_EQ(log.Count("|cen 0 cen_sdel=0 cen_sbor=0"), 2);
    apserv_time_zone_report();
    // Only the beginning of the line is compared, because the rest depends on the machine's time
    // zone.
    EXPECT_EQ(log.Containing("txt|GetTimeZoneInformation: "), 1) << log.Dump();
}

TEST(TorgTextTransform, TheLibraryBesideTheProgramOrZero) {
    char data[8] = "abc";
    char buffer[8] = {};
    // Drops a library that an earlier call may have loaded, so the zeros below really show the
    // state without one.
    free_xpC32();
    // Not beside the test program, nor among the system's libraries.
    EXPECT_EQ(RunXpC32E(data, buffer), 0);
    EXPECT_EQ(RunXpC32D(data, buffer), 0);
    // A call that answers 0 leaves the output buffer as it was.
    EXPECT_EQ(buffer[0], 0);
    {
        ProgramIn beside(testsupport::BuildPath(TORG_TEXT_TRANSFORM_DIR));
        load_xpC32();
        // The library used here moves each letter on by one, "abc" to "bcd", and the second
        // function moves it back.
        EXPECT_EQ(RunXpC32E(data, buffer), 1);
        EXPECT_STREQ(buffer, "bcd");
        EXPECT_EQ(RunXpC32D(buffer, data), 1);
        EXPECT_STREQ(data, "abc");
        free_xpC32();
    }
    EXPECT_EQ(RunXpC32E(data, buffer), 0);
}

// ---- holding and replaying ----

// Records the messages posted to it.
class Window : public MessageTarget {
public:
    Window() { CreateHandle(); }
    // The handle is destroyed here and not left to the base class: by the time the base destructor
    // runs, HandleMessage of this class can no longer be called.
    ~Window() override { DestroyHandle(); }
    std::vector<MessageId> got;

protected:
    LResult HandleMessage(MessageId msg, WParam, LParam) override {
        got.push_back(msg);
        return 0;
    }
};

class TorgReplay : public TorgModel {
protected:
    // Called by the test framework and once more by hand from a test that rebuilds the model. It
    // therefore sets everything anew, above all the item pointer, which dies with the old model.
    void SetUp() override {
        Model({"G1"});
        item = get_torg("G1");
        set_torg_message_dispatch([this](TTCP_message_obrab& d, TApserv_internal_data_item& i) {
            EXPECT_EQ(&i, item);
            heard.push_back("dispatch " + std::to_string(d.user_value));
            // Runs inside the replay, in the place of a real handler that pumps messages. Through
            // it a test can store, complete a load or free the model in the middle of the
            // sequence.
            if (onDispatch) onDispatch(d.user_value);
            return true;
        });
        set_torg_state_listener([this](TApserv_internal_data_item_abstract& i, std::int32_t state) {
            // Only the address is compared, so reports about any other system are left out of the
            // record.
            if (&i == item) heard.push_back("state " + std::to_string(state));
        });
    }

    // A decoder holding a record, numbered by its user value.
    TTCP_message_obrab Message(int number) {
        TTCP_message_obrab d(services, decoderfakes::Rec(4, 0, "torg", "    ", 60), -1);
        d.user_value = number;
        return d;
    }
    void Hold(int number) {
        TTCP_message_obrab d = Message(number);
        // Read before the message is stored, because it decides what must happen to the record.
        // During a replay the system is not yet initialised, so a message stored from a handler is
        // held as well.
        const bool held = !item->init.load();
        item->store_message(d);
        // Held, the record goes with the message; dispatched, it stays with the dispatcher's decoder.
        EXPECT_EQ(d.record() == nullptr, held);
    }

    decoderfakes::FakeDecoderServices services;
    TApserv_internal_data_item* item = nullptr;
    std::vector<std::string> heard;
    std::function<void(int)> onDispatch;
};

TEST_F(TorgReplay, HeldMessagesReplayInOrderOnceTheKeyTablesAreActiveThenReady) {
    for (const bool withAddressed : {false, true}) {
        SCOPED_TRACE(withAddressed ? "with tor_tab_zavaddr" : "without tor_tab_zavaddr");
        apserv_internal_data_free();
        xran_free();
        // Cleared after the freeing and not before, since freeing the old model is itself heard as
        // "state 2".
        heard.clear();
        SetUp();
        Window window;
        auto share = AddTable("tor_tab_share", "G1");
        auto cotir = AddTable("tor_tab_cotir", "G1");
        auto best = AddTable("tor_tab_cotir_best", "G1", TTableState::Loading);
        // tor_tab_zavaddr is waited for only when the store has it. In the first pass its absence
        // must not hold back the replay; in the second its load is the last one to finish.
        auto addressed = withAddressed ? AddTable("tor_tab_zavaddr", "G1", TTableState::Loading) : nullptr;
        for (int i = 1; i <= 3; ++i) Hold(i);
        EXPECT_EQ(item->HeldCount(), 3u);
        // A message that comes while the first is handled (its handler pumps) follows the three,
        // and a load completing meanwhile replays nothing out of turn.
        onDispatch = [this](int number) {
            // Only the first message triggers this, so the extra message is stored once, and its
            // own dispatch does not store another.
            if (number != 1) return;
            Hold(4);
            EXPECT_FALSE(torg_load_complete("G1", "tor_tab_cotir"));
        };
        // The call names the table but does not make it loaded: its state is still Loading, so
        // nothing is replayed. The same call answers true once the state is Active and no other
        // table is awaited.
        EXPECT_FALSE(torg_load_complete("G1", "tor_tab_cotir_best"));
        best->state.store(TTableState::Active);
        EXPECT_EQ(torg_load_complete("G1", "tor_tab_cotir_best"), !withAddressed);
        if (withAddressed) {
            EXPECT_TRUE(heard.empty());
            addressed->state.store(TTableState::Active);
            EXPECT_TRUE(torg_load_complete("G1", "tor_tab_zavaddr"));
        }
        // Message 4 was stored while 1 was being handled, yet it comes after 3. The state is
        // reported only when the queue is empty, so a listener never hears of readiness before the
        // last held message.
        EXPECT_EQ(heard, (std::vector<std::string>{"dispatch 1", "dispatch 2", "dispatch 3", "dispatch 4", "state 0"}));
        EXPECT_TRUE(item->init.load());
        EXPECT_EQ(item->HeldCount(), 0u);
        // The ready message is posted and not called directly, so the window has it only after the
        // queue is processed, and exactly once.
        ProcessMessages();
        EXPECT_EQ(window.got, std::vector<MessageId>{WM_APP_TORG_SYSTEMS_READY});
        // Initialised: a message stored now goes straight through, logged.
        heard.clear();
        onDispatch = nullptr;
        Hold(5);
        EXPECT_EQ(heard, std::vector<std::string>{"dispatch 5"});
        // The log is kept across both passes, so the second one finds two such lines. It also
        // shows that message 4 was held in the proper way: only message 5 adds a line.
        EXPECT_EQ(log.Count("error|TApserv_internal_data_item.store_message: попытка запомнить сообщение на "
                            "инициализированной системе G1"),
                  withAddressed ? 2 : 1);
        EXPECT_TRUE(item->asc_complite());
    }
}

TEST_F(TorgReplay, TheModelFreedDuringAReplayOutlivesIt) {
    // All three key tables are active from the start, so a single completed load is enough to
    // begin the replay.
    AddTable("tor_tab_share", "G1");
    AddTable("tor_tab_cotir", "G1");
    AddTable("tor_tab_cotir_best", "G1");
    for (int i = 1; i <= 3; ++i) Hold(i);
    // The session is cleared while the second message is handled (its handler pumps).
    onDispatch = [](int number) {
        if (number == 2) apserv_internal_data_free();
    };
    // The freeing takes the model out of reach at once, but the item must live until its replay
    // returns. Message 3 is therefore still dispatched and "state 0" still comes, and only then
    // the "state 2" of the freed item.
    EXPECT_TRUE(torg_load_complete("G1", "tor_tab_share"));
    EXPECT_EQ(apserv_internal_data(), nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"dispatch 1", "dispatch 2", "dispatch 3", "state 0", "state 2"}));
}

// tor_tab_cotir is never added, so the check of the key tables fails and names it. The held
// message must stay for a later attempt instead of being dispatched or dropped.
TEST_F(TorgReplay, AMissingKeyTableIsToldAndKeepsTheMessages) {
    AddTable("tor_tab_share", "G1");
    Hold(1);
    EXPECT_FALSE(item->asc_complite());
    EXPECT_EQ(log.Count("error|TApserv_internal_data_item.asc_complite: не определен pcotir G1"), 1) << log.Dump();
    EXPECT_EQ(item->HeldCount(), 1u);
    EXPECT_TRUE(heard.empty());
    // Freeing the model frees what it held and tells the quote registry.
    apserv_internal_data_free();
    // The message that was still held is discarded with the model: no dispatch is heard, only the
    // state of the freed system.
    EXPECT_EQ(heard, std::vector<std::string>{"state 2"});
}

}  // namespace
