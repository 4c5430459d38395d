#pragma once
// The demo day's order desk for the order benchmarks: the demo user's signing key made in a
// folder of the benchmark's own as `make run` makes it, the test server's demo day with its
// desk trusting that key on 127.0.0.1, the demo trader's logon read, and the checks that the
// terminal can trade and that an order's row came back into the local order table.

#include "bench/ReplicaLogon.h"
#include "foundation/StartParams.h"
#include "foundation/TracedCriticalSection.h"
#include "orders/order/ProcedureArgs.h"
#include "orders/order/WOX_Zav1.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/Tclient_full_description.h"
#include "session/logon/ClientLogon.h"
#include "session/store/d_server.h"
#include "session/client/TTorgClientParams.h"
#include "session/trading/TApserv_internal_data.h"
#include "shell/main/ApplicationObjects.h"
#include "shell/main/TorgMainFormData.h"
#include "shell/main/client_main.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/OrderDesk.h"
#include "tests/appserver/TableModel.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace benchdesk {

using benchlogon::SteadyClock;

inline constexpr char kGroup[] = "TORG_COM/MAIN";
using benchlogon::kSigningPassword;
using benchlogon::MakeDemoKey;
inline constexpr std::size_t kRowsPerPart = 500;  // as torg_appserver sends them
inline constexpr int kHungMs = 180000;            // only ends a logon or a wait that hangs

inline int EnvNumber(const char* name, int otherwise) {
    const char* text = std::getenv(name);
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : otherwise;
}

inline double Ms(SteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t at = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

inline std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool HasRow(const std::string& zav) {
    Ttuz_database_xran* store = tuz_database_xran();
    const std::shared_ptr<Td_table_description> t = store ? store->find_table("tor_tab_zav", kGroup) : nullptr;
    if (!t || !t->has_dataset()) return false;
    T_CS_Guard hold(t->tableLock);  // the dispatcher writes the rows under the table's lock
    return t->get_dataset()->Locate("zav", Variant(zav));
}

// The local order table's rows.
inline int ZavRows() {
    Ttuz_database_xran* store = tuz_database_xran();
    const std::shared_ptr<Td_table_description> t = store ? store->find_table("tor_tab_zav", kGroup) : nullptr;
    if (!t || !t->has_dataset()) return 0;
    T_CS_Guard hold(t->tableLock);  // the dispatcher writes the rows under the table's lock
    return t->get_dataset()->RecordCount();
}

inline bool ReadyToTrade(Tfor_TorgClient_main& core) {
    if (core.AppState() != "Working_Conn" || !tuz_database_xran() ||
        tuz_database_xran()->get_state() != TStoreState::Ready)
        return false;
    std::size_t active = 0, tables = 0;
    benchlogon::ActiveRows(active, tables);
    const TApserv_internal_data_item* torg = get_torg(kGroup);
    return active == tables && torg && torg->authorised && FindProcedure("art_sp_zavedit_broc");
}

// A buy of one KRD-FCA-PSH401-EL1-NAV at 15000, below the day's best bid: it rests, so that each call makes the
// same one order message.
inline TWOXZav Buy() {
    TWOXZav order;
    order.zav = kNewZavNumber;
    order.share = "KRD-FCA-PSH401-EL1-NAV";
    order.session = torg_first_char("T");
    order.tip_op = 'b';
    order.kolich = Currency::FromInt(1);
    order.summ = order.rsumm = order.summ_obr = Currency::FromInt(15000);
    return order;
}

// The desk's day for one benchmark: its folder named after the benchmark, the key, the server
// started and the demo trader's logon read; everything taken back at the end.
class TDeskDay {
public:
    explicit TDeskDay(const std::string& name)
        : folder_(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()))) {
        std::filesystem::create_directories(folder_);
        const std::filesystem::path program = folder_ / "torgclient";
        const std::filesystem::path publicKey = folder_ / "demo-key.asc";
        if (!MakeDemoKey(program, publicKey)) {
            fault = "the demo user's key was not made";
            return;
        }
        SetProgramPath(program.string());
        model_.Load("demo-day/model.list");
        appserver::DeskSettings settings = appserver::LoadDeskSettings("demo-day/desk.list");
        settings.trustedKeys = FileText(publicKey);
        server_.UseDesk(std::make_shared<appserver::OrderDesk>(model_, settings));
        benchlogon::LoadDemoDay(server_);
        server_.AddRule(model_.Get1Rule(kRowsPerPart));
        server_.Start();
        started_ = true;
        ReadStartParams({"srvhost=127.0.0.1", "srvport=" + std::to_string(server_.Port()), "srvname=MAIN",
                         "username=demo", "userpass=demo", std::string("torgsystem=") + kGroup,
                         std::string("cryptpass=") + kSigningPassword});
        ReadClientLogon();
        prog_terminating = false;
    }
    ~TDeskDay() {
        if (started_) {
            FreeClientLogon();
            server_.Stop();
        }
        std::filesystem::remove_all(folder_);
    }
    TDeskDay(const TDeskDay&) = delete;
    TDeskDay& operator=(const TDeskDay&) = delete;

    std::string fault;  // empty when the day is ready for a terminal

private:
    std::filesystem::path folder_;
    appserver::TableModel model_;
    appserver::AppServer server_;
    bool started_ = false;
};

// The demo trader's terminal started on the day and ready to trade, the order procedure found;
// stopped without a question at the end.
class TTradingTerminal {
public:
    explicit TTradingTerminal(std::string& fault) {
        StartApplication(objects_.Main());
        if (!pumpFor(kHungMs, [this] { return ReadyToTrade(objects_.Main()); }))
            fault = "the terminal did not become ready";
        procedure = FindProcedure("art_sp_zavedit_broc");
    }
    ~TTradingTerminal() {
        TorgClientParams.questexit = false;
        client_stop();
    }
    TTradingTerminal(const TTradingTerminal&) = delete;
    TTradingTerminal& operator=(const TTradingTerminal&) = delete;

    std::shared_ptr<Td_table_description> procedure;

private:
    TApplicationObjects objects_;
};

// The order call made bare: the order's values signed, the answer awaited, no wait for the row.
// The order number answered; empty when the call was not answered with one.
inline std::string BareOrderCall(TWOXZav order, const std::shared_ptr<Td_table_description>& procedure) {
    std::string args, error;
    order.ArgsText(args, error);
    std::unique_ptr<TClientDataSet> answer;
    const std::int32_t code = d_server_zapros_get(0, procedure, SignArgs(args), answer);
    const TField* number = code == 0 && answer ? answer->FindField("zav") : nullptr;
    return number ? number->AsString() : std::string();
}

}  // namespace benchdesk
