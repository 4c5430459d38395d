/*
 * Sends the all-accounts grant, mirrors a success in the local trader table and then recomputes
 * whether the client-account action is usable. The two installed callbacks keep this code free of
 * any dependence on the windows it affects.
 */
#include "refdata/accounts/AccountRights.h"

#include <string>
#include <vector>

#include "orders/order/ServerInstruction.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/Variant.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/TradeTables.h"

namespace {

// Both set by the program's wiring and the client-account window; the user-interface thread
// alone touches them.
std::function<void(bool)>& AccessSink() {
    // Built on the first call, so a callback can be installed even during static initialisation.
    static std::function<void(bool)> sink;
    return sink;
}

std::function<void()>& AccDepoCloser() {
    static std::function<void()> closer;
    return closer;
}

constexpr const char* kTraders = "tor_tab_trader_br";

}  // namespace

void SetAccDepoAccessSink(std::function<void(bool enabled)> sink) { AccessSink() = std::move(sink); }
void SetAccDepoCloser(std::function<void()> closer) { AccDepoCloser() = std::move(closer); }

bool TraderSetAllAccounts(std::int32_t trader, bool grant) {
    if (!FindTradeTable(kTraders, true)) return false;
    bool done = false;
    {
        TTradeTableClone clone(kTraders);
        if (clone.Opened()) {
            // Trader 12 granted everything goes out as 'a', 12, -1.
            const std::vector<TInstrValue> values{TInstrChar{grant ? "a" : "d"}, trader, std::int32_t{-1}};
            done = ExecInstr("art_sp_account_trader", values, 2, true, false);
            TClientDataSet& ds = clone.DataSet();
            // The confirmed change is shown at once; the table's own update follows it.
            if (done && ds.Active() && ds.Locate("trader", Variant(trader))) {
                ds.Edit();
                ds.FieldByName("account_all").SetAsString(grant ? "y" : "n");
                ds.Post();
            }
        }
    }
    // Runs after a failed call too, and after the clone's block has ended.
    AccDepoUpdateAccess();
    return done;
}

bool AccDepoUpdateAccess() {
    const bool right = TraderAccountAll();
    const bool enabled = right && TablesInitialized() && !IsInformMode();
    // Windows close only for a missing right; uninitialised tables or information-only mode merely
    // disable the action.
    if (!right && AccDepoCloser()) AccDepoCloser()();
    if (AccessSink()) AccessSink()(enabled);
    return enabled;
}
