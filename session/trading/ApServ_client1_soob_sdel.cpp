#include "session/trading/ApServ_client1_soob_sdel.h"

#include <exception>
#include <memory>
#include <string_view>
#include <utility>

#include "foundation/DebugLog.h"
#include "foundation/MessageStats.h"
#include "foundation/mxStrings.h"
#include "platform/AppMessages.h"
#include "session/client/T_system_control.h"
#include "session/trading/TorgCurrency.h"
#include "session/trading/TorgFieldNames.h"
#include "session/trading/TorgRowChange.h"
#include "session/trading/TorgSoobFields.h"
#include "session/store/d_server.h"

namespace {

constexpr char kShare[] = "tor_tab_share";
constexpr char kMirror[] = "tor_tab_sdel";
constexpr char kRoutine[] = "ApServ_client1_soob_S_int_comm: ";
// The protocol category of "torgMess" in the display and file masks.
constexpr std::int32_t kTorgMessCategory = 7;

void LogError(const std::string& text) { WriteLog(1, 1, kRoutine + text, "error"); }

// The first character of the trimmed text; a blank for a blank text.
TTorgChar FirstChar(const std::string& text) {
    const std::string trimmed = TrimEx(text);
    return trimmed.empty() ? TTorgChar::Ascii(' ') : torg_first_char(trimmed);
}

// The protocol line, with the participants' orders and codes and every later field masked.
void LogDealLine(const std::string& service, const TStrArray& f) {
    if (!prot_display_on(kTorgMessCategory) && !prot_file_on(kTorgMessCategory)) return;
    std::string line = "TorgSoob." + service + ": S-";
    for (std::size_t i = 0; i < f.size(); ++i) {
        const bool masked = (i >= 11 && i <= 14 && f.size() > 14) || (i >= 15 && i <= 16 && f.size() > 16) || i >= 17;
        line += (masked ? std::string("*") : TrimEx(f[i])) + ";";
    }
    WriteLog(1, 1, line, "torgMess");
}

Tlocsdel_KVR ReadDeal(const TStrArray& f, const TApserv_internal_data_item& torg) {
    Tlocsdel_KVR d;
    d.sdel = f[0];
    d.share = f[1];
    d.session = FirstChar(f[2]);
    d.mnem = f[3];
    d.summ = TorgCurr(f[4]);
    d.valut = f[5];
    d.kolich = TorgCurr(f[7]);
    // Any overflow shows here, before a table is touched.
    d.summp = CurrMul(d.summ, d.kolich);
    d.tip = FirstChar(f[8]);
    d.dat = server_time_to_datetime(&torg, f[9]);
    if (f.size() > 10 && !TrimEx(f[10]).empty()) d.summ_cup = TorgCurr(f[10]);
    if (f.size() > 14) {
        d.zsale = TrimEx(f[11]);
        d.bsale = TrimEx(f[12]);
        d.zbuy = TrimEx(f[13]);
        d.bbuy = TrimEx(f[14]);
    }
    // The clients of the sides, which a deal of the participant's own names after them: its
    // mirror row is whole when it arrives (the counterparty's side is emptied below).
    if (f.size() > 16) {
        d.csale = TrimEx(f[15]);
        d.cbuy = TrimEx(f[16]);
    }
    return d;
}

bool ZeroNumber(const std::string& sdel) { return sdel.size() >= 16 && sdel.compare(8, 8, "00000000") == 0; }

// The deal's columns that the mirror and the deals table share.
void WriteDealCommon(TTorgTableEdit& edit, const Tlocsdel_KVR& d) {
    const std::pair<std::string_view, Variant> columns[] = {
        {"dat", Variant::FromDateTime(d.dat)}, {"share", Variant(d.share)}, {"session", Variant(d.session.str())},
        {"tip", Variant(d.tip.str())},         {"summ", Variant(d.summ)},   {"kolich", Variant(d.kolich)}};
    for (const auto& [column, value] : columns) edit.Set(column, value);
}

// One side of the deal ("sale", "buy"): its order, broker and client codes.
void WriteDealSide(TTorgTableEdit& edit, const std::string& side, const std::string& order, const std::string& broker,
                   const std::string& client) {
    edit.Set("z" + side, Variant(order));
    edit.Set("b" + side, Variant(broker));
    edit.Set("c" + side, Variant(client));
}

// Mirrors an own deal once; answers the mirror dataset's state of the step: 3 appended, 0 there
// already. The step names what runs for the failure log.
int MirrorDeal(const std::shared_ptr<Td_table_description>& t, const Tlocsdel_KVR& d, std::string& step) {
    TTorgTableEdit edit(t);
    step = "t.ctable.GotoKey";
    if (edit.Locate({{"sdel", Variant(d.sdel)}})) return 0;
    step = "Append";
    TClientDataSet& ds = edit.DataSet();
    ds.Append();
    edit.Set("sdel", Variant(d.sdel));
    WriteDealCommon(edit, d);
    edit.Set("mnem", Variant(d.mnem));
    edit.Set("summp", Variant(d.summp));
    edit.Set("vdat", Variant::FromDateTime(d.dat));
    WriteDealSide(edit, "sale", d.zsale, d.bsale, d.csale);
    WriteDealSide(edit, "buy", d.zbuy, d.bbuy, d.cbuy);
    step = "Post";
    return edit.Post(std::string(kRoutine) + "{tor_tab_sdel}.cl");
}

void StoreDeal(const std::shared_ptr<Td_table_description>& t, const Tlocsdel_KVR& d, std::string& step) {
    step = "t.CRIT.Enter";
    TTorgTableEdit edit(t);
    step = "vls.sdel=" + d.sdel + " t.ctable.GotoKey";
    if (edit.Locate({{"sdel", Variant(d.sdel)}})) {
        WriteLog(1, 1,
                 kRoutine + std::string("Повторно пришла сделка ") + d.sdel + " от " +
                     FormatDateTime("dd.mm.yyyy hh:nn:ss", d.dat),
                 "error");
        step = "Edit";
        edit.DataSet().Edit();
    } else {
        step = "Append";
        edit.DataSet().Append();
        edit.Set("sdel", Variant(d.sdel));
    }
    WriteDealCommon(edit, d);
    edit.Set("valut", Variant(d.valut));
    edit.Set("summ_cup", Variant(d.summ_cup));
    // The mnemonic and the sides' orders and participants the message carries, where the table
    // keeps them: the row is whole when it arrives, as the table's next read gives it.
    const std::pair<const char*, const std::string*> carried[] = {
        {"mnem", &d.mnem}, {"zsale", &d.zsale}, {"bsale", &d.bsale}, {"zbuy", &d.zbuy}, {"bbuy", &d.bbuy}};
    for (const auto& [column, value] : carried)
        if (!value->empty() && edit.DataSet().FindField(column)) edit.Set(column, Variant(*value));
    step = "Post";
    edit.Post(std::string(kRoutine) + "{*" + t->name + "}");
    if (d.dat > t->vdat.load()) t->vdat.store(d.dat);
    step = "t.set_enable_clone_control(true)";
}

// The instrument's deal statistics; false when the instrument is not listed.
bool CountDeal(const std::shared_ptr<Td_table_description>& t, const Tlocsdel_KVR& d, std::string& step) {
    step = "seek share";
    TTorgTableEdit edit(t);
    if (!edit.Locate({{torgf::session, Variant(d.session.str())}, {torgf::share, Variant(d.share)}})) return false;
    step = "edit share";
    TClientDataSet& ds = edit.DataSet();
    ds.Edit();
    TField& summt = ds.FieldByName("summt");
    ds.FieldByName("summt1").SetValue(summt.Value());
    summt.SetAsCurrency(d.summ);
    ds.FieldByName("datt").SetAsDateTime(d.dat);
    TField& low = ds.FieldByName("sdel_min");
    if (low.AsCurrency() <= Currency{} || low.AsCurrency() > d.summ) low.SetAsCurrency(d.summ);
    TField& high = ds.FieldByName("sdel_max");
    if (high.AsCurrency() <= Currency{} || high.AsCurrency() < d.summ) high.SetAsCurrency(d.summ);
    TField& count = ds.FieldByName("kol_sdel");
    count.SetAsLargeInt(count.AsLargeInt() + 1);
    TField& quantity = ds.FieldByName("sdel_kol");
    quantity.SetAsCurrency(CurrAdd(quantity.AsCurrency(), d.kolich));
    TField& money = ds.FieldByName("sdel_mon");
    money.SetAsCurrency(CurrAdd(money.AsCurrency(), d.summp));
    step = "post share";
    edit.Post(std::string(kRoutine) + "pshare.cl");
    step = "t.set_enable_clone_control(true) :torg.pshare.set_enable_clone_control share";
    return true;
}

}  // namespace

void ApServ_client1_soob_S(const TTorgSoob& m) {
    if (m.body.size() <= 1) return;
    ApServ_client1_soob_S_int_comm(m.servis(), m.soob, m.body, m.torg);
}

void ApServ_client1_soob_S_int_comm(const std::string& service, const TApServ_soob_item& soob, const std::string& body,
                                    TApserv_internal_data_item& torg) {
    std::string step = "start";
    std::string table;  // the table being worked on, for the failure log
    try {
        StatInc(MessageStats.dealEntered);
        step = "razbor";
        const TStrArray f = torg_fields(body);
        if (f.size() < 10) return LogError("в сообщении меньше 10 полей");
        Tlocsdel_KVR d = ReadDeal(f, torg);
        LogDealLine(service, f);
        if (ZeroNumber(d.sdel)) return LogError("Cделка с кодом НОЛЬ " + d.sdel);

        // The deal as told, for the deals table; the own mirror keeps the own side only.
        const Tlocsdel_KVR told = d;
        // Own deal: only a non-empty own code that names a side makes one.
        const std::string own = TrimEx(torg.brocer);
        bool touched = false;
        int mirrorState = 0;
        if (!own.empty() && (own == d.bsale || own == d.bbuy)) {
            if (!d.tip.is('6')) {
                if (own == d.bsale) {
                    d.bbuy.clear();
                    d.cbuy.clear();
                } else {
                    d.bsale.clear();
                    d.csale.clear();
                }
            }
            const std::shared_ptr<Td_table_description> mirror = torg.get_table(kMirror, "table_war");
            if (mirror && mirror->has_dataset()) {
                table = kMirror;
                touched = true;
                mirrorState = MirrorDeal(mirror, d, step);
                if (mirrorState == dsInsert) torg_table_changed(service, kMirror);
            }
        }

        table = soob.table_name;
        Ttuz_database_xran* store = tuz_database_xran();
        const std::shared_ptr<Td_table_description> t = store ? store->find_table(table, service) : nullptr;
        if (!t) return LogError("не найдена таблица " + service + "/" + table);
        if (!t->has_dataset() || t->state.load() != TTableState::Active)
            return LogError("t.cl=NIL or t.status<>a " + service + "/" + table);
        StoreDeal(t, told, step);
        step = "tuz_database_xran.msg_proc";
        torg_table_changed(service, table);

        if (!d.tip.is('1') && !d.tip.is('6')) return;
        step = "share";
        table = kShare;
        const std::shared_ptr<Td_table_description> share = TorgTableFor(torg, kShare, "table_war");
        const bool counted = share && CountDeal(share, d, step);
        if (share && !counted) LogError("не найден торговый инструмент " + d.session.str() + "/" + d.share);
        if (counted) {
            step = "tuz_database_xran.msg_proc share";
            torg_table_changed(service, kShare);
            torg_mess_event("S", body, service, kShare);
        }
        // The windows learn of a mirrored deal whether or not its instrument is listed.
        if (touched) post_to_all_forms(WM_APP_SDEL_CHANGED, 0, mirrorState);
        if (counted) StatInc(MessageStats.dealFinished);
    } catch (const std::exception&) {
        LogError(step);
        if (!table.empty()) LogError(service + "/" + table);
        throw;
    }
}
