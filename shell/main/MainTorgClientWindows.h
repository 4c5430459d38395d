#pragma once
// What the session's data module asks of the program's windows, answered by the main window:
// the synchronised time, the best-quotes preference and the sound now; the trading windows,
// the auction panels and the messages window answer once they exist (none open: nothing to
// tell, nothing found). User-interface thread only.

#include "session/datamodule/TorgClientWindows.h"

class TMainTorgClientWindows final : public TTorgClientWindows {
public:
    void AddMessage(char kind, const std::string& text) override;
    void ShareBoundsChanged(char session, const std::string& share, Currency lower, Currency upper) override;
    std::vector<TTradingFormRef> TradingForms() const override { return {}; }
    void CotirsNAucNotify(WindowHandle, char, const std::string&, const std::string&) override {}
    void CotirsNAucTimer(WindowHandle, char, const std::string&, const std::string&, TDateTime) override {}
    void CotirsNAucState(WindowHandle, char, const std::string&, const std::string&, const std::string&) override {}
    void ZavFormAucUpdate(WindowHandle, char, const std::string&, const std::string&) override {}
    void ZavFormShareRefresh(WindowHandle, char, const std::string&) override {}
    std::vector<WindowHandle> AucsPanels() const override { return {}; }
    bool aucs_form_set_timer(WindowHandle, const std::string&, const std::string&, const std::string&, TDateTime,
                             bool) override {
        return false;
    }
    bool aucs_form_set_state(WindowHandle, const std::string&, const std::string&, const std::string&,
                             const std::string&) override {
        return false;
    }
    TAucsForm* aucs_form_find(const std::string&, char) const override { return nullptr; }
    void AucsPanelResize() override {}
    bool ShareListRefreshGrid() override { return false; }
    TClientDataSet* ShareListGridDataSet() override { return nullptr; }
    void ShareListRefresh() override {}
    void ShareListPostCreateForm(QWidget*, const std::string&) override {}
    void ZavListPostCreateForm(QWidget*, const std::string&) override {}
    void SharesStoreRefreshSdels() override {}
    void SharesStoreRefreshCens() override {}
    void WebNewsRefreshAll() override {}
    void TorgTablesRefresh() override {}
    void ExportDaySdels() override {}

    TDateTime GetSyncedTime() const override;
    void LogException(const std::string& place, const std::string& message) override;
    bool BestQuotesOnly() const override;
    void Beep(int frequency, int milliseconds) override;
};
