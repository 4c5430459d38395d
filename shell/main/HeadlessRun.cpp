#include "shell/main/HeadlessRun.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/AppMessages.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/Tclient_full_description.h"
#include "session/logon/ClientLogon.h"
#include "session/store/d_server.h"
#include "shell/main/ApplicationObjects.h"
#include "shell/main/TerminateSignals.h"
#include "shell/main/TorgMainForm.h"
#include "shell/main/TorgMainFormData.h"

namespace {

constexpr int kCloseLimitMs = 60000;  // the close's own waits are bounded well below this

struct Progress {
    std::int32_t tables = 0;  // active tables
    std::int64_t rows = 0;
    std::int32_t loading = 0;  // asked of the server, or due to be, and not yet whole
};

Progress Count() {
    Progress p;
    Ttuz_database_xran* store = tuz_database_xran();
    if (!store) return p;
    for (const std::shared_ptr<Td_table_description>& t : store->Tables()) {
        if (!t) continue;
        const TTableState state = t->state.load();
        // A table in work that is only described is asked by the worker's next pass: the
        // replica is not whole before it is in either.
        if (t->tip_table == 0 && (state == TTableState::Asked || state == TTableState::Loading ||
                                  (state == TTableState::Described && t->in_work.load())))
            ++p.loading;
        if (state != TTableState::Active) continue;
        ++p.tables;
        if (TClientDataSet* ds = t->get_dataset()) p.rows += ds->RecordCount();
    }
    return p;
}

bool Working(const Tfor_TorgClient_main& main) {
    const std::string state = main.AppState();
    return state == "Working_Conn" || state == "Working_Init_Done";
}

// Why the start ended short, as the session knows it.
std::string StartFailure(const Tfor_TorgClient_main& main) {
    Tclient_full_description* session = ClientSession();
    if (session == nullptr) return "сеанс не начат";
    if (!session->last_logon_error.empty()) return session->last_logon_error;
    if (main.AppState() != "Before_Connect") return "начало работы не завершено (состояние " + main.AppState() + ")";
    if (session->link() && !session->link()->get_error_text().empty())
        return "нет соединения с сервером: " + session->link()->get_error_text();
    return "нет соединения с сервером";
}

// Learns that the messages posted before its own have been handled.
class TFinishWatch : public MessageTarget {
public:
    TFinishWatch() { CreateHandle(); }
    ~TFinishWatch() override { DestroyHandle(); }
    void PostOnce() {
        if (posted_) return;
        posted_ = true;
        PostMessage(Handle(), WM_APP_INIT_FINISH, 0, 0);
    }
    bool arrived = false;

protected:
    LResult HandleMessage(MessageId msg, WParam, LParam) override {
        if (msg == WM_APP_INIT_FINISH) arrived = true;
        return 0;
    }

private:
    bool posted_ = false;
};

void Line(std::FILE* out, const std::string& text) {
    std::fprintf(out, "%s\n", text.c_str());
    std::fflush(out);
}

}  // namespace

int RunHeadless(TApplicationObjects& objects, std::FILE* out, int limitSeconds, const THeadlessReadyStep& ready) {
    Tfor_TorgClient_main& main = objects.Main();
    Clock& clock = ProcessClock();
    const Clock::TimePoint start = clock.Now();
    int result = 1;
    bool endAsked = false;
    // The second stage posts WM_APP_INIT_FINISH to the main window as it ends; a message posted
    // behind it arrives once the window has handled it.
    TFinishWatch finish;
    // The agent's way to end the program, taken by the signals too.
    const TTerminateSignals terminateSignals([&](int) {
        if (endAsked) return;
        endAsked = true;
        Line(out, "Завершение работы по сигналу");
        PostMessage(main.Handle(), WM_APP_HOLT_TE, 0, 0);
    });
    // The replica's progress while the start and the wait run, as it changes.
    Progress last{-1, -1, 0};
    bool told = false;
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, [&] {
        Ttuz_database_xran* store = tuz_database_xran();
        const Progress p = Count();
        if (told || store == nullptr || (p.tables == last.tables && p.rows == last.rows)) return;
        std::fprintf(out, "Загрузка: состояние %c, таблиц %d, строк %lld\n", static_cast<char>(store->get_state()),
                     p.tables, static_cast<long long>(p.rows));
        std::fflush(out);
        last = p;
    });
    progress.start(1000);

    if (const TClientLogon* logon = ClientLogon())
        std::fprintf(out, "Вход пользователя %s на %s:%u\n", logon->username.c_str(), logon->srvhost.c_str(),
                     static_cast<unsigned>(logon->srvport));
    std::fflush(out);
    StartApplication(main);
    if (endAsked) {
        result = 0;
    } else if (!Working(main)) {
        Line(out, "Ошибка: " + StartFailure(main));
    } else {
        Line(out, "Состояние: " + main.AppState());
        Ttuz_database_xran& store = *tuz_database_xran();
        // The user works once the second stage has run; the replica the run tells of also holds
        // the tables that follow the trader's.
        const auto finished = [&] {
            const TStoreState s = store.get_state();
            if (endAsked || s == TStoreState::Aborted || !cl_is_connected()) return true;
            if (AfterConnectDone()) finish.PostOnce();
            return finish.arrived && Working(main) && s == TStoreState::Ready && Count().loading == 0;
        };
        const Clock::TimePoint deadline = clock.Now() + std::chrono::seconds(limitSeconds);
        while (!finished() && clock.Now() < deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.Now()).count();
            pumpFor(static_cast<int>(std::clamp<long long>(left, 1, 1000)), finished);
        }
        told = true;
        const double seconds = std::chrono::duration<double>(clock.Now() - start).count();
        const Progress p = Count();
        if (endAsked) {
            result = 0;
        } else if (store.get_state() == TStoreState::Aborted) {
            Line(out, "Ошибка: инициализация системы хранения прервана");
        } else if (!cl_is_connected()) {
            Line(out, "Ошибка: соединение с сервером потеряно");
        } else if (!finished()) {
            char text[96];
            std::snprintf(text, sizeof text, "Ошибка: реплика не готова за %d с (состояние %c)", limitSeconds,
                          static_cast<char>(store.get_state()));
            Line(out, text);
        } else {
            std::fprintf(out, "Реплика готова: %d таблиц, %lld строк за %.1f с\n", p.tables,
                         static_cast<long long>(p.rows), seconds);
            std::fflush(out);
            result = ready ? ready() : 0;
        }
    }
    told = true;
    // The exit command, unless a signal already asked for it; the close then runs in order.
    if (!endAsked) main.MainActionList.OnExecute(main.MainActionList.Action("TheEnd"));
    if (!pumpFor(kCloseLimitMs, CloseApplicationDone)) {
        Line(out, "Ошибка: программа не завершила работу");
        result = 1;
    }
    return result;
}
