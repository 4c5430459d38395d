// The order object and the local order table: the checks of a read row, and the wait for the
// row that shows an order's change, driven by a manual clock on a fixture table with the lock
// order checked.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "orders/order/ServerInstruction.h"
#include "orders/order/WOX_Zav1.h"
#include "platform/AppMessages.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"
#include "session/client/TTorgClientParams.h"
#include "tests/session/TorgClientFakes.h"
#include "tests/ui/controls/TradeSession.h"

namespace {

// An order row as tor_tab_zav holds it.
const std::initializer_list<FieldSpec> kZavFields = {
    {"zav", ftString, 20},     {"account", ftInteger},     {"brocer", ftString, 10},    {"trader", ftInteger},
    {"brocer2", ftString, 10}, {"state", ftString, 1},     {"tip_op", ftString, 1},     {"tip_dop", ftString, 1},
    {"share", ftString, 12},   {"session", ftString, 1},   {"subclient", ftString, 10}, {"kolich", ftCurrency},
    {"kolich_ob", ftCurrency}, {"summ", ftCurrency},       {"summ_obr", ftCurrency},    {"summ_cup", ftCurrency},
    {"c_reg", ftString, 10},   {"c_st_pos", ftString, 10}, {"c_st_opl", ftString, 10},  {"c_sr_pos", ftInteger},
    {"c_sr_opl", ftInteger},   {"c_dop", ftString, 20},    {"lots", ftString, 20},      {"nodrob_zav", ftBoolean},
    {"shlot_num", ftInteger},  {"prim", ftString, 20},     {"vdat", ftDateTime},        {"updated", ftBoolean},
};

// A TDateTime counts days, with the time of day as the fraction, so this is noon and kVdat - 1 is
// a day earlier. The half is exact in binary, so the tests can compare times with plain equality.
constexpr TDateTime kVdat = 45000.5;

// A trading session with recorded message boxes and scripted dialogs, so that a warning or a wait
// window can be checked instead of stopping the test. The order table is not there at first: a
// test that needs it calls OrderTable, and one that checks its absence does not.
class ZavRow : public TradeSession {
protected:
    void SetUp() override {
        TradeSession::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked about
        // here before a session is opened.
        if (IsSkipped()) return;
        OpenSession();
        SetMessageBoxes(&boxes);
        SetMessageDialogs(&dialogs);
        // Read last, so that inversions counted while the session was being set up are not laid to
        // the test.
        inversions = LockOrderInversions();
    }
    void TearDown() override {
        // Compared before the base class takes the session down, so only the locking done since
        // SetUp counts.
        EXPECT_EQ(LockOrderInversions(), inversions);
        // The recorders are members of the fixture and die with it, so they are unhooked before
        // that.
        SetMessageDialogs(nullptr);
        SetMessageBoxes(nullptr);
        TradeSession::TearDown();
    }

    // Order 001 as a row of tor_tab_zav.
    static void AddOrder(TClientDataSet& ds, const char* state, bool updated) {
        // The values are matched to kZavFields by position, all 28 of them, so a field added or
        // moved there needs the same change here. The spaces around the lots value are deliberate:
        // reading the row is expected to trim them.
        AddRow(ds, {"001",
                    5,
                    "DEMO01",
                    1,
                    "",
                    state,
                    "b",
                    "1",
                    "PSH4",
                    "T",
                    "K1",
                    Currency::FromInt(10),
                    Currency::FromInt(0),
                    Currency::FromRaw(995000),
                    Currency::FromRaw(995000),
                    Currency::FromInt(0),
                    "",
                    "01",
                    "01",
                    0,
                    0,
                    "",
                    " А:1 ",
                    false,
                    0,
                    "",
                    kVdat,
                    updated});
    }
    // tor_tab_zav with order 001 in that state, changed at kVdat.
    void OrderTable(const char* state, bool updated) {
        // The first call creates the table with its one row; later calls edit that row. A test can
        // so go through many states on one table without registering the name twice. The edit
        // leaves vdat at kVdat.
        if (!zav) {
            zav = AddTable("tor_tab_zav", kZavFields, {});
            AddOrder(*zav->memoryTable, state, updated);
            return;
        }
        TClientDataSet& ds = *zav->memoryTable;
        ASSERT_TRUE(ds.Locate("zav", Variant("001")));
        ds.Edit();
        ds.FieldByName("state").SetAsString(state);
        ds.FieldByName("updated").SetAsBoolean(updated);
        ds.Post();
    }
    // A missing row gives nullopt, which does not equal false, so a lost row cannot pass for a
    // cleared flag. Call it only after OrderTable, as it uses the table without a check.
    std::optional<bool> Updated() {
        TClientDataSet& ds = *zav->memoryTable;
        if (!ds.Locate("zav", Variant("001"))) return std::nullopt;
        return ds.FieldByName("updated").AsBoolean();
    }

    TRecordedMessageBoxes boxes;
    TScriptedMessageDialogs dialogs{{mrCancel, false}};
    FakeMainWindow face;  // the main window's state as the session reads it
    // Null until OrderTable makes the table. Tests also reach the table's lock through it.
    std::shared_ptr<Td_table_description> zav;
    std::int64_t inversions = 0;
};

// Each case spoils one field of a row that is otherwise good, so the message can come only from
// that field. An empty value and an unknown one have different messages, and the unknown one is
// quoted in brackets, as in "(x)". The last case has the valid type "n" and expects no error.
TEST_F(ZavRow, ReadingARowChecksItsFieldsInOrder) {
    struct Case {
        const char* field;
        Variant value;
        const char* error;
    };
    const Case cases[] = {
        {"zav", Variant(""), "Не задан код заявки"},
        {"brocer", Variant(""), "Не задан участник торгов в заявке"},
        {"state", Variant(""), "Не задано состояние заявки"},
        {"tip_op", Variant(""), "Не задан тип операции"},
        {"tip_op", Variant("x"), "Неизвестный тип операции (продажа/покупка) (x)"},
        {"tip_dop", Variant(""), "Не задан тип заявки"},
        {"tip_dop", Variant("z"), "Неизвестный тип считанной заявки (z)"},
        {"share", Variant(""), "Не задан код торгового инструмента в заявке"},
        {"session", Variant(""), "Не задан код сессии в заявке"},
        {"subclient", Variant(""), "Не задан клиент участника торгов в заявке"},
        {"tip_dop", Variant("n"), ""},
    };
    for (const Case& c : cases) {
        const auto ds = NewDataSet(kZavFields);
        AddOrder(*ds, "1", false);
        ds->Edit();
        ds->FieldByName(c.field).SetValue(c.value);
        ds->Post();
        TWOXZav order;
        // Filled beforehand, so that a good row has to clear the old message and not merely leave
        // it alone.
        std::string error = "previous";
        order.ReadFromDataSet(*ds, error);
        EXPECT_EQ(error, c.error) << c.field << "=" << c.value.ToString();
    }
    const auto ds = NewDataSet(kZavFields);
    AddOrder(*ds, "1", false);
    TWOXZav order;
    std::string error;
    order.ReadFromDataSet(*ds, error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(order.zav, "001");
    EXPECT_EQ(order.account, 5);
    EXPECT_EQ(order.state, '1');
    EXPECT_EQ(order.tip_op, 'b');
    EXPECT_EQ(order.session, torg_first_char("T"));
    EXPECT_EQ(order.summ, Currency::FromRaw(995000));
    // The row's 99.5 goes to summ; rsumm, which a new order sets itself, is not filled from the
    // row.
    EXPECT_EQ(order.rsumm, Currency{});
    EXPECT_EQ(order.lots, "А:1");
    EXPECT_EQ(order.defaultAccount, -1) << "the fixture has no accounts";
}

// The time goes in as the last change the caller knows and comes back as the row's own vdat. Four
// things end the wait: the updated flag, a given time of 0, a vdat later than the given time, or
// one of the states y, c and n, which is reported as "ZS:" and the letter. The last three cases
// pass the row's exact time with no flag, so the state alone has to do it.
TEST_F(ZavRow, TheWaitEndsOnTheRowsChange) {
    struct Case {
        const char* name;
        const char* state;
        bool updated;
        TDateTime given;
        bool found;
        const char* result;
    };
    const Case cases[] = {
        {"updated", "1", true, kVdat, true, ""},
        {"any row for time 0", "1", false, 0, true, ""},
        {"a later change", "1", false, kVdat - 1, true, ""},
        {"executed", "y", false, kVdat, true, "ZS:y"},
        {"partly executed", "c", false, kVdat, true, "ZS:c"},
        {"withdrawn", "n", false, kVdat, true, "ZS:n"},
    };
    for (const Case& c : cases) {
        OrderTable(c.state, c.updated);
        TDateTime time = c.given;
        std::string result = "previous";
        EXPECT_EQ(SynchroZavData("001", time, result), c.found) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(time, kVdat) << c.name;
        // Only the first case starts with the flag set; there the wait has to clear it, or the
        // next wait would take the same change for a new one.
        EXPECT_EQ(Updated(), false) << c.name << ": the flag is consumed";
    }
    EXPECT_TRUE(boxes.Shown().empty());
    // No wait window came up, so each case was settled before the window's five seconds.
    EXPECT_TRUE(dialogs.WaitWindows().empty());
}

TEST_F(ZavRow, WithoutAChangeTheWaitGivesUpAfterFortySecondsWithTheWaitWindowFromTheFifth) {
    OrderTable("1", false);
    ManualClock clock;
    // A wait moves the clock straight to its deadline, so the forty seconds pass without real time
    // being spent.
    clock.SetJumpToDeadlines(true);
    const auto start = clock.Now();
    // The same time as the row's, with state 1 and no flag: none of the conditions that end the
    // wait is met, and only the time limit is left.
    TDateTime time = kVdat;
    std::string result;
    EXPECT_FALSE(SynchroZavData("001", time, result));
    EXPECT_EQ(result, "TOU");
    const auto waited = clock.Now() - start;
    EXPECT_GT(waited, std::chrono::seconds(40));
    // The limit may be overrun by one short step of the wait, here at most 100 ms.
    EXPECT_LE(waited, std::chrono::milliseconds(40100));
    const auto windows = dialogs.WaitWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].prompt, "Ожидание завершения процесса");
    ASSERT_FALSE(windows[0].tickers.empty());
    EXPECT_EQ(windows[0].tickers.front(), "0 мин. 05 сек.");
    EXPECT_EQ(windows[0].tickers.back(), "0 мин. 40 сек.");
    EXPECT_TRUE(windows[0].closed);
    // The warning belongs to the full time limit; the early ends tested next give the same "TOU"
    // without it.
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "ExtResult: TOU");
    EXPECT_EQ(boxes.Shown()[0].caption, "SynchroZavData");
}

TEST_F(ZavRow, TheLinkDownOrTheUsersStopEndsTheWaitAtOnce) {
    OrderTable("1", false);
    ManualClock clock;
    clock.SetJumpToDeadlines(true);
    {
        face.state = "Working_Disc";
        const auto start = clock.Now();
        TDateTime time = kVdat;
        std::string result;
        EXPECT_FALSE(SynchroZavData("001", time, result));
        EXPECT_EQ(result, "TOU");
        // The clock jumps on any wait, so an unmoved clock proves that the link was looked at
        // before the first step.
        EXPECT_EQ(clock.Now(), start);
        // The link has to be up again, or the next block would end for the same reason and never
        // reach the user's stop.
        face.state = "Working_Conn";
    }
    {
        // The first ticker comes at five seconds, so a stop after one ticker has to end the wait
        // before the sixth.
        dialogs.StopWaitAfterTickers(1);
        const auto start = clock.Now();
        TDateTime time = kVdat;
        std::string result;
        EXPECT_FALSE(SynchroZavData("001", time, result));
        EXPECT_EQ(result, "TOU");
        EXPECT_LT(clock.Now() - start, std::chrono::seconds(6));
    }
    EXPECT_TRUE(boxes.Shown().empty()) << "no warning before 40 s";
}

TEST_F(ZavRow, ARowPutInDuringTheWaitEndsItWithoutWaitingOutTheStep) {
    OrderTable("1", false);
    ManualClock clock;  // time stands still: only the change can end the wait
    // Once the wait pumps, the dispatcher's part: the row changes and the change is told.
    PostMessage(mainWindow->Handle(), WM_APP, 0, 0);
    bool changed = false;
    const auto hook = SetApplicationMessageHook([&](WindowHandle, MessageId msg, WParam, LParam) {
        // Other messages go on to their usual handling. The first WM_APP, posted before the call,
        // is handled when the wait starts to pump, so the row changes during the wait and not
        // before it.
        if (msg != WM_APP || changed) return false;
        changed = true;
        // The wait reads the same row, so the edit is made under the table's lock, which also
        // brings this path into the lock order check.
        T_CS_Guard hold(zav->tableLock);
        TClientDataSet& ds = *zav->memoryTable;
        ds.Locate("zav", Variant("001"));
        ds.Edit();
        ds.FieldByName("state").SetAsString("y");
        ds.Post();
        PostToAllWindows(WM_APP_ZAV_CHANGED, 0, 0);
        return true;
    });
    // With the row's own time and no flag, the wait cannot end on the row as it was; the new state
    // y is what ends it.
    TDateTime time = kVdat;
    std::string result;
    EXPECT_TRUE(SynchroZavData("001", time, result));
    EXPECT_EQ(result, "ZS:y");
    // The hook refers to local variables of this test, so the earlier hook is put back before they
    // go.
    SetApplicationMessageHook(hook);
}

TEST_F(ZavRow, WithoutTheOrderTableTheWaitWarns) {
    // Time 0 would accept any row, so the failure can come only from the missing table.
    TDateTime time = 0;
    std::string result;
    EXPECT_FALSE(SynchroZavData("001", time, result));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "Не найдена таблица: tor_tab_zav");
    EXPECT_EQ(boxes.Shown()[0].caption, "SynchroZavData");
}

// The procedure is registered so that the first two cases get past the name and fail on their
// value. The third turns this round, with a good value and an unknown name.
TEST_F(ZavRow, AnInstructionThatCannotBeMadeFailsBeforeAnythingIsSent) {
    auto procedure = std::make_shared<Td_table_description>("art_sp_echo", "TOR_REPL", torgfixtures::kGroup);
    procedure->tip_table = 1;
    tuz_database_xran()->AddTable(procedure);
    struct Case {
        const char* name;
        const char* procedure;
        TInstrValue value;
        const char* error;
    };
    const Case cases[] = {
        {"unconvertible", "art_sp_echo", std::nan(""), "Некорректные параметры процедуры"},
        {"apostrophe", "art_sp_echo", std::string("it's"), "Некорректные параметры процедуры"},
        {"unknown procedure", "art_sp_none", std::int32_t{1}, "Не найдена таблица (art_sp_none)"},
    };
    for (const Case& c : cases) {
        // The code and the value start with leftovers from an imagined earlier call. A failure has
        // to overwrite both, so that a caller cannot take them for an answer.
        std::int32_t code = 5;
        Variant value("args");
        std::string error;
        EXPECT_FALSE(ExecInstruction(c.procedure, {c.value}, 0, code, value, true, error, false, false)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(code, -1) << c.name << ": no request was made";
        EXPECT_TRUE(value.IsEmpty()) << c.name;
        ASSERT_FALSE(boxes.Shown().empty());
        // The boxes pile up over the cases, so the newest one is looked at. It shows the same
        // error that the caller gets, under a heading line.
        EXPECT_EQ(boxes.Shown().back().text, std::string("Запись инструкции:\r\n") + c.error);
        EXPECT_EQ(boxes.Shown().back().caption, "Ошибка");
    }
    // Signing without a key: nothing, not even a message of the executor's.
    const std::string key = TorgClientParams.zavdsignkeyident;
    // The parameters are shared by the whole program, so the key is saved first and put back at
    // the end for the tests that follow.
    TorgClientParams.zavdsignkeyident.clear();
    // The loop has left its boxes in the record, so silence is checked by an unchanged count, not
    // by an empty list.
    const std::size_t shown = boxes.Shown().size();
    std::int32_t code = 5;
    std::string error = "previous";
    EXPECT_FALSE(ExecInstrErr("art_sp_echo", {std::int32_t{1}}, 0, code, error, true));
    EXPECT_EQ(error, "");
    EXPECT_EQ(boxes.Shown().size(), shown);
    TorgClientParams.zavdsignkeyident = key;
}

}  // namespace
