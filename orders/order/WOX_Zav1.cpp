/*
 * Carries an order from its fields to the server and waits for the outcome to show in the local
 * order table. The fields come from defaults, a table row or an instrument's presets, and become
 * one argument text in a fixed order of values. Sending a change and deleting take the same path:
 * note the local row's change time, sign and call the procedure, then wait for a later change. The
 * two waits share that time, so the first must precede the call. A failed step sets an error text
 * and leaves the sequence; the text is reported once, at the end.
 */
#include "orders/order/WOX_Zav1.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "foundation/DebugLog.h"
#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "foundation/TracedCriticalSection.h"
#include "foundation/mxDataset.h"
#include "orders/order/OrderSession.h"
#include "orders/order/ProcedureArgs.h"
#include "platform/AppMessages.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/TTorgSessionValues.h"
#include "session/client/money_format.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/store/d_server.h"
#include "session/store/d_table1.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/trading/TShareData.h"
#include "ui/controls/ShareQueries.h"
#include "ui/controls/SignKeyCheck.h"
#include "ui/controls/TradeTables.h"

namespace {

constexpr char kZavProcedure[] = "art_sp_zavedit_broc";
constexpr char kDeleteProcedure[] = "tor_sp_zavs_broc_delete";
constexpr auto kWaitStep = std::chrono::milliseconds(100);
constexpr auto kWaitWindowAfter = std::chrono::seconds(5);
constexpr auto kWaitLimit = std::chrono::seconds(40);

// SynchroZavData accepts a row in one of these states whatever its change time, so an order
// already finished answers at the first look-up instead of running into the time limit.
bool FinalState(char state) { return state == 'c' || state == 'n' || state == 'y'; }

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Null when there is no store; callers test for null before they ask for the dataset.
std::shared_ptr<Td_table_description> TradeTable(const char* name) {
    Ttuz_database_xran* store = tuz_database_xran();
    return store ? store->find_table(name, cur_torg_system_get()) : nullptr;
}

// Notes the order table's change messages while a wait lives, so that a step of the wait ends as
// soon as the dispatcher has put a row in, instead of sleeping out its 100 ms.
class ZavChangeWatch final : public MessageTarget {
public:
    ZavChangeWatch() { CreateHandle(); }
    ~ZavChangeWatch() override { DestroyHandle(); }
    bool changed = false;

protected:
    LResult HandleMessage(MessageId msg, WParam, LParam) override {
        if (msg == WM_APP_ZAV_CHANGED) changed = true;
        return 0;
    }
};

// The answer of a waited procedure call: its error, or nothing wrong. code is the request's result.
std::unique_ptr<TClientDataSet> CallAndWait(const std::shared_ptr<Td_table_description>& procedure,
                                            const std::string& args, std::int32_t& code, std::string& error) {
    // error is set on failure but not cleared here, so the caller hands it in empty. If it is
    // still empty on return, the code was 0 and the answer exists, which is why SendZav reads the
    // answer without a null test. An "error" field with empty text counts as success.
    std::unique_ptr<TClientDataSet> answer;
    code = d_server_zapros_get(0, procedure, args, answer);
    if (code != 0)
        error = "iRes=" + std::to_string(code);
    else if (!answer)
        error = "[VDS=nil]";
    else if (const TField* fault = answer->FindField("error"))
        error = fault->AsString();
    return answer;
}

std::string Text(TClientDataSet& dataSet, std::string_view name, bool trim = false) {
    std::string text;
    FieldAsStr(&dataSet, name, trim, text);
    return text;
}

}  // namespace

TWOXZav::TWOXZav() { Clear(); }

void TWOXZav::Clear() {
    zav.clear();
    brocer.clear();
    trader = 0;
    if (const TTorgClientMainFace* main = torg_client_main()) main->GetMainTorgSystem(brocer, trader);
    brocer2.clear();
    state = 'W';
    account = 0;
    // The participant must be settled before this point, because it stands in when the own list
    // yields no client. Without a main window both stay empty in that case.
    FirstOwnListClient(subclient);
    if (subclient.empty()) subclient = brocer;
    share.clear();
    session = TTorgChar();
    tip_dop = '6';
    tip_op = 's';
    kolich = summ = summ_obr = kolich_ob = rsumm = summ_cup = Currency{};
    brocer_client = 0;
    // One assignment resets the inherited part, where the c_ fields live; they are not cleared one
    // by one here.
    Terms() = NewZavTerms();
    lots.clear();
    reserved.clear();
    prim.clear();
    nodrob_zav = false;
    shlot_num = 0;
    zlocked = 0;
    defaultAccount = -1;
}

// Members are assigned while the checks run, so a failure leaves the object half read: fields
// before the failed check hold the new row, later ones their old values. Do not send or show the
// object when error is not empty.
void TWOXZav::ReadFromDataSet(TClientDataSet& ds, std::string& error) {
    error.clear();
    zav = Text(ds, "zav");
    if (zav.empty()) {
        error = "Не задан код заявки";
        return;
    }
    account = FieldAsIntDef(&ds, "account", 0);
    brocer = Text(ds, "brocer");
    if (brocer.empty()) {
        error = "Не задан участник торгов в заявке";
        return;
    }
    trader = FieldAsIntDef(&ds, "trader", 0);
    brocer2 = Text(ds, "brocer2");
    state = FieldFirstChar(ds.FindField("state"), 0);
    if (state == 0) {
        error = "Не задано состояние заявки";
        return;
    }
    const std::string op = Text(ds, "tip_op");
    if (op.empty()) {
        error = "Не задан тип операции";
        return;
    }
    if (op != "s" && op != "b") {
        error = "Неизвестный тип операции (продажа/покупка) (" + op + ")";
        return;
    }
    tip_op = op[0];
    // The operation type above must match as a whole text, whereas here the first character
    // decides: "6x" would be read as '6', and "x6" refused.
    const std::string kind = Text(ds, "tip_dop");
    if (kind.empty()) {
        error = "Не задан тип заявки";
        return;
    }
    if (std::string_view("126acdn").find(kind[0]) == std::string_view::npos) {
        error = "Неизвестный тип считанной заявки (" + kind + ")";
        return;
    }
    tip_dop = kind[0];
    share = Text(ds, "share");
    if (share.empty()) {
        error = "Не задан код торгового инструмента в заявке";
        return;
    }
    session = torg_first_char(Text(ds, "session"));
    if (session.empty()) {
        error = "Не задан код сессии в заявке";
        return;
    }
    subclient = Text(ds, "subclient");
    if (subclient.empty()) {
        error = "Не задан клиент участника торгов в заявке";
        return;
    }
    kolich = FieldAsInt64Def(&ds, "kolich", Currency{});
    kolich_ob = FieldAsInt64Def(&ds, "kolich_ob", Currency{});
    summ = FieldAsInt64Def(&ds, "summ", Currency{});
    summ_obr = FieldAsInt64Def(&ds, "summ_obr", Currency{});
    summ_cup = FieldAsInt64Def(&ds, "summ_cup", Currency{});
    // rsumm is not taken from the row. ArgsText sends it, so a caller that changes an order sets
    // it after this read.
    rsumm = Currency{};
    brocer_client = FieldAsIntDef(&ds, "brocer_client", 0);
    c_reg = Text(ds, "c_reg");
    c_st_pos = Text(ds, "c_st_pos");
    c_st_opl = Text(ds, "c_st_opl");
    c_sr_pos = FieldAsIntDef(&ds, "c_sr_pos", 0);
    c_sr_opl = FieldAsIntDef(&ds, "c_sr_opl", 0);
    c_dop = Text(ds, "c_dop");
    lots = Text(ds, "lots", true);
    nodrob_zav = FieldAsBoolDef(&ds, "nodrob_zav", false);
    shlot_num = FieldAsIntDef(&ds, "shlot_num", 0);
    reserved.clear();
    prim = Text(ds, "prim");
    // Comes last because the look-up needs the participant, client and session read above.
    FindDefaultAccount();
}

// Clear and SetFromPresets do not run this, so after changing the participant, client or session
// the caller runs it again.
void TWOXZav::FindDefaultAccount() { defaultAccount = FindClearingAccount(brocer, subclient, session.view()); }

// tip_op is read here and not set: the caller chooses the side first, since it decides which price
// bound is taken. The quantity is left at zero to be filled in.
bool TWOXZav::SetFromPresets(const TShareData* descriptor) {
    if (!descriptor) return false;
    state = 'W';
    share = descriptor->share;
    session = descriptor->session;
    kolich = Currency{};
    summ = tip_op == 's' ? descriptor->max_sum : descriptor->min_sum;
    std::int64_t nearest = 0;
    // Both arguments are raw currency units, so the step is scaled and rounded to a whole number;
    // a plain cast could lose a unit when the product falls just below it. A false answer means
    // the bound is off the step, and the nearest value replaces it.
    if (!price_step_round(summ.raw, std::llround(descriptor->c_chag * Currency::kScale), nearest))
        summ = Currency::FromRaw(nearest);
    // ArgsText sends summ_obr and not summ, so without this copy the preset price would not reach
    // the server.
    summ_obr = summ;
    zlocked = 0;
    prim.clear();
    return true;
}

// The server receives the values without names, so their order and number are the contract: a
// value added, dropped or moved shifts the meaning of those after it. On false the text is
// incomplete and must not be sent. The members summ, kolich_ob, state, brocer, trader and
// shlot_num take no part.
bool TWOXZav::ArgsText(std::string& text, std::string& error) const {
    text.clear();
    error.clear();
    // Puts the comma before a value unless the text is still empty, which holds for the first
    // value alone. plain below adds its comma unconditionally, so it cannot open the list.
    const auto quoted = [&](const char* field, std::string_view value) {
        std::string fault;
        if (!text.empty()) text += ',';
        if (AppendQuoted(text, value, fault)) return true;
        error = "Недопустимое значение поля " + std::string(field) + ": " + fault;
        return false;
    };
    const auto plain = [&](const std::string& value) { text += "," + value; };
    // An order without a number goes out under the placeholder number; SendZav treats both forms
    // as a new order.
    const std::string newZav = zav.empty() ? kNewZavNumber : zav;
    if (!quoted("zav", newZav) || !quoted("subclient", subclient) || !quoted("share", share) ||
        !quoted("session", session.view()) || !quoted("tip_op", std::string(1, tip_op)))
        return false;
    plain(CurrencyText4(kolich));
    plain(CurrencyText4(rsumm));
    if (!quoted("tip_dop", std::string(1, tip_dop)) || !quoted("prim", prim)) return false;
    // to_string promotes the byte to int, so 0 is sent as the digit "0"; appending the member
    // directly would add a character of code 0.
    plain(std::to_string(zlocked));
    plain(CurrencyText4(summ_obr));
    if (!quoted("brocer2", brocer2)) return false;
    plain(std::to_string(account));
    plain(std::to_string(brocer_client));
    plain(CurrencyText4(summ_cup));
    if (!quoted("c_reg", c_reg) || !quoted("c_st_pos", c_st_pos) || !quoted("c_st_opl", c_st_opl) ||
        !quoted("c_dop", c_dop))
        return false;
    plain(std::to_string(c_sr_pos));
    plain(std::to_string(c_sr_opl));
    if (!quoted("lots", lots)) return false;
    plain(nodrob_zav ? "1" : "0");
    // Empty, but still needed to keep the list at 24 values.
    return quoted("reserved", reserved);
}

// Both outputs are cleared before the key check, so a refusal there gives the caller an empty
// number, the sign of failure. The steps run in a lambda so that a return from any of them arrives
// at the single report below.
void TWOXZav::SendZav(char& stateOut, std::string& zavOut) {
    stateOut = 0;
    zavOut.clear();
    if (!CheckSignKey(true)) return;

    std::string error;
    std::int32_t code = 0;
    std::unique_ptr<TClientDataSet> answer;
    [&] {
        TDateTime changeTime = 0;
        std::string result;
        // A change first notes the present row's time in changeTime. A new order has no row yet
        // and skips this; changeTime stays 0, and the wait after the call then accepts the first
        // row with the new number.
        if (!zav.empty() && zav != kNewZavNumber) {
            if (!SynchroZavData(zav, changeTime, result)) {
                error = "SynchroZavData_1";
                return;
            }
            // A result starting "ZS:" means the order is already in a final state, so the change
            // is refused before anything is sent.
            if (StartsWith(result, "ZS:")) {
                error = "SynchroZavData_1 " + result;
                return;
            }
        }
        const std::shared_ptr<Td_table_description> procedure = FindProcedure(kZavProcedure);
        if (!procedure) {
            error = std::string("Не найдена таблица (") + kZavProcedure + ")";
            return;
        }
        // Must precede ArgsText, which fails on an apostrophe. The cleaned texts stay in the
        // object, so the caller sees what was sent. The other quoted fields are not cleaned and
        // can still be refused.
        ZavTextClean(prim);
        ZavTextClean(c_dop);
        const double multiplier = cen_value();
        // The raw rsumm is divided by the multiplier and rounded to a whole quantity. This has to
        // happen before ArgsText, which sends lots.
        FormatLotQuantity(session, share, true, std::llround(static_cast<double>(rsumm.raw) / multiplier), lots);
        std::string args;
        if (!ArgsText(args, error)) return;
        // Signing comes after the text is complete, since a later edit would no longer match the
        // signature. An empty result means that no signature was made.
        args = SignArgs(args);
        if (args.empty()) {
            error = "не поставлена ЭЦП по ключу " + SignKeyIdent();
            return;
        }
        answer = CallAndWait(procedure, args, code, error);
        if (!error.empty()) return;
        const TField* answeredZav = answer->FindField("zav");
        if (!answeredZav) {
            error = "не возвращен номер заявки";
            return;
        }
        const TField* answeredState = answer->FindField("state");
        if (!answeredState) {
            error = "не возвращено состояние заявки";
            return;
        }
        // Set before the second wait, so the caller may get a state letter although a later step
        // fails; zavOut is what tells success.
        stateOut = FieldFirstChar(answeredState, 0);
        const std::string number = answeredZav->AsString();
        // With this setting off, the server's answer is enough and the number is returned before
        // the local table need show the order.
        if (!TorgClientParams.waitforbackread) {
            zavOut = number;
            return;
        }
        if (!SynchroZavData(number, changeTime, result)) {
            error = "SynchroZavData_2";
            return;
        }
        // A withdrawn order counts as failed unless a deal already names it. So "ZS:n" with a deal
        // still returns the number, as do the final states 'c' and 'y'.
        if (StartsWith(result, "ZS:n") && !ZavHasDeal(number)) {
            error = "SynchroZavData_2 " + result;
            return;
        }
        zavOut = number;
    }();
    answer.reset();
    if (error.empty() || code == kZaprosAborted) return;
    const std::string head = "SendZav: ERROR\r\n" + error + "\r\n\r\n";
    // A time-out or the user's stop leaves the signed order on its way: it may be on the exchange.
    if (code == kZaprosTimedOut || code == kZaprosCancelled)
        ShowWarningAndLog(head + "Исход неизвестен: заявка могла поступить на биржу. Проверьте список заявок",
                          "Чтение из БД: неверные данные в заявке", true);
    else
        ShowWarningAndLog(head + "Заявка не была изменена/добавлена", "Чтение из БД: неверные данные в заявке", true);
}

// False with an empty error means that the key check or the user stopped the deletion before
// anything was sent. The price and quantity texts serve the question alone.
bool DeleteZavByNum(const std::string& zav, const std::string& priceText, const std::string& quantityText,
                    std::string& error, bool quiet, bool confirm) {
    error.clear();
    if (!CheckSignKey(true)) return false;
    if (confirm) {
        std::string question = "Подтвердите удаление заявки с номером\r\n" + zav + "\r\n";
        if (!priceText.empty()) question += "\r\nцена\t=" + priceText;
        if (!quantityText.empty()) question += "\r\nкол-во\t=" + quantityText;
        if (AskAndLog(question, "Запрос на удаление заявки", MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) == IDNO)
            return false;
    }
    [&] {
        // Starting from 0, the first wait accepts whatever row is there, stores its time and
        // clears its updated flag, so the second wait cannot end on that old change.
        TDateTime changeTime = 0;
        std::string result;
        if (!SynchroZavData(zav, changeTime, result)) {
            error = "SynchroZavData_1";
            return;
        }
        if (StartsWith(result, "ZS:")) {
            error = "DeleteZavByNum_1 " + result;
            return;
        }
        const std::shared_ptr<Td_table_description> procedure = FindProcedure(kDeleteProcedure);
        if (!procedure) {
            error = std::string("Не найдена таблица (") + kDeleteProcedure + ")";
            return;
        }
        std::string args, fault;
        if (!AppendQuoted(args, zav, fault)) {
            error = "Недопустимое значение поля zav: " + fault;
            return;
        }
        args = SignArgs(args);
        if (args.empty()) {
            error = "не поставлена ЭЦП по ключу " + SignKeyIdent();
            return;
        }
        std::int32_t code = 0;
        // The answer is dropped at once, because the error text is all that is needed: a request
        // code other than 0 has already become "iRes=" with its number.
        if (CallAndWait(procedure, args, code, error), !error.empty()) return;
        // Here a change alone is not enough. A row that changed without reaching a final state
        // leaves result empty and is reported as a failure, and so is "ZS:c"; "ZS:n" passes.
        if (!SynchroZavData(zav, changeTime, result))
            error = "SynchroZavData_2";
        else if (!StartsWith(result, "ZS:n"))
            error = "DeleteZavByNum_2 " + result;
    }();
    // The text is completed before quiet is looked at, so a caller that suppresses the box
    // receives the full message to show itself.
    if (error.empty()) return true;
    error = "DeleteZavByNum ERROR: " + error + "\r\n\r\nЗаявка не была удалена";
    if (!quiet) ShowWarningAndLog(error, "Удаление заявки " + zav, true);
    return false;
}

// args goes out exactly as given: quoting and commas are the caller's work. On failure the name
// and arguments appear in the warning's caption.
bool TraderClientAdminProc(const std::string& name, const std::string& args) {
    std::string error;
    if (const std::shared_ptr<Td_table_description> procedure = FindProcedure(name)) {
        std::int32_t code = 0;
        CallAndWait(procedure, args, code, error);
    } else {
        error = "Не найдена таблица " + name;
    }
    if (error.empty()) return true;
    ShowWarningAndLog("TraderClientAdminProc ERROR: " + error + "\r\nЗапрос не был исполнен",
                      "Запрос " + name + " " + args, true);
    return false;
}

// changeTime works both ways: it comes in as the time already seen and goes out as the accepted
// row's time, ready for the next wait. It is untouched on failure. An empty result with true means
// a change that is not final.
bool SynchroZavData(const std::string& zav, TDateTime& changeTime, std::string& result) {
    result.clear();
    const std::shared_ptr<Td_table_description> table = TradeTable("tor_tab_zav");
    if (!table || !table->has_dataset()) {
        ShowWarningAndLog("Не найдена таблица: tor_tab_zav", "SynchroZavData", true);
        return false;
    }
    Clock& clock = ProcessClock();
    const Clock::TimePoint start = clock.Now();
    Clock::TimePoint now = start;
    std::unique_ptr<TWaitWindow> waitWindow;
    ZavChangeWatch watch;
    bool found = false;
    for (;;) {
        {
            // One look-up under the table's lock with the windows' clones held still; both are
            // released before the wait pumps, so that the dispatcher can put rows in meanwhile.
            T_CS_Guard hold(table->tableLock);
            // Locate moves the table's cursor, which the clones must not follow. The control is
            // switched back on below, so a new early exit inside this block has to restore it too.
            set_enable_clone_control(*table, false);
            TClientDataSet* ds = table->get_dataset();
            // A dataset in the middle of an edit or insert is left alone, because the search would
            // disturb the pending row; the next step tries again.
            if (ds && ds->State() != dsEdit && ds->State() != dsInsert && ds->Locate("zav", Variant(zav))) {
                const TField* vdatField = ds->FindField("vdat");
                const TDateTime vdat = vdatField && !vdatField->IsNull() ? vdatField->AsDateTime() : 0;
                const char state = FieldFirstChar(ds->FindField("state"), '?');
                const bool updated = FieldAsBoolDef(ds, "updated", false);
                // With a known time of 10:00:00, a row still at 10:00:00 in state 'W' without the
                // flag keeps the wait going; the same row at 10:00:01 ends it.
                if (updated || changeTime == 0 || vdat > changeTime || FinalState(state)) {
                    found = true;
                    changeTime = vdat;
                    if (FinalState(state)) result = std::string("ZS:") + state;
                    // Consumed under the same lock as the look-up, so that one change does not
                    // satisfy two waits.
                    if (updated) {
                        ds->Edit();
                        ds->FieldByName("updated").SetAsBoolean(false);
                        SafePost(ds);
                    }
                }
            }
            set_enable_clone_control(*table, true);
        }
        // Tested before the limits, so a row found at the last look-up still counts as success.
        if (found) break;
        now = clock.Now();
        const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - start);
        // Opened once, from the fifth full second on, so short waits pass without a window.
        if (waited >= kWaitWindowAfter && !waitWindow) waitWindow = OpenWaitWindow("Ожидание завершения процесса");
        if (waitWindow) {
            char ticker[64];
            // Whole seconds, padded to two digits: 7 s shows as "0 мин. 07 сек.".
            std::snprintf(ticker, sizeof ticker, "%lld мин. %02lld сек.", static_cast<long long>(waited.count() / 60),
                          static_cast<long long>(waited.count() % 60));
            waitWindow->SetTicker(ticker);
        }
        const TTorgClientMainFace* main = torg_client_main();
        // The limit is checked once per step, so the wait ends at the first step past 40 s and not
        // exactly on it.
        if ((main && main->AppState() == "Working_Disc") || now - start > kWaitLimit ||
            (waitWindow && waitWindow->Stopped()) || ApplicationTerminated()) {
            result = "TOU";
            break;
        }
        // Cleared right before the pump, so that a message handled in an earlier step does not cut
        // this one short.
        watch.changed = false;
        clock.PumpUntil(now + kWaitStep, [&] { return watch.changed; });
    }
    waitWindow.reset();
    // Of the ways to end without a row, the time limit alone is reported; a lost link or the
    // user's stop stays silent here. After success now still holds the last failed pass, within
    // the limit, so nothing is shown.
    if (now - start > kWaitLimit) ShowWarningAndLog("ExtResult: " + result, "SynchroZavData", true);
    return found;
}

// Without a deal table the answer is false, and SendZav then treats a withdrawn order as failed.
bool ZavHasDeal(const std::string& zav) {
    const std::shared_ptr<Td_table_description> table = TradeTable("tor_tab_sdel");
    if (!table || !table->has_dataset()) return false;
    T_CS_Guard hold(table->tableLock);
    set_enable_clone_control(*table, false);
    TClientDataSet* ds = table->get_dataset();
    const bool found = ds->Locate("zsale", Variant(zav)) || ds->Locate("zbuy", Variant(zav));
    set_enable_clone_control(*table, true);
    return found;
}

// Works byte by byte on UTF-8: the replaced characters are ASCII and cannot occur inside a longer
// sequence. A quote grows from one byte to three, so the text may outgrow the reserved size. For
// example, a'b;c becomes a”b,c.
void ZavTextClean(std::string& text) {
    std::string clean;
    clean.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '"':
            case '\'': clean += "\u201D"; break;
            case '`': clean += "\u2018"; break;
            case ';': clean += ','; break;
            default: clean += c;
        }
    }
    text = std::move(clean);
}
