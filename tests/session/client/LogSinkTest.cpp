// The message log sink: the category filter with the workstation's masks and master switches,
// the remote readers' copy with its modes and header, and the lines posted to the monitor.

#include "session/client/cl_log_message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <tuple>
#include <string>
#include <vector>

#include "foundation/DebugLog.h"
#include "platform/AppMessages.h"
#include "platform/MessageLoop.h"
#include "session/client/T_system_control.h"
#include "tests/support/TestSupport.h"

namespace {

// Stands in for the system monitor: keeps what is posted to it, and frees it.
class MonitorWindow : public MessageTarget {
public:
    struct Got {
        char kind;
        std::string text;
        // 1 asks for the display, 2 for the file, and 3 for both.
        LParam flags;
    };
    std::vector<Got> got;
    // Gives the handle up while this class's HandleMessage is still in force; once the base
    // destructor runs, the override is gone.
    ~MonitorWindow() override { DestroyHandle(); }

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override {
        if (msg != WM_APP_LOG_MESSAGE) return 0;
        // The message carries a bare pointer whose ownership passes to the receiver, so the record
        // is freed on return, after its fields are copied. The check of the message number has to
        // come first, since another message's wParam need not be a pointer.
        std::unique_ptr<TSystemMessage> record(reinterpret_cast<TSystemMessage*>(wParam));
        got.push_back({record->kind, record->text, lParam});
        return 0;
    }
};

struct RemoteLine {
    char letter;
    bool display;
    std::string text;
    bool file;
};

class LogSinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::CoreApp();
        SetSystemControl(&settings);
        SetLogWindow(monitor.CreateHandle());
        // Whether the header was sent is remembered outside the fixture, so without this reset a
        // test would depend on those run before it.
        ResetRemoteLogHeader();
        auto server = std::make_shared<TRemoteLogServer>();
        server->listening = [] { return true; };
        // The callback writes into this fixture's vector, which is why TearDown uninstalls the
        // server before the members are destroyed.
        server->BroadcastLog = [this](char letter, bool display, const std::string& text, bool file, TDateTime) {
            remote.push_back({letter, display, text, file});
        };
        SetRemoteLogServer(server);
    }
    void TearDown() override {
        SetRemoteLogServer(nullptr);
        SetLogWindow(0);
        SetSystemControl(nullptr);
    }

    // Publishes a fresh filter as a whole. The category masks are not touched, so they keep the
    // defaults of TProtFilter.
    void Filter(bool fileMaster, bool displayMaster, std::int32_t mode, std::int32_t file, std::int32_t display) {
        TProtFilter filter;
        filter.prot_use_file = fileMaster;
        filter.prot_use_display = displayMaster;
        filter.mode = mode;
        filter.file = file;
        filter.display = display;
        settings.SetProtFilter(filter);
    }

    std::vector<std::string> Posted() {
        // Lines reach the monitor as posted messages, so they are pumped before reading. The
        // collected lines are not cleared: a second call would return the earlier ones as well.
        ProcessMessages();
        std::vector<std::string> texts;
        for (const auto& g : monitor.got) texts.push_back(g.text);
        return texts;
    }

    testsupport::TempDir dir;
    // Has to stay below dir, because members are built in the order of declaration and this one
    // needs the folder's path.
    T_system_control settings{dir.file("torgclient.INI")};
    MonitorWindow monitor;
    std::vector<RemoteLine> remote;
};

TEST_F(LogSinkTest, TheDefaultMasksAndTheMasters) {
    const std::vector<std::string> passing = {"debug", "conn", "sec", "PriApp", "torgMess", "torg"};
    const std::vector<std::string> dropped = {"table", "tcp", "tcp_war", "table_war", "recall", "wm", "EIP"};
    // Words without a mask position of their own, the empty and the unknown one included, are let
    // through by the masks and depend on the master switches alone.
    const std::vector<std::string> unmasked = {"error", "txt", "", "no such word"};
    struct Masters {
        bool file, display;
    };
    for (const Masters m : {Masters{true, true}, Masters{true, false}, Masters{false, true}, Masters{false, false}}) {
        SCOPED_TRACE(std::to_string(m.file) + std::to_string(m.display));
        Filter(m.file, m.display, 0, 1, 1);
        for (const auto& category : passing) EXPECT_EQ(cl_log_enabled(category), m.file || m.display) << category;
        for (const auto& category : dropped) EXPECT_FALSE(cl_log_enabled(category)) << category;
        for (const auto& category : unmasked) EXPECT_EQ(cl_log_enabled(category), m.file || m.display) << category;
        char letter = '?';
        // Both numbers go in as the caller's request and come out as what is allowed: with the
        // file master on and the display master off, 1 and 1 become 1 and 0, and the result is
        // still true. The letter is set even when the line is refused.
        int toFile = 1, toDisplay = 1;
        EXPECT_EQ(cl_log_filter("conn", letter, toFile, toDisplay), m.file || m.display);
        EXPECT_EQ(letter, 'c');
        EXPECT_EQ(toFile, m.file ? 1 : 0);
        EXPECT_EQ(toDisplay, m.display ? 1 : 0);
    }
}

TEST_F(LogSinkTest, LinesReachTheMonitorWithTheirRequests) {
    Filter(true, true, 0, 1, 1);
    cl_log_message(1, 1, "both", "conn");
    cl_log_message(1, 0, "file only", "error");
    cl_log_message(1, 1, "masked out", "tcp");
    cl_log_message(0, 0, "asked for nothing", "error");
    cl_log("plain");
    cl_log_kind("display", "sec");
    // Four of the six calls arrive. "tcp" is off in the default masks, and a line that asks for
    // neither file nor display is dropped even in the unmasked category "error".
    EXPECT_EQ(Posted(), (std::vector<std::string>{"both", "file only", "plain", "display"}));
    EXPECT_EQ(monitor.got[0].kind, 'c');
    EXPECT_EQ(monitor.got[0].flags, 3);
    EXPECT_EQ(monitor.got[1].flags, 2);
    EXPECT_EQ(monitor.got[2].kind, ' ');
    EXPECT_EQ(monitor.got[3].flags, 1);
    EXPECT_TRUE(remote.empty());  // mode 0: no remote readers
}

TEST_F(LogSinkTest, TheRemoteCopyFollowsItsModes) {
    struct Case {
        const char* name;
        bool masters;
        std::int32_t file, display;
        std::vector<std::string> expected;
    };
    // A setting of 2 sends the remote copy even with the masters off, 1 follows the masters, and 0
    // sends nothing. The force of 2 does not reach past the masks, so the "tcp" and "EIP" lines
    // stay out in the first case too, as does the line that asks for no output.
    const std::vector<Case> cases = {
        {"2 and 2 with the masters off", false, 2, 2, {"conn line", "error line"}},
        {"1 and 1 follow the masters", true, 1, 1, {"conn line", "error line"}},
        {"1 and 1 with the masters off", false, 1, 1, {}},
        {"0 and 0", true, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remote.clear();
        Filter(c.masters, c.masters, 1, c.file, c.display);
        cl_log_message(1, 1, "conn line", "conn");
        cl_log_message(1, 1, "masked line", "tcp");
        cl_log_message(1, 1, "eip line", "EIP");
        cl_log_message(1, 1, "error line", "error");
        cl_log_message(0, 0, "nothing asked", "error");
        std::vector<std::string> texts;
        for (const RemoteLine& line : remote) texts.push_back(line.text);
        EXPECT_EQ(texts, c.expected);
    }
}

TEST_F(LogSinkTest, ModeMinusOneSendsTheHeaderOnceAndNothingToTheMonitor) {
    Filter(true, true, -1, 1, 1);
    cl_log_message(1, 1, "first", "conn");
    cl_log_message(1, 1, "second", "error");
    // Two header lines go ahead of the first message and are not repeated for the second, which
    // makes 2 + 2 = 4.
    ASSERT_EQ(remote.size(), 4u);
    EXPECT_EQ(remote[0].text, std::string(64, '-'));
    EXPECT_EQ(remote[0].letter, '\0');
    EXPECT_EQ(remote[1].text.rfind("НАЧАЛО РАБОТЫ: ", 0), 0u);
    EXPECT_EQ(remote[2].text, "first");
    EXPECT_EQ(remote[2].letter, 'c');
    EXPECT_EQ(remote[3].text, "second");
    EXPECT_TRUE(Posted().empty());
}

TEST_F(LogSinkTest, AServerNotListeningGetsNothing) {
    auto server = std::make_shared<TRemoteLogServer>();
    server->listening = [] { return false; };
    server->BroadcastLog = [this](char, bool, const std::string& text, bool, TDateTime) {
        remote.push_back({' ', true, text, true});
    };
    SetRemoteLogServer(server);
    // Settings of 2 would force the remote copy, so the server's answer that it is not listening
    // is what holds the line back. The monitor still receives it.
    Filter(true, true, 1, 2, 2);
    cl_log_message(1, 1, "line", "error");
    EXPECT_TRUE(remote.empty());
    EXPECT_EQ(Posted(), std::vector<std::string>{"line"});
}

TEST_F(LogSinkTest, EveryLineMeetsOneWholeFilterWhileItIsReplaced) {
    constexpr int kLines = 3000;
    // Two filters that each let a "conn" line through one way only: a line that met half of
    // one and half of the other would go both ways or nowhere.
    const auto publish = [this](bool toDisplay) { Filter(!toDisplay, toDisplay, 0, 1, 1); };
    // One of the two filters must be in place before the writer starts, or its first lines could
    // meet the filter left from the set-up and be counted as mixed.
    publish(true);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < kLines; ++i) cl_log_message(1, 1, "line", "conn");
        done = true;
    });
    // Ends when the writer has written every line.
    for (bool toDisplay = false; !done.load(); toDisplay = !toDisplay) publish(toDisplay);
    writer.join();
    // Joining the thread shows that the lines were written, not that they were delivered: the
    // posted messages are handled here, on the pumping thread. The limit merely ends a hung test.
    ASSERT_TRUE(pumpFor(60000, [this] { return monitor.got.size() >= kLines; }));
    int mixed = 0;
    // Flags of 1 or 2 mean that one whole filter was applied, and 3 would be a mixture. A mixture
    // that let the line through neither way would post nothing, so the count below catches that
    // one.
    for (const auto& g : monitor.got) mixed += g.flags == 1 || g.flags == 2 ? 0 : 1;
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(monitor.got.size(), static_cast<std::size_t>(kLines));
}

// The debug log formats a line only when some output wants its kind: the switches follow each
// published filter, remote readers included, and come back on when the settings go.
TEST_F(LogSinkTest, TheDebugLogsKindSwitchesFollowTheFilter) {
    struct Case {
        const char* name;
        bool fileMaster, displayMaster;
        std::int32_t mode, file, display;
        std::string mask;  // both masks; empty: the defaults
        // Per letter: display and file wanted.
        std::vector<std::tuple<char, bool, bool>> expected;
    };
    // A mask with all 24 positions on; 'V' is still unwanted under it, which shows that the masks
    // do not switch that letter on.
    const std::string all(24, '1');
    const std::vector<Case> cases = {
        {"defaults",
         true,
         true,
         0,
         1,
         1,
         "",
         {{'d', true, true}, {'1', false, false}, {'V', false, false}, {'Z', true, true}}},
        {"display master off", true, false, 0, 1, 1, "", {{'d', false, true}, {'Z', false, true}}},
        {"both masters off", false, false, 0, 1, 1, "", {{'d', false, false}, {'Z', false, false}}},
        {"remote forces the display",
         false,
         false,
         1,
         0,
         2,
         all,
         {{'d', true, false}, {'1', true, false}, {'V', false, false}}},
        {"off the monitor, remote display only", true, true, -1, 0, 1, all, {{'d', true, false}, {'V', false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TProtFilter filter;
        filter.prot_use_file = c.fileMaster;
        filter.prot_use_display = c.displayMaster;
        filter.mode = c.mode;
        filter.file = c.file;
        filter.display = c.display;
        // An empty mask keeps the defaults, under which '1' is off. The filter is built anew for
        // each case, so a mask does not carry over to the next.
        if (!c.mask.empty()) filter.prot_display = filter.prot_file = c.mask;
        settings.SetProtFilter(filter);
        for (const auto& [letter, display, file] : c.expected) {
            // The second argument asks for the file and the third for the display, so each output
            // is tested alone. In the last case mode -1 takes the monitor out and the remote file
            // setting is 0, so 'd' is wanted for the display but not for the file, although both
            // masters are on.
            EXPECT_EQ(LogKindWanted(letter, 0, 1), display) << letter;
            EXPECT_EQ(LogKindWanted(letter, 1, 0), file) << letter;
        }
    }
    SetSystemControl(nullptr);
    // Both letters were off in cases above; with no settings installed they are wanted again.
    EXPECT_TRUE(LogKindWanted('1', 1, 0));
    EXPECT_TRUE(LogKindWanted('V', 0, 1));
}

}  // namespace
