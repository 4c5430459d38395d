// The storage worker: the heartbeat's ticks count each table's periods and the pass asks for the
// due tables (full before changes, one request per table and pass), the counters wrap, a user's
// re-read is refused too soon and otherwise made due, nothing counts while the link is down, and
// the real thread's pass stops and is waited for when the store frees its descriptions.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/session/StoredTableFixtures.h"
#include "session/store/d_server.h"
#include "session/store/d_server_thread.h"

namespace {

std::atomic<bool> gLinkUp{true};
bool LinkUp() { return gLinkUp.load(); }

// The requests as "table whole|changes", from any thread; a test can wait for a number of them.
class Requests {
public:
    Requests() {
        gLinkUp = true;
        set_store_link_probe(&LinkUp);
        set_table_requester([this](Ttuz_database_xran&, Td_table_description& t, bool changes) {
            std::lock_guard<std::mutex> hold(lock_);
            if (afterClear_) ++late_;
            asked_.push_back(t.name + (changes ? " changes" : " whole"));
            changed_.notify_all();
            return true;
        });
    }
    ~Requests() {
        set_table_requester(nullptr);
        set_store_link_probe(nullptr);
    }
    std::vector<std::string> Asked() {
        std::lock_guard<std::mutex> hold(lock_);
        return asked_;
    }
    // Waits for n requests; false when they did not come within a limit that only ends a hung test.
    bool WaitFor(std::size_t n) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(30), [&] { return asked_.size() >= n; });
    }
    // From now on every request is counted as late.
    void MarkClear() {
        std::lock_guard<std::mutex> hold(lock_);
        afterClear_ = true;
    }
    int Late() {
        std::lock_guard<std::mutex> hold(lock_);
        return late_;
    }

private:
    std::mutex lock_;  // the lists, written by the worker and read by the test
    std::condition_variable changed_;
    std::vector<std::string> asked_;
    bool afterClear_ = false;
    int late_ = 0;
};

// A table in work with a memory table and the periods t1 (changes) and t2 (full).
std::shared_ptr<Td_table_description> Periodic(const std::string& name, std::int32_t t1, std::int32_t t2) {
    auto t = MemoryTable(name, {{"k", ftInteger}});
    t->t1 = t1;
    t->t2 = t2;
    t->in_work = true;
    return t;
}

class StorageWorker : public ::testing::Test {
protected:
    // The store's own thread stays held: the tests run the pass themselves, on this thread.
    void SetUp() override { store.worker()->Hold(); }
    void TearDown() override { store.worker()->Release(); }

    void Ticks(int n) {
        for (int i = 0; i < n; ++i) store.worker()->timer_event();
    }

    Requests requests;
    Ttuz_database_xran store;
};

struct PeriodCase {
    const char* what;
    std::int32_t t1, t2;
    int ticks;
    std::vector<std::string> asked;
};

TEST_F(StorageWorker, DueTablesByTheirPeriods) {
    const std::vector<PeriodCase> cases = {
        {"changes period reached", 25, 0, 25, {"T changes"}},
        {"changes period one tick short", 25, 0, 24, {}},
        {"no periods", 0, 0, 1000, {}},
        {"full period reached", 0, 10, 10, {"T whole"}},
        {"both due: the full request only", 5, 5, 5, {"T whole"}},
        {"both due, changes sooner", 3, 6, 6, {"T whole"}},
        {"changes due twice over: one request", 2, 0, 7, {"T changes"}},
    };
    for (const PeriodCase& c : cases) {
        SCOPED_TRACE(c.what);
        Ttuz_database_xran fresh;
        fresh.worker()->Hold();
        fresh.AddTable(Periodic("T", c.t1, c.t2));
        for (int i = 0; i < c.ticks; ++i) fresh.worker()->timer_event();
        const std::size_t before = requests.Asked().size();
        fresh.worker()->request_due_tables();
        const std::vector<std::string> all = requests.Asked();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.asked);
        fresh.worker()->Release();
    }
}

TEST_F(StorageWorker, AskedTableCountsAgainFromZero) {
    const auto t = Periodic("T", 25, 0);
    store.AddTable(t);
    Ticks(25);
    store.worker()->request_due_tables();
    EXPECT_EQ(t->vt1.load(), 0);
    EXPECT_EQ(requests.Asked().size(), 1u);
    // About every 5 s of 200 ms ticks, as long as the store keeps ticking.
    Ticks(25);
    store.worker()->request_due_tables();
    EXPECT_EQ(requests.Asked(), (std::vector<std::string>{"T changes", "T changes"}));
    EXPECT_NE(t->changesRequestedAt.load(), 0);
    EXPECT_EQ(t->changesRequested.load(), 1);
}

TEST_F(StorageWorker, TicksCountOnlyTablesInWorkWithDataWhileTheLinkIsUp) {
    const auto inWork = Periodic("A", 1, 0);
    const auto idle = Periodic("B", 1, 0);
    idle->in_work = false;
    auto bare = std::make_shared<Td_table_description>("C", "S", "W");
    bare->t1 = 1;
    bare->in_work = true;
    for (const auto& t : {inWork, idle, bare}) store.AddTable(t);
    Ticks(3);
    EXPECT_EQ(inWork->vt1.load(), 3);
    EXPECT_EQ(idle->vt1.load(), 0);
    EXPECT_EQ(bare->vt1.load(), 0);

    gLinkUp = false;
    Ticks(3);
    store.worker()->request_due_tables();
    EXPECT_EQ(inWork->vt1.load(), 3);
    EXPECT_TRUE(requests.Asked().empty());
}

TEST_F(StorageWorker, CounterAboveTheLimitStartsAgain) {
    const auto t = Periodic("T", 0, 0);
    t->vt1 = kTickCounterLimit - 1;
    t->vt2 = kTickCounterLimit;
    store.AddTable(t);
    Ticks(1);
    EXPECT_EQ(t->vt1.load(), kTickCounterLimit);
    EXPECT_EQ(t->vt2.load(), 0);
}

TEST_F(StorageWorker, RequestWithoutServerStillRestartsTheCounters) {
    set_table_requester(nullptr);  // the link's way: no service list, so no server
    const auto t = Periodic("T", 0, 4);
    t->wservis = "GROUP";  // no "/": no server either
    store.AddTable(t);
    Ticks(4);
    store.worker()->request_due_tables();
    EXPECT_EQ(t->vt1.load(), 0);
    EXPECT_EQ(t->vt2.load(), 0);
    EXPECT_EQ(t->fullRequested.load(), 0);
}

struct ReadCase {
    const char* what;
    std::int32_t kind;
    std::int32_t limit;  // t3 for a full read, t4 for changes
    std::int32_t ticksSince;
    bool allowed;
    const char* error;
};

TEST_F(StorageWorker, UserReadsAreLimited) {
    const std::vector<ReadCase> cases = {
        {"full forbidden", 0, 0, 1000, false, "чтение полной таблицы запрещено"},
        {"full too soon", 0, 50, 49, false, "слишком часто поступают запросы на чтение полной таблицы"},
        {"full after the limit", 0, 50, 50, true, ""},
        {"changes forbidden", 1, 0, 1000, false, "чтение изменений по таблице запрещено"},
        {"changes too soon", 1, 10, 3, false, "слишком часто поступают запросы на изменения таблицы"},
        {"changes after the limit", 1, 10, 10, true, ""},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        Td_table_description t("T", "S", "W");
        t.t1 = 25;
        t.t2 = 300;
        (c.kind == 0 ? t.t3 : t.t4) = c.limit;
        t.note_request(c.kind == 0);
        (c.kind == 0 ? t.vt2 : t.vt1) = c.ticksSince;
        std::string error;
        EXPECT_EQ(t.read_allowed(c.kind, error), c.allowed);
        EXPECT_EQ(error, c.error);
        if (c.allowed && c.kind == 0) {
            EXPECT_EQ(t.vt2.load(), 300);
        }
        if (c.allowed && c.kind == 1) {
            EXPECT_EQ(t.vt1.load(), 25);
        }
    }
}

TEST_F(StorageWorker, AllowedReadIsSentByTheNextPass) {
    const auto t = Periodic("T", 0, 300);
    t->t3 = 50;
    store.AddTable(t);
    Ticks(50);
    std::string error;
    ASSERT_TRUE(t->read_allowed(0, error)) << error;
    Ticks(1);
    store.worker()->request_due_tables();
    EXPECT_EQ(requests.Asked(), std::vector<std::string>{"T whole"});
}

// The store's own thread: a tick wakes it, its pass asks for the due table; the descriptions
// freed while a pass runs stop it between two tables, and nothing is asked after the clearing.
TEST(StorageWorkerThread, TickWakesThePassAndClearingWaitsForIt) {
    Requests requests;
    Ttuz_database_xran store;
    constexpr int kTables = 200;
    for (int i = 0; i < kTables; ++i) store.AddTable(Periodic("T" + std::to_string(i), 1, 0));
    store.worker()->timer_event();
    ASSERT_TRUE(requests.WaitFor(1));
    store.clear_descriptions(true);
    requests.MarkClear();
    EXPECT_EQ(requests.Late(), 0);
    // A tick after the clearing counts no table and wakes nothing.
    const std::int64_t passes = store.worker()->Passes();
    store.worker()->timer_event();
    EXPECT_EQ(store.worker()->Passes(), passes);
    EXPECT_LE(requests.Asked().size(), static_cast<std::size_t>(kTables));
}

}  // namespace
