#pragma once
// One logon of a fresh terminal in this process to the test application server: the session
// with its handshake, the heartbeat's real ticks, the replica loaded to its last table. Shared
// by the benchmarks that put other starts beside it.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/StartParams.h"
#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/Tclient_full_description.h"
#include "session/logon/ClientLogon.h"
#include "session/store/d_server.h"
#include "shell/main/client_main.h"
#include "shell/monitor/MonitorHeartbeat.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/Script.h"

namespace benchlogon {

using SteadyClock = std::chrono::steady_clock;

inline double Since(SteadyClock::time_point t) { return std::chrono::duration<double>(SteadyClock::now() - t).count(); }

struct TLogonFigures {
    double logon = 0;    // connect to every table active
    double toAsked = 0;  // connect to the store's '4'
    double toReady = 0;  // connect to the store's 'i'
    std::int64_t rows = 0;
};

// The test server's scenarios are copied to the build tree's tests/appserver, one folder up
// from the benchmark program.
inline void FindScenarios() {
    if (std::getenv("TORG_SOURCE_DIR")) return;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    setenv("TORG_SOURCE_DIR", self.parent_path().parent_path().c_str(), 1);
}

// The demo day's logon script on the server, which binds first: the day's server list names the
// server's own port.
inline void LoadDemoDay(appserver::AppServer& server) {
    server.Bind();
    server.Load(appserver::LoadScenario("demo-day/logon", {{"{server_port}", std::to_string(server.Port())}}));
}

inline constexpr char kSigningPassword[] = "demo-sign";  // the demo user's key, as `make run` makes it

// The demo day's key program of this build (tests/demokey, beside bench/) run on the program's
// copy: its signing-key store and trader preferences, and the public key for the desk.
inline bool MakeDemoKey(const std::filesystem::path& program, const std::filesystem::path& publicKey) {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string tool = (self.parent_path().parent_path() / "tests/demokey/torg_demo_key").string();
    std::vector<std::string> args{tool, program.string(), kSigningPassword, publicKey.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The demo user's profile on a program copy in `folder` for the demo day's server, MAIN, on
// port, as `make run` makes it: its signing key made and its password among the start
// parameters, so that the terminal opens its key store as it starts. False when no key was made.
inline bool DemoProfile(const std::filesystem::path& folder, std::uint16_t port) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path program = folder / "torgclient";
    if (!MakeDemoKey(program, folder / "demo-key.asc")) return false;
    SetProgramPath(program.string());
    ReadStartParams({"srvhost=127.0.0.1", "srvport=" + std::to_string(port), "srvname=MAIN", "username=demo",
                     "userpass=demo", "torgsystem=TORG_COM/MAIN", std::string("cryptpass=") + kSigningPassword});
    ReadClientLogon();
    return true;
}

inline std::int64_t ActiveRows(std::size_t& active, std::size_t& tables) {
    std::int64_t rows = 0;
    active = tables = 0;
    for (const std::shared_ptr<Td_table_description>& t : tuz_database_xran()->Tables()) {
        // A server procedure is described beside the tables but never loaded.
        if (!t || t->tip_table != 0) continue;
        ++tables;
        if (t->state.load() != TTableState::Active) continue;
        ++active;
        if (TClientDataSet* ds = t->get_dataset()) rows += ds->RecordCount();
    }
    return rows;
}

// One logon of a fresh terminal (its store's folders in `folder`, so nothing saved is loaded)
// until every table is active or two minutes have passed; the times and rows into `figures`.
inline bool LogonOnce(std::uint16_t port, const std::filesystem::path& folder, TLogonFigures& figures,
                      std::string& fault) {
    if (!DemoProfile(folder, port)) {
        fault = "the demo user's key was not made";
        return false;
    }
    // The workstation settings and the current user, as the program makes them first.
    client_settings_init();
    if (!client_work_start(nullptr, nullptr)) {
        fault = "no session";
        return false;
    }
    bool loaded = false;
    {
        TMonitorHeartbeat heartbeat(*client_decoder_services());
        heartbeat.StartHeartbeat();
        const SteadyClock::time_point start = SteadyClock::now();
        if (cl_connect(false)) {
            Ttuz_database_xran& store = *tuz_database_xran();
            figures.toAsked = figures.toReady = 0;
            loaded = pumpFor(120000, [&] {
                const TStoreState s = store.get_state();
                if (figures.toAsked == 0 && (s == TStoreState::TablesAsked || s == TStoreState::Ready))
                    figures.toAsked = Since(start);
                if (s != TStoreState::Ready) return false;
                if (figures.toReady == 0) figures.toReady = Since(start);
                std::size_t active = 0, tables = 0;
                ActiveRows(active, tables);
                return active == tables;
            });
            figures.logon = Since(start);
            std::size_t active = 0, tables = 0;
            figures.rows = ActiveRows(active, tables);
            fault = loaded ? "" : "the replica was not loaded";
        } else {
            fault = "no logon";
        }
        heartbeat.StopHeartbeat();
    }
    client_stop();
    client_done();
    return loaded;
}

}  // namespace benchlogon
