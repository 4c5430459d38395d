// The handlers of instrument, auction, index, news and currency-rate messages over a small
// trading system: one table of letter cases (each on fresh tables) with the row it leaves, the
// store events it raises and the line it logs; the small conversions; and the letter 4 message
// that lists an instrument already listed.

#include "session/trading/ApServ_client1_soob_share.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/LockOrder.h"
#include "platform/AppMessages.h"
#include "tests/session/TorgHandlerFixtures.h"
#include "tests/support/LogRecorder.h"

namespace {

using torgfix::TorgTables;

// A case lists this event wherever its handler is expected to announce the instrument table. The
// comparison is on the exact text, so a changed table name or trailing flag fails every such case.
const std::string kShareEvent = "tabl sen1 tor_tab_share|TORG|1";

// The table part may be empty, as in the Q.T notice, which is expected as "mess Q |TORG|T~a~b~c~".
// The body is normally the message as it came in; the rate cases pass only "$VC$", because that is
// all their event carries.
std::string Mess(const std::string& letter, const std::string& table, const std::string& body) {
    return "mess " + letter + " " + table + "|TORG|" + body;
}

// The 41 fields of a new instrument: session, code, 5 blanks, then name to br_emit and the end sign.
std::string NewShare(const std::string& session, const std::string& code, const std::string& name,
                     const std::string& end = "#") {
    // The order is the contract with the letter 4 handler, which reads by position. SHADD stands
    // seventh, the same place where the auction bodies carry AUCSS, AUCSX or AUCAC. The values are
    // chosen to exercise conversions: "100,5" with a decimal comma must be stored as 100.5, and
    // USD must bring in the rate 90 that the currency table holds for it.
    std::vector<std::string> f = {session, code,   "",    "",      "",    "",    "SHADD", name,
                                  "NEW",   "t",    "v",   "100,5", "RUB", "USD", "k",     "2027-01-31 00:00:00",
                                  "10",    "1000", "0.5", "1",     "999", "O",   "1",     "2026.12.14 09:30:15.250",
                                  "b",     "20",   "0",   "1",     "u",   "p",   "s",     "g",
                                  "d",     "t",    "r",   "y",     "1",   "z",   "0",     "1",
                                  end};
    // The last field gets its "~" too, so the end sign is a complete field and not an unterminated
    // tail.
    std::string body;
    for (const std::string& s : f) body += s + "~";
    return body;
}

// Builds an AUCSX body: the first stage's seconds and its flag 1, then six more stages with flag
// 0. Stage 1 is given -5 seconds and must be stored as 0; stage 6 is given 360, which is 360 /
// 86400 = 0.0042 of a day. With 3600 as the argument, the first stage becomes 0.0417.
std::string Schedule(const std::string& firstStage) {
    std::string body = "T~SH1~~~~~AUCSX~1~" + firstStage + "~1~";
    for (int stage = 1; stage <= 6; ++stage) body += std::to_string(stage == 1 ? -5 : 60 * stage) + "~0~";
    return body;
}

// One row to look up after the message and the values it must hold. An unset field reads as empty
// text, so an expected "|" means two empty fields.
struct Probe {
    // A pointer to member, because the list of cases is built before any TorgTables exists; it is
    // applied to the tables made for the case at hand.
    std::shared_ptr<Td_table_description> TorgTables::*table;
    std::string keyFields;
    std::vector<Variant> key;
    // Must name at least one field, since the failure text prints the first. The values are
    // compared in this order, joined by "|".
    std::vector<std::string> fields;
    std::string expected;
};

// One message and all that may be seen of it. The lists of events and windows are complete and
// ordered, so an empty list asserts that nothing was raised, while probes cover only the fields
// they name.
struct Case {
    const char* name;
    char letter;
    std::string body;
    std::string tableName;
    std::vector<Probe> probes;
    std::vector<std::string> events;
    // When given, the log must hold exactly one "error" line and exactly one line with this
    // fragment, so the fragment has to be specific enough not to match a second line.
    std::string log;  // a line's fragment, empty: no "error" line
    // Defaulted so that a case without window messages can leave it out; such a case still fails
    // if one arrives.
    std::vector<std::string> windows = {};
};

// The key needs both session and code, in the order of "session;share". The last two arguments are
// taken by value and moved into the probe.
Probe ShareRow(const char* session, const char* code, std::vector<std::string> fields, std::string expected) {
    return {
        &TorgTables::share, "session;share", {Variant(session), Variant(code)}, std::move(fields), std::move(expected)};
}

// A refused message must leave the row as it was and raise no event. With amounts "10~abc" the
// first number is good, yet cot_s_kol must stay empty: the row takes both amounts or neither.
TEST(ShareMessages, LetterCases) {
    // The message number is written as its offset from WM_APP, followed by the two parameters.
    // Only the letter 4 cases that reach a row expect it.
    const std::string shareChanged = std::to_string(WM_APP_SHARE_CHANGED - WM_APP) + " 52 0";
    // The order of events differs by letter: Q, R and 3 announce the table before passing the
    // message on, letter 4 does the reverse, and V and H only announce the table. For letter 4 the
    // body's shape picks the action: six fields set the parameters, a known word in the seventh
    // field picks an auction or new-instrument action, and an unknown word there changes nothing
    // but is still announced.
    const std::vector<Case> cases = {
        {"timer state",
         'Q',
         "S~T~SH1~1~OPEN~",
         "",
         {ShareRow("T", "SH1", {"auc_z_locked", "auc_z_status"}, "True|OPEN")},
         {kShareEvent, Mess("Q", "tor_tab_share", "S~T~SH1~1~OPEN~")},
         ""},
        {"timer unlocked",
         'Q',
         "S~T~SH1~0~STOP~",
         "",
         {ShareRow("T", "SH1", {"auc_z_locked"}, "False")},
         {kShareEvent, Mess("Q", "tor_tab_share", "S~T~SH1~0~STOP~")},
         ""},
        {"timer notice", 'Q', "T~a~b~c~", "", {}, {Mess("Q", "", "T~a~b~c~")}, ""},
        {"short timer notice", 'Q', "T~a~b~", "", {}, {}, "(Q.T) меньше 4-х полей"},
        {"timer of an unknown instrument", 'Q', "S~T~SH9~1~OPEN~", "", {}, {}, "не найден торговый инструмент T/SH9"},
        {"unknown timer message", 'Q', "W~1~", "", {}, {}, "неизвестный тип сообщения (Q.W)"},
        {"auction state",
         'R',
         "S~A1~N~1~RUN~",
         "",
         {{&TorgTables::aucs, "code;mode", {Variant("A1"), Variant("N")}, {"z_locked", "z_status"}, "True|RUN"},
          {&TorgTables::aucs, "code;mode", {Variant("A1"), Variant("M")}, {"z_locked", "z_status"}, "False|WAIT"}},
         {"tabl sen1 tor_tab_share_aucs|TORG|1", Mess("R", "tor_tab_share_aucs", "S~A1~N~1~RUN~")},
         ""},
        {"unknown auction",
         'R',
         "S~A9~M~1~RUN~",
         "",
         {{&TorgTables::aucs, "code;mode", {Variant("A1"), Variant("M")}, {"z_status"}, "WAIT"}},
         {},
         "ApServ_client1_soob_R: не найден аукцион A9/M"},
        {"auction ended",
         'R',
         "D~A1~M~",
         "",
         {ShareRow("B", "SH3", {"aucs_code", "aucs_mode"}, "|"), ShareRow("T", "SH4", {"aucs_code"}, ""),
          ShareRow("T", "SH5", {"aucs_code", "aucs_mode"}, "A1|N")},
         {kShareEvent, Mess("R", "tor_tab_share", "D~A1~M~")},
         ""},
        {"short auction end",
         'R',
         "D~A1~",
         "",
         {ShareRow("T", "SH4", {"aucs_code"}, "A1")},
         {},
         "(R.D) меньше 3 полей"},
        {"sell quotes",
         '3',
         "T~SH1~s~x~10~20~x~30~40~",
         "",
         {ShareRow("T", "SH1", {"cot_s_kol", "cot_s_sum", "mcot_s_kol", "mcot_s_sum", "cot_b_kol"}, "10|20|30|40|")},
         {kShareEvent, Mess("3", "tor_tab_share", "T~SH1~s~x~10~20~x~30~40~")},
         ""},
        {"buy quotes without the second pair",
         '3',
         "T~SH1~b~x~1,5~2.25~",
         "",
         {ShareRow("T", "SH1", {"cot_b_kol", "cot_b_sum", "mcot_b_kol", "mcot_b_sum"}, "1.5|2.25|0|0")},
         {kShareEvent, Mess("3", "tor_tab_share", "T~SH1~b~x~1,5~2.25~")},
         ""},
        {"another side posts the row unchanged",
         '3',
         "T~SH1~x~x~10~20~",
         "",
         {ShareRow("T", "SH1", {"cot_s_kol", "cot_b_kol"}, "|")},
         {kShareEvent, Mess("3", "tor_tab_share", "T~SH1~x~x~10~20~")},
         ""},
        {"short quotes", '3', "T~SH1~s~x~10~", "", {}, {}, "ApServ_client1_soob_3: в сообщении меньше 6 полей"},
        {"quote amount not a number", '3', "T~SH1~s~x~10~abc~", "", {ShareRow("T", "SH1", {"cot_s_kol"}, "")}, {}, ""},
        {"open volume",
         'V',
         "SH1~T~500~10:00:00.000~",
         "",
         {ShareRow("T", "SH1", {"all_cont"}, "500")},
         {kShareEvent},
         ""},
        {"volume of an unknown instrument", 'V', "SH9~T~500~10:00:00.000~", "", {}, {}, "не найдена ЦБ T/SH9"},
        {"limits",
         'H',
         "T~SH1~1~2~3~4~5~6~7~",
         "",
         {ShareRow("T", "SH1", {"s_curs", "nmar_stav", "nmar_stav1", "min_sum", "max_sum", "min_cotir", "max_cotir"},
                   "1|2|3|4|5|6|7")},
         {kShareEvent},
         ""},
        {"short limits", 'H', "T~SH1~1~2~3~4~5~6~", "", {}, {}, "ApServ_client1_soob_H: в сообщении меньше 9 полей"},
        {"parameters",
         '4',
         "T~SH1~1.5~2,5~10~0.25~",
         "",
         {ShareRow("T", "SH1", {"min_sum", "max_sum", "lot", "c_chag"}, "1.5|2.5|10|0.25")},
         {Mess("4", "tor_tab_share", "T~SH1~1.5~2,5~10~0.25~"), kShareEvent},
         "",
         {shareChanged}},
        {"auction start",
         '4',
         "T~SH1~~~~~AUCSS~1~",
         "",
         {ShareRow("T", "SH1", {"auc_ss_time"}, "True")},
         {Mess("4", "tor_tab_share", "T~SH1~~~~~AUCSS~1~"), kShareEvent},
         "",
         {shareChanged}},
        {"auction link",
         '4',
         "T~SH1~~~~~ AUCAC ~A2~M~",
         "",
         {ShareRow("T", "SH1", {"aucs_code", "aucs_mode"}, "A2|M")},
         {Mess("4", "tor_tab_share", "T~SH1~~~~~ AUCAC ~A2~M~"), kShareEvent},
         "",
         {shareChanged}},
        {"auction schedule",
         '4',
         Schedule("3600"),
         "",
         {ShareRow("T", "SH1",
                   {"auc_ss_time", "auc_s0_time", "auc_s0_time_u", "auc_s1_time", "auc_s1_time_u", "auc_s6_time"},
                   "True|0.0417|True|0|False|0.0042")},
         {Mess("4", "tor_tab_share", Schedule("3600")), kShareEvent},
         "",
         {shareChanged}},
        {"seven fields change nothing but are told",
         '4',
         "T~SH1~1~2~3~4~X~",
         "",
         {ShareRow("T", "SH1", {"min_sum"}, "")},
         {Mess("4", "tor_tab_share", "T~SH1~1~2~3~4~X~"), kShareEvent},
         "",
         {shareChanged}},
        {"parameters of an unknown instrument",
         '4',
         "T~SH9~1~2~3~4~",
         "",
         {},
         {},
         "не найден торговый инструмент T/SH9"},
        {"new instrument",
         '4',
         NewShare("T", "NEW1", "Гречиха"),
         "",
         {ShareRow("T", "NEW1", {"name", "nominal", "lot", "c_chag", "block", "valut_curs", "dat_end"},
                   "Гречиха|100.5|10|0.5|True|90|31.01.2027")},
         {Mess("4", "tor_tab_share", NewShare("T", "NEW1", "Гречиха")), kShareEvent},
         "",
         {shareChanged}},
        {"new instrument without its end sign", '4', NewShare("T", "NEW2", "x", "-"), "", {}, {}, "T/NEW2"},
        {"index row",
         'f',
         "RTS~I~C~1.5~~1,5~14.12.2026 10:00:00.000~14.12.2026 10:05:00.000~",
         "tor_tab_index",
         {{&TorgTables::index,
           "istoch;tip",
           {Variant("RTS"), Variant("I")},
           {"ind_rez", "pr_open", "pr_close", "dat"},
           "1.5||1.5|14.12.2026 10:00:00"}},
         {"tabl sen1 tor_tab_index|TORG|1"},
         ""},
        {"short index row", 'f', "RTS~I~C~1~2~3~14.12.2026~", "tor_tab_index", {}, {}, "в сообщении меньше 8 полей"},
        {"index row of a missing table", 'f', "a~b~", "tor_tab_none", {}, {}, "не найдена таблица TORG/tor_tab_none"},
        {"news without its text",
         'E',
         "12~20261214093000~SRC~R~G~Заголовок~",
         "tor_tab_news",
         {{&TorgTables::news, "news", {Variant(12)}, {"name", "telo", "vdat"}, "Заголовок||14.12.2026 09:30:00"}},
         {"tabl sen1 tor_tab_news|TORG|1"},
         ""},
        {"news number not a number",
         'E',
         "x~~SRC~R~G~N~текст~",
         "tor_tab_news",
         {{&TorgTables::news, "news", {Variant(0)}, {"telo"}, "текст"}},
         {"tabl sen1 tor_tab_news|TORG|1"},
         ""},
        {"short news", 'E', "1~2~3~4~5~", "tor_tab_news", {}, {}, "ApServ_client1_soob_E: в сообщении меньше 6 полей"},
        {"currency rate",
         'I',
         "$vc$USD~91.25~Доллар США",
         "",
         {ShareRow("T", "SH1", {"valut_curs"}, "91.25"),
          ShareRow("T", "SH2", {"valut_curs"}, "91.25"),
          ShareRow("B", "SH3", {"valut_curs"}, ""),
          {&TorgTables::valut, "valut", {Variant("USD")}, {"curs", "name"}, "91.25|Доллар США"}},
         {Mess("I", "", "$VC$")},
         ""},
        {"rate of zero",
         'I',
         "$VC$USD~0",
         "",
         {ShareRow("T", "SH1", {"valut_curs"}, ""), {&TorgTables::valut, "valut", {Variant("USD")}, {"curs"}, "90"}},
         {Mess("I", "", "$VC$")},
         "ApServ_client1_soob_I_VC: некорректные параметры: USD=0"},
    };
    // Taken before the loop and compared afterwards, so inversions counted by earlier tests in the
    // same process do not fail this one.
    const std::int64_t inversions = LockOrderInversions();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh tables keep the cases independent of their order. "rate of zero" expects USD still
        // at 90, although the case before it sets 91.25.
        TorgTables tables;
        // The window and log recorders are set up before the message runs, so that they catch what
        // the handler does.
        torgfix::WindowMessages windows;
        LogLines log;
        tables.Run(c.letter, c.body, c.tableName);
        // Lets queued window messages be delivered; without it windows.got could be compared too
        // early.
        ProcessMessages();
        for (const Probe& p : c.probes)
            EXPECT_EQ(TorgTables::Fields(tables.*p.table, p.keyFields, p.key, p.fields), p.expected)
                << p.fields.front();
        EXPECT_EQ(tables.events.events, c.events);
        // Counts all error lines, not just the expected one, so an additional error fails the case
        // even if its fragment is found.
        EXPECT_EQ(log.Containing("error|"), c.log.empty() ? 0 : 1) << log.Dump();
        if (!c.log.empty()) {
            EXPECT_EQ(log.Containing(c.log), 1) << log.Dump();
        }
        EXPECT_EQ(windows.got, c.windows);
    }
    // One table lock at a time, and never one before the store's.
    EXPECT_EQ(LockOrderInversions(), inversions);
}

// A later message changes the open volume; an earlier one only tells of the row.
TEST(ShareMessages, OpenVolumeFollowsOnlyLaterMessages) {
    TorgTables tables;
    // Edit works on the current row, so Locate has to come first.
    tables.share->memoryTable->Locate("share", Variant("SH1"));
    tables.share->memoryTable->Edit();
    // The message carries only a time of day, so the row's date is set on the fixture's day, at
    // 11:00. The message of 10:00 is then earlier and leaves all_cont empty; the one of 11:30 is
    // later and stores 700.
    tables.share->memoryTable->FieldByName("dat").SetAsDateTime(torgfix::kToday + EncodeTime(11, 0, 0, 0));
    // Closes the edit before the handler opens its own on the same table.
    tables.share->memoryTable->Post();
    tables.Run('V', "SH1~T~500~10:00:00.000~");
    EXPECT_EQ(tables.Share("T", "SH1", {"all_cont"}), "");
    tables.Run('V', "SH1~T~700~11:30:00.000~");
    EXPECT_EQ(tables.Share("T", "SH1", {"all_cont"}), "700");
    // Both messages raise the event, including the one that changed nothing, and the direct edit
    // above raises none.
    EXPECT_EQ(tables.events.events, (std::vector<std::string>{kShareEvent, kShareEvent}));
}

// A new instrument that is listed already updates its row: the list never holds it twice.
TEST(ShareMessages, NewInstrumentListedTwiceKeepsOneRow) {
    TorgTables tables;
    // Counted before the messages, so the check does not depend on how many instruments the
    // fixture lists. Of the three messages only the first NEW1 adds a row.
    const int rows = tables.share->memoryTable->RecordCount();
    tables.Run('4', NewShare("T", "SH1", "Пшеница твёрдая"));
    tables.Run('4', NewShare("T", "NEW1", "Гречиха"));
    tables.Run('4', NewShare("T", "NEW1", "Гречиха ядрица"));
    EXPECT_EQ(tables.share->memoryTable->RecordCount(), rows + 1);
    // The mnemonic is checked along with the name to show that the update rewrites other fields of
    // the listed row too.
    EXPECT_EQ(tables.Share("T", "SH1", {"name", "mnem"}), "Пшеница твёрдая|NEW");
    EXPECT_EQ(tables.Share("T", "NEW1", {"name"}), "Гречиха ядрица");
}

// These conversions signal bad input by returning 0 and not by raising, so callers cannot tell a
// refused text from a zero date.
TEST(ShareMessages, SmallConversions) {
    EXPECT_DOUBLE_EQ(SecondsToTimeOfDay(3600), 1.0 / 24);
    // Whole days are dropped: 129600 seconds are 1.5 days, of which only the half remains.
    EXPECT_DOUBLE_EQ(SecondsToTimeOfDay(86400 + 43200), 0.5);
    // Negative seconds give 0 and do not wrap to the previous evening; the -5 in Schedule relies
    // on this.
    EXPECT_EQ(SecondsToTimeOfDay(-60), 0);
    // Dashes and dots are both accepted in the date, and the milliseconds may be absent, in which
    // case they count as 0.
    EXPECT_EQ(IntsToDateTime("2026-12-14 09:30:15"), EncodeDate(2026, 12, 14) + EncodeTime(9, 30, 15, 0));
    EXPECT_EQ(IntsToDateTime("2026.12.14 09:30:15.250"), EncodeDate(2026, 12, 14) + EncodeTime(9, 30, 15, 250));
    // Refused in turn: empty text, a date alone, a time without seconds, eight numbers where at
    // most seven fit, and a month of 13.
    for (const char* none : {"", "2026-12-14", "2026-12-14 09:30", "1 2 3 4 5 6 7 8", "2026-13-14 09:30:15"})
        EXPECT_EQ(IntsToDateTime(none), 0) << none;
}

}  // namespace
