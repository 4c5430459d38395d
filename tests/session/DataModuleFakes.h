#pragma once
// Recording stand-ins of the main window and the windows that the central data module reaches:
// each call it makes becomes one line of calls, in order; the answers are the fields below.
// Both register themselves while they live.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dataset/ClientDataSet.h"
#include "session/TorgClientFaces.h"
#include "session/TorgClientWindows.h"

class FakeMainWindow final : public Tfor_TorgClient_main {
public:
    explicit FakeMainWindow(std::vector<std::string>& calls) : calls_(calls) { set_torg_client_main(this); }
    ~FakeMainWindow() override { set_torg_client_main(nullptr); }

    void SetAppState(const std::string& s) override {
        state = s;
        calls_.push_back("state " + s);
    }
    std::string AppState() const override { return state; }
    void WaitForConnect() override {}
    void ReleaseSysMonitorButton() override {}
    std::string StatusPanelText(int panel) const override { return panels[panel & 1]; }
    void SetStatusPanelText(int panel, const std::string& text) override { panels[panel & 1] = text; }
    void InvalidateStatusBar() override { calls_.push_back("countdown"); }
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

    std::string state;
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

private:
    std::vector<std::string>& calls_;
};

class FakeWindows final : public TTorgClientWindows {
public:
    explicit FakeWindows(std::vector<std::string>& calls) : calls_(calls) { set_torg_client_windows(this); }
    ~FakeWindows() override { set_torg_client_windows(nullptr); }

    void AddMessage(char kind, const std::string& text) override { Call(std::string("msg ") + kind + " " + text); }
    void ShareBoundsChanged(char session, const std::string& share, Currency lo, Currency hi) override {
        char text[96];
        std::snprintf(text, sizeof text, " %.4f %.4f", lo.ToDouble(), hi.ToDouble());
        Call(std::string("bounds ") + session + " " + share + text);
    }
    std::vector<TTradingFormRef> TradingForms() const override { return forms; }
    void CotirsNAucNotify(WindowHandle f, char s, const std::string& sh, const std::string& t) override {
        Call("cotirs-auc " + std::to_string(f) + " " + s + " " + sh + " " + t);
    }
    void CotirsNAucTimer(WindowHandle f, char s, const std::string& sh, const std::string& sign, TDateTime t) override {
        Call("cotirs-timer " + std::to_string(f) + " " + s + " " + sh + " " + sign + " " +
             std::to_string(static_cast<long>(t * 86400 + 0.5)));
    }
    void CotirsNAucState(WindowHandle f, char s, const std::string& sh, const std::string& l,
                         const std::string& st) override {
        Call("cotirs-state " + std::to_string(f) + " " + s + " " + sh + " " + l + " " + st);
    }
    void ZavFormAucUpdate(WindowHandle f, char s, const std::string& sh, const std::string& t) override {
        Call("zav-auc " + std::to_string(f) + " " + s + " " + sh + " " + t);
    }
    void ZavFormShareRefresh(WindowHandle f, char s, const std::string& sh) override {
        Call("zav-share " + std::to_string(f) + " " + s + " " + sh);
    }
    std::vector<WindowHandle> AucsPanels() const override { return panels; }
    bool aucs_form_set_timer(WindowHandle p, const std::string& code, const std::string& mode, const std::string& sign,
                             TDateTime t, bool flag) override {
        Call("aucs-timer " + std::to_string(p) + " " + code + " " + mode + " " + sign + " " +
             std::to_string(static_cast<long>(t * 86400 + 0.5)) + (flag ? " !" : ""));
        return p == acceptingPanel;
    }
    bool aucs_form_set_state(WindowHandle p, const std::string& code, const std::string& mode, const std::string& l,
                             const std::string& st) override {
        Call("aucs-state " + std::to_string(p) + " " + code + " " + mode + " " + l + " " + st);
        return p == acceptingPanel;
    }
    TAucsForm* aucs_form_find(const std::string&, char) const override { return nullptr; }
    void AucsPanelResize() override { Call("aucs-resize"); }
    bool ShareListRefreshGrid() override {
        Call("sharelist-grid");
        return true;
    }
    TClientDataSet* ShareListGridDataSet() override { return shareGrid; }
    void ShareListRefresh() override { Call("sharelist-refresh"); }
    void ShareListPostCreateForm(WindowHandle w, const std::string& p) override {
        Call("sharelist-post " + std::to_string(w) + " " + p);
    }
    void ZavListPostCreateForm(WindowHandle w, const std::string& p) override {
        Call("zavlist-post " + std::to_string(w) + " " + p);
    }
    void SharesStoreRefreshSdels() override {
        Call("refresh-sdels");
        if (failSdelsRefresh) throw std::runtime_error("сбой графика сделок");
    }
    void SharesStoreRefreshCens() override { Call("refresh-cens"); }
    void WebNewsRefreshAll() override { Call("refresh-news"); }
    void TorgTablesRefresh() override { Call("refresh-tables"); }
    void ExportDaySdels() override { Call("export"); }
    TDateTime GetSyncedTime() const override { return syncedTime; }
    void LogException(const std::string& place, const std::string& message) override {
        Call("exception " + place + " " + message);
    }
    bool BestQuotesOnly() const override { return false; }
    void Beep(int frequency, int ms) override { Call("beep " + std::to_string(frequency) + " " + std::to_string(ms)); }

    std::vector<TTradingFormRef> forms;
    std::vector<WindowHandle> panels;
    WindowHandle acceptingPanel = 0;
    TClientDataSet* shareGrid = nullptr;
    TDateTime syncedTime = 0;
    bool failSdelsRefresh = false;

private:
    void Call(const std::string& line) { calls_.push_back(line); }
    std::vector<std::string>& calls_;
};
