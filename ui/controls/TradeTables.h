#pragma once
// The windows' one way to the stored tables and rights of the trading system the main window
// works with: table look-ups and clone cursors, the trading system's switches and rights, the
// clearing account of an order, the money fields of a table and the currency directory. While
// the store, the trading systems or the main window are missing every answer is neutral (none,
// false, -1, empty), so a window may ask at any moment of start and shutdown. User-interface
// thread only: the clone cursors and the stored datasets belong to it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TClientDataSet;
class Td_table_description;
class TApserv_internal_data_item;

// ---- table access ----

// The main window's trading system's table of that name when it is active; with cloneCapable
// only when it is a memory table (storage kind 1), which alone gives clone cursors.
std::shared_ptr<Td_table_description> FindTradeTable(std::string_view name, bool cloneCapable);
// Makes the dataset a clone cursor of the stored table; the store logs a refusal.
bool OpenTradeTableClone(std::string_view name, TClientDataSet* dataset);
bool CloseTradeTableClone(std::string_view name, TClientDataSet* dataset);
// Present, active, and its dataset assigned and open.
bool TableReady(const Td_table_description* table);
// None, or without a dataset.
bool TableNotLoaded(const Td_table_description* table);
// TablesInitialized; when not, tells the user "Не проинициализированы таблицы" with the text.
bool CheckTablesInitialized(const std::string& text);
// FindTradeTable; when none, tells the user "Не найдена таблица " with the name.
bool CheckTradeTable(std::string_view name, bool cloneCapable);

// A clone cursor of the main window's trading system's stored table while it lives, released on
// every way out; its filter compares texts whole.
class TTradeTableClone {
public:
    explicit TTradeTableClone(std::string_view name);
    ~TTradeTableClone();
    TTradeTableClone(const TTradeTableClone&) = delete;
    TTradeTableClone& operator=(const TTradeTableClone&) = delete;

    bool Opened() const { return open_; }
    // Opened, and holding records.
    bool Usable();
    // The filter passes exactly one record: its account.
    bool Account(const std::string& filter, std::int32_t& account);
    TClientDataSet& DataSet() { return *dataset_; }

private:
    std::string name_;
    std::unique_ptr<TClientDataSet> dataset_;
    bool open_ = false;
};

// ---- switches and rights ----
// Of the current trading system (the one the session looked up last):

bool IsInformMode();
bool GetInformMode(TApserv_internal_data_item*& torg);
std::string GetCurTorgVyzel();
bool GetVbSdelFlag();
bool GetSVbSdelFlag();
bool GetTObjectFlag();
bool NoTObjectFlag();
bool GetSTObjectFlag();
// The rate of the trading system's currency to the conventional unit; defaultRate without one.
// Installed as the source of PriceDigits.h's GetRubUsd, which the windows call.
double TorgRubUsd(double defaultRate);

// Of the main window's trading system:

// admin_client, respectively admin_money, is exactly "y".
bool IsAdminClient();
bool IsAdminMoney();
// cotirall or cotirbest; true without such a system, whose quotes nobody restricts.
bool CotirAllowed();
// TraderAllAccounts of the main window's trading system.
bool TraderAccountAll();

// Whether the system's trader may use every clearing account: the program installs the answer
// of ClearingAccounts.h (TraderAllAccountsOfTorg) when it makes its objects; false until then.
bool TraderAllAccounts(TApserv_internal_data_item& torg);
void SetTraderAllAccountsSource(std::function<bool(TApserv_internal_data_item& torg)> source);

// ---- reference look-ups on the main window's trading system's tables ----

// Records of "dep_tab_client_br"; 0 while it is not ready.
std::int32_t CountClientBr();
// "name" of the payment kind (one character); "*** не найден ***" for a character that is no
// Latin or Cyrillic letter or digit, a table not ready or no such kind.
std::string GetVidoplName(std::string_view letter);
// Lines "CODE|NAME" of "spr_tab_valut" (records with a code); whether any came. The list is
// left alone while the table is not ready.
bool FillValutList(std::vector<std::string>& list);
// The currency of a FillValutList line (its part before "|"), looked up ignoring case: found,
// its stored code and rate ("curs", 0 when null); otherwise an empty code and defaultRate.
bool GetValutCurs(std::string_view line, double defaultRate, std::string& code, double& rate);
bool GetValutCursEx(std::string_view code, double defaultRate, double& rate);
// Sets the dataset's filter to the text (it stays set) and answers whether exactly one
// record passes.
bool SetDataSetFilter(TClientDataSet* dataset, std::string_view filter);
// The clearing account an order of the broker for the client in the trading session is booked
// on; -1 when there is none (logged when every rule was tried).
std::int32_t FindClearingAccount(std::string_view broker, std::string_view client, std::string_view session);
// One entry per field of the dataset: whether the field holds money in 1/10000 units, by the
// money fields of the table (ignoring case). False, with the mask empty, for no dataset or a
// closed one.
bool GetMoneyFieldMask(std::string_view tableName, TClientDataSet* dataset, std::vector<bool>& mask);
