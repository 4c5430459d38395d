#pragma once
// The participant administrator's terminal on the test server's demo day, whose administrative
// procedures (demo-day/accounts) are answered as the exchange would: before the answer the
// change is made in the day's tables, which reach the terminal as any change of them does. The
// calls arrive in the server's journal.

#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

#include "shell/main/TorgMainFormData.h"
#include "tests/appserver/AppPacket.h"
#include "tests/appserver/Script.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "ui/controls/ClearingAccounts.h"
#include "ui/controls/ShareQueries.h"

namespace accountsday {

inline constexpr int kHungMs = 120000;  // only ends a hung test
inline const char* const kGroup = "TORG_COM/MAIN";

// The values of an argument text ("'a',2,101"), their quotes taken away.
inline std::vector<std::string> ArgValues(const std::string& param) {
    std::vector<std::string> values;
    std::string value;
    for (std::size_t i = 0; i <= param.size(); ++i) {
        if (i == param.size() || param[i] == ',') {
            if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
                value = value.substr(1, value.size() - 2);
            values.push_back(value);
            value.clear();
        } else {
            value += param[i];
        }
    }
    return values;
}

class Fixture : public demoday::Fixture {
protected:
    // Questions are answered "yes" unless told otherwise.
    explicit Fixture(int answer = IDYES) : demoday::Fixture(answer) {}

    void SetUp() override {
        appserver::Script accounts = appserver::LoadScenario("demo-day/accounts");
        for (appserver::Rule& rule : accounts.rules) {
            rule.respond = [this, inner = rule.respond](const appserver::Record& record) {
                appserver::RequestFields fields;
                if (appserver::ReadRequestFields(record.tip, record.data, fields)) Play(fields.table, fields.param);
                return inner(record);
            };
        }
        Serve({accounts});
        demoday::ReadProfile(server.Port(), user);
    }

    // The terminal at work with the accounts and the administrator's tables in its replica.
    void Start(demoday::Terminal& terminal) {
        StartApplication(*terminal.main);
        ASSERT_EQ(terminal.main->AppState(), "Working_Conn");
        // The administrator's replica holds the traders as well.
        const bool admin = user == "admin";
        ASSERT_TRUE(pumpFor(kHungMs, [admin] { return AccountOwnCount() == 4 && (!admin || TraderAllAccounts(1)); }))
            << terminal.log.Dump();
        // The session letters the client-account window makes its columns of.
        ASSERT_TRUE(pumpFor(kHungMs, [] {
            std::string letters;
            GetSessionLetters(letters);
            return !letters.empty();
        }));
    }

    // The parameter texts of the procedure's calls the server received, in order.
    std::vector<std::string> Calls(const std::string& procedure) const {
        std::vector<std::string> calls;
        for (const appserver::RequestFields& request : server.Snapshot().requests)
            if (request.tip == "get2" && request.table == procedure) calls.push_back(request.param);
        return calls;
    }

    std::vector<std::string> BoxTexts(std::size_t from = 0) const {
        std::vector<std::string> texts;
        const std::vector<TRecordedMessageBoxes::Box> shown = boxes.Shown();
        for (std::size_t i = from; i < shown.size(); ++i) texts.push_back(shown[i].text);
        return texts;
    }

    // The exchange's side of a call it takes: the change made in the day's tables.
    void Play(const std::string& procedure, const std::string& param) {
        const std::vector<std::string> v = ArgValues(param);
        if (procedure == "art_sp_account_trader" && v.size() == 3) {
            if (v[2] == "-1") {
                model.Change(kGroup, "tor_tab_trader_br", "trader", v[1], "account_all", v[0] == "a" ? "y" : "n");
            } else {
                model.Put(
                    kGroup, "clr_tab_account_trader", {"trader", "account"},
                    {{"trader", v[1]}, {"account", v[2]}, {"status", v[0] == "a" ? "1" : "0"}, {"brocer", "DEMO01"}});
            }
        } else if (procedure == "art_sp_account_depo" && v.size() == 4) {
            // A new link ends the client's links of the session before it.
            if (v[0] == "a")
                model.Clear(kGroup, "clr_tab_account_depo", {{"client", v[1]}, {"session", v[2]}}, {"status"});
            model.Put(kGroup, "clr_tab_account_depo", {"client", "session", "account"},
                      {{"nomer", std::to_string(++links_)},
                       {"client", v[1]},
                       {"session", v[2]},
                       {"account", v[3]},
                       {"status", v[0] == "a" ? "1" : "0"},
                       {"brocer", "DEMO01"}});
        } else if (procedure == "tor_sp_set_trader_client" && v.size() == 4 && v[1] != "K3") {
            if (v[1] == "@") {
                model.Change(kGroup, "tor_tab_trader_br", "trader", v[3], "client_all", v[0] == "a" ? "y" : "n");
            } else if (v[0] == "a") {
                model.Put(kGroup, "tor_tab_trader_client", {"trader", "client"}, {{"trader", v[3]}, {"client", v[1]}});
            } else if (v[1] == "*") {
                model.Remove(kGroup, "tor_tab_trader_client", {{"trader", v[3]}});
            } else {
                appserver::TableModel::NamedRow match{{"client", v[1]}};
                if (v[3] != "0") match["trader"] = v[3];
                model.Remove(kGroup, "tor_tab_trader_client", match);
            }
        } else if (procedure == "tor_sp_set_money_client" && v.size() == 4 && v[1] != kRefusedClient) {
            if (v[0] == "d") {
                model.Remove(kGroup, "tor_tab_mpoz_client", {{"client", v[1]}, {"vidopl", v[2]}});
            } else {
                model.Put(kGroup, "tor_tab_mpoz_client", {"client", "vidopl"},
                          {{"client", v[1]}, {"vidopl", v[2]}, {"account", "102"}, {"summ", v[3]}});
            }
        }
    }

    // The client the day's server refuses.
    static constexpr const char* kRefusedClient = "KVR/001/00000003";
    std::string user = "admin";

private:
    int links_ = 1000;  // the numbers of the links the exchange makes
};

// The open top-level window of the class; none.
template <class Window>
Window* OpenWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<Window*>(widget); window && window->isVisible()) return window;
    return nullptr;
}

}  // namespace accountsday
