/*
 * Reads the trading tables from wherever their rows are held, opens the window that shows them,
 * and formats its amounts. A reader first prepares a table object, which gets its file name and
 * index definitions, then opens its rows, and finally closes them with the same `clonedSystem`
 * string. That string tells the close how the rows were opened: empty for the saved file,
 * otherwise the trading system a clone was taken for. The window routines all go through one
 * opener, which fills the tab's filter before the tab is activated.
 */
#include "market/tables/TorgTables.h"

#include <QString>

#include <cmath>
#include <filesystem>
#include <optional>
#include <set>

#include "foundation/CurrencyText.h"
#include "foundation/DebugLog.h"
#include "foundation/MessageDialogs.h"
#include "foundation/mxCDSTable.h"
#include "market/sharemsgs/ShareMsgsDay.h"
#include "market/tables/TorgTablesForm.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"
#include "ui/controls/TradeTables.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/mxVCL.h"

// ---- the saved tables ----

bool TorgTableFile(const std::string& table, std::string& directory, std::string& name) {
    std::string fileName;
    if (!SavedTradeTableFile(table, directory, fileName)) {
        directory.clear();
        name.clear();
        return false;
    }
    name = std::filesystem::path(fileName).stem().string();
    return true;
}

bool PrepareTorgTable(TCDSTable& table, const std::string& name) {
    std::string directory, fileName;
    if (!TorgTableFile(name, directory, fileName)) return false;
    table.SetDirectory(directory);
    table.SetName(fileName);
    table.ClearFileName();
    if (Ttuz_database_xran* store = tuz_database_xran()) store->copy_table(&table, name, cur_torg_system_get());
    return true;
}

bool OpenTorgTableRows(TCDSTable& table, const std::string& name, std::string& clonedSystem) {
    // Closing first lets a caller reopen without a close of its own: a clone still held is given
    // back under its old system before `clonedSystem` changes.
    CloseTorgTableRows(table, name, clonedSystem);
    const std::shared_ptr<Td_table_description> stored = FindTradeTable(name, false);
    if (stored && stored->tip_xran == 1) {
        Ttuz_database_xran* store = tuz_database_xran();
        const std::string system = cur_torg_system_get();
        // The clone starts with cursor settings of its own; the table's come back.
        const std::string filter = table.Filter();
        const bool filtered = table.Filtered();
        TClientDataSet::FilterCallback onFilter = table.OnFilterRecord();
        if (!store || !store->clone_cursor_get(name, system, &table)) return false;
        // Set only once the clone exists, so a failed open leaves it empty and the close does not
        // free a clone that was never made.
        clonedSystem = system;
        table.SetIndexName(name + "_vdat");
        table.SetOnFilterRecord(std::move(onFilter));
        table.SetFilter(filter);
        // Filtering is switched on last, when the callback and the text are both in place.
        table.SetFiltered(filtered);
        return true;
    }
    table.ClearFileName();
    return table.FileExists() && table.Open();
}

void CloseTorgTableRows(TCDSTable& table, const std::string& name, std::string& clonedSystem) {
    if (table.Active()) {
        // Rows read from the file are closed with CloseSave, while a clone only gets a plain Close
        // and is then given back to the store below.
        if (clonedSystem.empty())
            table.CloseSave();
        else
            table.Close();
    }
    Ttuz_database_xran* store = tuz_database_xran();
    // The store forgets the clone even when the window goes after the main window.
    if (!clonedSystem.empty() && store) store->clone_cursor_free(name, clonedSystem, &table);
    clonedSystem.clear();
}

std::vector<int> TorgTableDays(const std::string& table) {
    TCDSTable rows;
    std::string clonedSystem;
    std::set<int> days;
    PrepareTorgTable(rows, table);
    // An exception is logged and not passed on, so the close below still runs and the days
    // gathered so far are returned.
    try {
        if (OpenTorgTableRows(rows, table, clonedSystem))
            if (const TField* dat = rows.FindField("dat"))
                for (rows.First(); !rows.Eof(); rows.Next()) {
                    const TDateTime value = dat->AsDateTime();
                    // The range test protects the cast, because converting a double that does not
                    // fit an int is undefined. A value of 45000.75 gives day 45000; zero, negative
                    // and oversized values all count as day 0.
                    days.insert(value > 0 && value < 2147483647.0 ? static_cast<int>(value) : 0);
                }
    } catch (const std::exception& e) {
        WriteLog(1, 1, "TorgTableDays " + table + ": " + e.what(), "error");
    }
    CloseTorgTableRows(rows, table, clonedSystem);
    // Day 0 first, then the newest day first.
    std::vector<int> list;
    if (days.count(0)) list.push_back(0);
    for (auto it = days.rbegin(); it != days.rend(); ++it)
        if (*it != 0) list.push_back(*it);
    return list;
}

// ---- opening the window ----

void OpenTorgTables(int tab, const std::string& session, const std::string& share, const std::string& indexKind) {
    // Messages are pumped before the window is looked up, since a pointer taken earlier could be
    // stale afterwards.
    ProcessMessagesLogged();
    if (!TablesInitialized()) {
        WriteLog(1, 1, "OpenTorgTables: Не проинициализированы таблицы.");
        MessageDlgQuiet("Не проинициализированы таблицы.", "", TMsgDlgType::mtError, mbOK, 0);
        return;
    }
    TTorgTablesForm* form = TorgTablesFormInstance();
    if (!form) form = new TTorgTablesForm();
    // Must come before the arguments are stored: it resets and rereads the filters and would
    // overwrite them.
    form->RegisterAndReadSettings();
    if (tab >= kTorgSdels && tab <= kTorgIndex) form->TorgTable = tab;
    if (tab == kTorgSdels) {
        form->Sdels.session = session;
        form->Sdels.share = share;
    } else if (tab == kTorgCens) {
        form->Cens.session = session;
        form->Cens.share = share;
    } else if (tab == kTorgIndex) {
        form->Index.session = indexKind;
    }
    // Opening for an instrument does not switch its filter on: it stays on only when it was.
    form->Sdels.useShare = form->SdelsShareOn();
    form->Cens.useShare = form->CensShareOn();
    form->ActivateTable();
    if (ShowFormNormal(form) != 0) WriteLog(1, 1, "OpenTorgTables: окно таблиц не показано");
    ProcessMessagesLogged();
}

void ShowTorgTables() { OpenTorgTables(0, "*", std::string(), "*"); }

void ShowTorgTablesSdels(TTorgChar session, const std::string& share) {
    OpenTorgTables(kTorgSdels, session.str(), share, "*");
}

void ShowTorgTablesCens(TTorgChar session, const std::string& share) {
    OpenTorgTables(kTorgCens, session.str(), share, "*");
}

void ShowTorgTablesIndex(const std::string& kind) { OpenTorgTables(kTorgIndex, "*", std::string(), kind); }

void TorgTablesRefresh() {
    if (TTorgTablesForm* form = TorgTablesFormInstance()) form->RefreshActive();
}

// ---- texts ----

double SafeDivide(double a, double b) {
    if (!std::isfinite(a) || !std::isfinite(b) || b == 0) return 0;
    return a / b;
}

// A value of 1234567 with divisor 1000 is converted as 1234.567 and shown with the wanted
// decimals, which are held to 0..18. An infinite or undefined value becomes 0 in SafeDivide.
std::string FormatMoney(double divisor, int decimals, double value) {
    if (decimals < 1) decimals = 0;
    if (divisor == 0) divisor = 1;
    const std::optional<Currency> amount = Currency::FromDouble(SafeDivide(value, divisor));
    if (!amount) return "очень много";
    return CurrToStrFNoSymbol(TFloatFormat::ffNumber, std::min(decimals, 18), *amount);
}

bool IsAllMark(const std::string& share) {
    const QString s = QString::fromStdString(share).trimmed();
    return s.isEmpty() || s == QLatin1String("*");
}

std::string IndexKindName(const std::string& kind) {
    if (kind == "1") return "КВР";
    if (kind == "2") return "RUX";
    return {};
}
