// The dispatcher end to end: the session and its real link connect to the test application
// server on 127.0.0.1, which plays the scenario "dispatch-mix" (records of every format
// version, tests/appserver/scenarios/), and the user-interface thread dispatches them one at a
// time; each record's outcome is checked against its row of the table below.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/MessageLoop.h"
#include "session/client/ApServ_work_util.h"
#include "tests/net/LinkFakes.h"
#include "tests/session/DecoderFakes.h"
#include "session/client/Tclient_full_description.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/Script.h"

namespace {

using namespace decoderfakes;

constexpr int kHungMs = 60000;  // only ends a hung test

// The session's log; the link writes to it from its socket thread too.
class SessionLog {
public:
    void Add(const std::string& text) {
        std::lock_guard<std::mutex> g(lock_);
        lines_.push_back(text);
    }
    // The lines written from `from` on that begin with one of the dispatcher's own prefixes.
    std::vector<std::string> DispatchLinesFrom(std::size_t from) const {
        std::lock_guard<std::mutex> g(lock_);
        std::vector<std::string> out;
        for (std::size_t i = from; i < lines_.size(); ++i)
            if (lines_[i].rfind("tst: ", 0) == 0 || lines_[i].rfind(" IN::", 0) == 0) out.push_back(lines_[i]);
        return out;
    }
    std::size_t Size() const {
        std::lock_guard<std::mutex> g(lock_);
        return lines_.size();
    }

private:
    mutable std::mutex lock_;  // lines come from the socket's thread and the test's
    std::vector<std::string> lines_;
};

// What one record of the scenario does when it is dispatched.
struct Row {
    const char* record;       // kind/code and data, for the failure's message
    bool tradingReady;        // the trading-systems-ready flag while it is dispatched
    bool contextKnown;        // whether the crypto context of a version 3-6 sender is found
    const char* call;         // the slot called and what it got; "" none
    const char* sessionLine;  // the start of the dispatcher's line in the session's log; "" none
    const char* logLine;      // "category|start" of a line of the program's log; "" none
};

const Row kRows[] = {
    {"tst /1   ", false, true, "", "tst: 100", ""},
    {"syst/con1", false, true, "soob_obrab_autorise con1", "", ""},
    {"syst/con2 l<0", false, true, "soob_obrab_autorise con2", "", ""},
    {"syst/con5 l past the end", false, true, "cl_autorize_continue_message con5", "", ""},
    {"syst/txt1", false, true, "cl_autorize_receive_syst_txt1 text", "", ""},
    {"syst/rec0", false, true, "cl_autorize_syst_rec0 rec0", "", ""},
    {"syst/rec1", false, true, "cl_autorize_syst_rec1 rec1", "", ""},
    {"syst/slis bit 0", false, true, "", "", "error|user_message_obrab: сообщение не закрыто ключем: "},
    {"syst/con8", false, true, "", "", "error|user_message_obrab: сообщение не закрыто ключем: "},
    {"tabl v4", false, true, "d_cl_obrab_message tabl", " IN::", ""},
    {"torg v5", false, true, "ApServ_client1_new_soob torg", " IN::", ""},
    {"tor1 v4", false, true, "ApServ_client1_tor1 tor1", "", ""},
    {"syst/txt1 length byte 30", false, true, "cl_autorize_receive_syst_txt1 ln30", "", ""},
    {"syst/txt1 l past the end", false, true, "", "", "debug|user_message_obrab: ошибка разбора сообщения"},
    {"syst/txt1 l negative", true, true, "", "", "error|user_message_obrab: ошибка разбора сообщения"},
    {"syst/txt1 no context", false, false, "", "", "calculate_cripto_context: не найден контекст криптозащиты"},
    {"syst/abcd", false, true, "", " IN::", ""},
};

// The last four bytes of a record, where each of the scenario's records carries its own tag.
std::string Data(const TMessageRecord& record) { return std::string(record.Bytes().substr(record.Size() - 4)); }

TEST(SessionScenarioTest, DispatchMixRecordsMeetTheirRows) {
    testsupport::CoreApp();
    LogLines logged;
    struct Ready {
        ~Ready() { ApServ_set_torg_systems_ready(false); }
    } readyAfter;
    appserver::AppServer server;
    server.Load(appserver::LoadScenario("dispatch-mix"));
    server.Start();

    T_tuz_shi_user user;
    user.user_name = "trader";
    user.app_server_comp = "127.0.0.1";
    user.port = server.Port();
    SessionLog sessionLog;
    linkfakes::TestCrypto crypto;  // the link's test cipher, as the server enciphers
    Tclient_full_description session(
        &user, [&](const std::string& text) { sessionLog.Add(text); }, &crypto);
    SetClientSession(&session);
    struct Uninstall {
        ~Uninstall() { SetClientSession(nullptr); }
    } uninstall;

    std::vector<std::string> calls;  // the user-interface thread's only
    auto note = [&](const char* slot, const TMessageRecord& record) {
        calls.push_back(std::string(slot) + " " + Data(record));
    };
    TDispatchSlots& h = session.handlers;
    h.soob_obrab_autorise = [&](TMessageRecord& r) { note("soob_obrab_autorise", r); };
    h.cl_autorize_continue_message = [&](TMessageRecord& r) { note("cl_autorize_continue_message", r); };
    h.tuz_autorize_receive_con8 = [&](TMessageRecord& r) { note("tuz_autorize_receive_con8", r); };
    h.cl_autorize_syst_rec0 = [&](TTCP_message_obrab& d) { note("cl_autorize_syst_rec0", *d.record()); };
    h.cl_autorize_syst_rec1 = [&](TTCP_message_obrab& d) { note("cl_autorize_syst_rec1", *d.record()); };
    h.cl_autorize_receive_syst_txt1 = [&](TMessageRecord& r) { note("cl_autorize_receive_syst_txt1", r); };
    h.d_server_input_soob = [&](TMessageRecord& r) { note("d_server_input_soob", r); };
    h.d_cl_obrab_message = [&](TMessageRecord& r, std::int32_t, bool) {
        note("d_cl_obrab_message", r);
        return false;
    };
    h.ApServ_client1_new_soob = [&](TTCP_message_obrab& d) {
        note("ApServ_client1_new_soob", *d.record());
        return false;
    };
    h.ApServ_client1_tor1 = [&](TTCP_message_obrab& d) {
        note("ApServ_client1_tor1", *d.record());
        return true;
    };

    ASSERT_TRUE(cl_connect(false)) << logged.Dump();
    ASSERT_TRUE(pumpFor(kHungMs, [] { return cl_is_connected(); })) << logged.Dump();

    constexpr std::int32_t kContext = 1;
    FakeTypeRegistry registry;
    FakeDecoderServices services;
    services.readySlots = {kContext};
    for (const Row& row : kRows) {
        ASSERT_TRUE(pumpFor(kHungMs, [] { return cl_message_count() > 0; })) << row.record << "\n" << logged.Dump();
        ApServ_set_torg_systems_ready(row.tradingReady);
        services.slot = row.contextKnown ? kContext : -1;
        calls.clear();
        const std::size_t sessionFrom = sessionLog.Size();
        const std::size_t logFrom = logged.Size();
        user_message_obrab(services);

        EXPECT_EQ(calls, *row.call ? std::vector<std::string>{row.call} : std::vector<std::string>{}) << row.record;
        const std::vector<std::string> lines = sessionLog.DispatchLinesFrom(sessionFrom);
        if (*row.sessionLine) {
            ASSERT_EQ(lines.size(), 1u) << row.record;
            EXPECT_EQ(lines[0].rfind(row.sessionLine, 0), 0u) << row.record << ": " << lines[0];
        } else {
            EXPECT_TRUE(lines.empty()) << row.record << ": " << lines.front();
        }
        if (*row.logLine) {
            EXPECT_EQ(logged.Containing(row.logLine, logFrom), 1) << row.record << "\n" << logged.Dump();
        }
    }
    EXPECT_EQ(cl_message_count(), 0);

    // Last, since from then on the link takes only enciphered records: the server list, asked
    // for, comes enciphered whole; the link deciphers it and the dispatcher accepts it.
    crypto.Add(0, "APSERV");
    session.link()->set_server_index(0);
    ASSERT_TRUE(session.link()->send_message(session.link()->get_factory().create_spetial_message("syst", "slis")));
    ASSERT_TRUE(pumpFor(kHungMs, [] { return cl_message_count() > 0; })) << logged.Dump();
    calls.clear();
    services.slot = kContext;
    user_message_obrab(services);
    EXPECT_EQ(calls, std::vector<std::string>{"d_server_input_soob vers"}) << logged.Dump();
    EXPECT_EQ(cl_message_count(), 0);
    EXPECT_TRUE(cl_disconnect(false));
}

}  // namespace
