#pragma once
// What the central data module asks of the windows besides the main window's state
// (session/datamodule/TorgClientFaces.h): the messages window, the quote, order and auction windows, the
// instruments list, the charts' refreshes, the day-deal export, the synchronised clock and the
// exception log. The session cannot see the windows, so their owner registers one
// implementation while it lives; nothing registered means no windows, and the module skips
// those steps. User-interface thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/MessageLoop.h"
#include "session/trading/TorgChar.h"

class TAucsForm;
class TClientDataSet;
class QWidget;

// A trading form on the screen that auction notices reach.
enum class TTradingFormKind : std::uint8_t {
    TorgCotirsN,  // a quote window of one instrument (Tfor_TorgCotirsN)
    ZavForm1,     // an order form (Tfor_ZavForm1)
};
struct TTradingFormRef {
    WindowHandle form = 0;
    TTradingFormKind kind = TTradingFormKind::TorgCotirsN;
    TTorgChar session;  // the instrument the form shows
    std::string share;
};

class TTorgClientWindows {
public:
    virtual ~TTorgClientWindows() = default;

    // The messages window: a line under a kind letter ("i", "I", "S", "B", "Z", "u").
    virtual void AddMessage(char kind, const std::string& text) = 0;
    // New price bounds of an instrument for its current and summary quote windows.
    virtual void ShareBoundsChanged(TTorgChar session, const std::string& share, Currency lower, Currency upper) = 0;

    // Quote windows and order forms, in screen order, and the auction notices they take.
    virtual std::vector<TTradingFormRef> TradingForms() const = 0;
    virtual void CotirsNAucNotify(WindowHandle form, TTorgChar session, const std::string& share,
                                  const std::string& text) = 0;
    virtual void CotirsNAucTimer(WindowHandle form, TTorgChar session, const std::string& share,
                                 const std::string& sign, TDateTime time) = 0;
    virtual void CotirsNAucState(WindowHandle form, TTorgChar session, const std::string& share,
                                 const std::string& locked, const std::string& status) = 0;
    virtual void ZavFormAucUpdate(WindowHandle form, TTorgChar session, const std::string& share,
                                  const std::string& text) = 0;
    virtual void ZavFormShareRefresh(WindowHandle form, TTorgChar session, const std::string& share) = 0;

    // The auction panels (TAucsForm) in screen order; each takes or refuses a notice.
    virtual std::vector<WindowHandle> AucsPanels() const = 0;
    virtual bool aucs_form_set_timer(WindowHandle panel, const std::string& code, const std::string& mode,
                                     const std::string& sign, TDateTime time, bool flag) = 0;
    virtual bool aucs_form_set_state(WindowHandle panel, const std::string& code, const std::string& mode,
                                     const std::string& locked, const std::string& status) = 0;
    // The open auction panel of a code and mode; none when none is open.
    virtual TAucsForm* aucs_form_find(const std::string& code, char mode) const = 0;
    // The state letter of an auction panel a descriptor holds; none when that panel is no
    // longer open (the descriptor does not own it).
    virtual std::optional<char> aucs_form_status(const TAucsForm* panel) const = 0;
    // The main window lays its auction panel area out again.
    virtual void AucsPanelResize() = 0;

    // The instruments list of the current trading system (table tor_tab_share, service
    // "NORMAL"): its grid redrawn, its grid's dataset (none without such a window or grid) and
    // its own refresh. False from the grid refresh when there is no such window.
    virtual bool ShareListRefreshGrid() = 0;
    virtual TClientDataSet* ShareListGridDataSet() = 0;
    virtual void ShareListRefresh() = 0;
    // An instruments or orders list window of the registry builds its view again.
    virtual void ShareListPostCreateForm(QWidget* window, const std::string& param) = 0;
    virtual void ZavListPostCreateForm(QWidget* window, const std::string& param) = 0;

    // Refreshes of the open deals charts, price charts, news windows and the trading-tables window.
    virtual void SharesStoreRefreshSdels() = 0;
    virtual void SharesStoreRefreshCens() = 0;
    virtual void WebNewsRefreshAll() = 0;
    virtual void TorgTablesRefresh() = 0;

    // Writes the day-deal file.
    virtual void ExportDaySdels() = 0;
    // The time of day synchronised with the server.
    virtual TDateTime GetSyncedTime() const = 0;
    // Logs an exception caught at a named place.
    virtual void LogException(const std::string& place, const std::string& message) = 0;
    // The best-quotes-only trader preference.
    virtual bool BestQuotesOnly() const = 0;
    virtual void Beep(int frequency, int milliseconds) = 0;
};

void set_torg_client_windows(TTorgClientWindows* windows);
TTorgClientWindows* torg_client_windows();
