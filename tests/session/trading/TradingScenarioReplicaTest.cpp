// The test server's two trading scenarios, instrument-messages and deal-messages, played by its
// trading stream against its table model and sent as "torg" records over the real link; the
// session decodes them (message type and service from their numbers) and the dispatch applies
// them to a trading system whose tables began as the model's. After each scenario the tables the
// stream puts equal the model's, the rest hold what the messages said, and the store's events
// are the golden list.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/MessageStats.h"
#include "platform/AppMessages.h"
#include "tests/appserver/TradingStream.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/session/ModelDataSet.h"
#include "tests/session/StreamSessionFixtures.h"
#include "tests/session/TorgHandlerFixtures.h"

namespace {

using modeldata::FromModel;

using streamsession::kGroup;
using streamsession::kHungMs;
// The letters the scenarios send that no streamed table names.
constexpr char kRawLetters[] = "Q34VHI";

// Every row as "field texts joined by |", sorted.
std::vector<std::string> Lines(TClientDataSet& ds, const std::vector<std::string>& fields) {
    // Reading moves the dataset's own cursor, so the table is left at its end. Each field text is
    // followed by a bar, the last one too: a field "4" and an empty one give "4||". Sorting the
    // finished lines takes the index order out of the comparison.
    std::vector<std::string> lines;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        std::string line;
        for (const std::string& f : fields) line += ds.FieldByName(f).AsString() + "|";
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A test calls model.Load, then Replicate, then Play, and compares after that. Replicate copies
// the model's starting rows into the store; Play then moves the model on and sends the same
// changes as records, so the two sides agree only if the session applied them. Replicated after
// Play, the tables would already hold the result and the comparison would prove nothing.
class TradingScenario : public streamsession::StreamSession<::testing::Test> {
protected:
    // The comma expression runs CoreApp() before the base class is constructed and passes it plain
    // true.
    TradingScenario() : StreamSession((testsupport::CoreApp(), true)) {}

    void SetUp() override {
        // The fixed clock goes in before the session starts, so the session runs on it from its
        // first step; TearDown takes it out only after the session's own teardown.
        set_local_now_source(torgfix::FixedNow);
        StartSession(events.Callback(), kRawLetters);
        // A fatal assertion inside StartSession ends only that function, so SetUp has to look for
        // it before it touches torg.
        if (HasFatalFailure()) return;
        torg->brocer = "TRADER1";
        torg->authorised = true;
    }
    void TearDown() override {
        StreamSession::TearDown();
        set_local_now_source(nullptr);
    }

    // Files the table in the store and in the replica map through one shared pointer, so a test
    // reads the very rows the dispatch writes. The index must exist before SetIndexName selects
    // it, and the description is made Active before the store gets it. For tor_tab_share the index
    // is tor_tab_share_PK.
    void Add(const std::string& name, std::unique_ptr<TClientDataSet> rows, const std::string& key) {
        auto t = std::make_shared<Td_table_description>(name, "TOR_REPL", kGroup);
        t->tip_xran = 1;
        t->memoryTable = std::move(rows);
        t->memoryTable->AddIndex(name + "_PK", key);
        t->primaryIndex = name + "_PK";
        t->memoryTable->SetIndexName(t->primaryIndex);
        t->state.store(TTableState::Active);
        tuz_database_xran()->AddTable(t);
        replica[name] = t;
    }

    // The replica of every model table, keyed as the stream keys it (the instruments by session
    // and code, the currencies by code); the quote tables the trading system needs to be ready;
    // then the link.
    void Replicate(const std::map<std::string, std::string>& keys) {
        // Rows are read from the group the model names, but Add files each table under kGroup.
        for (const auto& [group, name] : model.Tables()) {
            const appserver::StreamTable* streamed = appserver::FindStreamTable(name);
            std::string key = keys.count(name) ? keys.at(name) : std::string();
            // FindStreamTable gives null for a table the stream does not key; that table has just
            // the key passed in keys, or an empty one. Streamed key fields are appended with
            // semicolons: fields a and b give "a;b".
            if (streamed)
                for (const std::string& f : streamed->key) key += (key.empty() ? "" : ";") + f;
            Add(name, FromModel(model.Rows(group, name)), key);
        }
        for (const char* name : {"tor_tab_cotir", "tor_tab_cotir_best"})
            Add(name, NewDataSet({{"zav", ftString, 20}}), "zav");
        ASSERT_TRUE(torg->asc_complite());
        // Whatever was recorded during the set-up is dropped, so the golden lists start with the
        // stream. Connect comes after the clearing, so an event raised by it would show in the
        // comparison.
        events.events.clear();
        ASSERT_NO_FATAL_FAILURE(Connect());
    }

    // Plays the stream file and sends its records, enciphered whole, waiting for their dispatch.
    void Play(const std::string& file) {
        std::vector<appserver::RecordSpec> records = stream.Play(file);
        // The count is taken here because Transmit gets the records by move.
        const auto count = static_cast<std::int32_t>(records.size());
        // MessageStats.received is a running total, so the wait measures its growth from a value
        // read before sending; read after Transmit, it could already include some of these
        // records. With 40 before and 25 records the wait ends at 65, or fails after kHungMs.
        const std::int32_t before = MessageStats.received;
        Transmit(std::move(records));
        ASSERT_TRUE(pumpFor(kHungMs, [&] { return MessageStats.received - before == count; })) << log.Dump();
        // Handles window messages that may still be queued when the last record is counted, so
        // that Changed sees them.
        ProcessMessages();
    }

    // The window messages of changed instruments and deals.
    std::vector<std::string> Changed() const {
        std::vector<std::string> out;
        // The recorder's lines begin with the message's offset from WM_APP and a space. The space
        // belongs to the prefix so that an offset of 5 does not also match 52.
        const std::string share = std::to_string(WM_APP_SHARE_CHANGED - WM_APP) + " ";
        const std::string deal = std::to_string(WM_APP_SDEL_CHANGED - WM_APP) + " ";
        // With position 0, rfind can match only at the start, which makes it a prefix test. The
        // lines keep the order in which they were recorded.
        for (const std::string& m : windows.got)
            if (m.rfind(share, 0) == 0 || m.rfind(deal, 0) == 0) out.push_back(m);
        return out;
    }

    // The replica's rows and the model's, over the fields given.
    std::vector<std::string> ReplicaLines(const std::string& name, const std::vector<std::string>& fields) {
        return Lines(*replica.at(name)->memoryTable, fields);
    }
    std::vector<std::string> ModelLines(const std::string& name, const std::vector<std::string>& fields) {
        // The dataset is a temporary that lives until Lines has returned its copies of the texts.
        // It is built at each call, so after Play it shows the model as the stream left it.
        return Lines(*FromModel(model.Rows(kGroup, name)), fields);
    }
    std::string Share(const char* session, const char* code, const std::vector<std::string>& fields) {
        // Unlike Lines, this gives the fields of one row, found by session and code, with no
        // closing bar.
        return torgfix::TorgTables::Fields(replica.at("tor_tab_share"), "session;share",
                                           {Variant(session), Variant(code)}, fields);
    }

    RecordedEvents events;
    std::map<std::string, std::shared_ptr<Td_table_description>> replica;
    torgfix::WindowMessages windows;
};

TEST_F(TradingScenario, InstrumentMessages) {
    model.Load("instrument-messages/model.list");
    Replicate({{"tor_tab_share", "session;share"}, {"spr_tab_valut", "valut"}});
    Play("instrument-messages/day.stream");

    const std::vector<std::string> aucs = {"code", "mode", "z_locked", "z_status"};
    EXPECT_EQ(ReplicaLines("tor_tab_share_aucs", aucs), ModelLines("tor_tab_share_aucs", aucs));
    const std::vector<std::string> index = {"istoch", "dat", "tip", "tip_v", "ind_rez", "pr_open", "pr_close", "vdat"};
    EXPECT_EQ(ReplicaLines("tor_tab_index", index), ModelLines("tor_tab_index", index));
    // The news the model has, and the one of six fields, stored whole with no text.
    const std::vector<std::string> news = {"news", "vdat", "istoch", "razdel", "grp", "name", "telo"};
    std::vector<std::string> expectedNews = ModelLines("tor_tab_news", news);
    // The model lacks this news, so its line is written by hand; the empty telo leaves two bars at
    // the end. The list is sorted again because the replica's lines come sorted.
    expectedNews.push_back("4|14.12.2026 12:00:00|БИРЖА|Р1|Г1|Без текста||");
    std::sort(expectedNews.begin(), expectedNews.end());
    EXPECT_EQ(ReplicaLines("tor_tab_news", news), expectedNews);

    // The values build up over several records. "S~О~PSH4~1~OPEN~" gives True and OPEN; the "s"
    // quote gives 10, 15200 and 15300. The AUCSX times are seconds turned into parts of a day:
    // 3600 / 86400 = 0.0417, 7200 / 86400 = 0.0833 and 25200 / 86400 = 0.2917.
    EXPECT_EQ(
        Share("О", "PSH4", {"name",        "auc_z_locked",  "auc_z_status", "aucs_code",   "cot_s_kol",   "cot_s_sum",
                            "mcot_s_sum",  "cot_b_kol",     "mcot_b_kol",   "s_curs",      "max_cotir",   "min_sum",
                            "max_sum",     "lot",           "c_chag",       "auc_ss_time", "auc_s0_time", "auc_s1_time",
                            "auc_s6_time", "auc_s6_time_u", "valut_curs"}),
        "Пшеница 3 класса|True|OPEN||10|15200|15300|5|0|1|7|1|999|10|0.5|True|0.0417|0.0833|0.2917|True|1");
    EXPECT_EQ(Share("О", "YACH", {"all_cont", "aucs_code", "aucs_mode"}), "500|A2|M");
    EXPECT_EQ(Share("А", "KUKR", {"all_cont", "aucs_code", "valut_curs"}), "|A2|91.5");
    // The SHADD record for OVES names USD, and valut_curs is the 91.5 that spr_tab_valut holds for
    // USD; PSH4, whose record names RUB twice, has 1.
    EXPECT_EQ(Share("О", "OVES", {"name", "nominal", "block", "valut_curs", "dat_end"}),
              "Овёс|100|True|91.5|31.01.2027");
    // The four are PSH4, YACH, KUKR and OVES, so the SHADD record for PSH4 rewrote its row and
    // added no second one.
    EXPECT_EQ(replica.at("tor_tab_share")->memoryTable->RecordCount(), 4);
    EXPECT_EQ(torgfix::TorgTables::Fields(replica.at("spr_tab_valut"), "valut", {Variant("USD")}, {"curs", "name"}),
              "91.5|Доллар США");

    const std::string share = "tabl sen1 tor_tab_share|" + kGroup + "|1";
    const auto mess = [](const std::string& letter, const std::string& table, const std::string& body) {
        return "mess " + letter + " " + table + "|" + kGroup + "|" + body;
    };
    // Order matters: a "mess" that names a table comes after the "tabl" event of that table. Index
    // and news records raise only the "tabl" event, and the T bodies only a "mess" with no table
    // name.
    const std::vector<std::string> golden = {
        share,
        mess("Q", "tor_tab_share", "S~О~PSH4~1~OPEN~"),
        mess("Q", "", "T~1~2~3~"),
        "tabl sen1 tor_tab_share_aucs|" + kGroup + "|1",
        mess("R", "tor_tab_share_aucs", "S~A1~N~1~RUN~"),
        mess("R", "", "T~1~2~3~"),
        share,
        mess("R", "tor_tab_share", "D~A1~M~"),
        share,
        mess("3", "tor_tab_share", "О~PSH4~s~x~10~15200~x~12~15300~"),
        share,
        mess("3", "tor_tab_share", "О~PSH4~b~x~5~15100~"),
        share,
        mess("3", "tor_tab_share", "О~PSH4~x~x~1~1~"),
        share,
        share,
        share,
        mess("4", "tor_tab_share", "О~PSH4~100~20000~10~0.5~"),
        share,
        mess("4", "tor_tab_share", "О~PSH4~~~~~AUCSS~1~"),
        share,
        mess("4", "tor_tab_share", "О~YACH~~~~~AUCAC~A2~M~"),
        share,
        mess("4", "tor_tab_share", "О~PSH4~~~~~AUCSX~1~3600~1~7200~0~10800~1~14400~0~18000~1~21600~0~25200~1~"),
        share,
        mess("4", "tor_tab_share", "О~PSH4~1~2~3~4~X~"),
        share,
        mess("4", "tor_tab_share",
             "О~OVES~~~~~SHADD~Овёс~OVES~t~v~100~RUB~USD~k~2027-01-31 00:00:00~10~1000~0.5~1~999~O~1~2026-12-14 "
             "09:30:00~b~20~0~1~u~p~s~g~d~t~r~y~1~z~0~1~#~"),
        share,
        mess("4", "tor_tab_share",
             "О~PSH4~~~~~SHADD~Пшеница 3 класса~PSH3~t~v~100~RUB~RUB~k~2027-01-31 00:00:00~10~1000~0.5~1~999~O~0~"
             "2026-12-14 09:30:00~b~20~0~1~u~p~s~g~d~t~r~y~1~z~0~1~#~"),
        share,
        "tabl sen1 tor_tab_index|" + kGroup + "|1",
        "tabl sen1 tor_tab_index|" + kGroup + "|1",
        "tabl sen1 tor_tab_news|" + kGroup + "|1",
        "tabl sen1 tor_tab_news|" + kGroup + "|1",
        mess("I", "", "$VC$"),
        mess("I", "", "$VC$"),
    };
    EXPECT_EQ(events.events, golden);
    const std::string shareChanged = std::to_string(WM_APP_SHARE_CHANGED - WM_APP) + " 52 0";
    // Seven equal messages, though the golden list has fourteen share events: not every change of
    // the table is told to the windows.
    EXPECT_EQ(Changed(), std::vector<std::string>(7, shareChanged));
    // Parts of the lines are enough, and each must be logged exactly once. The bodies naming NONE
    // or A9 appear here and have no event in the golden list.
    for (const char* line :
         {"ApServ_client1_soob_Q: не найден торговый инструмент О/NONE",
          "ApServ_client1_soob_Q: неизвестный тип сообщения (Q.W)", "ApServ_client1_soob_R: не найден аукцион A9/M",
          "(R.D) меньше 3 полей", "ApServ_client1_soob_3: в сообщении меньше 6 полей",
          "ApServ_client1_soob_4_comm: не найден торговый инструмент О/NONE",
          "ApServ_client1_soob_F: в сообщении меньше 8 полей", "ApServ_client1_soob_E: в сообщении меньше 6 полей",
          "ApServ_client1_soob_I_VC: некорректные параметры: USD=0"})
        EXPECT_EQ(log.Containing(line), 1) << line << "\n" << log.Dump();
}

TEST_F(TradingScenario, DealMessages) {
    model.Load("deal-messages/model.list");
    Replicate({{"tor_tab_share", "session;share"}});
    // The mirror of own deals is built by hand and is not in the replica map, so it is read
    // through this pointer. It must be in the store before Play.
    auto mirror = MemoryTable("tor_tab_sdel", torgfix::TorgTables::MirrorFields(), kGroup, "TOR_REPL");
    mirror->memoryTable->AddIndex("sdel_PK", "sdel");
    mirror->primaryIndex = "sdel_PK";
    mirror->memoryTable->SetIndexName("sdel_PK");
    mirror->state.store(TTableState::Active);
    tuz_database_xran()->AddTable(mirror);
    Play("deal-messages/day.stream");

    const std::vector<std::string> deals = {"sdel",  "dat",  "share",  "session", "tip",
                                            "valut", "summ", "kolich", "summ_cup"};
    EXPECT_EQ(ReplicaLines("tor_tab_sdel_all", deals), ModelLines("tor_tab_sdel_all", deals));
    // Four rows for the four "tor_tab_sdel" events below; TRADER1, the broker set in SetUp, stands
    // on one side of each.
    EXPECT_EQ(Lines(*mirror->memoryTable, {"sdel", "tip", "summ", "summp", "zsale", "bsale", "zbuy", "bbuy"}),
              (std::vector<std::string>{
                  "D00000003|1|15100|30200|Z5|TRADER1|Z6||", "D00000004|6|13000|19500|Z7|P1|Z8|TRADER1|",
                  "D00000005|2|12000|12000|Z9|TRADER1|Z10||", "D00000007|1|100|100|Z11|TRADER1|Z12||"}));
    EXPECT_EQ(Share("О", "PSH4", {"kol_sdel", "sdel_kol", "sdel_mon", "sdel_min", "sdel_max", "summt", "summt1"}),
              "4|12|182000|15000|15300|15000|15150");
    // These figures agree with the mirrored D00000004: one deal at 13000 for 19500 in all, and
    // 19500 / 13000 = 1.5.
    EXPECT_EQ(Share("О", "YACH", {"kol_sdel", "sdel_kol", "sdel_mon", "sdel_min", "sdel_max"}),
              "1|1.5|19500|13000|13000");

    // Each event as "kind code table|".
    std::vector<std::string> kinds;
    // Keeps the text up to and including the first bar, dropping group and body. Without a bar,
    // npos + 1 wraps to 0 and the kind is empty, which matches nothing in the list.
    for (const std::string& e : events.events) kinds.push_back(e.substr(0, e.find('|') + 1));
    const std::string deal = "tabl sen1 tor_tab_sdel_all|", own = "tabl sen1 tor_tab_sdel|",
                      share = "tabl sen1 tor_tab_share|", mess = "mess S tor_tab_share|";
    const std::vector<std::string> golden = {
        deal, share, mess,         // another participants' deal
        own,  deal,  share, mess,  // the own sale, mirrored
        deal, share, mess,         // the same deal again: the mirror is left alone
        own,  deal,  share, mess,  // the own purchase of type 6
        own,  deal,                // type 2: no statistics
        deal, share, mess,         // ten fields
        own,  deal,                // an own deal of an unlisted instrument
    };
    EXPECT_EQ(kinds, golden);
    const std::string changed = std::to_string(WM_APP_SDEL_CHANGED - WM_APP) + " 0 ";
    // Changed would also list instrument messages, so this shows that the deals' statistics raised
    // none.
    EXPECT_EQ(Changed(), (std::vector<std::string>{changed + "3", changed + "0", changed + "3", changed + "3"}));
    EXPECT_EQ(log.Containing("Повторно пришла сделка D00000003"), 1) << log.Dump();
    EXPECT_EQ(log.Containing("Cделка с кодом НОЛЬ DEAL00010000000099"), 1) << log.Dump();
    EXPECT_EQ(log.Containing("не найден торговый инструмент О/NONE"), 1) << log.Dump();
}

}  // namespace
