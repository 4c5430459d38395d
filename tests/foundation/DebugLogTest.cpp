/*
 * Follows a line from WriteLog to the callback of the installed log state. Lines written before
 * the log is ready wait in a buffer and go out, in order, ahead of the next line written after
 * readiness; the fixture's recorder keeps what arrives. The later tests cover the switches for
 * kinds of message, the address and error lines, and records posted to a monitor window, which are
 * handled when the message queue is run.
 */
#include "foundation/DebugLog.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <thread>

#include "tests/foundation/FreshLog.h"
#include "foundation/ConfigPaths.h"
#include "platform/AppMessages.h"
#include "tests/support/TestSupport.h"

namespace {

using DebugLog = FreshLog;

TEST_F(DebugLog, LinesBeforeReadinessArriveInOrderAheadOfTheNextLine) {
    // The buffer holds 1024 lines, so the last six of these 1030 are dropped, and so is "still
    // waiting" below. The file flag alternates to show that flags are kept with each line.
    for (int i = 0; i < 1030; ++i) WriteLog(i % 2, 1, "line " + std::to_string(i), "debug");
    InstallLogState(std::make_unique<TTuz_global_var>(recorder.Callback()));
    WriteLog(1, 1, "still waiting", "");  // a state that is not ready yet buffers too (and the buffer is full)
    EXPECT_TRUE(recorder.Lines().empty());
    SetLogReady();
    WriteLog(1, 0, "first after ready", "conn");

    const auto lines = recorder.Lines();
    // 1024 buffered lines and the one written after readiness. That last line sets the delivery
    // off; until then the recorder has received nothing.
    ASSERT_EQ(lines.size(), 1025u);
    for (int i = 0; i < 1024; ++i) {
        EXPECT_EQ(lines[i].text, "line " + std::to_string(i));
        EXPECT_EQ(lines[i].toFile, i % 2);
        EXPECT_EQ(lines[i].toDisplay, 1);
        EXPECT_EQ(lines[i].category, "debug");
    }
    EXPECT_EQ(lines[1024].text, "first after ready");
    EXPECT_EQ(lines[1024].toDisplay, 0);
}

TEST_F(DebugLog, BufferedLinesArriveAsWritten) {
    // Blanks and the characters of any separator are part of the text.
    const std::string texts[] = {"  padded  ", "a(¤)b(¤)c", "", "tab\tend "};
    for (const auto& t : texts) WriteLog(1, 1, t, " txt ");
    MakeReady();
    WriteLog(1, 1, "now", "");
    const auto lines = recorder.Lines();
    // Four buffered lines, the empty one included, and "now".
    ASSERT_EQ(lines.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i].text, texts[i]);
        EXPECT_EQ(lines[i].category, " txt ");
    }
}

TEST_F(DebugLog, ReadyWithoutCallbackDropsLinesQuietly) {
    // This state has no callback. A line written while it is ready is lost for good, not kept for
    // a later callback, so "vanishes" does not appear after MakeReady.
    InstallLogState(std::make_unique<TTuz_global_var>());
    SetLogReady();
    WriteLog(1, 1, "vanishes", "error");
    MakeReady();
    WriteLog(1, 1, "kept", "");
    EXPECT_EQ(recorder.Texts(), std::vector<std::string>{"kept"});
}

TEST_F(DebugLog, ConcurrentWritersDeliverEveryBufferedLineOnceAndFirst) {
    // Must not exceed the 1024 lines the buffer holds, or some would be dropped and the count
    // below would fail.
    constexpr int kBuffered = 1000;
    constexpr int kThreads = 8;
    for (int i = 0; i < kBuffered; ++i) WriteLog(1, 1, "b" + std::to_string(i), "");
    MakeReady();

    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;  // writers that start together, right after readiness
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread counts itself in and then spins until the counter reaches zero, so the
            // first writes after readiness compete for the buffered lines.
            --waiting;
            while (waiting.load() > 0) std::this_thread::yield();
            for (int i = 0; i < 20; ++i) WriteLog(1, 1, "t" + std::to_string(t) + "-" + std::to_string(i), "");
        });
    for (auto& th : threads) th.join();

    const auto texts = recorder.Texts();
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(kBuffered + kThreads * 20));
    // The buffered lines must fill the first 1000 places in order. The 160 lines of the threads
    // may follow in whatever order they come, so for those only the number of appearances is
    // checked.
    for (int i = 0; i < kBuffered; ++i) ASSERT_EQ(texts[i], "b" + std::to_string(i));
    std::map<std::string, int> seen;
    for (const auto& t : texts) ++seen[t];
    for (const auto& [text, n] : seen) EXPECT_EQ(n, 1) << text;
}

TEST_F(DebugLog, ALineTheCallbackFailedOnIsNotSentAgain) {
    std::vector<std::string> attempts;
    InstallLogState(std::make_unique<TTuz_global_var>([&](int, int, const std::string& text, const std::string&) {
        // The attempt is noted before the throw, so a line that fails is counted as well.
        attempts.push_back(text);
        if (text == "bad") throw std::runtime_error("sink down");
    }));
    for (const char* t : {"a", "bad", "c"}) WriteLog(1, 1, t, "");
    SetLogReady();
    WriteLog(1, 1, "d", "");  // flush stops at "bad"; "c" and "d" keep waiting, in order
    EXPECT_EQ(attempts, (std::vector<std::string>{"a", "bad"}));
    WriteLog(1, 1, "e", "");
    // Writing "e" resumes the flush behind "bad": "c" and "d" go out first, then "e".
    EXPECT_EQ(attempts, (std::vector<std::string>{"a", "bad", "c", "d", "e"}));
    WriteLog(1, 1, "bad", "");  // a failure on a line after the flush reaches no caller
    WriteLog(1, 1, "f", "");
    EXPECT_EQ(attempts.back(), "f");
    // The five above, the second "bad" and "f". A retry of either "bad" would make it eight.
    EXPECT_EQ(attempts.size(), 7u);
}

TEST_F(DebugLog, ALineWrittenFromInsideTheCallbackIsDropped) {
    InstallLogState(std::make_unique<TTuz_global_var>([&](int f, int d, const std::string& text, const std::string& c) {
        recorder.Callback()(f, d, text, c);
        // The callback writes to the log while it is handling a line. If that line were delivered,
        // it would produce an echo of its own, and so on without end.
        WriteLog(1, 1, "echo of " + text, "");
    }));
    SetLogReady();
    WriteLog(1, 1, "one", "");
    EXPECT_EQ(recorder.Texts(), std::vector<std::string>{"one"});
}

TEST_F(DebugLog, UnitEndDropsWaitingAndLaterLines) {
    WriteLog(1, 1, "waiting", "");
    L_GLOBAL_Leave();
    WriteLog(1, 1, "after the end", "");
    // After the new start lines are buffered again, so the next one waits for readiness and still
    // arrives first.
    L_GLOBAL_Enter();
    WriteLog(1, 1, "after a new start", "");
    MakeReady();
    WriteLog(1, 1, "ready", "");
    EXPECT_EQ(recorder.Texts(), (std::vector<std::string>{"after a new start", "ready"}));
}

TEST_F(DebugLog, TheUnitStartPreparesTheLogFolderBesideTheProgram) {
    // Appending an empty path component adds the trailing slash that LogDir returns.
    EXPECT_EQ(LogDir(), (programDir.path() / "LOGs" / "").string());
    EXPECT_TRUE(std::filesystem::is_directory(programDir.path() / "LOGs"));
}

TEST_F(DebugLog, KindMasksDecideWhatIsWanted) {
    EXPECT_TRUE(LogKindWanted('V', 1, 1));
    // The argument orders differ: here the display switch comes before the file switch, while
    // LogKindWanted takes file before display. A line is wanted if at least one output it asks for
    // is switched on, so with only the file on, (1, 0) is wanted and (0, 1) is not.
    SetLogKindOutput('V', false, true);
    EXPECT_FALSE(LogKindOnDisplay('V'));
    EXPECT_TRUE(LogKindInFile('V'));
    EXPECT_TRUE(LogKindWanted('V', 1, 0));
    EXPECT_FALSE(LogKindWanted('V', 0, 1));
    SetLogKindOutput('V', false, false);
    EXPECT_FALSE(LogKindWanted('V', 1, 1));
    EXPECT_TRUE(LogKindWanted('e', 1, 1));
    EXPECT_FALSE(LogKindWanted('e', 0, 0));
}

TEST_F(DebugLog, LogEIPWritesTheCallersAddressTwice) {
    MakeReady();
    T_CPU_DEBUG::LogEIP("EIP");
    const auto lines = recorder.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // The address appears once as eight hexadecimal and once as ten decimal digits, enough for the
    // largest 32-bit value, 4294967295. Both are parsed back and must agree.
    const auto m = QRegularExpression("^EIP 0x([0-9a-f]{8}):([0-9]{10})$").match(QString::fromStdString(lines[0].text));
    ASSERT_TRUE(m.hasMatch()) << lines[0].text;
    EXPECT_EQ(m.captured(1).toULong(nullptr, 16), m.captured(2).toULong());
    EXPECT_EQ(lines[0].category, "EIP");
    EXPECT_EQ(lines[0].toFile, 1);
    EXPECT_EQ(lines[0].toDisplay, 1);

    // The address line goes by the switches of kind 'V', although its category is "EIP". With both
    // off, the count stays at one.
    SetLogKindOutput('V', false, false);
    T_CPU_DEBUG::LogEIP("EIP");
    EXPECT_EQ(recorder.Lines().size(), 1u);
}

std::string FakePGPText(int code) { return "text of " + std::to_string(code); }

TEST_F(DebugLog, LogPGPErrorWritesOnlyForASystemError) {
    MakeReady();
    // errno decides whether something is logged, and other library calls may change it, so it is
    // set directly before the call.
    errno = 0;
    EXPECT_FALSE(LogPGPError("Sign"));
    EXPECT_TRUE(recorder.Lines().empty());

    SetPGPErrorTextSource(FakePGPText);
    errno = EIO;
    EXPECT_TRUE(LogPGPError("Sign"));
    // The text source is reset before the ASSERT below, which could leave the test early and let
    // the fake source reach later tests.
    SetPGPErrorTextSource(nullptr);
    const auto lines = recorder.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Sign : PGP ERROR (" + std::to_string(EIO) + ") text of " + std::to_string(EIO));
    EXPECT_EQ(lines[0].category, "error");
}

TEST(DebugLogTrace, AsIsAnswersItsText) { EXPECT_EQ(AsIs("APPLICATION.ENTER", 1), "APPLICATION.ENTER"); }

}  // namespace

namespace {

// Stands in for the system monitor: keeps the records posted to it, and frees them.
class MonitorWindow : public MessageTarget {
public:
    struct Got {
        char kind;
        std::string text;
        LParam flags;
        TDateTime time;
    };
    std::vector<Got> got;
    // The handle is destroyed here, while the list of received records still exists.
    ~MonitorWindow() override { DestroyHandle(); }

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override {
        // Other messages must be turned away first: only for this one is wParam a pointer to a
        // record.
        if (msg != WM_APP_LOG_MESSAGE) return 0;
        // The poster hands over ownership with the message, so the record is freed when this
        // function returns. What the test needs is copied out before that.
        std::unique_ptr<TSystemMessage> record(reinterpret_cast<TSystemMessage*>(wParam));
        got.push_back({record->kind, record->text, lParam, record->time});
        return 0;
    }
};

class SystemMessages : public FreshLog {
protected:
    void TearDown() override {
        // The log window is cleared so that later tests do not post to a window that went with
        // this test.
        SetLogWindow(0);
        FreshLog::TearDown();
    }
};

TEST_F(SystemMessages, LinesArePostedToTheMonitorWithTheirFlags) {
    testsupport::CoreApp();
    MonitorWindow monitor;
    EXPECT_FALSE(PostSystemMessage('e', "no window yet", 1, 1));
    SetLogWindow(monitor.CreateHandle());
    EXPECT_EQ(LogWindow(), monitor.Handle());

    const TDateTime before = Now();
    // The last two arguments ask for file and display. They arrive as one number, 2 for the file
    // plus 1 for the display: (0, 1) gives 1, (1, 0) gives 2 and (1, 1) gives 3. With neither set
    // nothing is posted and the call returns false.
    EXPECT_TRUE(PostSystemMessage('e', "display only", 0, 1));
    EXPECT_TRUE(PostSystemMessage('V', "file only", 1, 0));
    EXPECT_FALSE(PostSystemMessage('t', "nowhere", 0, 0));
    // The join makes sure that the record is queued before ProcessMessages runs. The monitor's
    // list is filled by this thread, not by the posting one.
    std::thread([] { PostSystemMessage(' ', "from a socket thread", 1, 1); }).join();
    ProcessMessages();

    ASSERT_EQ(monitor.got.size(), 3u);
    EXPECT_EQ(monitor.got[0].kind, 'e');
    EXPECT_EQ(monitor.got[0].text, "display only");
    EXPECT_EQ(monitor.got[0].flags, 1);
    EXPECT_GE(monitor.got[0].time, before);
    EXPECT_EQ(monitor.got[1].flags, 2);
    EXPECT_EQ(monitor.got[1].kind, 'V');
    EXPECT_EQ(monitor.got[2].text, "from a socket thread");
    EXPECT_EQ(monitor.got[2].flags, 3);
}

TEST_F(SystemMessages, RecordsOfAClosedMonitorAreFreed) {
    testsupport::CoreApp();
    auto monitor = std::make_unique<MonitorWindow>();
    SetLogWindow(monitor->CreateHandle());
    EXPECT_TRUE(PostSystemMessage('e', "queued", 1, 1));
    monitor.reset();  // the queued record is freed with the window (LeakSanitizer watches)
    // The log window is still set to the old handle, but the window behind it is gone, so the post
    // must fail.
    EXPECT_FALSE(PostSystemMessage('e', "after", 1, 1));
}

TEST_F(SystemMessages, TheTracedPumpTracesAndDelivers) {
    testsupport::CoreApp();
    MonitorWindow monitor;
    SetLogWindow(monitor.CreateHandle());
    MakeReady();
    PostSystemMessage('d', "waiting", 1, 1);
    ProcessMessagesTraced();
    ASSERT_EQ(monitor.got.size(), 1u);
    const auto lines = recorder.Lines();
    // The two routes stay apart: the posted record reaches only the monitor, while the recorder
    // gets the single trace line written by the pump.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(QRegularExpression("^EIP 0x[0-9a-f]{8}:[0-9]{10} ProcessMessages$")
                    .match(QString::fromStdString(lines[0].text))
                    .hasMatch())
        << lines[0].text;
    EXPECT_EQ(lines[0].category, "EIP");
}

}  // namespace
