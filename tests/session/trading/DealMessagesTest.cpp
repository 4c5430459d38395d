// The deal handler over the deal table, the own-deal mirror and the instruments: a table of deal
// cases (own and foreign, by type, repeated, short, zero-numbered, overflowing), the instrument's
// price range over several deals, and a deal that fails in the middle of its edit.

#include "session/trading/ApServ_client1_soob_sdel.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "foundation/MessageStats.h"
#include "foundation/LockOrder.h"
#include "platform/AppMessages.h"
#include "tests/session/TorgHandlerFixtures.h"
#include "tests/support/LogRecorder.h"

namespace {

using torgfix::TorgTables;

constexpr char kDeals[] = "tor_tab_sdel_all";

// A deal body: 15 fields with the participants, or the first 10 only.
std::string Deal(const std::string& sdel, char tip, const std::string& bsale, const std::string& bbuy,
                 const std::string& summ = "100.5", const std::string& kolich = "20", bool participants = true,
                 const std::string& share = "SH1") {
    std::string body =
        sdel + "~" + share + "~T~WHT~" + summ + "~RUB~x~" + kolich + "~" + std::string(1, tip) + "~10:15:30.000~";
    if (participants) body += "2,5~ZS1~" + bsale + "~ZB1~" + bbuy + "~";
    return body;
}

const std::string kNumber = "SD0000001";  // characters 9 to 16 are not all zeros
const std::string kDealsEvent = std::string("tabl sen1 ") + kDeals + "|TORG|1";
const std::string kMirrorEvent = "tabl sen1 tor_tab_sdel|TORG|1";
const std::string kShareEvent = "tabl sen1 tor_tab_share|TORG|1";

std::string SdelChanged(int state) {
    return std::to_string(WM_APP_SDEL_CHANGED - WM_APP) + " 0 " + std::to_string(state);
}

struct Case {
    const char* name;
    std::string own;  // the user's participant code
    std::vector<std::string> bodies;
    std::string deal;    // the deal table's row: summ|kolich|summ_cup|tip, "none"
    std::string mirror;  // the mirror's row: zsale|bsale|csale|zbuy|bbuy|cbuy|summp, "none"
    std::string stats;   // the instrument: kol_sdel|sdel_kol|sdel_mon|sdel_min|sdel_max ("||||": untouched)
    std::vector<std::string> lastEvents;  // the events of the last body
    std::vector<std::string> windows;     // every window message
    std::string log;                      // a fragment of an "error" line, empty: none
};

TEST(DealMessages, DealCases) {
    const std::string own = Deal(kNumber, '1', "BR01", "BR02");
    const std::string mess = "mess S tor_tab_share|TORG|";
    const std::vector<Case> cases = {
        {"foreign deal",
         "BR01",
         {Deal(kNumber, '1', "BR07", "BR08")},
         "100.5|20|2.5|1",
         "none",
         "1|20|2010|100.5|100.5",
         {kDealsEvent, kShareEvent, mess + Deal(kNumber, '1', "BR07", "BR08")},
         {},
         ""},
        {"own sale",
         "BR01",
         {own},
         "100.5|20|2.5|1",
         "ZS1|BR01||ZB1|||2010",
         "1|20|2010|100.5|100.5",
         {kMirrorEvent, kDealsEvent, kShareEvent, mess + own},
         {SdelChanged(3)},
         ""},
        {"own deal twice",
         "BR01",
         {own, Deal(kNumber, '1', "BR01", "BR02", "99")},
         "99|20|2.5|1",
         "ZS1|BR01||ZB1|||2010",
         "2|40|3990|99|100.5",
         {kDealsEvent, kShareEvent, mess + Deal(kNumber, '1', "BR01", "BR02", "99")},
         {SdelChanged(3), SdelChanged(0)},
         "Повторно пришла сделка SD0000001 от 14.12.2026 10:15:30"},
        {"own purchase of type 6 keeps both sides",
         "BR02",
         {Deal(kNumber, '6', "BR01", "BR02")},
         "100.5|20|2.5|6",
         "ZS1|BR01||ZB1|BR02||2010",
         "1|20|2010|100.5|100.5",
         {kMirrorEvent, kDealsEvent, kShareEvent, mess + Deal(kNumber, '6', "BR01", "BR02")},
         {SdelChanged(3)},
         ""},
        {"type 2 changes no instrument",
         "BR01",
         {Deal(kNumber, '2', "BR01", "BR02")},
         "100.5|20|2.5|2",
         "ZS1|BR01||ZB1|||2010",
         "||||",
         {kMirrorEvent, kDealsEvent},
         {},
         ""},
        {"ten fields make no own deal",
         "BR01",
         {Deal(kNumber, '1', "", "", "100.5", "20", false)},
         "100.5|20|0|1",
         "none",
         "1|20|2010|100.5|100.5",
         {kDealsEvent, kShareEvent, mess + Deal(kNumber, '1', "", "", "100.5", "20", false)},
         {},
         ""},
        {"an empty own code is nobody's",
         "",
         {Deal(kNumber, '1', "", "BR02")},
         "100.5|20|2.5|1",
         "none",
         "1|20|2010|100.5|100.5",
         {kDealsEvent, kShareEvent, mess + Deal(kNumber, '1', "", "BR02")},
         {},
         ""},
        {"zero number",
         "BR01",
         {Deal("SD0000010000000099", '1', "BR01", "")},
         "none",
         "none",
         "||||",
         {},
         {},
         "Cделка с кодом НОЛЬ SD0000010000000099"},
        {"short body", "BR01", {"1~2~3~4~5~6~7~8~9~"}, "none", "none", "||||", {}, {}, "в сообщении меньше 10 полей"},
        {"own deal of an unlisted instrument",
         "BR01",
         {Deal(kNumber, '1', "BR01", "BR02", "1", "1", true, "SH9")},
         "1|1|2.5|1",
         "ZS1|BR01||ZB1|||1",
         "||||",
         {kMirrorEvent, kDealsEvent},
         {SdelChanged(3)},
         "не найден торговый инструмент T/SH9"},
        // The product leaves the 64-bit range: an error, nothing stored.
        {"overflowing sum",
         "BR01",
         {Deal(kNumber, '1', "BR01", "", "900000000000", "900000")},
         "none",
         "none",
         "||||",
         {},
         {},
         ""},
    };
    const std::int64_t inversions = LockOrderInversions();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TorgTables tables;
        tables.torg.brocer = c.own;
        torgfix::WindowMessages windows;
        LogLines log;
        const std::int32_t finished = MessageStats.dealFinished;
        for (const std::string& body : c.bodies) {
            tables.events.events.clear();
            tables.Run('S', body, kDeals);
        }
        ProcessMessages();
        EXPECT_EQ(TorgTables::Fields(tables.deals, "sdel", {Variant(kNumber)}, {"summ", "kolich", "summ_cup", "tip"}),
                  c.deal);
        EXPECT_EQ(TorgTables::Fields(tables.mirror, "sdel", {Variant(kNumber)},
                                     {"zsale", "bsale", "csale", "zbuy", "bbuy", "cbuy", "summp"}),
                  c.mirror);
        EXPECT_LE(tables.mirror->memoryTable->RecordCount(), 1);
        EXPECT_LE(tables.deals->memoryTable->RecordCount(), 1);
        const std::string stats =
            tables.Share("T", "SH1", {"kol_sdel", "sdel_kol", "sdel_mon", "sdel_min", "sdel_max"});
        EXPECT_EQ(stats, c.stats);
        EXPECT_EQ(tables.events.events, c.lastEvents);
        EXPECT_EQ(windows.got, c.windows);
        EXPECT_EQ(MessageStats.dealFinished - finished, c.stats == "||||" ? 0 : static_cast<int>(c.bodies.size()));
        if (!c.log.empty()) {
            EXPECT_EQ(log.Containing(c.log), 1) << log.Dump();
        }
    }
    // One table lock at a time, and never one before the store's.
    EXPECT_EQ(LockOrderInversions(), inversions);
}

// A deal's row is whole when it arrives: the deals table keeps the mnemonic and both sides the
// message carries, and the own mirror the own side with its client, which the message names after
// the participants (the counterparty's is emptied).
TEST(DealMessages, TheRowsKeepWhatTheMessageCarries) {
    const struct {
        const char* name;
        std::string own;
        std::string body;
        std::string deal;    // mnem|zsale|bsale|zbuy|bbuy
        std::string mirror;  // zsale|bsale|csale|zbuy|bbuy|cbuy
    } cases[] = {
        {"own purchase with the sides' clients", "BR02", Deal(kNumber, '1', "BR01", "BR02") + "CS1~CB1~",
         "WHT|ZS1|BR01|ZB1|BR02", "ZS1|||ZB1|BR02|CB1"},
        {"own sale with the sides' clients", "BR01", Deal(kNumber, '1', "BR01", "BR02") + "CS1~CB1~",
         "WHT|ZS1|BR01|ZB1|BR02", "ZS1|BR01|CS1|ZB1||"},
        {"own purchase without clients", "BR02", Deal(kNumber, '1', "BR01", "BR02"), "WHT|ZS1|BR01|ZB1|BR02",
         "ZS1|||ZB1|BR02|"},
        {"a foreign deal", "BR05", Deal(kNumber, '1', "BR01", "BR02"), "WHT|ZS1|BR01|ZB1|BR02", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TorgTables tables;
        tables.torg.brocer = c.own;
        tables.Run('S', c.body, kDeals);
        EXPECT_EQ(
            TorgTables::Fields(tables.deals, "sdel", {Variant(kNumber)}, {"mnem", "zsale", "bsale", "zbuy", "bbuy"}),
            c.deal);
        EXPECT_EQ(TorgTables::Fields(tables.mirror, "sdel", {Variant(kNumber)},
                                     {"zsale", "bsale", "csale", "zbuy", "bbuy", "cbuy"}),
                  c.mirror);
    }
}

// The first price is both ends of the range; a lower one later lowers only the minimum.
TEST(DealMessages, PriceRangeOverSeveralDeals) {
    TorgTables tables;
    tables.Run('S', Deal("SD0000001", '1', "BR07", "BR08", "100"), kDeals);
    tables.Run('S', Deal("SD0000002", '6', "BR07", "BR08", "90", "1.5"), kDeals);
    tables.Run('S', Deal("SD0000003", '1', "BR07", "BR08", "120"), kDeals);
    EXPECT_EQ(tables.Share("T", "SH1", {"sdel_min", "sdel_max", "summt", "summt1", "kol_sdel", "sdel_kol", "sdel_mon"}),
              "90|120|120|90|3|41.5|4535");
    EXPECT_EQ(tables.deals->memoryTable->RecordCount(), 3);
}

// A deal table the deal cannot be written to: the failure is raised, and no lock and no edit is
// left behind.
TEST(DealMessages, FailureInTheEditLeavesTheTableFree) {
    TorgTables tables;
    tuz_database_xran()->delete_table("TORG", kDeals);
    auto narrow = tables.Add(kDeals, {{"sdel", ftString, 20}, {"dat", ftDateTime}}, "sdel");
    LogLines log;
    EXPECT_NE(tables.Run('S', Deal(kNumber, '1', "BR07", "BR08"), kDeals), "");
    EXPECT_EQ(narrow->memoryTable->State(), dsBrowse);
    EXPECT_EQ(narrow->memoryTable->RecordCount(), 0);
    EXPECT_TRUE(std::async(std::launch::async, [&] {
                    if (!narrow->tableLock.try_lock()) return false;
                    narrow->tableLock.unlock();
                    return true;
                }).get());
    EXPECT_EQ(log.Containing("error|ApServ_client1_soob_S_int_comm: TORG/tor_tab_sdel_all"), 1) << log.Dump();
    EXPECT_EQ(tables.events.events, std::vector<std::string>{});
}

}  // namespace
