/*
 * Applies order messages C and A to the tables of a trading system and tells the quote registry of
 * the change. Each entry point checks the quote table and the body length, then hands the
 * operation letter and the fields to its internal function. That one fills a Tzav_KVR, logs the
 * fields with the broker codes masked, writes the own-order table, and then edits the quote row,
 * calling the registry while that edit is open. The two edits follow one another and do not
 * overlap. Window messages and the notice go out after the last edit has ended.
 */
#include "session/trading/ApServ_client1_zav.h"

#include <charconv>
#include <cmath>

#include "foundation/DebugLog.h"
#include "foundation/IntText.h"
#include "foundation/LogCategories.h"
#include "foundation/MessageStats.h"
#include "foundation/mxNumberText.h"
#include "foundation/mxStrings.h"
#include "net/tuz_shared.h"
#include "platform/AppMessages.h"
#include "session/trading/TorgFieldNames.h"
#include "session/trading/TorgRowChange.h"

namespace {

const char* const kCotir = "tor_tab_cotir";
const char* const kZav = "tor_tab_zav";
const char* const kZavAddr = "tor_tab_zavaddr";

void Log(const std::string& text, const std::string& category) { WriteLog(1, 1, text, category); }

Currency Curr(const std::string& text) { return TextToCurr(text); }
// Blank text gives zero without reaching TextToCurr, so an optional amount may be left empty in a
// message.
Currency CurrOrZero(const std::string& text) { return TrimEx(text).empty() ? Currency{} : TextToCurr(text); }
// Blank text and text that is not a number both give 0.
std::int32_t IntOrZero(const std::string& text) { return StrToIntDef(TrimEx(text), 0); }

// An own code counts only when both sides have one: an empty code is nobody's.
bool SameCode(const std::string& own, const std::string& code) { return !own.empty() && own == code; }

// A table without a dataset comes back as null, so callers need only one test before they open an
// edit.
std::shared_ptr<Td_table_description> WithDataset(TApserv_internal_data_item& torg, const char* name,
                                                  const std::string& category) {
    std::shared_ptr<Td_table_description> t = torg.get_table(name, category);
    return t && t->has_dataset() ? t : nullptr;
}

bool Ready(const std::shared_ptr<Td_table_description>& t) {
    return t && t->has_dataset() && t->state.load() == TTableState::Active;
}

// The quote table the trading system keeps, looked up when it has none yet.
std::shared_ptr<Td_table_description> QuoteTable(TApserv_internal_data_item& torg) {
    // The trading system holds the table weakly; the shared pointer returned here keeps it alive
    // while the caller works on it.
    std::shared_ptr<Td_table_description> t = torg.pcotir.lock();
    return t ? t : torg.get_table(kCotir, "error");
}

// "TorgSoob.<service>: <letter>-<operation> " and every field trimmed with ";".
void LogFields(const std::string& wservis, char letter, char operation, const TStrArray& fields) {
    // A line nobody would see is not built: the handlers run for every order of the market.
    static const char kTorgMessKind = LogCategoryCode("torgMess");
    if (LogKindSilent(kTorgMessKind)) return;
    std::string line = "TorgSoob." + wservis + ": " + letter + "-" + operation + " ";
    for (const std::string& f : fields) line += TrimEx(f) + ";";
    Log(line, "torgMess");
}

// A field the dataset does not have reads as empty text, the same as a field that is there and
// empty.
std::string Text(TClientDataSet& ds, const TFieldName& field) {
    const TField* f = ds.FindField(field);
    return f ? f->AsString() : std::string();
}

// The quote row as the old order.
void ReadOrder(TClientDataSet& ds, Tzav_KVR& z, bool withCodes) {
    // A missing field and a null one both read as zero, here and in the two helpers below, so a
    // row with fewer columns still gives a complete order.
    auto cur = [&](const TFieldName& field) {
        const TField* f = ds.FindField(field);
        return f && !f->IsNull() ? f->AsCurrency() : Currency{};
    };
    auto num = [&](const TFieldName& field) {
        const TField* f = ds.FindField(field);
        return f && !f->IsNull() ? static_cast<std::int32_t>(f->AsLargeInt()) : 0;
    };
    auto when = [&](const TFieldName& field) {
        const TField* f = ds.FindField(field);
        return f && !f->IsNull() ? f->AsDateTime() : TDateTime{0};
    };
    z.zav = Text(ds, torgf::zav);
    z.vdat = when(torgf::vdat);
    z.dat = when(torgf::dat);
    z.summ = cur(torgf::summ);
    z.summ_obr = cur(torgf::summ_obr);
    z.kolich = cur(torgf::kolich);
    // Without withCodes this amount and the broker code below are left blank instead of being
    // taken from the row. The A handler reads its old order that way.
    z.summ_cup = withCodes ? cur(torgf::summ_cup) : Currency{};
    z.share = Text(ds, torgf::share);
    z.session = torg_first_char(Text(ds, torgf::session));
    z.tip_op = torg_first_char(Text(ds, torgf::tip_op));
    z.tip_dop = torg_first_char(Text(ds, torgf::tip_dop));
    z.br_cot = Text(ds, torgf::br_cot);
    z.c_reg = Text(ds, torgf::c_reg);
    z.c_st_pos = Text(ds, torgf::c_st_pos);
    z.c_st_opl = Text(ds, torgf::c_st_opl);
    z.c_sr_pos = num(torgf::c_sr_pos);
    z.c_sr_opl = num(torgf::c_sr_opl);
    z.c_dop = Text(ds, torgf::c_dop);
    z.brocer = withCodes ? Text(ds, torgf::brocer) : std::string();
    // The broker's second code is not read from the quote row, so it is cleared to keep a caller's
    // record from carrying an earlier value.
    z.brocer2.clear();
    z.subclient = Text(ds, torgf::subclient);
    const TField* nodrob = ds.FindField(torgf::nodrob_zav);
    z.nodrob_zav = nodrob && !nodrob->IsNull() && nodrob->AsBoolean();
    z.shlot_num = num(torgf::shlot_num);
}

// The old order goes only into quote messages, which a book takes only for its own instrument:
// without a caller that asks for it and without a book of the old or the new instrument the
// row's many fields are not read.
bool OldOrderWanted(TClientDataSet& ds, TApserv_internal_data_item& torg, Tcotir_main* registry, const Tzav_KVR& z,
                    const Tzav_KVR* zavOld) {
    if (zavOld) return true;
    if (!registry) return false;
    // Both instruments are asked for, because an E may give the order another share or session
    // than its row has. A D carries no instrument, so there the row's own share and session find
    // the book.
    return registry->find_book(torg.wservis, z.share, z.session) ||
           registry->find_book(torg.wservis, Text(ds, torgf::share), torg_first_char(Text(ds, torgf::session)));
}

// Locates the order's row in the quote table; the row's old order goes into old when it is
// wanted (withCodes: with the broker's codes).
bool LocateOrder(TTorgTableEdit& edit, const TTorgKey& key, TApserv_internal_data_item& torg, Tcotir_main* registry,
                 const Tzav_KVR& z, const Tzav_KVR* zavOld, Tzav_KVR& old, bool withCodes) {
    // Both callers clear old.zav beforehand, so an empty number afterwards means that no old order
    // was read.
    const bool found = edit.Locate(key);
    // The old order has to be read now: the steps that follow overwrite the row or delete it.
    if (found && OldOrderWanted(edit.DataSet(), torg, registry, z, zavOld)) ReadOrder(edit.DataSet(), old, withCodes);
    return found;
}

// The row an E writes: the one found put in edit ("u"), or a new one with the order's number
// ("a"); answers which.
std::string OpenForChange(TTorgTableEdit& edit, bool found, const TTorgKey& key) {
    return edit.EditOrAppend(key, found) ? "u" : "a";
}

// The order's own fields of a message, from f[at] on.
void ReadOrderFields(const TStrArray& f, std::size_t at, Tzav_KVR& z) {
    // Takes seven fields without checking the count. C starts at 2 and needs f[8], hence its
    // minimum of nine fields; A starts at 3 and ends at f[9].
    z.session = torg_first_char(f[at]);
    z.share = f[at + 1];
    z.tip_op = torg_first_char(f[at + 2]);
    z.kolich = Curr(f[at + 3]);
    z.summ = Curr(f[at + 4]);
    z.zav = f[at + 5];
    z.tip_dop = torg_first_char(f[at + 6]);
}

// The order's clearing codes of a message, from f[at] on.
void ReadOrderCodes(const TStrArray& f, std::size_t at, Tzav_KVR& z) {
    // Takes six fields, again unchecked. C starts at 12 and so asks for more than 17 fields first;
    // A starts at 10 and ends at f[15], the last field its minimum of sixteen guarantees.
    z.c_reg = TrimEx(f[at]);
    z.c_st_pos = TrimEx(f[at + 1]);
    z.c_st_opl = TrimEx(f[at + 2]);
    z.c_sr_pos = IntOrZero(f[at + 3]);
    z.c_sr_opl = IntOrZero(f[at + 4]);
    z.c_dop = TrimEx(f[at + 5]);
}

// The fields every order table and the quote table share, each written as its kind.
void WriteCommon(TTorgTableEdit& edit, const Tzav_KVR& z) {
    // The row must already be in edit or insert state. Broker codes, dat, br_cot and the summ_obr
    // and summ_cup amounts are left to the callers, which treat them differently.
    edit.SetText(torgf::session, z.session.str());
    edit.SetText(torgf::share, z.share);
    edit.SetText(torgf::tip_op, z.tip_op.str());
    edit.SetCurrency(torgf::summ, z.summ);
    edit.SetCurrency(torgf::kolich, z.kolich);
    edit.SetDateTime(torgf::vdat, z.vdat);
    edit.SetText(torgf::tip_dop, z.tip_dop.str());
    edit.SetText(torgf::c_reg, z.c_reg);
    edit.SetText(torgf::c_st_pos, z.c_st_pos);
    edit.SetText(torgf::c_st_opl, z.c_st_opl);
    edit.SetInteger(torgf::c_sr_pos, z.c_sr_pos);
    edit.SetInteger(torgf::c_sr_opl, z.c_sr_opl);
    edit.SetText(torgf::c_dop, z.c_dop);
    edit.SetText(torgf::subclient, z.subclient);
    edit.SetBoolean(torgf::nodrob_zav, z.nodrob_zav);
    edit.SetInteger(torgf::shlot_num, z.shlot_num);
}

// What happened to an own-order or addressed-order table.
struct TOrderTableOutcome {
    // Set once the table has been opened for the change, even when a D then finds no row to mark.
    bool touched = false;
    bool found = false;
    LParam stateBefore = 0;  // the dataset's state before the post of an E (dsEdit, dsInsert)
};

// The publishing contexts of an order table: of a D's mark and of an E's row.
struct TOrderTableContexts {
    const char* marked;
    const char* written;
};

// An order in tor_tab_zav (updated set) or tor_tab_zavaddr: D marks a held row "n", E sets it.
TOrderTableOutcome WriteOrderTable(const std::shared_ptr<Td_table_description>& t, char operation, const Tzav_KVR& z,
                                   bool updated, const TOrderTableContexts& context) {
    TOrderTableOutcome out;
    if (!t) return out;
    // The edit lives only as long as this call, so it has ended before the caller opens one on the
    // quote table.
    TTorgTableEdit edit(t);
    out.touched = true;
    const TTorgKey key{{torgf::zav, Variant(z.zav)}};
    out.found = edit.Locate(key);
    if (operation == 'D') {
        if (out.found) {
            // The row stays in the table and only its state changes. A D for an order that is not
            // held changes nothing.
            edit.DataSet().Edit();
            edit.SetText(torgf::state, "n");
            edit.Post(context.marked);
        }
        return out;
    }
    edit.EditOrAppend(key, out.found);
    // An E also brings back a row that an earlier D marked "n".
    edit.SetText(torgf::state, "1");
    edit.SetText(torgf::brocer, z.brocer);
    edit.SetText(torgf::brocer2, z.brocer2);
    // Written as zero even when a C message brought an amount; that amount goes to the quote table
    // alone.
    edit.SetCurrency(torgf::summ_cup, Currency{});
    WriteCommon(edit, z);
    // Only the tor_tab_zav calls ask for this flag; the tor_tab_zavaddr call leaves the field
    // alone.
    if (updated) edit.SetBoolean(torgf::updated, true);
    // The state returned tells an edited row from an inserted one, and is passed on to the forms
    // with the change message.
    out.stateBefore = edit.Post(context.written);
    return out;
}

void PostZavChanged(LParam state) { post_to_all_forms(WM_APP_ZAV_CHANGED, 0, state); }

// "%g" of the C library in the C locale whatever the process's locale.
std::string General(double value) {
    char buffer[64];
    // Six significant digits: 101.25 stays "101.25", while 1234567 becomes "1.23457e+06".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

}  // namespace

void ApServ_client1_soob_C(const TTorgSoob& m) {
    // More than three characters are required, so both body[0] and the substr(2) that skips the
    // letter and its separator stay within the body.
    if (!Ready(QuoteTable(m.torg)) || m.body.size() <= 3) return;
    std::string result;
    // No records are passed for the new and old order, so the old one is read only when a book of
    // the old or new instrument exists.
    ApServ_client1_soob_C_internal_comm(m.torg, m.body[0], std::string_view(m.body).substr(2), result, nullptr, nullptr,
                                        m.soob, m.servis());
    torg_table_changed(m.servis(), m.soob.table_name);
}

void ApServ_client1_soob_C_internal_comm(TApserv_internal_data_item& torg, char operation, std::string_view fields,
                                         std::string& result, Tzav_KVR* zavNew, Tzav_KVR* zavOld,
                                         const TApServ_soob_item& soob, const std::string& wservis) {
    // Cleared before the checks, so a message that is refused leaves an empty result and not that
    // of an earlier call.
    result.clear();
    // Counted before the checks, while orderApplied is counted at the end; the difference is the
    // messages that stopped on the way.
    StatInc(MessageStats.orderEntered);
    if (operation == 'E') StatInc(MessageStats.orderSubE);
    if (operation == 'D') StatInc(MessageStats.orderSubD);
    const std::shared_ptr<Td_table_description> cotir = QuoteTable(torg);
    if (!Ready(cotir)) return;
    if (operation != 'E' && operation != 'D') {
        Log(std::string("ApServ_client1_soob_C_internal_comm: неизвестная операция: ") + operation, "error");
        return;
    }
    TStrArray f = tuz_split(fields, ";", 1);
    // An E needs two times and the seven order fields, f[0] to f[8]; a D needs only the order's
    // number and a time.
    if ((operation == 'E' && f.size() < 9) || (operation == 'D' && f.size() < 2)) {
        Log(std::string("ApServ_client1_soob_C_internal_comm: в сообщении мало полей: ") + operation, "error");
        return;
    }
    Tzav_KVR localNew, localOld;
    // A caller's record is filled in place. What the message does not carry stays as it was in
    // that record, so it should come in blank.
    Tzav_KVR& z = zavNew ? *zavNew : localNew;
    Tzav_KVR& old = zavOld ? *zavOld : localOld;
    if (operation == 'D') {
        z.zav = f[0];
        z.vdat = server_time_to_datetime(&torg, f[1]);
    } else {
        z.vdat = server_time_to_datetime(&torg, f[0]);
        z.dat = server_time_to_datetime(&torg, f[1]);
        ReadOrderFields(f, 2, z);
        // The fields from here on are optional, and each is read only when the count reaches it.
        // With twelve fields f[11] is still read, while the codes from f[12] on keep their
        // defaults.
        if (f.size() >= 10) z.br_cot = f[9];
        if (f.size() > 10) z.summ_obr = CurrOrZero(f[10]);
        if (f.size() > 11) z.summ_cup = CurrOrZero(f[11]);
        if (f.size() > 17) ReadOrderCodes(f, 12, z);
        if (f.size() > 18) {
            z.brocer = TrimEx(f[18]);
            // Another broker's code is dropped at once, so from here on a non-empty z.brocer means
            // an own order. The subclient below relies on this having been done.
            if (!SameCode(torg.brocer, z.brocer)) z.brocer.clear();
            // Masked after it has been read and before LogFields writes the fields, so the code
            // does not get into the log.
            f[18] = "*";
        }
        if (f.size() > 19) {
            if (!z.brocer.empty()) z.subclient = TrimEx(f[19]);
            f[19] = "*";
        }
        if (f.size() > 20) z.nodrob_zav = IntOrZero(f[20]) == 1;
        if (f.size() > 21) z.shlot_num = IntOrZero(f[21]);
    }
    LogFields(wservis, 'C', operation, f);
    old.zav.clear();

    // This settles an E. A D carries no broker code, so it is tried on the own-order table, and a
    // row found there makes it own.
    bool own = !z.brocer.empty();
    TOrderTableOutcome zav;
    if (own || operation == 'D') {
        zav = WriteOrderTable(WithDataset(torg, kZav, "error"), operation, z, true,
                              {"ApServ_client1_soob_C_internal_comm: {tor_tab_zav}.cl(1)",
                               "ApServ_client1_soob_C_internal_comm: {tor_tab_zav}.cl(2)"});
        if (zav.found) own = true;
    }
    // Ready was tested before the own-order table was written, so the dataset is tested once more
    // right before its edit opens.
    if (!cotir->has_dataset()) {
        Log("ApServ_client1_soob_C_internal_comm: не найдена таблица " + wservis + "/" + soob.table_name, "error");
        return;
    }
    // There may be no registry; the tables are then written all the same and only the calls to it
    // are left out.
    Tcotir_main* registry = cotir_main();
    {
        // The block bounds the edit, so for an E it has ended before PostZavChanged is called
        // below.
        TTorgTableEdit edit(cotir);
        const TTorgKey key{{torgf::zav, Variant(z.zav)}};
        const bool found = LocateOrder(edit, key, torg, registry, z, zavOld, old, true);
        if (operation == 'D') {
            if (!found) {
                Log("ApServ_client1_soob_C_internal_comm: нет информации о котировке " + wservis + "/" +
                        soob.table_name,
                    "error");
                return;
            }
            if (registry) {
                // On a D the registry is told while the row still exists; on an E it is told after
                // the post.
                registry->work_zav_cotir(torg, "d", z, old);
                if (zav.touched && own) registry->work_zav_own(torg, "d", z, old);
            }
            edit.Delete("ApServ_client1_soob_C_internal_comm: {torg.pcotir}.cl");
            result = "d";
            // A D leaves the function here, so it is counted here and not at the end.
            StatInc(MessageStats.orderApplied);
            return;
        }
        // The same letter goes to the caller and to the registry: "u" for a row that was found,
        // "a" for a new one.
        result = OpenForChange(edit, found, key);
        WriteCommon(edit, z);
        edit.SetCurrency(torgf::summ_obr, z.summ_obr);
        edit.SetCurrency(torgf::summ_cup, z.summ_cup);
        edit.SetDateTime(torgf::dat, z.dat);
        edit.SetText(torgf::br_cot, z.br_cot);
        edit.SetText(torgf::brocer, z.brocer);
        edit.Post("ApServ_client1_soob_C_internal_comm: {torg.pcotir}.cl");
        if (registry) {
            registry->work_zav_cotir(torg, result, z, old);
            if (zav.touched && own) registry->work_zav_own(torg, result, z, old);
        }
    }
    // An E of another broker did not touch the own-order table, so the forms get no message for
    // it.
    if (zav.touched) PostZavChanged(zav.stateBefore);
    StatInc(MessageStats.orderApplied);
}

void ApServ_client1_soob_A(const TTorgSoob& m) {
    if (!Ready(QuoteTable(m.torg)) || m.body.size() <= 3) return;
    std::string result, notice;
    ApServ_client1_soob_A_internal_comm(m.torg, m.body[0], std::string_view(m.body).substr(2), result, notice, nullptr,
                                        nullptr, m.servis());
    torg_table_changed(m.servis(), m.soob.table_name);
    // The notice is sent only here, after the internal function has returned and its edits have
    // ended.
    if (!notice.empty()) torg_mess_event("Z", notice, m.servis());
}

void ApServ_client1_soob_A_internal_comm(TApserv_internal_data_item& torg, char operation, std::string_view fields,
                                         std::string& result, std::string& notice, Tzav_KVR* zavNew, Tzav_KVR* zavOld,
                                         const std::string& wservis) {
    result.clear();
    notice.clear();
    StatInc(MessageStats.order2Entered);
    if (operation == 'E') StatInc(MessageStats.order2SubE);
    if (operation == 'D') StatInc(MessageStats.order2SubD);
    if (operation != 'E' && operation != 'D') {
        Log(std::string("ApServ_client1_soob_A_internal_comm: неизвестная операция: ") + operation, "error");
        return;
    }
    TStrArray f = tuz_split(fields, ";", 1);
    // An E needs sixteen fields: two broker codes, a time, seven order fields and six clearing
    // codes. A D needs the two codes, the order's number and a time.
    if ((operation == 'E' && f.size() <= 15) || (operation == 'D' && f.size() < 4)) {
        Log(std::string("ApServ_client1_soob_A_internal_comm: в сообщении мало полей: ") + operation, "error");
        return;
    }
    Tzav_KVR localNew, localOld;
    Tzav_KVR& z = zavNew ? *zavNew : localNew;
    Tzav_KVR& old = zavOld ? *zavOld : localOld;
    const std::string& own = torg.brocer;
    z.brocer = f[0];
    z.brocer2 = f[1];
    if (operation == 'D') {
        z.zav = f[2];
        z.vdat = server_time_to_datetime(&torg, f[3]);
    } else {
        z.vdat = server_time_to_datetime(&torg, f[2]);
        ReadOrderFields(f, 3, z);
        ReadOrderCodes(f, 10, z);
        if (f.size() > 16) {
            // The subclient is kept only when the first code is the own one. This is tested before
            // s_inform can clear that code.
            if (SameCode(own, z.brocer)) z.subclient = TrimEx(f[16]);
            f[16] = "*";
        }
        if (f.size() > 17) z.nodrob_zav = IntOrZero(f[17]) == 1;
        if (f.size() > 18) z.shlot_num = IntOrZero(f[18]);
    }
    // The message brings a single time, which serves for both dates of the order.
    z.dat = z.vdat;
    // Both codes are already in z, so masking them here affects only the log line.
    f[0] = "*";
    f[1] = "*";
    LogFields(wservis, 'A', operation, f);
    // With s_inform set the first code no longer counts: the tests below then rest on the second
    // code alone.
    if (torg.s_inform) z.brocer.clear();
    old.zav.clear();

    // With own code "AB", the codes "CD" and "EF" make a foreign order, while "CD" and "AB" or
    // "CD" and "*" do not. An empty own code matches nobody, which leaves only "*".
    const bool foreign = z.brocer2 != "*" && !SameCode(own, z.brocer) && !SameCode(own, z.brocer2);
    TOrderTableOutcome zav;
    if (!foreign) {
        zav = WriteOrderTable(WithDataset(torg, kZav, "error"), operation, z, true,
                              {"ApServ_client1_soob_A_internal_comm: {tor_tab_zav}.cl(1)",
                               "ApServ_client1_soob_A_internal_comm: {tor_tab_zav}.cl(2)"});
        // The outcome of this second table is not kept; the message to the forms follows
        // tor_tab_zav alone.
        if (torg.zav_addr)
            WriteOrderTable(WithDataset(torg, kZavAddr, "error"), operation, z, false,
                            {"ApServ_client1_soob_A_internal_comm: {tor_tab_zavaddr}.cl(1)",
                             "ApServ_client1_soob_A_internal_comm: {tor_tab_zavaddr}.cl(2)"});
    }
    // Shared by the exits that may still owe the forms a message. It has to be called when no
    // quote edit is open, as it posts to the forms.
    const auto finish = [&] {
        if (zav.touched) PostZavChanged(operation == 'E' ? zav.stateBefore : 0);
        StatInc(MessageStats.order2Applied);
    };
    // Without zav_addr the quote table is left alone, and both result and notice stay empty.
    if (!torg.zav_addr) {
        finish();
        return;
    }
    const std::shared_ptr<Td_table_description> cotir = WithDataset(torg, kCotir, "error");
    if (!cotir) {
        Log("ApServ_client1_soob_A_internal_comm: не найдена таблица " + wservis + "/tor_tab_cotir", "error");
        finish();
        return;
    }
    Tcotir_main* registry = cotir_main();
    {
        TTorgTableEdit edit(cotir);
        const TTorgKey key{{torgf::zav, Variant(z.zav)}};
        const bool found = LocateOrder(edit, key, torg, registry, z, zavOld, old, false);
        // A D whose row is not found skips both branches: the quote table is unchanged, result
        // stays empty, and the function ends through finish.
        if (operation == 'D' && found) {
            if (registry) registry->work_zav_addr(torg, "d", z, old);
            edit.Delete("ApServ_client1_soob_A_internal_comm: {tor_tab_cotir}.cl");
            result = "d";
            StatInc(MessageStats.order2Applied);
            return;
        }
        if (operation == 'E') {
            result = OpenForChange(edit, found, key);
            WriteCommon(edit, z);
            // An A message does not carry these amounts or br_cot, so they are reset; otherwise a
            // row written earlier by a C would keep its old values.
            edit.SetCurrency(torgf::summ_obr, Currency{});
            edit.SetCurrency(torgf::summ_cup, Currency{});
            edit.SetDateTime(torgf::dat, z.dat);
            edit.SetText(torgf::br_cot, "");
            edit.Post("ApServ_client1_soob_A_internal_comm: {tor_tab_cotir}.cl");
            if (registry) registry->work_zav_addr(torg, result, z, old);
        }
    }
    // A foreign order gets its quote row but no notice. A D gives none either, since its result is
    // "d" or empty.
    if ((result == "a" || result == "u") && (SameCode(own, z.brocer) || SameCode(own, z.brocer2) || z.brocer2 == "*")) {
        double price = z.summ.ToDouble();
        // The price is divided by cen and rounded to four decimals: 10 with cen 3 gives 3.3333. A
        // cen of zero or less leaves it as it is, which also avoids dividing by zero.
        if (torg.cen > 0) price = std::round(price * (1.0 / torg.cen) * 10000.0) / 10000.0;
        // Six parts joined by "~": for example "a~ABC~M~B~3.3333~50" for a new order of 50.
        notice = result + "~" + z.share + "~" + z.session.str() + "~" + z.tip_op.str() + "~" + General(price) + "~" +
                 General(z.kolich.ToDouble());
    }
    finish();
}
