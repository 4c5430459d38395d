// The store's request records: their numbers and slots, handing an answer over by number, and
// the timer step that deletes finished requests and expires old ones, never one a caller waits
// for. Time is set back on the records instead of waited for.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "tests/session/StoredTableFixtures.h"
#include "session/store/d_server.h"
#include "tests/support/LogRecorder.h"

namespace {

// A TDateTime counts days, so a minute is 1/1440 and 120 * kMinute is a twelfth of a day.
constexpr TDateTime kMinute = 1.0 / 1440.0;

// Each test builds the store anew and frees it afterwards, so numbering and slots start empty. The
// tests rely on this when they count slots or take a case's index for its slot.
class ZaprosRecords : public ::testing::Test {
protected:
    void SetUp() override { xran_create(nullptr, nullptr); }
    void TearDown() override { xran_free(); }

    static Ttuz_database_xran& Store() { return *tuz_database_xran(); }
    // The counter is written under the store's own lock. Setting it by hand reaches the wrap
    // without making two billion requests.
    static void SetCounter(std::int32_t value) {
        T_CS_Guard hold(Store().lock);
        Store().zaprosCounter = value;
    }

    LogLines log;
    std::shared_ptr<Td_table_description> procedure = std::make_shared<Td_table_description>("art_sp", "S", "W");
};

TEST_F(ZaprosRecords, NumbersRunToTwoBillionAndOneThenStartAgainAndFreedSlotsAreReused) {
    struct Case {
        std::int32_t counter;
        std::int32_t next;
    };
    // The number is the counter plus one, except that 2000000001 is followed by 1, so 0 is not
    // given out at the wrap. The four requests fill slots 0 to 3, and the one in slot 1 has number
    // 42.
    for (const Case c : {Case{0, 1}, Case{41, 42}, Case{2000000000, 2000000001}, Case{2000000001, 1}}) {
        SetCounter(c.counter);
        EXPECT_EQ(Store().new_zapros(procedure, "p")->nomer, c.next) << c.counter;
    }
    // The second slot's request finishes and goes; the next request takes its slot with a new number.
    const auto slots = Store().Zaproses();
    ASSERT_EQ(slots.size(), 4u);
    slots[1]->state = TZaprosState::Done;
    d_zapros_execute();
    const auto next = Store().new_zapros(procedure, "q");
    // The counter was left at 1 by the wrap, so the number is 2. The slot's former number, 42, is
    // not taken over with the slot.
    EXPECT_EQ(next->nomer, 2);
    const auto after = Store().Zaproses();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[1], next);
    EXPECT_EQ(next->tableName, "art_sp");
    EXPECT_EQ(next->wservis, "W");
    EXPECT_EQ(next->sentAt, Td_zapros_description::kNotSent);
    std::string text;
    zapros_text(*next, text);
    EXPECT_EQ(text, "nomer=2 status=0 art_sp param=q");
}

TEST_F(ZaprosRecords, TakingAnAnswerHandsItOverOnceAndFinishesTheRequest) {
    struct Case {
        TZaprosState state;
        bool withAnswer;
        int code;
        TZaprosState after;
    };
    // The state decides, not the presence of an answer: a Sent request that already holds a data
    // set is still pending. Failed reports the failure once and becomes Done, so the timer step
    // may then delete it.
    const Case cases[] = {
        {TZaprosState::Created, false, kZaprosPending, TZaprosState::Created},
        {TZaprosState::Waiting, false, kZaprosPending, TZaprosState::Waiting},
        {TZaprosState::Sent, true, kZaprosPending, TZaprosState::Sent},
        {TZaprosState::Answered, true, kZaprosTaken, TZaprosState::Done},
        {TZaprosState::Failed, false, kZaprosFailed, TZaprosState::Done},
        {TZaprosState::Done, true, kZaprosFailed, TZaprosState::Done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<char>(c.state));
        const auto z = Store().new_zapros(procedure, "p");
        z->state = c.state;
        if (c.withAnswer) {
            z->answer = NewDataSet({{"a", ftInteger}});
            AddRow(*z->answer, {7});
        }
        std::unique_ptr<TClientDataSet> answer;
        EXPECT_EQ(Store().take_zapros_result(z->nomer, answer), c.code);
        EXPECT_EQ(z->state, c.after);
        EXPECT_EQ(answer != nullptr, c.code == kZaprosTaken);
        if (c.code == kZaprosTaken) {
            EXPECT_EQ(Column(*answer, "a"), std::vector<std::string>{"7"});
            // The caller's pointer still holds the first answer here. The second take must fail
            // and also clear it, so that an old answer cannot pass for a new one.
            EXPECT_EQ(Store().take_zapros_result(z->nomer, answer), kZaprosFailed);
            EXPECT_FALSE(answer);
        }
    }
    std::unique_ptr<TClientDataSet> answer;
    // The loop made only six requests in a fresh store, so 999 belongs to none. That gets its own
    // code, distinct from a failed request.
    EXPECT_EQ(Store().take_zapros_result(999, answer), kZaprosUnknown);
}

TEST_F(ZaprosRecords, TheTimerStepDeletesFinishedRequestsAndExpiresOldOnesButNeverAWaitedOne) {
    struct Case {
        const char* name;
        TZaprosState state;
        bool waited;
        TDateTime sentAgo;  // 0: never sent
        bool answered;
        const char* after;  // the state after one step; "gone" when deleted
    };
    // The cases bracket the limits: a Sent request survives one minute but not two hours, an
    // untaken answer survives four minutes but not six. An expired answer only becomes Done in
    // this step; deletion is left to a later one. A waited request keeps its state whatever its
    // age.
    const Case cases[] = {
        {"finished", TZaprosState::Done, false, 1 * kMinute, false, "gone"},
        {"finished, still waited for", TZaprosState::Done, true, 1 * kMinute, false, "d"},
        {"sent two hours ago", TZaprosState::Sent, false, 120 * kMinute, false, "gone"},
        {"sent two hours ago, waited for", TZaprosState::Sent, true, 120 * kMinute, false, "2"},
        {"failed two hours ago", TZaprosState::Failed, false, 120 * kMinute, false, "gone"},
        {"sent a minute ago", TZaprosState::Sent, false, 1 * kMinute, false, "2"},
        {"never sent", TZaprosState::Created, false, 0, false, "0"},
        {"answered six minutes ago", TZaprosState::Answered, false, 6 * kMinute, true, "d"},
        {"answered six minutes ago, waited for", TZaprosState::Answered, true, 6 * kMinute, true, "y"},
        {"answered four minutes ago", TZaprosState::Answered, false, 4 * kMinute, true, "y"},
    };
    const TDateTime now = ClockDateTime();
    std::vector<std::shared_ptr<Td_zapros_description>> made;
    for (const Case& c : cases) {
        const auto z = Store().new_zapros(procedure, c.name);
        z->state = c.state;
        z->waited = c.waited;
        if (c.sentAgo > 0) z->sentAt = now - c.sentAgo;
        if (c.answered) z->answeredAt = z->sentAt;
        made.push_back(z);
    }
    d_zapros_execute();
    // No slot was free for reuse while the requests were made, so slot i belongs to case i. A
    // deleted request leaves a null in its slot and the others do not move.
    const auto slots = Store().Zaproses();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string after = slots[i] ? std::string(1, static_cast<char>(slots[i]->state)) : "gone";
        EXPECT_EQ(after, cases[i].after);
    }
    // The three are the finished request and the two from two hours ago that nobody waits for. The
    // answer that expired changed state without being deleted, so it is not counted.
    EXPECT_EQ(log.Containing("table_war|d_zapros_execute: удаляем запрос N="), 3);
}

}  // namespace
