#pragma once
// What the session's data module asks of the program's windows, answered by the main window:
// the synchronised time, the best-quotes preference, the sound and the auction panels now; the
// trading windows and the messages window answer once they exist (none open: nothing to tell,
// nothing found). User-interface thread only.

#include "session/datamodule/TorgClientWindows.h"

class TMainTorgClientWindows final : public TTorgClientWindows {
public:
    void AddMessage(char kind, const std::string& text) override;
    void ShareBoundsChanged(TTorgChar session, const std::string& share, Currency lower, Currency upper) override;
    std::vector<TTradingFormRef> TradingForms() const override;
    void CotirsNAucNotify(WindowHandle form, TTorgChar session, const std::string& share,
                          const std::string& text) override;
    void CotirsNAucTimer(WindowHandle form, TTorgChar session, const std::string& share, const std::string& sign,
                         TDateTime time) override;
    void CotirsNAucState(WindowHandle form, TTorgChar session, const std::string& share, const std::string& locked,
                         const std::string& status) override;
    void ZavFormAucUpdate(WindowHandle form, TTorgChar session, const std::string& share,
                          const std::string& text) override;
    void ZavFormShareRefresh(WindowHandle form, TTorgChar session, const std::string& share) override;
    std::vector<WindowHandle> AucsPanels() const override;
    bool aucs_form_set_timer(WindowHandle panel, const std::string& code, const std::string& mode,
                             const std::string& sign, TDateTime time, bool flag) override;
    bool aucs_form_set_state(WindowHandle panel, const std::string& code, const std::string& mode,
                             const std::string& locked, const std::string& status) override;
    TAucsForm* aucs_form_find(const std::string& code, char mode) const override;
    std::optional<char> aucs_form_status(const TAucsForm* panel) const override;
    void AucsPanelResize() override;
    // The instruments window answers these.
    bool ShareListRefreshGrid() override;
    TClientDataSet* ShareListGridDataSet() override;
    void ShareListRefresh() override;
    void ShareListPostCreateForm(QWidget* window, const std::string& instance) override;
    // The own-orders list binds again under its instance name.
    void ZavListPostCreateForm(QWidget* window, const std::string& instance) override;
    // The store reopens its deals and price charts.
    void SharesStoreRefreshSdels() override;
    void SharesStoreRefreshCens() override;
    void WebNewsRefreshAll() override;
    void TorgTablesRefresh() override;
    // The day's deals file; a failure is logged where it is written.
    void ExportDaySdels() override;

    TDateTime GetSyncedTime() const override;
    void LogException(const std::string& place, const std::string& message) override;
    bool BestQuotesOnly() const override;
    void Beep(int frequency, int milliseconds) override;
};
