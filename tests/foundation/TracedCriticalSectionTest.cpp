/*
 * Checks the lock that writes a trace line for each Enter and Leave, and the counters of
 * T_SecuritySync. The lock tests run on the FreshLog fixture: MakeReady makes the log deliver to
 * recorder, while two tests install a callback of their own and then call SetLogReady.
 * AcquireUntraced and ReleaseUntraced work the same lock without a line, which lets a test hold or
 * probe it without disturbing the count. The order of line and lock matters: the Enter line comes
 * before the wait, the Leave line after the release.
 */
#include "foundation/TracedCriticalSection.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <future>
#include <thread>

#include "tests/foundation/FreshLog.h"

namespace {

using TracedCriticalSection = FreshLog;

std::string LockHex(const void* p) {
    char text[32];
    // Eight digits are a minimum, not a limit: a null pointer gives "0x00000000", while a 64-bit
    // address such as 0x7ffc12345678 keeps all twelve.
    std::snprintf(text, sizeof text, "0x%.8lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p)));
    return text;
}

TEST_F(TracedCriticalSection, EnteredTwiceAndLeftTwiceIsFreeAndWroteFourLines) {
    MakeReady();
    T_CRITICAL_SECTION cs;
    cs.Enter();
    cs.Enter();
    cs.Leave();
    cs.Leave();

    const auto lines = recorder.Lines();
    // One line per call, nested calls included, not one per change of owner.
    ASSERT_EQ(lines.size(), 4u);
    const std::string hex = LockHex(&cs);
    const char* actions[] = {"Enter", "Enter", "Leave", "Leave"};
    for (int i = 0; i < 4; ++i) {
        const QRegularExpression pattern(
            QString::fromStdString("^EIP 0x[0-9a-f]{8}:[0-9]{10} --> CS " + hex + " --> " + actions[i] + "$"));
        EXPECT_TRUE(pattern.match(QString::fromStdString(lines[i].text)).hasMatch()) << lines[i].text;
        EXPECT_EQ(lines[i].category, "EIP");
        EXPECT_EQ(lines[i].toFile, 1);
        EXPECT_EQ(lines[i].toDisplay, 1);
    }
    // Free: another thread takes it at once (it would block on a held lock).
    std::async(std::launch::async, [&] {
        // This has to run on another thread, since the owner could simply enter again. If a hold
        // were left over, the call would block and get() would not return.
        cs.AcquireUntraced();
        cs.ReleaseUntraced();
    }).get();
}

TEST_F(TracedCriticalSection, TheEnterLineIsWrittenBeforeTheCallerWaits) {
    MakeReady();
    T_CRITICAL_SECTION cs;
    cs.AcquireUntraced();  // held here, untraced
    std::promise<void> entered;
    std::thread waiter([&] {  // enters the held lock and blocks until it is given back
        cs.Enter();
        entered.set_value();
        cs.Leave();
    });
    // The waiter blocks; its Enter line is already there.
    while (recorder.Lines().empty()) std::this_thread::yield();
    const auto lines = recorder.Lines();
    // Exactly one line: the waiter cannot reach its Leave while this thread holds the lock.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find("--> Enter"), std::string::npos);
    cs.ReleaseUntraced();
    entered.get_future().wait();
    // The waiter signals before it calls Leave, so only the join guarantees that the second line
    // has been written.
    waiter.join();
    EXPECT_EQ(recorder.Lines().size(), 2u);
}

// Records when the lock itself is taken and given back, beside the trace lines.
class ProbeLock : public T_CRITICAL_SECTION {
public:
    explicit ProbeLock(std::vector<std::string>& events) : events_(events) {}
    // Enter and Leave reach the lock through these virtual methods, so the overrides see each real
    // acquire and release. Both events are recorded while the lock is held: after the base
    // acquire, and before the base release.
    void AcquireUntraced() override {
        T_CRITICAL_SECTION::AcquireUntraced();
        events_.push_back("acquired");
    }
    void ReleaseUntraced() override {
        events_.push_back("released");
        T_CRITICAL_SECTION::ReleaseUntraced();
    }

private:
    std::vector<std::string>& events_;
};

TEST_F(TracedCriticalSection, EnterTracesBeforeTakingAndLeaveAfterGivingBack) {
    std::vector<std::string> events;
    InstallLogState(std::make_unique<TTuz_global_var>([&](int, int, const std::string& text, const std::string&) {
        // Keeps the last word of the trace line, so "... --> Enter" is recorded as "Enter" and can
        // be compared in order with the probe's events.
        events.push_back(text.substr(text.rfind(' ') + 1));
    }));
    SetLogReady();
    ProbeLock cs(events);
    cs.Enter();
    cs.Leave();
    EXPECT_EQ(events, (std::vector<std::string>{"Enter", "acquired", "released", "Leave"}));
}

TEST_F(TracedCriticalSection, SwitchedOffTraceWritesNothing) {
    MakeReady();
    // Kind 'V' governs the trace lines. With both outputs off the callback gets nothing; one
    // output switched on is enough to bring the lines back.
    SetLogKindOutput('V', false, false);
    T_CRITICAL_SECTION cs;
    cs.Enter();
    cs.Leave();
    EXPECT_TRUE(recorder.Lines().empty());
    SetLogKindOutput('V', false, true);  // the file alone still wants it
    cs.Enter();
    cs.Leave();
    EXPECT_EQ(recorder.Lines().size(), 2u);
}

TEST_F(TracedCriticalSection, AnAbsentLockOnlyTraces) {
    MakeReady();
    // A null lock is traced with address zero and nothing is locked, so callers need no check of
    // their own.
    Enter(static_cast<T_CRITICAL_SECTION*>(nullptr));
    Leave(static_cast<T_CRITICAL_SECTION*>(nullptr));
    const auto texts = recorder.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("--> CS 0x00000000 --> Enter"), std::string::npos);
    EXPECT_NE(texts[1].find("--> CS 0x00000000 --> Leave"), std::string::npos);
}

TEST_F(TracedCriticalSection, ACallbackTakingATracedLockNeitherRecursesNorDeadlocks) {
    T_CRITICAL_SECTION inner;
    InstallLogState(std::make_unique<TTuz_global_var>([&](int f, int d, const std::string& text, const std::string& c) {
        // The guard enters a traced lock while a line is being delivered. Its own trace lines must
        // not come back into this callback, which would recurse; only "line" is recorded.
        T_CS_Guard guard(inner);
        recorder.Callback()(f, d, text, c);
    }));
    SetLogReady();
    WriteLog(1, 1, "line", "");
    EXPECT_EQ(recorder.Texts(), std::vector<std::string>{"line"});
}

TEST(SecuritySync, SnapshotsAndTheirTexts) {
    // Non-zero start values show that a null source clears the counts as well as returning false.
    TSecuritySyncCounts counts{7, 7, 7};
    EXPECT_FALSE(Snapshot(nullptr, counts));
    EXPECT_EQ(counts, (TSecuritySyncCounts{0, 0, 0}));

    T_SecuritySync sync;
    // A snapshot with all counters at zero also returns false, and its text is empty.
    EXPECT_FALSE(sync.Snapshot(counts));
    std::string text = "old";
    SnapshotText(counts, text);
    EXPECT_EQ(text, "");

    EXPECT_EQ(sync.IncCript(), 1);
    EXPECT_EQ(sync.IncCript(), 2);
    EXPECT_EQ(sync.IncCriptTelo(), 1);
    EXPECT_EQ(sync.IncCript3(), 1);
    EXPECT_EQ(sync.DecCript3(), 0);
    EXPECT_TRUE(Snapshot(&sync, counts));
    // The order is cript, cript3, telo. The middle one went up and down again, and the text below
    // leaves out a counter at zero.
    EXPECT_EQ(counts, (TSecuritySyncCounts{2, 0, 1}));
    SnapshotText(counts, text);
    EXPECT_EQ(text, "[t_message_set_cript:2][t_message_set_cript_telo:1]");
}

TEST(SecuritySync, CountersHoldUnderConcurrentCalls) {
    T_SecuritySync sync;
    std::vector<std::thread> threads;  // enciphering callers running at once
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                sync.IncCript3();
                sync.DecCript3();
                sync.IncCript();
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(sync.GetCript3(), 0);
    // Four threads with 10000 increments each; a lost update would leave less than 40000, and an
    // unbalanced pair would leave GetCript3 off zero.
    EXPECT_EQ(sync.GetCript(), 40000);
}

TEST(SecuritySync, TheUnitStartCreatesTheProcessWideCountersOnce) {
    SyncObjsUnitStart();
    T_SecuritySync* first = SecuritySync();
    ASSERT_NE(first, nullptr);
    SyncObjsUnitStart();
    // A second start must keep the same object, because pointers to it may already be in use.
    EXPECT_EQ(SecuritySync(), first);
    EXPECT_EQ(MainThreadId(), std::this_thread::get_id());
}

}  // namespace
