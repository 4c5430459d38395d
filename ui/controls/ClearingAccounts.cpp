#include "ui/controls/ClearingAccounts.h"

#include <QComboBox>
#include <QString>

#include <exception>
#include <memory>

#include "foundation/mxStrings.h"
#include "platform/TextCodec.h"
#include "platform/Variant.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/money_format.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/store/d_server.h"
#include "session/store/d_table1.h"
#include "session/trading/TApserv_internal_data.h"
#include "ui/controls/BrClientCodes.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/ExceptionLog.h"
#include "ui/controls/TradeTables.h"

namespace {

const char* const kAccounts = "clr_tab_account";
const char* const kTraders = "tor_tab_trader_br";
const char* const kNotFound = "*** не найден ***";
constexpr std::size_t kClientPrefixChars = 8;

// The filters as the server's field names and the windows' habits wrote them, trailing blanks
// and all.
const char* const kActive = "account>0 and status='1' ";
const char* const kTrust = "account>0 and tip=3 and status='1'";
const char* const kOwn = "account>0 and tip<3 and status='1'";
const char* const kOwnUncontrolled = "account>0 and tip<3 and status='1' and adm_control='0' ";
const char* const kOwnCount = "account>0 and tip<3 and status='1' ";
const char* const kComboUncontrolled = "account>0 and status='1' and adm_control='0' ";

void Log(const char* routine, const std::exception& error) {
    LogException(std::string("ClearingAccounts.") + routine, error, true);
}

// What the action answers on a private clone of the ready, fully loaded stored table (filtered
// by the text unless it is empty); none when the table is not ready, the clone is refused or the
// work on it fails (logged under the routine's name). The clone goes on every way out.
template <class T, class Action>
T OnClone(const char* routine, const char* table, const std::string& filter, T none, Action action) {
    if (!TableReady(FindTradeTable(table, true).get())) return none;
    TTradeTableClone clone(table);
    if (!clone.Opened()) return none;
    TClientDataSet& dataset = clone.DataSet();
    try {
        if (!filter.empty()) {
            dataset.SetFiltered(false);
            dataset.SetFilter(filter);
            dataset.SetFiltered(true);
        }
        return action(dataset);
    } catch (const std::exception& error) {
        Log(routine, error);
        return none;
    }
}

// Whether the account passes the filter in a clone of the accounts.
bool AccountPasses(const char* routine, const char* filter, std::int32_t account) {
    return OnClone(routine, kAccounts, filter, false,
                   [&](TClientDataSet& dataset) { return dataset.Locate("account", Variant(account)); });
}

// The active account's name and kind, read from the stored table itself by Lookup, which leaves
// the table's cursor where the handlers put it. False when the store, the main window, a ready
// table or the account are missing.
bool ActiveAccount(const char* routine, std::int32_t account, std::string& name, std::int32_t& tip) {
    if (!tuz_database_xran() || !MainFormExists()) return false;
    const std::shared_ptr<Td_table_description> table = FindTradeTable(kAccounts, false);
    if (!TableReady(table.get())) return false;
    TClientDataSet& dataset = *table->get_dataset();
    try {
        const std::vector<Variant> key{Variant(account), Variant("1")};
        if (dataset.Lookup("account;status", key, "account").IsNull()) return false;
        const Variant nameValue = dataset.Lookup("account;status", key, "name");
        const Variant tipValue = dataset.Lookup("account;status", key, "tip");
        name = nameValue.IsNull() ? std::string() : nameValue.ToString();
        tip = tipValue.IsNull() ? 0 : tipValue.ToInt();
        return true;
    } catch (const std::exception& error) {
        Log(routine, error);
        return false;
    }
}

// The participant-form code of the client whose money position is held on the account, from
// the data module's positions; empty when there is none.
std::string PositionClient(const char* routine, std::int32_t account) {
    auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
    if (!module || !module->cdsMpozClient.Active()) return {};
    try {
        const Variant client = module->cdsMpozClient.Lookup("account", {Variant(account)}, "client");
        return client.IsNull() ? std::string() : client.ToString();
    } catch (const std::exception& error) {
        Log(routine, error);
        return {};
    }
}

}  // namespace

bool AccountIsActive(std::int32_t account) { return AccountPasses("AccountIsActive", kActive, account); }

bool AccountCheckKind(std::int32_t account, bool trust) {
    return AccountPasses("AccountCheckKind", trust ? kTrust : kOwn, account);
}

bool AccountIsOwnUncontrolled(std::int32_t account) {
    return AccountPasses("AccountIsOwnUncontrolled", kOwnUncontrolled, account);
}

std::int32_t AccountOwnCount() {
    return OnClone("AccountOwnCount", kAccounts, kOwnCount, std::int32_t{0},
                   [](TClientDataSet& dataset) { return dataset.RecordCount(); });
}

bool AccountComboFill(QComboBox* combo, TAccountKind kind, bool uncontrolledOnly, bool nullItem) {
    if (!tuz_database_xran() || !MainFormExists() || !combo) return false;
    combo->clear();
    if (nullItem) combo->addItem(QStringLiteral("null"));
    std::string filter = uncontrolledOnly ? kComboUncontrolled : kActive;
    switch (kind) {
        case TAccountKind::Any: break;
        case TAccountKind::Own: filter += " and tip<3"; break;
        case TAccountKind::Trust: filter += " and tip=3"; break;
    }
    return OnClone("AccountComboFill", kAccounts, filter, false, [&](TClientDataSet& dataset) {
        for (dataset.First(); !dataset.Eof(); dataset.Next())
            combo->addItem(QString::number(dataset.FieldByName("account").AsInteger()));
        return true;
    });
}

void AccountName(std::int32_t account, TAccountKind kind, std::string& name) {
    name = kNotFound;
    std::string found;
    std::int32_t tip = 0;
    if (!ActiveAccount("AccountName", account, found, tip)) return;
    bool fits = false;
    switch (kind) {
        case TAccountKind::Any: fits = true; break;
        case TAccountKind::Own: fits = tip < 3; break;
        case TAccountKind::Trust: fits = tip == 3; break;
    }
    if (fits) name = found;
}

bool AccountTrustClient(std::int32_t account, std::string& clientCode, std::string& shownCode,
                        std::string& clientName) {
    clientCode.clear();
    shownCode.clear();
    clientName.clear();
    std::string name;
    std::int32_t tip = 0;
    if (!ActiveAccount("AccountTrustClient", account, name, tip) || tip != 3 || name.empty()) return false;
    // ':' is one byte and never part of another character: the split is whole characters.
    const std::size_t colon = name.find(':');
    if (colon == std::string::npos || colon == 0 || colon == name.size() - 1) return false;
    clientCode = TrimEx(std::string_view(name).substr(0, colon));
    clientName = TrimEx(std::string_view(name).substr(colon + 1));
    schet_code_split(clientCode, shownCode);
    return true;
}

bool AccountTrustClientCode(std::int32_t account, std::string& shownCode) {
    std::string code, name;
    return AccountTrustClient(account, code, shownCode, name);
}

bool AccountTrustClientName(std::int32_t account, std::string& clientName) {
    std::string code, shown;
    return AccountTrustClient(account, code, shown, clientName);
}

void AccountClientNumber(std::int32_t account, std::string& number) {
    number.clear();
    const std::string client = PositionClient("AccountClientNumber", account);
    if (Utf8Length(client) <= kClientPrefixChars) return;
    std::int32_t value = 0;
    if (BrClientNumberValue(std::string_view(client).substr(Utf8Offset(client, kClientPrefixChars)), value) &&
        value > 0)
        number = std::to_string(value);
}

void AccountClientName(std::int32_t account, std::string& name) {
    name.clear();
    if (!MainFormExists()) return;
    const std::string client = PositionClient("AccountClientName", account);
    auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
    if (client.empty() || !module || !module->cdsClientBr.Active()) return;
    try {
        const Variant found = module->cdsClientBr.Lookup("client", {Variant(client)}, "name");
        if (!found.IsNull()) name = found.ToString();
    } catch (const std::exception& error) {
        Log("AccountClientName", error);
    }
}

bool TraderAllAccounts(std::int32_t trader) {
    return OnClone("TraderAllAccounts", kTraders, std::string(), false, [&](TClientDataSet& dataset) {
        const Variant all = dataset.Lookup("trader", {Variant(trader)}, "account_all");
        return !all.IsNull() && all.ToString() == "y";
    });
}

bool TraderAllAccountsOfTorg(TApserv_internal_data_item& torg) { return TraderAllAccounts(torg.trader); }
