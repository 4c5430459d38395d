#pragma once
// The clearing accounts of the participant as the order, list and administration windows ask for
// them: existence and kind checks, a combo box of accounts, the name of an account, the client
// behind an account, and the trader's right to use every account. They read the local replica of
// the main window's trading system:
//   clr_tab_account    account (only numbers above 0 are real), name, tip (1 and 2 the
//                      participant's own kinds, 3 a trust account held for one client, named
//                      "client code:client name"), status ('1' active), adm_control ('0' free of
//                      administrative control);
//   tor_tab_trader_br  trader, account_all ("y": every account of the participant);
//   the data module's client money positions (tor_tab_mpoz_client: account, client) and the
//   participant's clients (dep_tab_client_br: client, name).
// The checks and the combo work on a private clone of the stored table, filtered by the literal
// texts below, that is released on every way out; the name look-ups read the stored table itself
// and leave its cursor, which the trading-message handlers move, where it is. Nothing raises: a
// table that is missing, not ready or not loaded answers false, 0 or nothing found.
// User-interface thread only.

#include <cstdint>
#include <string>

class QComboBox;
class TApserv_internal_data_item;

// The kinds AccountComboFill and AccountName take.
enum class TAccountKind { Any = 0, Own = 1, Trust = 2 };

// An account numbered so among "account>0 and status='1' ".
bool AccountIsActive(std::int32_t account);
// Among "account>0 and tip=3 and status='1'" when trust, else "account>0 and tip<3 and status='1'".
bool AccountCheckKind(std::int32_t account, bool trust);
// Among "account>0 and tip<3 and status='1' and adm_control='0' ".
bool AccountIsOwnUncontrolled(std::int32_t account);
// The records that pass "account>0 and tip<3 and status='1' ".
std::int32_t AccountOwnCount();
// Empties the combo, adds "null" first when asked, then the number of every active account
// (free of control only when asked) of the kind, in the table's order. False, the combo
// untouched, without the store, the main window or a combo; false, the combo holding no more
// than "null", while the table is not ready.
bool AccountComboFill(QComboBox* combo, TAccountKind kind, bool uncontrolledOnly, bool nullItem);
// The name of the active account when it is of the kind; "*** не найден ***" otherwise.
void AccountName(std::int32_t account, TAccountKind kind, std::string& name);
// The client of an active trust account: the name split at its first ':' (neither the first nor
// the last character), both parts trimmed; shownCode is the code as schet_code_split shows it.
// False, with all three empty, when the account is no such account or its name does not split.
bool AccountTrustClient(std::int32_t account, std::string& clientCode, std::string& shownCode, std::string& clientName);
bool AccountTrustClientCode(std::int32_t account, std::string& shownCode);
bool AccountTrustClientName(std::int32_t account, std::string& clientName);
// The number of the client whose money position is held on the account: its code's characters
// after the first 8, as a number above 0 without leading zeros; empty otherwise.
void AccountClientNumber(std::int32_t account, std::string& number);
// The name of that client among the participant's clients; empty when either look-up fails or
// the main window is missing.
void AccountClientName(std::int32_t account, std::string& name);

// The trader's account_all is "y".
bool TraderAllAccounts(std::int32_t trader);
// TraderAllAccounts of the system's own trader: what the program installs as the answer of
// TradeTables.h's TraderAllAccounts.
bool TraderAllAccountsOfTorg(TApserv_internal_data_item& torg);
