// The remote-log server with the reference reader on 127.0.0.1, plain and over TLS: logon,
// identity and echo, line frames, refusals, pause and statistics, IP rules, the stalled reader
// and many readers at once.

#include "shell/monitor/TRLOServer.h"

#include "crypto/OpenSSLBinding.h"
#include "foundation/DebugLog.h"
#include "foundation/LogCategories.h"
#include "foundation/StartParams.h"
#include "foundation/SDSIniFiles.h"
#include "net/sockets/svSockTexts.h"
#include "session/client/T_system_control.h"
#include "session/client/cl_log_message.h"
#include "tests/shell/monitor/RLOReader.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using rloreader::Frame;
using rloreader::Reader;

namespace {

constexpr const char* kUser = "watcher";
// Searched for as plain text in the log lines and the log file, so it must not be a word that
// could occur there for another reason.
constexpr const char* kPassword = "pw-Secret-77";

// The server with a log that records every line and hands it on to the server, as the sink does.
class RLOFixture : public testsupport::WithTestCertificates<> {
protected:
    // Waiting lines are dropped before the new log state goes in, so that lines from before this
    // test cannot reach its recorder and upset the exact counts.
    void SetUp() override {
        DropWaitingLogLines();
        InstallLogState(std::make_unique<TTuz_global_var>(
            [this](int toFile, int toDisplay, const std::string& text, const std::string& category) {
                // This runs on whichever thread logs, the server's own included. The line is
                // recorded before the signal, so a woken wait already finds it. Handing on is off
                // by default, which keeps the server's own log lines out of the frames that a test
                // counts.
                recorder.Callback()(toFile, toDisplay, text, category);
                Signal();
                if (forward.load())
                    server->BroadcastLog(LogCategoryCode(category), toDisplay > 0, text, toFile > 0, Now());
            }));
        SetLogReady();
        server->SetAddress("127.0.0.1");
        // The last argument is how many logons of the user may stand at once: 32 is enough for the
        // test with twenty readers, while "single" allows one.
        server->Users.Add(kUser, kPassword, 0, 32);
        server->Users.Add("single", "one-Pass9", 0, 1);
    }
    // The log callback uses the server, so handing on stops and the callback is removed before the
    // server goes. The readers close first, and the TLS context they were made from is freed last.
    void TearDown() override {
        forward = false;
        SetRemoteLogServer(nullptr);
        InstallLogState(nullptr);
        readers.clear();
        server.reset();
        if (ctx) SSL_CTX_free(ctx);
    }

    // Listening, plain or over TLS with the test certificates.
    bool Listen(bool tls = false) {
        // False means that the certificates could not be made, the TLS libraries did not load or
        // the server did not come up; the tests assert on it before they connect. The TLS settings
        // must be in place before Open.
        if (tls) {
            if (!CertificatesMade()) return false;
            ossl_SetLibrariesMissing(false);
            if (!ossl_LoadLibraries()) return false;
            server->SSLEnabled = true;
            server->SSLCertFile = CertificateFile("server.pem");
            server->SSLKeyFile = CertificateFile("server.key");
            ctx = SSL_CTX_new(TLS_client_method());
            // The client trusts only the test authority and demands a valid chain, so over TLS a
            // reader connects only if the server really presents the test certificate.
            SSL_CTX_load_verify_locations(ctx, CertificateFile("ca.pem").c_str(), nullptr);
            SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        }
        server->Open();
        return server->Ready.load() && server->GetLocalPort() != 0;
    }
    // The readers are held by pointer, so a reference returned here stays valid when the vector
    // grows. A null ctx makes the connection plain, so one helper serves both transports.
    Reader& NewReader(int receiveBuffer = 0) {
        readers.push_back(std::make_unique<Reader>());
        EXPECT_TRUE(readers.back()->Connect(server->GetLocalPort(), ctx, receiveBuffer));
        return *readers.back();
    }
    // A reader logged on, echoed and enabled: the summary that the echo sends has come. Lines
    // forwarded from the log may come before it (the server logs the logons it takes).
    Reader& Enabled(const std::string& tag) {
        Reader& reader = NewReader();
        EXPECT_TRUE(reader.LogOn(tag, kUser, kPassword));
        std::optional<Frame> frame;
        // Reads past forwarded lines up to the summary, or stops when no frame comes. With the
        // summary consumed, the next frames belong to the test.
        do {
            frame = reader.Read();
        } while (frame && !(frame->code == kRLOLine && frame->payload.find("*InMain*") != std::string::npos));
        EXPECT_TRUE(frame) << "no summary for " << tag;
        return reader;
    }
    // The payloads of the next n line frames.
    static std::vector<std::string> Lines(Reader& reader, std::size_t n) {
        // Returns fewer than n lines when the connection ends or the wait runs out, so a caller
        // that indexes the result must check its size first.
        std::vector<std::string> lines;
        while (lines.size() < n) {
            const std::optional<Frame> f = reader.Read();
            if (!f) break;
            // The summaries that later readers' echoes send are not lines of the test.
            if (f->code == kRLOLine && f->payload.find("*InMain*") == std::string::npos) lines.push_back(f->payload);
        }
        return lines;
    }
    int Logged(const std::string& fragment) const { return recorder.Containing(fragment); }
    // Lines that hold both fragments (the host key between them depends on name resolution).
    int Logged(const std::string& first, const std::string& second) const {
        int n = 0;
        for (const LoggedLine& l : recorder.Lines())
            n += l.text.find(first) != std::string::npos && l.text.find(second) != std::string::npos ? 1 : 0;
        return n;
    }
    // Wakes the waits below: a line was logged or a socket event came.
    void Signal() {
        { std::lock_guard<std::mutex> g(waitLock); }
        waitCv.notify_all();
    }
    // Waits for pred, checked at every log line and socket event, up to the hang limit.
    bool WaitFor(const std::function<bool()>& pred) {
        std::unique_lock<std::mutex> g(waitLock);
        return waitCv.wait_for(g, std::chrono::milliseconds(rloreader::kHangMs), pred);
    }
    // No line and no file holds the password.
    void ExpectNoPassword() {
        EXPECT_EQ(Logged(kPassword), 0) << recorder.Dump();
        EXPECT_EQ(testsupport::ReadBytes(server->LogFileName()).find(kPassword), std::string::npos);
    }

    testsupport::TempDir dir;
    LogRecorder recorder;
    std::mutex waitLock;  // pairs with waitCv; the predicates read their own thread-safe state
    std::condition_variable waitCv;
    std::atomic<bool> forward{false};
    // Declared after the recorder, the lock and the condition variable that its threads reach
    // through the log callback. Members are destroyed in reverse order, so those outlive the
    // server.
    TsvSocketPtr<TRLOServer> server{new TRLOServer(dir.path().string() + "/")};
    SSL_CTX* ctx = nullptr;
    std::vector<std::unique_ptr<Reader>> readers;
};

// The parameter is the transport, true for TLS, and each test hands it to Listen.
class RLOServerTest : public RLOFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(RLOServerTest, AnEchoedReaderGetsTheIdentityTheSummaryAndTheLinesWithTheirFlags) {
    ASSERT_TRUE(Listen(GetParam()));
    Reader& reader = NewReader();
    // LogOn also echoes the identity, and that echo is what makes the server send the summary read
    // next. No log line is handed on here, so the summary must be the very next frame.
    const std::optional<Frame> identity = reader.LogOn("desk-1", kUser, kPassword);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->param1, static_cast<std::int32_t>(getpid()));
    EXPECT_EQ(identity->param2, 0);
    EXPECT_EQ(identity->payload, ProgramPath());
    EXPECT_EQ(server->IdentityPid(), static_cast<std::int32_t>(getpid()));
    const std::optional<Frame> summary = reader.Read();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->code, kRLOLine);
    EXPECT_EQ(summary->param2, PackRLOFlags(kRLOOwnLine, true, true, false));
    // rfind from position 0 can match only at the very start, so this is a test of the prefix.
    EXPECT_EQ(summary->payload.rfind("\xA0???", 0), 0u) << summary->payload;

    struct Case {
        char letter;
        bool display, file;
        TDateTime time;
        std::string text, payload;
        std::int32_t flags;
    };
    const TDateTime t = EncodeTime(9, 8, 7, 0);
    // The low byte of the flags is the category letter, bit 8 the display, bit 16 the file and bit
    // 24 the time prefix. The first case gives 101 + 256 + 65536 + 16777216 = 16843109. Only that
    // case has both a category and a time, so only its payload begins with letter and time. A
    // blank category counts as 0, and an empty text still makes a frame.
    const std::vector<Case> cases = {
        {'e', true, true, t, "сбой", "e09:08:07сбой", 'e' | 1 << 8 | 1 << 16 | 1 << 24},
        {' ', true, false, t, "без категории", "без категории", 1 << 8},
        {'d', false, true, 0, "без времени", "без времени", 'd' | 1 << 16},
        {'\0', false, false, -1, "", "", 0},
    };
    // All lines are sent before the first is read, so the loop below also checks that they keep
    // their order.
    for (const Case& c : cases) server->BroadcastLog(c.letter, c.display, c.text, c.file, c.time);
    for (const Case& c : cases) {
        const std::optional<Frame> f = reader.Read();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->code, kRLOLine);
        EXPECT_EQ(f->param1, static_cast<std::int32_t>(getpid()));
        EXPECT_EQ(f->param2, c.flags) << c.text;
        EXPECT_EQ(f->payload, c.payload);
    }
    EXPECT_EQ(Logged("RLO CLIENT CONNECTED :: ", "127.0.0.1 :: desk-1 :: watcher"), 1) << recorder.Dump();
    ExpectNoPassword();
}

TEST_P(RLOServerTest, AReaderThatDoesNotEchoOrEchoesWronglyGetsNothing) {
    ASSERT_TRUE(Listen(GetParam()));
    Reader& silent = NewReader();
    ASSERT_TRUE(silent.LogOn("quiet", kUser, kPassword, false));
    Reader& wrong = NewReader();
    const std::optional<Frame> identity = wrong.LogOn("wrong", kUser, kPassword, false);
    ASSERT_TRUE(identity);
    // The process number is one too high while the path is right, so a wrong number alone is
    // enough to make the echo fail.
    ASSERT_TRUE(wrong.Send(kRLOEcho, identity->param1 + 1, 0, identity->payload));
    Reader& good = Enabled("good");
    server->BroadcastLog('d', true, "строка", true, 0);
    // Nothing can be waited for on the two others, so the check for silence comes after the good
    // reader has its line and after Flush. Made right after the broadcast, it could pass only
    // because nothing had been sent yet.
    ASSERT_EQ(Lines(good, 1), std::vector<std::string>{"строка"});
    server->Flush();
    EXPECT_FALSE(silent.HasInput());
    EXPECT_FALSE(wrong.HasInput());
}

TEST_P(RLOServerTest, RefusedLogonsAreDroppedAndLogged) {
    ASSERT_TRUE(Listen(GetParam()));
    struct Case {
        const char* name;
        std::string logon;
    };
    // Each case spoils one thing and keeps the rest valid. An empty tag still parses, as
    // ParsesTagAndCredentials shows, so its refusal comes after parsing; "abc" is not whole Base64
    // and already fails in the parser.
    const std::vector<Case> cases = {
        {"wrong password", rloreader::LogonText("t1", kUser, "not-it")},
        {"empty tag", rloreader::LogonText("", kUser, kPassword)},
        {"no tag line", "AUTH:" + rloreader::Base64(std::string(kUser) + ":" + kPassword) + "\r\n"},
        {"bad Base64", "STAG:abc\r\nAUTH:" + rloreader::Base64(std::string(kUser) + ":" + kPassword) + "\r\n"},
        {"unknown user", rloreader::LogonText("t2", "nobody", kPassword)},
    };
    for (const Case& c : cases) {
        // A refusal closes the connection, so every case needs one of its own.
        Reader& reader = NewReader();
        ASSERT_TRUE(reader.Send(kRLOLogon, 0, 0, c.logon)) << c.name;
        EXPECT_TRUE(reader.WaitClosed()) << c.name;
    }
    // One line per refused reader, five in all. The next check makes sure that the log does not
    // mention Base64 even for the case that failed to decode.
    EXPECT_EQ(Logged("PriApp|RLO CLIENT DESTROY :: "), static_cast<int>(cases.size())) << recorder.Dump();
    EXPECT_EQ(Logged("Base64"), 0) << recorder.Dump();
    ExpectNoPassword();
}

TEST_P(RLOServerTest, OtherCodesAndArgumentsAreRefusedAndTheLibrarysIdentificationNeverAnswers) {
    ASSERT_TRUE(Listen(GetParam()));
    struct Case {
        std::int32_t code, param1, param2;
    };
    // Code -2 is the identity that the server itself sends, so a reader may not send it. For the
    // command -6 the pairs lie just outside the permitted ones: 0 takes only 0, while 1 and 2 take
    // 0 or 1.
    const std::vector<Case> refused = {{-2, 1, 2}, {-6, 1, -1}, {-6, 2, 2}, {-6, 0, 1},
                                       {-6, 3, 0}, {-5, 0, 0},  {7, 0, 0}};
    for (const Case& c : refused) {
        Reader& reader = NewReader();
        ASSERT_TRUE(reader.Send(c.code, c.param1, c.param2, "x"));
        // No answer may come before the close; Read returns nothing as soon as the server has
        // closed.
        const std::optional<Frame> answer = reader.Read();
        EXPECT_FALSE(answer) << c.code << "/" << c.param1 << "/" << c.param2;
        EXPECT_TRUE(reader.WaitClosed());
    }
    struct Accepted {
        std::int32_t code, param1, param2;
        bool expected;
    };
    // 16 is the length of a frame with no payload: four fields of four bytes.
    const TsvMsgHeader base{16, 0, 0, 0};
    // The server is asked directly, without a connection, so that permitted codes can be checked
    // without carrying them out. Logon and echo pass with the arbitrary arguments 5 and 5, so
    // their arguments are not limited at this point.
    for (const Accepted& a : std::vector<Accepted>{{-1, 5, 5, true},
                                                   {-3, 5, 5, true},
                                                   {-6, 0, 0, true},
                                                   {-6, 1, 0, true},
                                                   {-6, 1, 1, true},
                                                   {-6, 2, 0, true},
                                                   {-6, 2, 1, true},
                                                   {-6, 1, 2, false},
                                                   {-6, -1, 0, false}}) {
        TsvMsgHeader h = base;
        h.Code = a.code;
        h.Param1 = a.param1;
        h.Param2 = a.param2;
        EXPECT_EQ(server->AcceptCode(server.get(), h), a.expected) << a.code << "/" << a.param1 << "/" << a.param2;
    }
}

TEST_P(RLOServerTest, PausedReaderStillGetsTheStatisticsAndStaysPaused) {
    ASSERT_TRUE(Listen(GetParam()));
    // Lines that the server logs now become frames too, so the loops below search for a text
    // instead of counting frames.
    forward = true;
    Reader& paused = Enabled("paused");
    Reader& witness = Enabled("witness");
    // Both commands go over one connection, the pause first, so once the statistics appear the
    // pause has been taken as well.
    ASSERT_TRUE(paused.Send(kRLOCommand, 1, 0));
    ASSERT_TRUE(paused.Send(kRLOCommand, 2, 1));
    // The witness sees the statistics as a sign that the paused reader's commands are done.
    std::string seen;
    while (seen.find("СТАТИСТИКА") == std::string::npos) {
        const std::optional<Frame> f = witness.Read();
        ASSERT_TRUE(f) << seen;
        seen += f->payload + "\n";
    }
    std::string got;
    // Reads off everything up to the statistics, including lines that were sent before the pause
    // took effect.
    while (got.find("СТАТИСТИКА") == std::string::npos) {
        const std::optional<Frame> f = paused.Read();
        ASSERT_TRUE(f) << got;
        got += f->payload + "\n";
    }
    server->Flush();
    server->BroadcastLog('d', true, "после паузы", true, 0);
    // A frame at the witness shows that broadcasting still works while the other reader is paused.
    ASSERT_TRUE(witness.Read());
    server->Flush();
    std::string after;
    // Other frames may still be on their way to the paused reader, so its input is drained and
    // only the absence of the line is checked.
    while (paused.HasInput()) {
        const std::optional<Frame> f = paused.Read();
        ASSERT_TRUE(f);
        after += f->payload;
    }
    EXPECT_EQ(after.find("после паузы"), std::string::npos);
    // Resumed, it gets lines again.
    ASSERT_TRUE(paused.Send(kRLOCommand, 1, 1));
    ASSERT_TRUE(paused.Send(kRLOCommand, 0, 0));
    ASSERT_TRUE(paused.Send(kRLOCommand, 2, 1));
    std::string resumed;
    while (resumed.find("СТАТИСТИКА") == std::string::npos) {
        const std::optional<Frame> f = paused.Read();
        ASSERT_TRUE(f) << resumed;
        resumed += f->payload + "\n";
    }
    server->BroadcastLog('d', true, "снова", true, 0);
    bool again = false;
    while (!again) {
        const std::optional<Frame> f = paused.Read();
        ASSERT_TRUE(f);
        // Forwarded lines may come first and are skipped. The line was sent with time 0, so its
        // payload is the bare text and can be compared whole.
        again = f->payload == "снова";
    }
}

// Each TEST_P runs twice, and the generated name tells in the report which transport failed.
INSTANTIATE_TEST_SUITE_P(PlainAndTls, RLOServerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tls" : "Plain"; });

TEST_F(RLOFixture, WithLimitOneASecondLogonIsRefusedUntilTheFirstLeaves) {
    ASSERT_TRUE(Listen());
    Reader& first = NewReader();
    ASSERT_TRUE(first.LogOn("a", "single", "one-Pass9"));
    Reader& second = NewReader();
    // Sent by hand, because LogOn waits for an identity that must not come here.
    ASSERT_TRUE(second.Send(kRLOLogon, 0, 0, rloreader::LogonText("b", "single", "one-Pass9")));
    EXPECT_TRUE(second.WaitClosed());
    first.Close();
    // The server notices the close in its own time. Without this wait the third logon could arrive
    // while the first still counts, and be refused.
    ASSERT_TRUE(WaitFor([&] { return Logged("RLO CLIENT DISCONNECTED :: ", "127.0.0.1 :: a") == 1; }))
        << recorder.Dump();
    Reader& third = NewReader();
    EXPECT_TRUE(third.LogOn("c", "single", "one-Pass9"));
}

TEST_F(RLOFixture, ThreeConnectionsWithOneTagEndWithTheFirst) {
    ASSERT_TRUE(Listen());
    Reader& first = Enabled("same");
    for (int i = 0; i < 2; ++i) {
        // This user may log on 32 times, so it is the repeated tag that refuses these connections
        // and not the limit.
        Reader& again = NewReader();
        ASSERT_TRUE(again.Send(kRLOLogon, 0, 0, rloreader::LogonText("same", kUser, kPassword)));
        EXPECT_TRUE(again.WaitClosed());
    }
    EXPECT_EQ(server->ClientCount(), 1);
    server->BroadcastLog('d', true, "живой", true, 0);
    EXPECT_EQ(Lines(first, 1), std::vector<std::string>{"живой"});
}

TEST_F(RLOFixture, IPRulesRefuseOrLetThrough) {
    struct Case {
        const char* rule;
        bool active;
        bool refused;
    };
    // The same rule is used in both rounds; only Active decides whether it takes effect.
    for (const Case& c : std::vector<Case>{{"!127.0.0.1", true, true}, {"!127.0.0.1", false, false}}) {
        TsvSocketPtr<TRLOServer> guarded(new TRLOServer(dir.path().string() + "/"));
        guarded->SetAddress("127.0.0.1");
        guarded->Users.Add(kUser, kPassword, 0, 1);
        TmxIPRules shared;
        testsupport::WriteBytes(dir.file("rules.ini"),
                                std::string("[IPRules]\nActive=") + (c.active ? "1" : "0") + "\n" + c.rule + "\n");
        TSDS_MemIniFile ini(dir.file("rules.ini"));
        ASSERT_TRUE(shared.LoadFromIni(&ini, "IPRules"));
        // The rules are asked by themselves first, so that a misread file is not taken for a
        // failure of the server.
        ASSERT_EQ(shared.IsDenied("127.0.0.1"), c.refused);
        guarded->SharedIPRules = &shared;
        guarded->Open();
        ASSERT_TRUE(guarded->Ready.load());
        Reader reader;
        ASSERT_TRUE(reader.Connect(guarded->GetLocalPort()));
        if (c.refused) {
            // The reader has sent nothing yet, so the refusal rests on the address alone. The log
            // line comes from the server's side and is therefore waited for.
            EXPECT_TRUE(reader.WaitClosed());
            EXPECT_TRUE(WaitFor([&] { return Logged("PriApp|RLO<TCP/IP> ") > 0; })) << recorder.Dump();
        } else {
            EXPECT_TRUE(reader.LogOn("ok", kUser, kPassword));
        }
        // The server holds a pointer to the rules. They are declared after it and would be
        // destroyed before it at the end of the scope, so the server is ended here while they
        // still exist.
        guarded.reset();
    }
}

TEST_F(RLOFixture, ModeZeroNeverListensAndPlainListeningWithUsersWarnsOnce) {
    for (const std::int32_t mode : {0, 1}) {
        T_system_control settings;
        TProtFilter filter;
        filter.mode = mode;
        settings.SetProtFilter(filter);
        settings.ADDR = "127.0.0.1";
        // Port 0 lets the system pick a free port; GetLocalPort gives the one it picked.
        settings.PORT = 0;
        settings.RLOUsers.Add(kUser, kPassword, 0, 1);
        TsvSocketPtr<TRLOServer> started(new TRLOServer(dir.path().string() + "/"));
        std::atomic<bool> waiting{false};
        // Set before Start, or the event could come while nobody listens. It can arrive on a
        // server thread, hence the atomic flag and the signal that wakes WaitFor.
        started->EventProc = [&](TsvBaseSocket*, int, const std::string&, int code) {
            if (code == SVE_WAITING_CONNECTIONS) waiting = true;
            Signal();
        };
        EXPECT_EQ(started->Start(settings), mode == 1);
        if (mode == 1) {
            ASSERT_TRUE(WaitFor([&] { return waiting.load(); }));
            Reader reader;
            ASSERT_TRUE(reader.Connect(started->GetLocalPort()));
            EXPECT_TRUE(reader.LogOn("m", kUser, kPassword));
        } else {
            EXPECT_FALSE(started->Ready.load());
        }
    }
    // One line over both rounds: mode 0 adds no warning, as it never listens.
    EXPECT_EQ(Logged("PriApp|RLO: SSL выключен, пароли читателей передаются открыто"), 1) << recorder.Dump();
    ExpectNoPassword();
}

TEST_F(RLOFixture, TlsFilesAreFoundUnderTheProgramFolder) {
    // A path that starts with ".\" is taken from the server's folder and its backslashes become
    // slashes; an absolute path stays as it is.
    EXPECT_EQ(server->ResolveFile(".\\SSL\\woxRLOs.crt"), dir.path().string() + "/SSL/woxRLOs.crt");
    EXPECT_EQ(server->ResolveFile("/etc/x.pem"), "/etc/x.pem");
}

TEST_F(RLOFixture, ModeMinusOneSendsTheHeaderOnceThroughTheSink) {
    T_system_control settings;
    TProtFilter filter;
    filter.mode = -1;
    settings.SetProtFilter(filter);
    SetSystemControl(&settings);
    ASSERT_TRUE(Listen());
    // The reader is enabled before the log is switched over, so the header cannot go out before
    // anyone is there to receive it.
    Reader& reader = Enabled("sink");
    // From here lines go through cl_log_message to the hook set below, not through the fixture's
    // callback, so the recorder and WaitFor learn nothing of them.
    InstallLogState(std::make_unique<TTuz_global_var>(
        [](int toFile, int toDisplay, const std::string& text, const std::string& category) {
            cl_log_message(toFile, toDisplay, text, category);
        }));
    SetLogReady();
    // That the header was sent is remembered outside this fixture, so it is reset; otherwise an
    // earlier use could leave the header out.
    ResetRemoteLogHeader();
    SetRemoteLogServer(server->RemoteHook());
    WriteLog(1, 1, "первая", "debug");
    WriteLog(1, 1, "вторая", "debug");
    // Two header lines and two log lines. A header repeated before the second line would push that
    // line out of position 3.
    const std::vector<std::string> lines = Lines(reader, 4);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], std::string(64, '-'));
    EXPECT_EQ(lines[1].rfind("НАЧАЛО РАБОТЫ: ", 0), 0u);
    EXPECT_NE(lines[2].find("первая"), std::string::npos);
    EXPECT_NE(lines[3].find("вторая"), std::string::npos);
    // Both globals are cleared before the settings, a local object, and the server go away.
    SetRemoteLogServer(nullptr);
    SetSystemControl(nullptr);
}

TEST_F(RLOFixture, AStalledReaderCostsOneLogLineAndTheOthersGetEverythingInOrder) {
    ASSERT_TRUE(Listen());
    // With a small receive buffer less data fits into the connection, so the server starts holding
    // lines back for this reader sooner. It logs on and echoes but never reads again.
    Reader& stalled = NewReader(4096);
    ASSERT_TRUE(stalled.LogOn("stalled", kUser, kPassword));
    Reader& a = Enabled("a");
    Reader& b = Enabled("b");
    // More lines than the stalled reader's socket buffers and backlog hold, in rounds that the
    // others read in full; the writer never waits for the stalled one, the others get every line
    // in order.
    server->BacklogLimit = 20000;
    // 30 rounds of 5000 make 150000 lines, far over the backlog limit of 20000, while a single
    // round stays below it. The two active readers therefore cannot reach the limit even if they
    // read only after a round is written.
    constexpr int kRounds = 30;
    constexpr int kRound = 5000;
    const std::string filler(100, 'x');
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kRound; ++i)
            server->BroadcastLog('d', true, std::to_string(round * kRound + i) + filler, true, 0);
        for (Reader* reader : {&a, &b}) {
            const std::vector<std::string> lines = Lines(*reader, kRound);
            ASSERT_EQ(lines.size(), static_cast<std::size_t>(kRound));
            // The number runs on across the rounds: round 2, i = 7 must give 10007. A lost,
            // doubled or swapped line shows at once.
            for (int i = 0; i < kRound; ++i) ASSERT_EQ(lines[i], std::to_string(round * kRound + i) + filler);
        }
    }
    stalled.Close();
    ASSERT_TRUE(WaitFor([&] { return Logged("RLO CLIENT DISCONNECTED :: ", " :: stalled") == 1; })) << recorder.Dump();
    const std::string log = testsupport::ReadBytes(server->LogFileName());
    // However many lines were not taken, the stall costs one line of the file, which is counted
    // only after the disconnect has been logged.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find(":: stalled отстал, не принято строк: "), std::string::npos) << log;
}

TEST_F(RLOFixture, TwentyReadersGetEveryLine) {
    ASSERT_TRUE(Listen());
    std::vector<Reader*> all;
    // Enabled returns only when the reader has its summary, so all twenty are taking lines before
    // the first is sent. Readers enabled early also get the summaries of later ones, which Lines
    // skips.
    for (int i = 0; i < 20; ++i) all.push_back(&Enabled("r" + std::to_string(i)));
    for (int i = 0; i < 500; ++i) server->BroadcastLog('d', true, std::to_string(i), true, 0);
    for (Reader* reader : all) {
        const std::vector<std::string> lines = Lines(*reader, 500);
        ASSERT_EQ(lines.size(), 500u);
        EXPECT_EQ(lines.front(), "0");
        EXPECT_EQ(lines.back(), "499");
    }
}

TEST(RLOLogon, ParsesTagAndCredentials) {
    struct Case {
        std::string text;
        bool ok;
        std::string tag, user, password;
    };
    // The first colon parts user from password and the spaces around it are dropped, so this gives
    // "u" and "p:q"; a password may itself contain a colon.
    const std::string auth = "AUTH:" + rloreader::Base64("u : p:q");
    // A lone line feed ends a line as well as CR LF does, the case of "stag" does not matter, and
    // of two tags the first counts. A missing AUTH or an empty tag still parses and leaves its
    // fields empty; only undecodable Base64 makes the result false.
    const std::vector<Case> cases = {
        {"STAG:" + rloreader::Base64("t") + "\n" + auth, true, "t", "u", "p:q"},
        {"  stag: " + rloreader::Base64(" t ") + " \r\n" + auth + "\r\nSTAG:" + rloreader::Base64("x"), true, "t", "u",
         "p:q"},
        {"\r\nSTAG:" + rloreader::Base64("t"), true, "", "", ""},
        {"STAG:\n" + auth, true, "", "u", "p:q"},
        {"STAG:abc", false, "", "", ""},
    };
    for (const Case& c : cases) {
        // New strings for each case, so a value left from the one before cannot pass for a result.
        std::string tag, user, password;
        EXPECT_EQ(ParseRLOLogon(c.text, tag, user, password), c.ok) << c.text;
        EXPECT_EQ(tag, c.tag) << c.text;
        EXPECT_EQ(user, c.user) << c.text;
        EXPECT_EQ(password, c.password) << c.text;
    }
}

}  // namespace
