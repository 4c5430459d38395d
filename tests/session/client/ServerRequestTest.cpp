// Server requests end to end against the test application server (scenario requests-answers):
// the answer's rows reach the caller, and every other way a wait ends gives its own code at once
// (time-out, the link going down, the session stopping, the user's stop, the server's error);
// requests sent without waiting are taken later by number, also when their answers interleave.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/MessageDialogs.h"
#include "tests/session/ServerSessionFixtures.h"

namespace {

class ServerRequest : public ServerSession {
protected:
    void SetUp() override {
        ServerSession::SetUp();
        for (const char* name : {"art_sp_rows", "art_sp_fails", "art_sp_silent", "art_sp_drop", "art_sp_late",
                                 "art_sp_bad", "art_sp_pair"})
            Procedure(name, "TORG_COM/MAIN");
        // The same procedure again under the service "?", so that one name can be asked for by
        // either address.
        Procedure("art_sp_rows", "?");
        // The pause after a request only spaces requests out; the tests need none.
        set_request_pause_lookup([](const std::string&) { return 0; });
        Connect("requests-answers");
    }
    void TearDown() override {
        // The lookup is process-wide and would otherwise stay in force for later tests.
        set_request_pause_lookup(nullptr);
        ServerSession::TearDown();
    }

    // Adds a table description to the store, where requests find it by service and name. tip_table
    // 1 marks what may be requested; any other value is refused before sending.
    static std::shared_ptr<Td_table_description> Procedure(const char* name, const char* wservis, int tipTable = 1) {
        auto t = std::make_shared<Td_table_description>(name, "TOR_REPL", wservis);
        t->tip_table = static_cast<std::uint8_t>(tipTable);
        t->tip_rep = "r0";
        Store().AddTable(t);
        return t;
    }

    // A timeout in seconds waits for the answer and returns the outcome code; a negative one
    // returns at once with the request's number, to be taken from the store later. The rows of a
    // waited request land in `answer`.
    std::int32_t Ask(std::int32_t timeout, const char* name, const char* wservis = "TORG_COM/MAIN") {
        return d_server_zapros_get_by_name(timeout, wservis, name, answer, "p=1");
    }

    // The state of the newest request of the store.
    static char LastState() {
        const auto all = Store().Zaproses();
        // Deleted requests leave null entries in the list, so the search goes back past them to
        // the newest one still held.
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (*it) return static_cast<char>((*it)->state);
        return ' ';
    }

    // Moves the manual clock on by `by` once a wait on it reaches further than `beyond`.
    std::thread Driver(std::chrono::milliseconds beyond, std::chrono::milliseconds by) {
        // manualClock must be set before this is called, since the thread uses it straight away,
        // and the caller has to join the thread before its handle is destroyed. If no long enough
        // wait appears within kHungMs, the clock is not moved.
        return std::thread([this, beyond, by] {
            if (manualClock->WaitForWaiter(std::chrono::milliseconds(kHungMs), beyond)) manualClock->Advance(by);
        });
    }

    std::unique_ptr<TClientDataSet> answer;
};

TEST_F(ServerRequest, AnAnswerGivesItsRowsAndTheRequestCarriesItsAddress) {
    struct Case {
        const char* wservis;
        std::int32_t source;
    };
    // A named service goes out with source -2 and the "?" service with -3; the rows are the same
    // for both.
    for (const Case c : {Case{"TORG_COM/MAIN", -2}, Case{"?", -3}}) {
        SCOPED_TRACE(c.wservis);
        ASSERT_EQ(Ask(30, "art_sp_rows", c.wservis), kZaprosDone) << log.Dump();
        ASSERT_TRUE(answer);
        EXPECT_EQ(Column(*answer, "zav"), (std::vector<std::string>{"1001", "1002", "1003"}));
        EXPECT_EQ(Column(*answer, "text"), (std::vector<std::string>{"принята", "принята", "отвергнута: нет средств"}));
        EXPECT_EQ(LastState(), 'd');

        const appserver::Journal j = server.Snapshot();
        ASSERT_FALSE(j.requests.empty());
        const appserver::RequestFields& asked = j.requests.back();
        EXPECT_EQ(asked.tip, "get2");
        EXPECT_EQ(asked.table, "art_sp_rows");
        EXPECT_EQ(asked.wservis, c.wservis);
        EXPECT_EQ(asked.param, "p=1");
        // Numbers start at 1 and grow by one for each request, so the newest number equals the
        // count the server has seen.
        EXPECT_EQ(asked.nomer, static_cast<std::int32_t>(j.requests.size()));
        const appserver::Record& record = j.records.back().record;
        ASSERT_TRUE(record.Is("tabl", "get2"));
        EXPECT_EQ(record.ver, 3);
        EXPECT_EQ(record.server, "APSERV");
        EXPECT_EQ(record.clN, -1);
        EXPECT_EQ(record.clA, -1);
        EXPECT_EQ(record.sourN, c.source);
        EXPECT_EQ(record.sourA, c.source);
    }
    EXPECT_EQ(log.Containing("error|"), 0) << log.Dump();
}

TEST_F(ServerRequest, RefusedRequestsSendNothing) {
    auto table = Procedure("tor_tab_zav", "TORG_COM/MAIN", 0);
    auto nowhere = Procedure("art_sp_rows", "NOWHERE");
    struct Case {
        std::shared_ptr<Td_table_description> t;
        const char* line;
    };
    // One row for each check made before sending: no description, a table that is not a procedure,
    // and a service that gives no server name.
    const Case cases[] = {
        {nullptr, "error|Ttuz_database_xran.d_server_zapros_get: t=NIL"},
        {table,
         "error|Ttuz_database_xran.d_server_zapros_get: tip_table<>1, обрабатываем ТОЛЬКО запросы "
         "TORG_COM/MAIN/tor_tab_zav"},
        {nowhere, "error|Ttuz_database_xran.d_server_zapros_get: Не получено имя сервера из wservis NOWHERE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(d_server_zapros_get(5, c.t, "p=1", answer), kZaprosNotSent);
        EXPECT_EQ(log.Count(c.line), 1) << log.Dump();
    }
    // A refusal comes before the request is stored, so nothing remains to expire or to be taken.
    EXPECT_TRUE(Store().Zaproses().empty());
    // A request sent afterwards is the first the server sees.
    ASSERT_EQ(Ask(30, "art_sp_rows"), kZaprosDone);
    EXPECT_EQ(server.Snapshot().Count("tabl", "get2"), 1u);
}

TEST_F(ServerRequest, TimeOutEndsTheWait) {
    manualClock.emplace();
    // The 500 ms threshold makes the driver ignore shorter waits and act on the one-second limit,
    // which the 1000 ms step then reaches without real time passing.
    std::thread driver = Driver(std::chrono::milliseconds(500), std::chrono::milliseconds(1000));
    EXPECT_EQ(Ask(1, "art_sp_silent"), kZaprosTimedOut);
    driver.join();
    // State d means finished, not answered: a request that timed out has it as well.
    EXPECT_EQ(LastState(), 'd');
    EXPECT_EQ(log.Count("error|d_server_zapros_get: выход по времени ожидания TORG_COM/MAIN/art_sp_silent"), 1);
    EXPECT_FALSE(zapros_busy);
}

TEST_F(ServerRequest, TheLinkGoingDownEndsTheWaitAndNoRequestGoesWithoutIt) {
    // The server closes the connection on the request: the wait ends with the link, long before
    // its limit.
    EXPECT_EQ(Ask(600, "art_sp_drop"), kZaprosNotSent);
    // The code is the same as for a request that was never sent, although this one did reach the
    // server; the log line tells them apart.
    EXPECT_EQ(LastState(), 'd');
    EXPECT_EQ(log.Count("error|d_server_zapros_get: нет связи с сервером TORG_COM/MAIN/art_sp_drop"), 1) << log.Dump();
    ASSERT_TRUE(pumpFor(kHungMs, [] { return !cl_is_connected(); }));
    cl_disconnect(false);

    // Without the link nothing can be sent: the request ends at once.
    EXPECT_EQ(Ask(600, "art_sp_rows"), kZaprosNotSent);
    EXPECT_EQ(LastState(), 'd');
    // The one request counted is art_sp_drop, so the second never left.
    EXPECT_EQ(server.Snapshot().Count("tabl", "get2"), 1u);
}

TEST_F(ServerRequest, TheSessionStoppingEndsTheWait) {
    StepTimer stopper([this] {
        // Acts only while a request is being waited for, so the stop falls inside the wait and not
        // before the request has started.
        if (zapros_busy) session.set_session_stopping(true);
    });
    EXPECT_EQ(Ask(600, "art_sp_silent"), kZaprosAborted);
    EXPECT_EQ(log.Count("error|d_server_zapros_get: принудительное окончание запроса TORG_COM/MAIN/art_sp_silent"), 1);
    session.set_session_stopping(false);
    EXPECT_FALSE(requests_abort);
}

TEST_F(ServerRequest, TheUsersStopInTheWaitWindowEndsTheWait) {
    TScriptedMessageDialogs dialogs;
    dialogs.StopWaitAfterTickers(1);
    SetMessageDialogs(&dialogs);
    {
        // Runs the request step alongside the wait; it is this step that later removes the
        // finished request.
        StepTimer expiry(d_zapros_execute);
        manualClock.emplace();
        // Six seconds are enough for the wait window to show its ticker, yet far from the
        // 60-second limit, so only the user's stop can end the wait.
        std::thread driver = Driver(std::chrono::seconds(5), std::chrono::seconds(6));
        EXPECT_EQ(Ask(60, "art_sp_silent"), kZaprosCancelled);
        driver.join();
        // The next step deletes the finished request with its window.
        ASSERT_TRUE(pumpFor(kHungMs, [&] { return Store().Zaproses().back() == nullptr; }));
    }
    // `dialogs` is a local object, so the global pointer to it has to be cleared before the test
    // returns.
    SetMessageDialogs(nullptr);
    const std::vector<TScriptedMessageDialogs::WaitLog> windows = dialogs.WaitWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].prompt, "TORG_COM/MAIN.art_sp_silent : ");
    // The ticker shows the time waited, which is exactly the six seconds the driver added.
    EXPECT_EQ(windows[0].tickers, std::vector<std::string>{"0 мин. 06 сек."});
    EXPECT_TRUE(windows[0].closed);
    EXPECT_EQ(log.Count("error|d_server_zapros_get: выход по команде пользователя TORG_COM/MAIN/art_sp_silent"), 1);
}

TEST_F(ServerRequest, TheServersErrorFailsAWaitedRequestAndFinishesAnother) {
    EXPECT_EQ(Ask(30, "art_sp_fails"), kZaprosNotSent);
    EXPECT_FALSE(answer);
    EXPECT_EQ(log.Count("error|---- APSERV : Недостаточно средств"), 1);

    // The same failure without a wait: the caller gets a number first and learns of the error only
    // when it takes the result.
    const std::int32_t nomer = Ask(-1, "art_sp_fails");
    ASSERT_GT(nomer, 0);
    // The count of 2 includes the line left by the waited request. Taking the result before the
    // error has arrived would find the request still pending.
    ASSERT_TRUE(Logged("error|---- APSERV : Недостаточно средств", 2));
    std::unique_ptr<TClientDataSet> taken;
    EXPECT_EQ(Store().take_zapros_result(nomer, taken), kZaprosFailed);
    EXPECT_EQ(events.events, (std::vector<std::string>{"syst slis ||", "tabl err1 art_sp_fails|TORG_COM/MAIN|1",
                                                       "tabl err1 art_sp_fails|TORG_COM/MAIN|1"}));
}

// A procedure the server does not have is answered with its error report: the wait ends at once
// with the server's text (time stands still, so nothing else could end it) and closes its window.
TEST_F(ServerRequest, AnUnknownProcedureFailsAtOnceWithTheServersText) {
    // Known to the client's store but not to the server, so the request passes the local checks
    // and the refusal has to come from the other side.
    Procedure("art_sp_unknown", "TORG_COM/MAIN");
    TScriptedMessageDialogs dialogs;
    SetMessageDialogs(&dialogs);
    manualClock.emplace();
    EXPECT_EQ(Ask(600, "art_sp_unknown"), kZaprosNotSent);
    SetMessageDialogs(nullptr);
    EXPECT_FALSE(answer);
    EXPECT_EQ(
        log.Count("error|---- APSERV : запрашиваемая таблица не принадлежит сервису: TORG_COM/MAIN/art_sp_unknown"), 1)
        << log.Dump();
    EXPECT_EQ(log.Count("выход по времени ожидания"), 0);
    for (const TScriptedMessageDialogs::WaitLog& window : dialogs.WaitWindows()) EXPECT_TRUE(window.closed);
    EXPECT_FALSE(zapros_busy);
    const appserver::Journal j = server.Snapshot();
    // The request did reach the server, so the failure is the server's answer and not a local
    // refusal.
    ASSERT_EQ(j.requests.size(), 1u);
    EXPECT_EQ(j.requests[0].table, "art_sp_unknown");
}

TEST_F(ServerRequest, RequestsWithoutWaitAreTakenByNumberAlsoWhenAnswersInterleave) {
    const std::int32_t first = Ask(-1, "art_sp_pair");
    ASSERT_GT(first, 0);
    std::unique_ptr<TClientDataSet> taken;
    // Asking too early does no harm: the request stays in the store and can still be taken below.
    EXPECT_EQ(Store().take_zapros_result(first, taken), kZaprosPending);

    ASSERT_EQ(Ask(30, "art_sp_pair"), kZaprosDone) << log.Dump();
    // The two answers hold the same rows in different orders, so the order shows which answer each
    // request received.
    EXPECT_EQ(Column(*answer, "zav"), (std::vector<std::string>{"1003", "1001", "1002"}));
    EXPECT_EQ(Store().take_zapros_result(first, taken), kZaprosTaken);
    ASSERT_TRUE(taken);
    EXPECT_EQ(Column(*taken, "zav"), (std::vector<std::string>{"1001", "1002", "1003"}));
    // A result can be taken once. The second attempt fails and also empties the caller's pointer,
    // so old rows cannot pass for new ones.
    EXPECT_EQ(Store().take_zapros_result(first, taken), kZaprosFailed);
    EXPECT_FALSE(taken);
}

TEST_F(ServerRequest, ALateAnswerAndBadAccompanyingStringsReachNoOtherRequest) {
    manualClock.emplace();
    std::thread driver = Driver(std::chrono::milliseconds(500), std::chrono::milliseconds(1000));
    ASSERT_EQ(Ask(1, "art_sp_late"), kZaprosTimedOut);
    driver.join();
    // The second request's answer comes after the first one's late answer.
    ASSERT_EQ(Ask(30, "art_sp_late"), kZaprosDone) << log.Dump();
    // Both requests name the same procedure, so only the request number can keep the late answer
    // away from the second one.
    EXPECT_EQ(Column(*answer, "zav"), (std::vector<std::string>{"1001", "1002"}));

    ASSERT_EQ(Ask(30, "art_sp_bad"), kZaprosDone) << log.Dump();
    EXPECT_EQ(Column(*answer, "zav"), (std::vector<std::string>{"1001", "1002"}));
    // Each string breaks one rule: too few fields, a delivery kind other than zap, a negative
    // number, and a number no request has. Each is logged once and dropped, and the proper answer
    // still arrives.
    for (const char* refusal : {"d_cl_obrab_tabl_sen2: неверна сопроводительная строка (2): 3;art_sp_bad;",
                                "d_cl_obrab_tabl_sen2: tip_dost<>'zap' : 3;art_sp_bad;",
                                "d_cl_obrab_tabl_sen2: nomer<0 : 3;art_sp_bad;TORG_COM/MAIN;zap;-5",
                                "d_cl_obrab_tabl_sen2: не найден запрос 3;art_sp_bad;TORG_COM/MAIN;zap;999999"})
        EXPECT_EQ(log.Containing(refusal), 1) << refusal;
}

}  // namespace
