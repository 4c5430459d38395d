// The handshake of a table's readers and writers: a reader waits while a reload is applied and
// gives up when the reload cannot end; a writer waits while readers read.

#include "session/store/d_table1.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "platform/Clock.h"
#include "session/client/Tclient_full_description.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

// Only ends a test that hangs.
constexpr auto kHung = 120s;

// Outlives a single test, so a case that drops the link relies on SetUp to bring it up again.
std::atomic<bool> linkUp{true};
bool ProbeLink() { return linkUp.load(); }

class ReadSync : public ::testing::Test {
public:
    // Also called by hand for each case of the first test, which gives the case a new table
    // without readers and a link that is up. It leaves prog_terminating alone, so that loop clears
    // the flag itself.
    void SetUp() override {
        testsupport::CoreApp();
        linkUp = true;
        set_reload_link_probe(&ProbeLink);
        t = std::make_shared<Td_table_description>("T", "S", "W");
    }
    void TearDown() override {
        // The probe and the flag are global: left as they are, they would reach into the tests
        // that run later.
        set_reload_link_probe(nullptr);
        prog_terminating = false;
    }
    // Runs step on the UI thread once the caller pumps.
    static void Soon(std::function<void()> step) { QTimer::singleShot(0, std::move(step)); }
    // From another thread: waits for a wait on the clock and moves the clock to its end.
    void AdvanceToNextWait() {
        const auto ahead = clock.WaitForWaiter(kHung);
        EXPECT_TRUE(ahead.has_value());
        // EXPECT does not leave the function, so an empty value, got when no wait began in time,
        // must not be dereferenced here.
        if (ahead) clock.Advance(*ahead);
    }

    ManualClock clock;
    LogLines log;
    std::shared_ptr<Td_table_description> t;
    std::thread driver;  // moves the clock while the UI thread waits
};

TEST_F(ReadSync, AReaderWaitsForTheReloadAndGivesUpWhenItCannotEnd) {
    struct Case {
        const char* what;
        std::function<void(ReadSync&)> release;
        bool reads;
        // The reason expected after the give-up text; null where the reader gets to read and no
        // such text may appear.
        const char* line;
    };
    const Case cases[] = {
        {"end of reload", [](ReadSync& f) { Soon([&f] { f.t->EndReload(); }); }, true, nullptr},
        {"program end", [](ReadSync&) { Soon([] { prog_terminating = true; }); }, false, "программа завершается"},
        {"link loss", [](ReadSync&) { Soon([] { linkUp = false; }); }, false, "нет связи с сервером"},
        {"600 s", [](ReadSync& f) { f.driver = std::thread([&f] { f.AdvanceToNextWait(); }); }, false,
         "загрузка не закончилась за 600 с"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        prog_terminating = false;
        // The recorder keeps the lines of the earlier cases, so the counts below start from this
        // mark.
        const std::size_t mark = log.Size();
        t->BeginReload();
        // Has to come before the blocking call. The first three steps are queued on this same
        // thread and run only while sinxronize_read pumps events; the last needs a second thread
        // to move the clock.
        c.release(*this);
        EXPECT_EQ(sinxronize_read(t, "begin"), c.reads);
        // Only the 600 s case starts the thread. Destroying a std::thread that is still joinable
        // would end the whole program.
        if (driver.joinable()) driver.join();
        EXPECT_EQ(t->Readers(), c.reads ? 1 : 0);
        EXPECT_EQ(log.Containing("debug|Td_table_description.sinxronize_read: begin W/T", mark), 1);
        const std::string gaveUp = "table_war|Td_table_description.sinxronize_read: begin W/T чтение отменено: ";
        EXPECT_EQ(log.Containing(gaveUp, mark), c.line ? 1 : 0);
        if (c.line) {
            EXPECT_EQ(log.Containing(gaveUp + c.line, mark), 1);
        }
    }
}

TEST_F(ReadSync, AReaderOfATableNotReloadingReadsAtOnce) {
    {
        TableReadGuard reading(t);
        EXPECT_TRUE(reading.Reading());
        EXPECT_EQ(t->Readers(), 1);
    }
    EXPECT_EQ(t->Readers(), 0);
    EXPECT_EQ(log.Containing("sinxronize_read"), 0);
}

TEST_F(ReadSync, AnEndWithoutBeginLeavesTheCountAtZero) {
    // An end without a begin still returns true; the error line is its only trace, and the count
    // is put back to 0 instead of staying at -1.
    EXPECT_TRUE(sinxronize_read(t, "end_soob"));
    EXPECT_EQ(t->Readers(), 0);
    EXPECT_EQ(log.Count("error|Td_table_description: s_read<0 "), 1);
    EXPECT_FALSE(sinxronize_read(t, "read"));
    EXPECT_EQ(log.Count("error|Td_table_description: неверен аргумент read"), 1);
    EXPECT_FALSE(sinxronize_read(nullptr, "begin"));
}

TEST_F(ReadSync, AReaderThatRaisedNeverBlocksAWrite) {
    try {
        TableReadGuard reading(t, "end_soob");
        ASSERT_EQ(t->Readers(), 1);
        throw std::runtime_error("окно закрыто");
    } catch (const std::runtime_error&) {}
    // Unwinding has destroyed the guard, so the write below finds no reader and returns without
    // logging a wait.
    EXPECT_EQ(t->Readers(), 0);
    EXPECT_TRUE(sinxronize_read(t, "write"));
    EXPECT_EQ(log.Containing("write"), 0);
}

TEST_F(ReadSync, AWriterWaitsForTheLastReader) {
    // Held by pointer so that the queued step can end the reading while this scope is still
    // blocked in the write.
    auto reading = std::make_unique<TableReadGuard>(t);
    Soon([&] { reading.reset(); });
    EXPECT_TRUE(sinxronize_read(t, "write"));
    EXPECT_EQ(t->Readers(), 0);
    EXPECT_EQ(log.Count("table_war|Td_table_description.sinxronize_read: write W/T ждёт окончания чтения"), 1);
}

TEST_F(ReadSync, AWriterSaysEvery30sWhatItWaitsForAndGivesUpOnlyAtProgramEnd) {
    TableReadGuard reading(t);
    driver = std::thread([&] {
        // Two moves of the clock end the first two waits, and the third is cut short by the flag
        // alone. Each wait logs its line once, hence the count of 3 below.
        AdvanceToNextWait();
        AdvanceToNextWait();
        // The third wait has begun: end the program (also when it did not, so the test ends).
        EXPECT_TRUE(clock.WaitForWaiter(kHung).has_value());
        prog_terminating = true;
    });
    EXPECT_FALSE(sinxronize_read(t, "write"));
    driver.join();
    EXPECT_EQ(log.Count("table_war|Td_table_description.sinxronize_read: write W/T ждёт окончания чтения"), 3);
    EXPECT_EQ(log.Count("table_war|Td_table_description.sinxronize_read: write W/T отменена: программа завершается"),
              1);
    EXPECT_EQ(t->Readers(), 1);
}

}  // namespace
