/*
 * Brings up table windows by table and instance name: the tables are checked first, then the
 * window is found, shown and the pending messages are processed. The quote window passes one more
 * check, on the instrument's visibility, and builds its instance name from its arguments.
 */
#include "orders/launcher/TableWindowOpeners.h"

#include "foundation/MessageDialogs.h"
#include "session/datamodule/msg_proc.h"
#include "session/trading/TorgChar.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/ShareQueries.h"
#include "ui/controls/mxVCL.h"

namespace {

bool TablesReadyOrTell() {
    if (TablesInitialized()) return true;
    MessageDlgQuiet("Не проинициализированы таблицы.", "", TMsgDlgType::mtError, mbOK, 0);
    return false;
}

// Messages are processed even when no window was found.
void BringUp(const std::string& table, const std::string& instance) {
    if (QWidget* window = FindTableWindow(table, instance)) ShowFormNormal(window);
    ProcessMessagesLogged();
}

void OpenTableWindow(const std::string& table) {
    if (TablesReadyOrTell()) BringUp(table, kNormalInstance);
}

}  // namespace

void ShowShareList() { OpenTableWindow("tor_tab_share"); }
void ShowZavList() { OpenTableWindow("tor_tab_zav"); }
void ShowSdelsList() { OpenTableWindow("tor_tab_sdel"); }
void ShowPozList() { OpenTableWindow("tor_tab_mpoz"); }
void ShowAdmClients() { OpenTableWindow("tor_tab_trader_client"); }
void ShowAdmLimits() { OpenTableWindow("tor_tab_mpoz_client"); }

void OpenCotirsWindow(char kind, const std::string& session, const std::string& share) {
    if (!TablesReadyOrTell() || !IsShareBrocVisible(torg_first_char(session), share)) return;
    // The kind goes first because TradeTableStart chooses the quote window's row by the first
    // letter of the instance name.
    BringUp("tor_tab_cotir", std::string(1, kind) + session + share);
}
