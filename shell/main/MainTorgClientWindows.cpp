/*
 * Passes requests of the session's data module on to the functions and wiring that reach the
 * windows concerned, keeping no state of its own. Auction panels and current-quotes windows are
 * addressed by handles that are looked up again at each call, so one that has closed in the
 * meantime is not reached through an old pointer.
 */
#include "shell/main/MainTorgClientWindows.h"

#include "orders/lists/ZavList.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/DebugLog.h"
#include "market/store/SharesStore.h"
#include "market/tables/TorgTables.h"
#include "orders/launcher/ShareBounds.h"
#include "refdata/share/ShareList.h"
#include "session/client/TTorgClientParams.h"
#include "shell/main/AucsForm.h"
#include "shell/main/MainWindowHooks.h"
#include "shell/main/MarketWiring.h"
#include "shell/main/MessagesWiring.h"
#include "shell/main/OrdersWiring.h"

#include "ui/controls/ExceptionLog.h"
#include "ui/controls/ServerClock.h"
#include "ui/controls/ShareQueries.h"
#include "ui/controls/Sound.h"

void TMainTorgClientWindows::AddMessage(char kind, const std::string& text) { MessagesWiringAddMessage(kind, text); }

void TMainTorgClientWindows::WebNewsRefreshAll() { MessagesWiringWebNewsRefreshAll(); }

// The instrument's quote windows and the windows that watch it, through the window launcher.
void TMainTorgClientWindows::ShareBoundsChanged(TTorgChar session, const std::string& share, Currency lower,
                                                Currency upper) {
    ::ShareBoundsChanged(session, share, lower, upper);
}

// The current-quotes windows and the order forms, through the market's and the orders' wiring.
std::vector<TTradingFormRef> TMainTorgClientWindows::TradingForms() const {
    // Quote windows come first, then the order forms; MarketTradingForms leaves out windows whose
    // key is empty.
    std::vector<TTradingFormRef> forms = MarketTradingForms();
    std::vector<TTradingFormRef> orders = OrdersTradingForms();
    forms.insert(forms.end(), orders.begin(), orders.end());
    return forms;
}

void TMainTorgClientWindows::CotirsNAucNotify(WindowHandle form, TTorgChar session, const std::string& share,
                                              const std::string& text) {
    // The wiring looks the window up by its handle and does nothing when none is found.
    MarketCotirsNAucNotify(form, session, share, text);
}

void TMainTorgClientWindows::CotirsNAucTimer(WindowHandle form, TTorgChar session, const std::string& share,
                                             const std::string& sign, TDateTime time) {
    MarketCotirsNAucTimer(form, session, share, sign, time);
}

void TMainTorgClientWindows::CotirsNAucState(WindowHandle form, TTorgChar session, const std::string& share,
                                             const std::string& locked, const std::string& status) {
    // Locked comes before status here; the wiring swaps them for the window's own method.
    MarketCotirsNAucState(form, session, share, locked, status);
}

// The text is left unnamed because the order form's update takes only the session and the share.
void TMainTorgClientWindows::ZavFormAucUpdate(WindowHandle form, TTorgChar session, const std::string& share,
                                              const std::string&) {
    OrdersZavFormAucUpdate(form, session, share);
}

void TMainTorgClientWindows::ZavFormShareRefresh(WindowHandle form, TTorgChar session, const std::string& share) {
    OrdersZavFormShareRefresh(form, session, share);
}

// Without the leading :: the name would find this method again and the call would recurse without
// end.
void TMainTorgClientWindows::SharesStoreRefreshSdels() { ::SharesStoreRefreshSdels(); }

void TMainTorgClientWindows::SharesStoreRefreshCens() { ::SharesStoreRefreshCens(); }

// The open tables window reopens its active table.
void TMainTorgClientWindows::TorgTablesRefresh() { ::TorgTablesRefresh(); }

void TMainTorgClientWindows::ExportDaySdels() {
    std::string error;
    ::ExportDaySdels(error);
}

TDateTime TMainTorgClientWindows::GetSyncedTime() const { return ::GetSyncedTime(ServerClock); }

// The data module hands over only the message: logged as the exception logger writes its
// lines, under the place, in category "error".
void TMainTorgClientWindows::LogException(const std::string& place, const std::string& message) {
    ::LogException(place, std::runtime_error(message), true);
}

// Read at each call, so a changed preference counts from the next question.
bool TMainTorgClientWindows::BestQuotesOnly() const { return TorgClientParams.cotirbestitogonly; }

void TMainTorgClientWindows::Beep(int frequency, int milliseconds) { ::Beep(frequency, milliseconds); }

namespace {

// The live panel of a handle; none for a handle whose panel has gone.
TAucsForm* PanelOf(WindowHandle handle) {
    // The list is searched at each call because panels come and go; the handle is only compared,
    // never turned into a pointer.
    const std::vector<TAucsForm*>& panels = AucsPanelList();
    const auto it = std::find_if(panels.begin(), panels.end(),
                                 [handle](const TAucsForm* panel) { return panel->Handle() == handle; });
    return it == panels.end() ? nullptr : *it;
}

}  // namespace

std::vector<WindowHandle> TMainTorgClientWindows::AucsPanels() const {
    // Handles go out instead of pointers, so a panel that closes before the caller uses its handle
    // is simply not found by PanelOf.
    std::vector<WindowHandle> handles;
    for (const TAucsForm* panel : AucsPanelList()) handles.push_back(panel->Handle());
    return handles;
}

bool TMainTorgClientWindows::aucs_form_set_timer(WindowHandle panel, const std::string& code, const std::string& mode,
                                                 const std::string& sign, TDateTime time, bool flag) {
    // The function takes flag, time and sign, the reverse of this method's order. A handle without
    // a live panel goes in as a null pointer.
    return ::aucs_form_set_timer(PanelOf(panel), code, mode, flag, time, sign);
}

bool TMainTorgClientWindows::aucs_form_set_state(WindowHandle panel, const std::string& code, const std::string& mode,
                                                 const std::string& locked, const std::string& status) {
    // Status goes before locked here. Both are strings, so swapping them would still compile and
    // set the wrong values.
    return ::aucs_form_set_state(PanelOf(panel), code, mode, status, locked);
}

TAucsForm* TMainTorgClientWindows::aucs_form_find(const std::string& code, char mode) const {
    // The function wants the mode as text, so 'A' becomes the one-letter string "A".
    return ::aucs_form_find(code, std::string(1, mode));
}

std::optional<char> TMainTorgClientWindows::aucs_form_status(const TAucsForm* panel) const {
    const std::vector<TAucsForm*>& panels = AucsPanelList();
    // Only the pointer's value is compared until it is found in the live list; reading z_status
    // earlier could touch a deleted panel. The empty answer tells a missing panel apart from any
    // status character.
    if (std::find(panels.begin(), panels.end(), panel) == panels.end()) return std::nullopt;
    return panel->z_status;
}

// Until the hook is filled in, RunHook does nothing, so the request is harmless before the window
// of panels exists.
void TMainTorgClientWindows::AucsPanelResize() { RunHook(MainWindowHooks().AucsPanelResize); }

bool TMainTorgClientWindows::ShareListRefreshGrid() { return ::ShareListRefreshGrid(); }

TClientDataSet* TMainTorgClientWindows::ShareListGridDataSet() { return ::ShareListGridDataSet(); }

void TMainTorgClientWindows::ShareListRefresh() { ::ShareListRefresh(); }

void TMainTorgClientWindows::ShareListPostCreateForm(QWidget* window, const std::string& instance) {
    ::ShareListPostCreateForm(window, instance);
}

void TMainTorgClientWindows::ZavListPostCreateForm(QWidget* window, const std::string& instance) {
    ::ZavListPostCreateForm(window, instance);
}
