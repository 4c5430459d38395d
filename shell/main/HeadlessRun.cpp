#include "shell/main/HeadlessRun.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/TApServerList.h"
#include "session/client/Tclient_full_description.h"
#include "session/store/d_server.h"
#include "shell/monitor/MonitorHeartbeat.h"

namespace {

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

// Why the logon or the connection failed, as the session knows it.
std::string ConnectFailure() {
    Tclient_full_description* session = ClientSession();
    if (session && !session->last_logon_error.empty()) return session->last_logon_error;
    if (session && session->link() && !session->link()->get_error_text().empty())
        return "нет соединения с сервером: " + session->link()->get_error_text();
    return "нет соединения с сервером";
}

}  // namespace

int RunHeadless(const TClientLogon& logon, std::FILE* out, int limitSeconds, const THeadlessReadyStep& ready) {
    client_init();
    if (!client_work_start(logon, nullptr, nullptr)) {
        std::fprintf(out, "Ошибка: сеанс не начат\n");
        return 1;
    }
    int result = 1;
    {
        TMonitorHeartbeat heartbeat(*client_decoder_services());
        heartbeat.reconnect = client_reconnect;
        heartbeat.noReconnect = true;  // a drop ends this run: it is reported, not repaired
        Clock& clock = ProcessClock();
        const Clock::TimePoint start = clock.Now();
        heartbeat.StartHeartbeat();
        std::fprintf(out, "Вход пользователя %s на %s:%u\n", logon.username.c_str(), logon.srvhost.c_str(),
                     static_cast<unsigned>(logon.srvport));
        std::fflush(out);
        if (!cl_connect(false)) {
            std::fprintf(out, "Ошибка: %s\n", ConnectFailure().c_str());
        } else {
            Ttuz_database_xran& store = *tuz_database_xran();
            // Ready lets the user work once the tables it waits for are in; the replica the run
            // tells of also holds the tables that follow them.
            const auto finished = [&] {
                const TStoreState s = store.get_state();
                if (s == TStoreState::Aborted || !cl_is_connected()) return true;
                return s == TStoreState::Ready && Count().loading == 0;
            };
            Progress last{-1, -1};
            while (!finished() && clock.Now() - start < std::chrono::seconds(limitSeconds)) {
                pumpFor(1000, finished);
                const Progress p = Count();
                if (p.tables != last.tables || p.rows != last.rows) {
                    std::fprintf(out, "Загрузка: состояние %c, таблиц %d, строк %lld\n",
                                 static_cast<char>(store.get_state()), p.tables, static_cast<long long>(p.rows));
                    std::fflush(out);
                    last = p;
                }
            }
            if (store.get_state() == TStoreState::Ready) LogApServers();
            const double seconds = std::chrono::duration<double>(clock.Now() - start).count();
            const Progress p = Count();
            switch (store.get_state()) {
                case TStoreState::Ready:
                    std::fprintf(out, "Реплика готова: %d таблиц, %lld строк за %.1f с\n", p.tables,
                                 static_cast<long long>(p.rows), seconds);
                    std::fflush(out);
                    result = 0;
                    if (ready) {
                        if (cl_is_connected()) {
                            result = ready();
                        } else {
                            std::fprintf(out, "Ошибка: соединение с сервером потеряно\n");
                            result = 1;
                        }
                    }
                    break;
                case TStoreState::Aborted:
                    std::fprintf(out, "Ошибка: инициализация системы хранения прервана\n");
                    break;
                case TStoreState::Created:
                case TStoreState::ServiceList:
                case TStoreState::DescriptionsAsked:
                case TStoreState::Descriptions:
                case TStoreState::TablesAsked:
                    if (!cl_is_connected())
                        std::fprintf(out, "Ошибка: соединение с сервером потеряно\n");
                    else
                        std::fprintf(out, "Ошибка: реплика не готова за %d с (состояние %c)\n", limitSeconds,
                                     static_cast<char>(store.get_state()));
                    break;
            }
        }
        heartbeat.StopHeartbeat();
        client_stop();
    }
    client_done();
    std::fflush(out);
    return result;
}
