// The agent's requests: a thread of the test plays the agent on the IPC socket while the test's
// own thread runs the event loop, as the program's user-interface thread does.
#include "foundation/HOLT_IPC.h"

#include "tests/foundation/FreshLog.h"
#include "foundation/MessageBoxes.h"
#include "foundation/MessageStats.h"
#include "platform/AppMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// In milliseconds; it bounds both the agent's socket reads and the event loop's wait for the
// agent.
constexpr int kWaitMs = 30000;

// The agent's end of one connection; reads wait at most kWaitMs, so that a hung test ends.
class Agent {
public:
    explicit Agent(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds, so the zeroed last byte still ends
        // the string; a longer path is cut short.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        // Whole seconds: 30000 gives 30. A wait below 1000 would give 0, which for this option
        // means no limit at all.
        const timeval limit{kWaitMs / 1000, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Agent() { ::close(fd_); }
    bool Connected() const { return connected_; }

    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the whole test program. A partial send counts as a failure too.
    void Write(const std::string& bytes) {
        if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
            ADD_FAILURE() << "write";
    }
    // The next n answers; -1 for an answer that did not come.
    std::vector<std::int64_t> Answers(int n) {
        std::vector<std::int64_t> answers;
        for (int i = 0; i < n; ++i) {
            unsigned char b[4];
            std::size_t got = 0;
            // A stream socket may deliver an answer in pieces, so bytes are gathered until four
            // are there. The inner loop ends early when the peer closes (0) or on a timeout or
            // error (negative).
            while (got < 4) {
                const ssize_t r = ::recv(fd_, b + got, 4 - got, 0);
                if (r <= 0) break;
                got += static_cast<std::size_t>(r);
            }
            // The low byte comes first: 1, 0, 0, 0 reads as 1. The top byte is widened before its
            // shift, so even four 0xFF bytes give 4294967295 and cannot be mistaken for the -1 of
            // a lost answer.
            answers.push_back(got < 4 ? -1 : std::int64_t(b[0] | b[1] << 8 | b[2] << 16) | std::int64_t(b[3]) << 24);
        }
        return answers;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Four bytes, low byte first: 128 becomes 80 00 00 00 in hex. Being a plain string, codes can be
// joined or cut to control what one write carries.
std::string Code(std::uint32_t code) {
    return std::string{static_cast<char>(code & 0xFF), static_cast<char>(code >> 8 & 0xFF),
                       static_cast<char>(code >> 16 & 0xFF), static_cast<char>(code >> 24)};
}

// Serves as the log window and keeps the parameters of each publish message, so that a test can
// check how many came and with what values.
class PublishWindow : public MessageTarget {
public:
    struct Got {
        WParam wParam;
        LParam lParam;
    };
    std::vector<Got> got;
    // Ends the window here, while the handler and its list still exist.
    ~PublishWindow() override { DestroyHandle(); }

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override {
        if (msg == WM_APP_PUBLISH_TABLES) got.push_back({wParam, lParam});
        return 0;
    }
};

// Makes the action that shows a message box fail with a known text, which the test then looks for
// in the log.
class ThrowingBoxes : public TMessageBoxes {
public:
    int Show(const std::string&, const std::string&, std::uint32_t) override {
        throw std::runtime_error("окно не показано");
    }
};

class HoltIpc : public FreshLog {
protected:
    // The base set-up comes first because it resets the log; a state made ready before it would be
    // lost.
    void SetUp() override {
        FreshLog::SetUp();
        testsupport::CoreApp();
        MakeReady();
    }
    void TearDown() override {
        // The boxes and the monitor window are locals of the test body and are gone by now, so the
        // program must not keep pointing at them.
        SetMessageBoxes(nullptr);
        SetLogWindow(0);
        FreshLog::TearDown();
    }

    // Runs agent on a thread of its own while the event loop runs here.
    void AsAgent(const std::string& path, const std::function<void(Agent&)>& agent) {
        // Set on the agent's thread and read by the loop's condition on this one, hence atomic.
        std::atomic<bool> done{false};
        std::thread thread([&] {
            Agent a(path);
            if (a.Connected())
                agent(a);
            else
                ADD_FAILURE() << "no connection to " << path;
            done.store(true);
        });
        // The loop has to run before the join: the requests are answered from it, so joining first
        // would leave the agent waiting until its reads time out. After the join, the caller can
        // read what the agent's function stored.
        EXPECT_TRUE(pumpFor(kWaitMs, [&] { return done.load(); }));
        thread.join();
    }
};

}  // namespace

TEST(HoltIpcClassName, TenDigitsOfTheProcessId) {
    EXPECT_EQ(HoltIpcClassName(1234), "HOLT-IPC-09655DA7-C69D-406F-B232-2D75F5AFC637-0000001234");
    // Zero stands for the calling process.
    EXPECT_EQ(HoltIpcClassName(0), HoltIpcClassName(getpid()));
}

TEST_F(HoltIpc, RequestsAreAnsweredInOrderWithTheirEffects) {
    TRecordedMessageBoxes boxes;
    SetMessageBoxes(&boxes);
    PublishWindow monitor;
    SetLogWindow(monitor.CreateHandle());
    // Any value but zero will do; it lets the check below see that request 129 cleared the
    // counter.
    MessageStats.received = 5;
    THOLT_IPC_FORM form;

    std::vector<std::int64_t> answers;
    AsAgent(form.ServerPath(), [&](Agent& agent) {
        agent.Write(Code(128) + Code(129));  // two in one write
        // Six bytes: all of 130 and the first half of 7. Only three requests are complete at this
        // point, so asking for a fourth answer before the rest is sent would run into the timeout.
        agent.Write(Code(130) + Code(7).substr(0, 2));
        answers = agent.Answers(3);
        agent.Write(Code(7).substr(2));  // the rest of a code that waited
        const auto last = agent.Answers(1);
        answers.insert(answers.end(), last.begin(), last.end());
    });
    // The loop stops as soon as the agent is done, so messages still queued are handled here
    // before the effects are counted.
    ProcessMessages();

    EXPECT_EQ(answers, (std::vector<std::int64_t>{1, 1, 1, 1}));
    EXPECT_EQ(MessageStats.received, 0);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, "СТАТИСТИКА");
    ASSERT_EQ(monitor.got.size(), 1u);
    EXPECT_EQ(monitor.got[0].wParam, 1u);
    EXPECT_EQ(monitor.got[0].lParam, 0);
    std::vector<std::string> handled;
    for (const LoggedLine& l : recorder.Lines()) {
        if (l.text == "СТАТИСТИКА" || l.text == "Чистим статистику сообщений") handled.push_back(l.text);
        // rfind with position 0 tests for a prefix. Keeping both kinds of line in one list shows
        // that each request is logged before its action runs and before the next request.
        if (l.category == "debug" && l.text.rfind("THOLT_IPC_FORM.WMCopyData: ", 0) == 0) handled.push_back(l.text);
    }
    EXPECT_EQ(handled, (std::vector<std::string>{"THOLT_IPC_FORM.WMCopyData: 128", "СТАТИСТИКА",
                                                 "THOLT_IPC_FORM.WMCopyData: 129", "Чистим статистику сообщений",
                                                 "THOLT_IPC_FORM.WMCopyData: 130", "THOLT_IPC_FORM.WMCopyData: 7"}));
}

TEST_F(HoltIpc, AFailedActionIsLoggedAndAnsweredZero) {
    ThrowingBoxes boxes;
    SetMessageBoxes(&boxes);
    THOLT_IPC_FORM form;
    std::vector<std::int64_t> answers;
    AsAgent(form.ServerPath(), [&](Agent& agent) {
        agent.Write(Code(128) + Code(129));
        // The second request shows that an exception in the first neither closes the connection
        // nor stops later requests.
        answers = agent.Answers(2);
    });
    EXPECT_EQ(answers, (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(recorder.Count("error|THOLT_IPC_FORM.WMCopyData: окно не показано"), 1) << recorder.Dump();
}

TEST_F(HoltIpc, TheSocketIsTheUsersOwnAndReplacesAStaleFile) {
    const std::string name = HoltIpcClassName(0);
    std::string path;
    {
        // This form lives only long enough to tell the path, which is copied out before the form
        // ends.
        THOLT_IPC_FORM first;
        path = first.ServerPath();
    }
    ASSERT_FALSE(path.empty());
    testsupport::WriteBytes(path, "left behind");  // as by a dead process of this process id

    THOLT_IPC_FORM form;
    EXPECT_EQ(form.ClassName(), name);
    EXPECT_EQ(form.ServerPath(), path);
    // One line from each of the two forms.
    EXPECT_EQ(recorder.Count("debug|HOLT IPC CLASS = " + name), 2);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The mask covers all group and other permission bits.
    EXPECT_EQ(info.st_mode & 0077, 0u);
    std::vector<std::int64_t> answers;
    AsAgent(path, [&](Agent& agent) {
        // A full exchange shows that the new form really listens at the path, beyond a socket file
        // being there.
        agent.Write(Code(7));
        answers = agent.Answers(1);
    });
    EXPECT_EQ(answers, (std::vector<std::int64_t>{1}));
}
