/*
 * Runs a table's list window as a modal chooser and turns the chosen row's text into a session and
 * share, or into a client code. The public functions refuse a nested picker and check the tables,
 * then Pick finds the window, lends it a local choice record, runs it and reads the record back.
 * The caller's strings are written only after a choice was made.
 */
#include "orders/launcher/TablePickers.h"

#include <QPointer>
#include <QWidget>

#include <optional>

#include "foundation/DebugLog.h"
#include "foundation/MessageDialogs.h"
#include "foundation/mxStrings.h"
#include "orders/launcher/TradeTableStart.h"
#include "platform/TextCodec.h"
#include "session/datamodule/msg_proc.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/ModalRun.h"
#include "ui/controls/TradeTables.h"

namespace {

constexpr std::size_t kChoiceChars = 255;

// Set while a picker runs; user-interface thread only.
bool gPickerOpen = false;

// Holds the flag for one picker: cleared on every way out.
class TPickerRun {
public:
    TPickerRun() { gPickerOpen = true; }
    ~TPickerRun() { gPickerOpen = false; }
    TPickerRun(const TPickerRun&) = delete;
    TPickerRun& operator=(const TPickerRun&) = delete;
};

// The text chosen in the table's window under the instance name; none when cancelled or when
// the table has no choosing window.
std::optional<std::string> Pick(const std::string& table, const std::string& instance) {
    if (!HasTableWindowMaker(table)) return std::nullopt;
    // Set before the window is looked up and held through the modal loop, whose nested message
    // handling could otherwise start a second picker.
    const TPickerRun run;
    // The pointer turns null if the window is destroyed during the modal loop, which the check
    // after RunModal relies on.
    const QPointer<QWidget> window = FindTableWindow(table, instance);
    if (!window) return std::nullopt;
    auto* picker = dynamic_cast<TTablePickerWindow*>(window.data());
    if (!picker) {
        WriteLog(1, 1, "Pick: окно таблицы " + table + " не выбирает строку", "error");
        return std::nullopt;
    }
    TPickerChoice choice;
    picker->SetPickerChoice(&choice);
    RunModal(window);
    // The choice is a local variable, so a window that outlives the run must drop its pointer
    // before this function returns.
    if (window) picker->SetPickerChoice(nullptr);
    if (!choice.chosen) return std::nullopt;
    return Utf8Left(choice.text, kChoiceChars);
}

bool PickShare(const char* instance, std::string& session, std::string& share) {
    if (gPickerOpen) return false;
    if (!TablesInitialized()) {
        MessageDlgQuiet("Не проинициализированы таблицы.", "", TMsgDlgType::mtError, mbOK, 0);
        return false;
    }
    const std::optional<std::string> text = Pick("tor_tab_share", instance);
    if (!text) return false;
    session = Utf8Left(*text, 1);
    // The offset is the letter's size in bytes, not 1, so a session letter that takes two bytes in
    // UTF-8 is skipped whole.
    share = TrimEx(std::string_view(*text).substr(session.size()));
    return true;
}

}  // namespace

bool SelectShare(std::string& session, std::string& share) { return PickShare("SELECT", session, share); }

bool SelectShareZ(std::string& session, std::string& share) { return PickShare("SELECTZ", session, share); }

bool SelectClient(std::string& client) {
    // The flag is tested first, so a request made while a picker runs returns before the tables
    // check.
    if (gPickerOpen || !CheckTablesInitialized("")) return false;
    const std::optional<std::string> text = Pick("dep_tab_client_br", "SELECT");
    if (!text) return false;
    client = TrimEx(*text);
    return true;
}
