#pragma once
// Recording stand-ins for what lives above the session: the main window, the central data
// module and the table windows' launchers. Each registers itself while it lives.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/TorgClientFaces.h"
#include "session/d_server.h"
#include "session/msg_proc.h"

class FakeMainWindow : public Tfor_TorgClient_main {
public:
    FakeMainWindow() { set_torg_client_main(this); }
    ~FakeMainWindow() override { set_torg_client_main(nullptr); }

    void SetAppState(const std::string& s) override {
        state = s;
        calls.push_back("SetAppState " + s);
    }
    std::string AppState() const override { return state; }
    void WaitForConnect() override {
        calls.push_back("WaitForConnect");
        if (onWait) onWait();
    }
    void ReleaseSysMonitorButton() override { calls.push_back("ReleaseSysMonitorButton"); }
    std::string StatusPanelText(int) const override { return {}; }
    void SetStatusPanelText(int, const std::string&) override {}
    void InvalidateStatusBar() override {}
    void ClearStatusBarCountdown() override {}
    TDateTime SessionEndTime() const override { return 0; }
    void SetSessionEndTime(TDateTime) override {}
    std::vector<std::string> BindingTables() const override { return {}; }
    void GetMainTorgSystem(std::string& brocer, std::int32_t& trader) const override {
        brocer.clear();
        trader = 0;
    }
    bool IsInformMode() const override { return false; }
    std::string GetCurTorgVyzel() const override { return {}; }
    double DisplayCurrencyRate() const override { return 1; }
    double PriceMultiplier() const override { return 1; }
    bool basdelsexp() const override { return false; }
    std::int32_t cashwriteperiod() const override { return 0; }

    std::string state = "Working_Conn";
    std::vector<std::string> calls;
    std::function<void()> onWait;  // runs inside WaitForConnect
};

// The data module's queue as "kind code text|source|table", and its other calls.
class FakeDataModule : public TTorgDataModule {
public:
    FakeDataModule() { set_torg_data_module(this); }
    ~FakeDataModule() override { set_torg_data_module(nullptr); }

    bool PutGetEvent(char op, std::string& kind, std::string& code, std::string& f3, std::string& f4,
                     std::string& f5) override {
        if (op != 'P') return false;
        queue.push_back(kind + " " + code + " " + f3 + "|" + f4 + "|" + f5);
        return true;
    }
    bool InitTables(bool reinit) override {
        calls.push_back(reinit ? "InitTables reinit" : "InitTables");
        return true;
    }
    void RebindTableWindow(const Tlist_window_show_item& entry) override {
        calls.push_back("RebindTableWindow " + entry.service + "/" + entry.table);
    }
    void CloseDealMirrors() override { calls.push_back("CloseDealMirrors"); }

    std::vector<std::string> queue;
    std::vector<std::string> calls;
};

// Records what was opened; the window made (none by default) comes from makeWindow.
class FakeLaunchers : public TTableWindowLaunchers {
public:
    FakeLaunchers() { set_table_window_launchers(this); }
    ~FakeLaunchers() override { set_table_window_launchers(nullptr); }

    QWidget* TradeTableStart(const std::shared_ptr<Td_table_description>& t, const std::string& kind) override {
        opened.push_back(kind + " " + t->wservis + "/" + t->name);
        return makeWindow ? makeWindow(t, kind) : nullptr;
    }
    QWidget* v_table1_start_new(const std::shared_ptr<Td_table_description>& t) override {
        opened.push_back("viewer " + t->wservis + "/" + t->name);
        return makeWindow ? makeWindow(t, "") : nullptr;
    }

    std::vector<std::string> opened;
    std::function<QWidget*(const std::shared_ptr<Td_table_description>&, const std::string&)> makeWindow;
};
