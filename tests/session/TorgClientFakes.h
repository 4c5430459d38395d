#pragma once
// Recording stand-ins for what lives above the session: the main window, the central data
// module and the table windows' launchers. Each registers itself while it lives.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/datamodule/TorgClientFaces.h"
#include "session/store/d_server.h"
#include "session/datamodule/msg_proc.h"

// The main window: each call that changes something becomes one line of calls, in order; the
// answers are the fields below. Its lines go to its own list, or to one the test shares with
// other fakes.
class FakeMainWindow final : public TTorgClientMainFace {
public:
    FakeMainWindow() : calls(ownCalls_) { set_torg_client_main(this); }
    explicit FakeMainWindow(std::vector<std::string>& sink) : calls(sink) { set_torg_client_main(this); }
    ~FakeMainWindow() override { set_torg_client_main(nullptr); }
    FakeMainWindow(const FakeMainWindow&) = delete;
    FakeMainWindow& operator=(const FakeMainWindow&) = delete;

    void SetAppState(const std::string& s) override {
        state = s;
        calls.push_back("state " + s);
    }
    std::string AppState() const override { return state; }
    void WaitForConnect() override {
        calls.push_back("WaitForConnect");
        if (onWait) onWait();
    }
    void ReleaseSysMonitorButton() override { calls.push_back("ReleaseSysMonitorButton"); }
    std::string StatusPanelText(int panel) const override { return panels[panel & 1]; }
    void SetStatusPanelText(int panel, const std::string& text) override { panels[panel & 1] = text; }
    void InvalidateStatusBar() override { calls.push_back("countdown"); }
    void ClearStatusBarCountdown() override {}
    TDateTime SessionEndTime() const override { return sessionEnd; }
    void SetSessionEndTime(TDateTime end) override { sessionEnd = end; }
    std::vector<std::string> BindingTables() const override { return tables; }
    void GetMainTorgSystem(std::string& b, std::int32_t& t) const override {
        b = brocer;
        t = trader;
    }
    bool IsInformMode() const override { return inform; }
    std::string GetCurTorgVyzel() const override { return vyzel; }
    double DisplayCurrencyRate() const override { return rate; }
    double PriceMultiplier() const override { return multiplier; }
    bool basdelsexp() const override { return exportOn; }
    std::int32_t cashwriteperiod() const override { return exportPeriod; }

private:
    std::vector<std::string> ownCalls_;

public:
    std::vector<std::string>& calls;
    std::string state = "Working_Conn";
    std::function<void()> onWait;  // runs inside WaitForConnect
    std::string panels[2];
    TDateTime sessionEnd = 0;
    std::vector<std::string> tables;
    std::string brocer = "BR01";
    std::int32_t trader = 7;
    bool inform = false;
    std::string vyzel = "N1";
    double rate = 1;
    double multiplier = 1;
    bool exportOn = false;
    std::int32_t exportPeriod = 0;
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
    void ResetShareCache() override {}
    void StopMainTimer() override {}
    void DebugDump(const std::string&, const std::string&) override {}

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
