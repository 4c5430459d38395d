// The authorisation handshake end to end: a session with its real link, crypto-context cache
// and dispatcher logs on to the test application server (tests/appserver/scenarios/handshake-*)
// over plain TCP and TLS, with one server or with the authorisation server apart; the server's
// refusals, its answers out of turn, a reconnect and a silent server. No log line of any of it
// shows the password, a token or a key.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "crypto/CryptoConstants.h"
#include "crypto/OpenSSLBinding.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"
#include "platform/TextCodec.h"
#include "tests/session/AutorizeFixtures.h"
#include "tests/session/SessionTimers.h"
#include "session/logon/TCP_autorisation.h"
#include "session/store/d_server.h"
#include "session/client/user_message_obrab.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestSupport.h"
#include "tests/appserver/AppPacket.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/tests/RawClient.h"

namespace {

using namespace appserver;
using autorizefixtures::kPassword;

constexpr int kHungMs = 60000;  // only ends a hung test
constexpr TDateTime kSecond = 1.0 / 86400.0;

// The session's log sink; the link writes to it from its socket thread too.
class SessionLog {
public:
    void Add(const std::string& text) {
        std::lock_guard<std::mutex> g(lock_);
        lines_.push_back(text);
    }
    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> g(lock_);
        return lines_;
    }
    int Containing(const std::string& fragment) const {
        int n = 0;
        for (const std::string& line : Lines()) n += line.find(fragment) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    mutable std::mutex lock_;  // the socket's thread and the test's
    std::vector<std::string> lines_;
};

// A session of the user "trader" wired as the client's start of work wires it.
class Handshake : public testsupport::WithTestCertificates<> {
protected:
    void SetUp() override {
        autorizefixtures::BindEngine();
        client_outdated = false;
        user.user_name = "trader";
        user.password = kPassword;
        user.app_server = "APSERV";
        user.app_server_comp = "127.0.0.1";
        session.on_reconnect_record = link_reconnect_record;
        session.on_goodbye_record = link_goodbye_record;
        session.on_show_connect_panel = [this](const std::string& prompt, const std::string&) {
            panelPrompt = prompt;
            ++panelShows;
        };
        session.on_hide_connect_panel = [this] { ++panelHides; };
        session.on_server_text = [this](const std::string& server, const std::string& text) {
            serverTexts.push_back(server + " : " + text);
        };
        cl_autorize_install(session);
        SetClientSession(&session);
        SetAutorizeWorkCesh(&cache);
    }

    void TearDown() override {
        cl_disconnect(false);
        SetClientSession(nullptr);
        SetAutorizeWorkCesh(nullptr);
        // Neither the password, nor a token, nor the key it makes reaches a line.
        std::vector<std::string> lines = log.Texts();
        for (const std::string& line : sessionLog.Lines()) lines.push_back(line);
        if (server) {
            const Journal j = server->Snapshot();
            for (const std::string& line : j.log) lines.push_back(line);
            // The terminal never asks before its logon and never sends plain after it.
            for (const ReceivedRecord& r : j.records) {
                if (!hostile) {
                    EXPECT_EQ(r.refused, "") << RecordText(r.record);
                }
            }
        }
        for (const std::string& line : lines)
            for (const char* secret : {kPassword, "SCTX_STATE_", "CREDENTIALRECORD", kSessionKeyPrefix})
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }

    // Starts the server on a scenario (over TLS when asked) with its connect actions.
    void Start(const char* scenario, bool tls = false, std::vector<Action> onConnect = {}) {
        ServerOptions options;
        options.reuseSealed = reuseSealed;
        if (tls) {
            ASSERT_TRUE(CertificatesMade());
            ossl_SetLibrariesMissing(false);
            ASSERT_TRUE(ossl_LoadLibraries());
            options.tlsCertificate = CertificateFile("server.pem");
            options.tlsKey = CertificateFile("server.key");
            user.app_server_comp = "localhost";
            user.ssl = true;
            session.on_tls_trust = [](TLinkUser& u) { u.caFile = CertificateFile("ca.pem"); };
        }
        server.emplace(options);
        server->Load(LoadScenario(scenario));
        server->AddConnectActions(std::move(onConnect));
        server->Start();
        user.port = server->Port();
    }

    bool Logged(const std::string& fragment, int times = 1) {
        return pumpFor(kHungMs, [&] { return log.Containing(fragment) >= times; });
    }

    // The server's records of a kind and code, as it read them.
    std::vector<ReceivedRecord> Received(const char* clas, const char* tip) const {
        std::vector<ReceivedRecord> out;
        for (const ReceivedRecord& r : server->Snapshot().records)
            if (r.record.Is(clas, tip)) out.push_back(r);
        return out;
    }

    TDataTCP& Link() { return *session.link(); }

    bool reuseSealed = false;  // read by Start
    bool hostile = false;      // the test sends the server what it refuses, on purpose
    // Written and read by the user-interface thread only.
    std::string panelPrompt;
    int panelShows = 0;
    int panelHides = 0;
    std::vector<std::string> serverTexts;

    // The application exists before the dispatcher's timer and the link.
    const bool app = (testsupport::CoreApp(), true);
    LogLines log;
    SessionLog sessionLog;
    // A test that drives time installs it; it outlives the link, whose threads read it.
    std::optional<ManualClock> manualClock;
    std::optional<AppServer> server;
    T_tuz_shi_user user;
    Tautorize_work_cesh cache{'c', "trader"};
    Tclient_full_description session{&user, [this](const std::string& text) { sessionLog.Add(text); }, &cache};
    TAutorizeDecoderServices services{cache};
    StepTimer dispatch{DispatchStep(services)};
};

struct LogonCase {
    const char* name;
    const char* scenario;
    bool tls;
    bool apart;
    bool timeoutsSent;
};

void PrintTo(const LogonCase& c, std::ostream* os) { *os << c.name; }

class HandshakeLogon : public Handshake, public ::testing::WithParamInterface<LogonCase> {};

TEST_P(HandshakeLogon, ReachesWorkingAndEnciphersEveryLaterRecordBothWays) {
    const LogonCase c = GetParam();
    Start(c.scenario, c.tls);
    ASSERT_TRUE(cl_connect(false)) << log.Dump();
    EXPECT_EQ(Link().get_state(), TDataTCP::kWorking);
    EXPECT_TRUE(session.last_logon_error.empty());
    EXPECT_EQ(session.oper, "17");
    EXPECT_EQ(session.name, "Иванов И.И.");
    EXPECT_EQ(cache.service_name(), "SYSSERV");
    EXPECT_EQ(cache.autorize_server_name(), c.apart ? "AUTHSERV" : "APSERV");
    EXPECT_EQ(cache.session_state.load(), 1);
    std::int32_t threadN = 0;
    std::int32_t threadA = 0;
    cache.session_threads(threadN, threadA);
    EXPECT_EQ(threadN, c.timeoutsSent ? 81 : -1);
    EXPECT_EQ(threadA, c.timeoutsSent ? 82 : -1);
    const int opros = c.timeoutsSent ? 12 : 10, wait = c.timeoutsSent ? 17 : 15;
    const int reconnect = c.timeoutsSent ? 25 : 20, maxconnect = c.timeoutsSent ? 90 : 60;
    EXPECT_NEAR(cache.poll_interval.load(), opros * kSecond, 1e-9);
    EXPECT_NEAR(cache.poll_answer_wait.load(), wait * kSecond, 1e-9);
    EXPECT_NEAR(cache.reconnect_limit.load(), reconnect * kSecond, 1e-9);
    EXPECT_EQ(cache.max_connect_ms(), maxconnect * 1000);
    const std::int32_t slot = cache.find_server("APSERV");
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(cache.item_ready(slot));
    if (c.apart) {
        // The request for the application server went with its data enciphered under the
        // authorisation server's context; the logon to it carried the credential.
        const std::vector<ReceivedRecord> con7 = Received("syst", "con7");
        ASSERT_EQ(con7.size(), 1u);
        EXPECT_EQ(con7[0].wireFlags, kFlagDataEnciphered);
        EXPECT_EQ(Received("syst", "conN").size(), 1u);
        EXPECT_EQ(log.Containing("conn|сервер авторизации разрешил доступ к серверу : APSERV"), 1);
        EXPECT_TRUE(cache.item_ready(cache.find_server("AUTHSERV")));
    }

    // Server to client: enciphered whole, deciphered by the link, handled by the dispatcher.
    server->Run(0, {HandshakePlay{"txt1"}});
    ASSERT_TRUE(pumpFor(kHungMs, [this] { return !serverTexts.empty(); })) << log.Dump();
    EXPECT_EQ(serverTexts, std::vector<std::string>{"APSERV : Сообщение сервера"});
    EXPECT_TRUE(Link().crypto_input());
    const std::size_t before = server->Snapshot().records.size();
    // Client to server: enciphered whole, and a text under the slot with its data enciphered too.
    ASSERT_TRUE(Link().send_text("проверка"));
    ASSERT_TRUE(autorize_send_txt1("привет серверу", "APSERV", slot, false));
    ASSERT_TRUE(server->WaitRecords(before + 2));
    const Journal j = server->Snapshot();
    for (std::size_t i = 0; i < j.records.size(); ++i) {
        const ReceivedRecord& r = j.records[i];
        // Everything from the application server's confirmation on is enciphered whole.
        if (i >= before) {
            EXPECT_TRUE(r.wireFlags & kFlagWholeEnciphered) << RecordText(r.record);
        }
        EXPECT_TRUE(r.record.fault.empty()) << RecordText(r.record);
    }
    EXPECT_EQ(j.records[before].record.data, Utf8ToCp1251("проверка"));
    const ReceivedRecord& txt1 = j.records[before + 1];
    EXPECT_TRUE(txt1.record.Is("syst", "txt1"));
    EXPECT_EQ(txt1.wireFlags, kFlagWholeEnciphered | kFlagDataEnciphered);
    Packet p;
    std::string fault;
    ASSERT_TRUE(ReadPacket(txt1.record.data, p, fault)) << fault;
    EXPECT_EQ(p.TextOf("text"), "привет серверу");
    EXPECT_EQ(p.TextOf("name"), "trader");
    EXPECT_EQ(txt1.record.server, "APSERV");
    EXPECT_EQ(log.Containing("error|"), 0) << log.Dump();
}

INSTANTIATE_TEST_SUITE_P(Table, HandshakeLogon,
                         ::testing::Values(LogonCase{"OneServer", "handshake-one", false, false, true},
                                           LogonCase{"OneServerTls", "handshake-one", true, false, true},
                                           LogonCase{"ServersApart", "handshake-apart", false, true, false},
                                           LogonCase{"ServersApartTls", "handshake-apart", true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    const char* scenario;
    const char* fault;     // the server's fault mode; "" none
    const char* password;  // the client's; "" the right one
    const char* reason;    // the session's last logon error
    bool outdated;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class HandshakeRefusal : public Handshake, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(HandshakeRefusal, IsNeverASuccess) {
    const RefusalCase c = GetParam();
    if (*c.password) user.password = c.password;
    // A confirmation out of turn may cross the client's next token: the server then finishes its
    // side and reads the client's plain goodbye as a record after the logon.
    hostile = std::string(c.fault) == "early-con1";
    Start(c.scenario, false, *c.fault ? std::vector<Action>{HandshakeFault{c.fault}} : std::vector<Action>{});
    EXPECT_FALSE(cl_connect(false)) << log.Dump();
    EXPECT_TRUE(TDataTCP::authorisationFailed.load());
    EXPECT_EQ(Link().get_state(), TDataTCP::kIdle);
    EXPECT_EQ(session.last_logon_error, c.reason) << log.Dump();
    EXPECT_EQ(client_outdated.load(), c.outdated);
    EXPECT_EQ(log.Containing("error|Ош. авторизации"), 1) << log.Dump();
    EXPECT_EQ(log.Containing("Попытка соединения прервана по тайм-ауту"), 0) << log.Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Table, HandshakeRefusal,
    ::testing::Values(RefusalCase{"WrongPassword", "handshake-one", "", "не тот пароль",
                                  "Отказ в авторизации: Неверное имя пользователя или пароль", false},
                      RefusalCase{"PasswordRefusedOnCommand", "handshake-apart", "password", "",
                                  "Отказ в авторизации: Неверное имя пользователя или пароль", false},
                      RefusalCase{"OutdatedClient", "handshake-one", "outdated", "",
                                  "Отказ в авторизации: Устаревшая версия клиента", true},
                      RefusalCase{"ConfirmationBeforeTheClientFinished", "handshake-one", "early-con1", "",
                                  "Ложное сообщение об авторизации: сервер APSERV", false},
                      RefusalCase{"AccessToTheApplicationServerRefused", "handshake-nogrant", "", "",
                                  "сервер авторизации отказал в доступе к третьему серверу: APSERV", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Handshake, AnswersOutOfTurnChangeNothing) {
    Start("handshake-one");
    ASSERT_TRUE(cl_connect(false)) << log.Dump();
    // A confirmation while the session works.
    server->Run(0, {HandshakePlay{"con1"}});
    ASSERT_TRUE(pumpFor(kHungMs, [this] {
        return sessionLog.Containing("Error: soob_obrab_autorise: ответ на авторизацию не в состоянии авторизации") ==
               1;
    })) << log.Dump();
    // A token for a context that both sides have finished.
    server->Run(0, {HandshakePlay{"con5"}});
    ASSERT_TRUE(Logged("error|cl_autorize_continue_message: неизвестный тип контекста авторизации s")) << log.Dump();
    // A reconnect answer without a reconnect.
    server->Run(0, {HandshakePlay{"rec0"}});
    ASSERT_TRUE(Logged("error|cl_autorize_syst_rec0: ответ на восстановление соединения не в состоянии ожидания"))
        << log.Dump();
    // A record that deciphers to more than a record can hold is refused; the link goes on.
    server->Run(0, {HandshakePlay{"huge"}, HandshakePlay{"txt1"}});
    ASSERT_TRUE(pumpFor(kHungMs, [this] { return !serverTexts.empty(); })) << log.Dump();
    EXPECT_EQ(log.Containing("error|t_message_set_cript napr=2 : результат длиннее 65535 байт"), 1) << log.Dump();
    EXPECT_EQ(serverTexts.size(), 1u);
    EXPECT_EQ(Link().get_state(), TDataTCP::kWorking);
    EXPECT_EQ(cache.session_state.load(), 1);
}

TEST_F(Handshake, RecordEncipheredOnceIsReadEachTimeItIsSent) {
    // The server enciphers a record once and sends the same bytes again, as a benchmark's server
    // does: the terminal deciphers each copy.
    reuseSealed = true;
    Start("handshake-one");
    ASSERT_TRUE(cl_connect(false)) << log.Dump();
    server->Run(0, {HandshakePlay{"txt1"}, HandshakePlay{"txt1"}});
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return serverTexts.size() == 2; })) << log.Dump();
    EXPECT_EQ(serverTexts, std::vector<std::string>(2, "APSERV : Сообщение сервера"));
    EXPECT_EQ(log.Containing("error|"), 0) << log.Dump();
}

struct ReconnectCase {
    const char* name;
    bool resumed;
};

void PrintTo(const ReconnectCase& c, std::ostream* os) { *os << c.name; }

class HandshakeReconnect : public Handshake, public ::testing::WithParamInterface<ReconnectCase> {};

TEST_P(HandshakeReconnect, AfterADropTheServerResumesOrRefuses) {
    const ReconnectCase c = GetParam();
    Start("handshake-one");
    ASSERT_TRUE(cl_connect(false)) << log.Dump();
    if (!c.resumed) server->AddConnectActions({HandshakeFault{"no-reco"}});
    server->Close(0);
    ASSERT_TRUE(pumpFor(kHungMs, [] { return cl_connection_lost(); }));
    ASSERT_TRUE(cl_set_disconnected());
    EXPECT_EQ(cl_reconnect(), c.resumed) << log.Dump();
    ASSERT_EQ(Received("syst", "reco").size(), 1u);
    // The numbering goes on across the reconnect on both sides, also for the refusal.
    for (const ConnectionInfo& info : server->Snapshot().connections)
        EXPECT_EQ(info.sequenceGaps, 0) << "соединение " << info.id;
    EXPECT_EQ(log.Containing("неверна последовательносить") + sessionLog.Containing("неверна последовательносить"), 0)
        << log.Dump();
    if (!c.resumed) {
        EXPECT_EQ(log.Containing("conn|Сервер приложений отказал в восстановлении соединения: сессия не восстановлена"),
                  1)
            << log.Dump();
        EXPECT_EQ(Link().get_state(), TDataTCP::kIdle);
        // The link was reset: the next connect logs on from the start, numbered from one.
        ASSERT_TRUE(cl_connect(false)) << log.Dump();
        EXPECT_EQ(Received("syst", "conn").size(), 2u);
        const Journal j = server->Snapshot();
        EXPECT_EQ(j.RecordsOf(3).front()->n, 1);
        for (const ConnectionInfo& info : j.connections) EXPECT_EQ(info.sequenceGaps, 0) << "соединение " << info.id;
        server->Run(0, {HandshakePlay{"txt1"}});
        ASSERT_TRUE(pumpFor(kHungMs, [this] { return !serverTexts.empty(); })) << log.Dump();
        return;
    }
    EXPECT_EQ(Link().get_state(), TDataTCP::kWorking);
    EXPECT_EQ(log.Containing("conn|Прошло восстановление соединения с сервером приложений"), 1);
    // The resumed session is enciphered as before, both ways.
    server->Run(0, {HandshakePlay{"txt1"}});
    ASSERT_TRUE(pumpFor(kHungMs, [this] { return !serverTexts.empty(); })) << log.Dump();
    const std::size_t before = server->Snapshot().records.size();
    ASSERT_TRUE(Link().send_text("после восстановления"));
    ASSERT_TRUE(server->WaitRecords(before + 1));
    EXPECT_TRUE(server->Snapshot().records[before].wireFlags & kFlagWholeEnciphered);
}

INSTANTIATE_TEST_SUITE_P(Table, HandshakeReconnect,
                         ::testing::Values(ReconnectCase{"Resumed", true}, ReconnectCase{"Refused", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs the connect while another thread moves the manual clock on to every time that something
// waits for, once the server has the logon, the panel has shown and `ready` holds: the waits
// end by their limits, not by real time.
bool ConnectOnManualTime(
    ManualClock& clock, AppServer& server, const std::function<bool()>& panelShown,
    const std::function<bool()>& ready = [] { return true; }) {
    std::atomic<bool> done{false};
    std::thread driver([&] {
        if (!server.WaitUntil([](const Journal& j) { return j.Count("syst", "conn") == 1; })) return;
        // Once the handshake waits for the server (its limit is the furthest wait), first past
        // the panel's time, then on to every deadline.
        if (!clock.WaitForWaiter(std::chrono::milliseconds(kHungMs), std::chrono::seconds(20))) return;
        clock.Advance(std::chrono::milliseconds(5500));
        const auto hungAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHungMs);
        while (!(panelShown() && ready()) && !done.load() && std::chrono::steady_clock::now() < hungAt)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (!done.load())
            if (const auto ahead = clock.WaitForWaiter(std::chrono::milliseconds(200))) clock.Advance(*ahead);
    });
    const bool connected = cl_connect(false);
    done = true;
    driver.join();
    return connected;
}

TEST_F(Handshake, SilentServerTimesOutWithTheConnectPanel) {
    Start("handshake-one", false, {HandshakeFault{"silent"}});
    ManualClock& clock = manualClock.emplace();
    std::atomic<bool> shown{false};
    session.on_show_connect_panel = [&](const std::string& prompt, const std::string&) {
        panelPrompt = prompt;
        shown = true;
    };
    EXPECT_FALSE(ConnectOnManualTime(clock, *server, [&] { return shown.load(); }));
    EXPECT_EQ(log.Containing("error|Попытка соединения прервана по тайм-ауту"), 1) << log.Dump();
    EXPECT_EQ(panelPrompt, "Ожидаем авторизации\r\nсервером приложений");
    EXPECT_EQ(panelHides, 1);
    EXPECT_EQ(Link().get_state(), TDataTCP::kIdle);
}

TEST_F(Handshake, RecordEncipheredBeforeTheLogonGetsNothingThrough) {
    Start("handshake-one", false, {HandshakeFault{"bit7"}});
    ManualClock& clock = manualClock.emplace();
    std::atomic<bool> shown{false};
    session.on_show_connect_panel = [&](const std::string&, const std::string&) { shown = true; };
    // The link holds the record while it waits for a context to decipher it with.
    EXPECT_FALSE(ConnectOnManualTime(
        clock, *server, [&] { return shown.load(); },
        [&] { return log.Containing("Задержка с прохождением авторизации") == 1; }));
    EXPECT_TRUE(serverTexts.empty());
    EXPECT_EQ(
        log.Containing("error|obrab_message: при включенной криптозащите cripto_auth=nil ожидание вернуло ошибку"), 1)
        << log.Dump();
    EXPECT_EQ(log.Containing("Задержка с прохождением авторизации"), 1) << log.Dump();
    EXPECT_EQ(log.Containing("error|Попытка соединения прервана по тайм-ауту"), 1) << log.Dump();
    EXPECT_EQ(Link().get_state(), TDataTCP::kIdle);
}

// A raw client's record with a one-row packet, as a terminal would address it to APSERV.
std::string RawRecord(const char* clas, const char* tip, std::uint16_t n, const Packet& packet,
                      const char* wservis = "SYSSERV") {
    return apptest::Addressed(clas, tip, n, WritePacket(packet), wservis);
}

std::string RawRequest(const char* tip, std::uint16_t n) {
    Packet p;
    p.Text("table", "art_sp_rows").Text("wservis", "TORG_COM/MAIN").Blob("param", "p=1").Int("nomer", 1);
    return RawRecord("tabl", tip, n, p, "TORG_COM/MAIN");
}

std::string RawLogonWithAWrongPassword(std::uint16_t n) {
    Packet p;
    p.Text("user", "trader").Text("server", "APSERV").Text("appserver", "APSERV");
    p.Blob("password", "неверный маркер").Text("my_server", "raw").Text("tip", "c", 1);
    // The first logon goes to "?", the authorisation server.
    return RawRecord("syst", "conn", n, p, "?");
}

std::string RawReconnect(const char* user, std::int32_t threadN, std::int32_t threadA, std::uint16_t n) {
    Packet p;
    p.Int("thread_n", threadN).Int("thread_a", threadA).Int("nomer_input", 7);
    p.Text("user", user).Text("server", "APSERV").Text("my_server", "").Text("tip", "c", 1);
    return RawRecord("syst", "reco", n, p);
}

struct HostileCase {
    const char* name;
    bool logOnFirst;  // the terminal has a session when the raw client writes
    bool goodbye;     // ... and ends it with its goodbye
    std::function<std::vector<std::string>()> records;
    const char* answers;     // the tips of the server's answers, in order
    const char* refused;     // why the last record is not served; "" when it is
    const char* text;        // the text of the last answer; "" none
    std::uint16_t lastOutN;  // the number of the server's last answer (a reconnect's go on from 7)
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HandshakeHostile : public Handshake, public ::testing::WithParamInterface<HostileCase> {};

// What a client that is not logged on, or whose session the server cannot go on with, sends is
// refused or answered as the exchange's server would; the terminal is served normally after.
TEST_P(HandshakeHostile, IsRefusedAndTheNextClientIsServed) {
    const HostileCase c = GetParam();
    hostile = true;
    Start("handshake-one");
    if (c.logOnFirst) {
        ASSERT_TRUE(cl_connect(false)) << log.Dump();
    }
    if (c.goodbye) {
        // The goodbye, and the reset that follows every end of a session.
        cl_disconnect(true);
        cl_set_disconnected();
        ASSERT_TRUE(server->WaitUntil([](const Journal& j) { return j.Count("syst", "end0") == 1; }));
        ASSERT_TRUE(server->WaitClosed(1));
    }
    const int id = static_cast<int>(server->Snapshot().connections.size()) + 1;
    {
        apptest::RawClient raw(server->Port());
        ASSERT_TRUE(server->WaitConnection(id));
        const std::vector<std::string> records = c.records();
        for (const std::string& r : records) raw.Write(r);
        // A keep-alive probe last: the server answers it before the logon and after a refused
        // one, so whatever it answered the records with comes before the probe's answer.
        const auto probe = static_cast<std::uint16_t>(ReadRecord(records.back()).n + 1);
        raw.Write(apptest::Bytes("tcp", "1", probe));
        std::string tips;
        std::string text;
        std::uint16_t lastN = 0;
        for (std::optional<Record> answer; (answer = raw.Next()) && !answer->Is("tcp", "2");) {
            tips += (tips.empty() ? "" : " ") + answer->tip;
            lastN = answer->n;
            Packet p;
            std::string fault;
            if (ReadPacket(answer->data, p, fault)) text = p.Has("text") ? p.TextOf("text") : p.TextOf("result_text");
        }
        EXPECT_EQ(tips, c.answers);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(lastN, c.lastOutN);
        std::vector<ReceivedRecord> got;
        for (const ReceivedRecord& r : server->Snapshot().records)
            if (r.connection == id) got.push_back(r);
        ASSERT_EQ(got.size(), records.size() + 1);
        EXPECT_EQ(got[got.size() - 2].refused, c.refused);
        EXPECT_EQ(got.back().refused, "");  // the probe
    }
    // The terminal logs on (again) and is served.
    const bool again = !cl_is_connected();
    if (again) {
        ASSERT_TRUE(cl_connect(false)) << log.Dump();
    }
    server->Run(again ? 0 : 1, {HandshakePlay{"txt1"}});
    ASSERT_TRUE(pumpFor(kHungMs, [this] { return !serverTexts.empty(); })) << log.Dump();
    const std::size_t before = server->Snapshot().records.size();
    ASSERT_TRUE(Link().send_text("после чужого клиента"));
    ASSERT_TRUE(server->WaitRecords(before + 1));
    EXPECT_EQ(server->Snapshot().records[before].refused, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, HandshakeHostile,
    ::testing::Values(
        HostileCase{"RequestBeforeTheLogon", false, false,
                    [] { return std::vector<std::string>{RawRequest("get2", 1)}; }, "", "клиент не вошёл в систему", "",
                    0},
        HostileCase{"TableBeforeTheLogon", false, false, [] { return std::vector<std::string>{RawRequest("get1", 1)}; },
                    "", "клиент не вошёл в систему", "", 0},
        HostileCase{"RequestAfterARefusedLogon", false, false,
                    [] {
                        return std::vector<std::string>{RawLogonWithAWrongPassword(1), RawRequest("get1", 2)};
                    },
                    "con2", "вход в систему отклонён", "Неверное имя пользователя или пароль", 1},
        HostileCase{"ReconnectOfAnotherProcess", true, false,
                    [] { return std::vector<std::string>{RawReconnect("trader", 1, 2, 40)}; }, "rec1", "",
                    "неизвестный процесс 1-2", 8},
        HostileCase{"ReconnectOfAnUnknownUser", true, false,
                    [] { return std::vector<std::string>{RawReconnect("nobody", 81, 82, 40)}; }, "rec1", "",
                    "нет сессии пользователя nobody", 8},
        HostileCase{"ReconnectAfterTheGoodbye", true, true,
                    [] { return std::vector<std::string>{RawReconnect("trader", 81, 82, 40)}; }, "rec1", "",
                    "нет сессии пользователя trader", 8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Handshake, PlainRecordAfterTheLogonIsRefusedAndTheSessionGoesOn) {
    hostile = true;
    Start("handshake-one");
    ASSERT_TRUE(cl_connect(false)) << log.Dump();
    const std::size_t before = server->Snapshot().records.size();
    Link().set_crypto_output(false);
    ASSERT_TRUE(Link().send_text("открытым текстом"));
    Link().set_crypto_output(true);
    ASSERT_TRUE(Link().send_text("зашифровано"));
    ASSERT_TRUE(server->WaitRecords(before + 2));
    const Journal j = server->Snapshot();
    EXPECT_EQ(j.records[before].refused, "без шифрования после входа в систему");
    EXPECT_EQ(j.records[before + 1].refused, "");
    EXPECT_TRUE(j.Logged("ОТКЛОНЕНА: без шифрования после входа в систему"));
    server->Run(0, {HandshakePlay{"txt1"}});
    ASSERT_TRUE(pumpFor(kHungMs, [this] { return !serverTexts.empty(); })) << log.Dump();
}

}  // namespace
