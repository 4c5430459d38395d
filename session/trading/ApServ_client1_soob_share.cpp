/*
 * Turns the server's messages on instruments, auctions, index values, news and currency rates into
 * row changes in the client's tables. A handler splits the body into fields, checks how many there
 * are, finds its table, and edits the row through a TTorgTableEdit that holds the table's lock
 * while it lives. That object sits in an inner block or helper, so the lock is gone before
 * listeners are told of the change, and no two tables are held at once. Short messages and unknown
 * rows are logged and dropped, while an unreadable date in an f or E message throws before its row
 * is opened.
 */
#include "session/trading/ApServ_client1_soob_share.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/mxDateText.h"
#include "foundation/mxNumberText.h"
#include "foundation/mxStrings.h"
#include "net/tuz_shared.h"
#include "platform/AppMessages.h"
#include "platform/TextCodec.h"
#include "session/trading/TorgCurrency.h"
#include "session/trading/TorgFieldNames.h"
#include "session/trading/TorgRowChange.h"
#include "session/trading/TorgSoobFields.h"
#include "session/store/d_server.h"

namespace {

constexpr char kShare[] = "tor_tab_share";
constexpr char kShareAucs[] = "tor_tab_share_aucs";
constexpr char kValut[] = "spr_tab_valut";

void LogError(const std::string& text) { WriteLog(1, 1, text, "error"); }

// The share table when it can be changed, and the body long enough: the letters Q, 3, 4, V and H
// do nothing otherwise.
std::shared_ptr<Td_table_description> ShareTable(const TTorgSoob& m) {
    if (m.body.size() <= 1) return nullptr;
    return TorgTableFor(m.torg, kShare, "table_war");
}

// Changes the instrument's row under the share table's lock: found, the row is edited, changed
// and posted with the context; otherwise false and nothing changed.
template <class Change>
bool ChangeShareRow(const std::shared_ptr<Td_table_description>& t, const std::string& session,
                    const std::string& share, const std::string& context, const Change& change) {
    // The lock ends with this object, on return, so callers send their notices with the table
    // free. The change callback runs between Edit and Post; callers therefore convert the
    // message's numbers and times beforehand and hand in ready values. A callback that sets
    // nothing still leads to a Post and a true result.
    TTorgTableEdit edit(t);
    if (!edit.Locate({{torgf::session, Variant(session)}, {torgf::share, Variant(share)}})) return false;
    edit.DataSet().Edit();
    change(edit.DataSet());
    edit.Post(context);
    return true;
}

// A field's text that is a real, or null when empty.
Variant RealOrNull(const std::string& text) {
    // Null keeps "no value told" apart from a real zero: a blank text gives null, while "0" gives
    // 0.0.
    const std::string trimmed = TrimEx(text);
    return trimmed.empty() ? Variant::Null() : Variant(TextToFloat(trimmed));
}

// The date-time of an f message: the text without its last four characters, a date dd.mm.yyyy
// and an optional time; an empty date, the empty mask or a day of "00" give 0.
TDateTime IndexDateTime(const std::string& text) {
    // For example "05.03.24 10:15:00.000" becomes "05.03.24 10:15:00". A text of four characters
    // or fewer has nothing left after the cut and counts as empty.
    const std::string cut = TrimEx(text.size() > 4 ? std::string_view(text).substr(0, text.size() - 4) : "");
    // The blank date mask "  .  .    " trims to ".  .", which is the form compared here. The day
    // test looks at the first two characters alone, so "00.00.0000" gives 0 instead of reaching
    // the date check and throwing.
    if (cut.size() <= 3 || cut == ".  ." || cut.rfind("00", 0) == 0) return 0;
    const std::size_t blank = cut.find(' ');
    const std::string date = cut.substr(0, blank);
    const std::size_t dot1 = date.find('.');
    // When there is no first dot the search is skipped: npos + 1 wraps to 0 and would start again
    // from the beginning.
    const std::size_t dot2 = dot1 == std::string::npos ? dot1 : date.find('.', dot1 + 1);
    if (dot1 == std::string::npos || dot1 == 0) throw std::runtime_error("неверна дата day: " + cut);
    if (dot2 == std::string::npos) throw std::runtime_error("неверна дата month: " + cut);
    int year = TorgInt(date.substr(dot2 + 1));
    // Short years turn at 34: 34 becomes 2034 and 35 becomes 1935. Years from 1000 up stay as
    // written.
    if (year < 1000) year += year > 34 ? 1900 : 2000;
    TDateTime value = 0;
    // The text runs day, month, year but the encoder takes year, month, day. A date that is not in
    // the calendar, such as 31.02.2024, throws here.
    if (!TryEncodeDate(year, TorgInt(date.substr(dot1 + 1, dot2 - dot1 - 1)), TorgInt(date.substr(0, dot1)), value))
        throw std::runtime_error("неверная дата: " + cut);
    // What follows the first blank is the time. A lone ":" is what an unfilled time mask trims to
    // and counts as no time, leaving midnight.
    const std::string time = blank == std::string::npos ? std::string() : TrimEx(cut.substr(blank + 1));
    if (!time.empty() && time != ":") {
        TDateTime t = 0;
        if (!ParseTime(time, t, 0)) throw std::runtime_error("неверное время: " + cut);
        // A date-time counts days, so the time of day is added as a fraction: 12:00 adds 0.5.
        value += t;
    }
    return value;
}

// The news time: 14 digits yyyymmddhhnnss; an empty text is 0.
TDateTime NewsDateTime(const std::string& text) {
    const std::string s = TrimEx(text);
    if (s.empty()) return 0;
    TDateTime date = 0, time = 0;
    // The length and digit tests come first, so the substr calls stay inside the text and TorgInt
    // sees digits only. "20240305143015" reads as 5 March 2024, 14:30:15. Anything else that is
    // not empty throws, and the news item is not stored.
    if (s.size() != 14 || s.find_first_not_of("0123456789") != std::string::npos ||
        !TryEncodeDate(TorgInt(s.substr(0, 4)), TorgInt(s.substr(4, 2)), TorgInt(s.substr(6, 2)), date) ||
        !TryEncodeTime(TorgInt(s.substr(8, 2)), TorgInt(s.substr(10, 2)), TorgInt(s.substr(12, 2)), 0, time))
        throw std::runtime_error("неверное время новости: " + s);
    return date + time;
}

// The table a message of f or E writes: its type's table in the message's service.
std::shared_ptr<Td_table_description> MessageTable(const TTorgSoob& m) {
    // Gives null when there is no store or no such table. A table that is found may still lack a
    // dataset or not be active, so the callers test both before they edit.
    Ttuz_database_xran* store = tuz_database_xran();
    return store ? store->find_table(m.soob.table_name, m.servis()) : nullptr;
}

// Moves the table's newest time forward, never back: a late message with an older time changes its
// row but not this mark. The load and the store are two steps, so both callers run it while they
// still hold the table's edit.
void LaterVdat(Td_table_description& t, TDateTime vdat) {
    if (vdat > t.vdat.load()) t.vdat.store(vdat);
}

// ---- letter 4 ----

enum class ShareVariant { None, Parameters, AucStart, AucLink, AucSchedule, NewShare };

// The number of fields proposes the kind of message and the tag in field 6 confirms it; the
// six-field form has no tag. A right count with a wrong tag, or another count such as 7, gives
// None, for which the caller changes no row but still sends its notices.
ShareVariant VariantOf(const TStrArray& f) {
    const std::string tag = f.size() > 6 ? TrimEx(f[6]) : std::string();
    switch (f.size()) {
        case 6: return ShareVariant::Parameters;
        case 8: return tag == "AUCSS" ? ShareVariant::AucStart : ShareVariant::None;
        case 9: return tag == "AUCAC" ? ShareVariant::AucLink : ShareVariant::None;
        case 22: return tag == "AUCSX" ? ShareVariant::AucSchedule : ShareVariant::None;
        // Fields 0 to 39 carry the data and field 40 must be the closing "#", so a text with an
        // extra or missing separator is not taken for a new instrument.
        case 41: return tag == "SHADD" && TrimEx(f[40]) == "#" ? ShareVariant::NewShare : ShareVariant::None;
        default: return ShareVariant::None;
    }
}

// The fields of a new instrument, 7 to 39, by how each is read.
enum class NewField { Text, Real, Curr, Flag, Ints };
struct NewShareField {
    const char* name;
    NewField kind;
};
// The position in this list is the message position less 7, so the order matters: "nominal" stands
// at index 4 and is read from field 11. An entry put in the middle would shift all the later ones.
constexpr NewShareField kNewShareFields[] = {
    {"name", NewField::Text},        {"mnem", NewField::Text},      {"sha_tip", NewField::Text},
    {"sha_vid", NewField::Text},     {"nominal", NewField::Real},   {"sha_valut", NewField::Text},
    {"valut", NewField::Text},       {"sha_klas", NewField::Text},  {"dat_end", NewField::Ints},
    {"lot", NewField::Curr},         {"max_share", NewField::Curr}, {"c_chag", NewField::Real},
    {"min_sum", NewField::Curr},     {"max_sum", NewField::Curr},   {"status_o", NewField::Text},
    {"block", NewField::Flag},       {"vdat", NewField::Ints},      {"blevel", NewField::Text},
    {"NDS", NewField::Real},         {"NDS_zinc", NewField::Flag},  {"flot", NewField::Flag},
    {"c_unit", NewField::Text},      {"c_upack", NewField::Text},   {"c_section", NewField::Text},
    {"c_group", NewField::Text},     {"c_descr", NewField::Text},   {"tip", NewField::Text},
    {"razdel_torg", NewField::Text}, {"show_broc", NewField::Text}, {"nodrob", NewField::Flag},
    {"zdopz", NewField::Text},       {"addr_zav", NewField::Flag},  {"br_emit", NewField::Flag},
};
// 33 entries starting at field 7 end at field 39, just before the closing "#". This catches an
// entry added or dropped, but not two that changed places.
static_assert(std::size(kNewShareFields) == 33);
constexpr std::size_t kNewShareFirst = 7;
// Must stay in step with the list: "valut" is at index 6, and 7 + 6 = 13.
constexpr std::size_t kNewShareCurrency = 13;  // the field of the instrument's currency

// Relies on VariantOf having seen 41 fields, since it does not check the size itself. A column the
// table lacks is passed over. Texts go in untrimmed, and a flag is true for exactly "1", so " 1"
// or "true" gives false. A date that can't be read is stored as 0.
void SetNewShareFields(TClientDataSet& ds, const TStrArray& f) {
    for (std::size_t i = 0; i < std::size(kNewShareFields); ++i) {
        const NewShareField& field = kNewShareFields[i];
        const std::string& text = f[kNewShareFirst + i];
        switch (field.kind) {
            case NewField::Text: SetFieldVariantIfExists(ds, field.name, Variant(text)); break;
            case NewField::Flag: SetFieldVariantIfExists(ds, field.name, Variant(text == "1")); break;
            case NewField::Curr: SetFieldCurrIfExists(ds, field.name, TorgCurr(text)); break;
            case NewField::Real: SetFieldCurrIfExists(ds, field.name, CurrFromReal(TorgReal(text))); break;
            case NewField::Ints: SetFieldCurrIfExists(ds, field.name, CurrFromReal(IntsToDateTime(text))); break;
        }
    }
}

// Fills a row the caller has already put into edit or append state; posting it is the caller's
// work. The field numbers used here are covered by the counts that VariantOf demands for the same
// variant.
void SetShareVariant(TClientDataSet& ds, ShareVariant variant, const TStrArray& f) {
    switch (variant) {
        case ShareVariant::AucLink:
            SetFieldVariantIfExists(ds, "aucs_code", Variant(f[7]));
            SetFieldVariantIfExists(ds, "aucs_mode", Variant(f[8]));
            break;
        case ShareVariant::AucStart: SetFieldVariantIfExists(ds, "auc_ss_time", Variant(f[7] == "1")); break;
        case ShareVariant::AucSchedule:
            SetFieldVariantIfExists(ds, "auc_ss_time", Variant(f[7] == "1"));
            for (int stage = 0; stage <= 6; ++stage) {
                const std::string name = "auc_s" + std::to_string(stage) + "_time";
                // Each stage takes two fields, its time in seconds and a flag: stage 0 reads
                // fields 8 and 9, stage 6 reads 20 and 21, the last of the 22.
                const std::size_t at = 8 + 2 * static_cast<std::size_t>(stage);
                SetFieldCurrIfExists(ds, name, CurrFromReal(SecondsToTimeOfDay(TorgReal(f[at]))));
                SetFieldVariantIfExists(ds, name + "_u", Variant(f[at + 1] == "1"));
            }
            break;
        case ShareVariant::Parameters:
            SetFieldCurrIfExists(ds, "min_sum", TorgCurr(f[2]));
            SetFieldCurrIfExists(ds, "max_sum", TorgCurr(f[3]));
            SetFieldCurrIfExists(ds, "lot", TorgCurr(f[4]));
            SetFieldCurrIfExists(ds, "c_chag", CurrFromReal(TorgReal(f[5])));
            break;
        case ShareVariant::NewShare: SetNewShareFields(ds, f); break;
        case ShareVariant::None: break;
    }
}

// The number in brackets tells the five kinds of letter 4 apart in the post's context. None has no
// context because its row is never posted.
const char* PostContext(ShareVariant variant) {
    switch (variant) {
        case ShareVariant::AucLink: return "ApServ_client1_soob_4_comm: torg.pshare.cl(1)";
        case ShareVariant::AucStart: return "ApServ_client1_soob_4_comm: torg.pshare.cl(2)";
        case ShareVariant::AucSchedule: return "ApServ_client1_soob_4_comm: torg.pshare.cl(3)";
        case ShareVariant::Parameters: return "ApServ_client1_soob_4_comm: torg.pshare.cl(4)";
        case ShareVariant::NewShare: return "ApServ_client1_soob_4_comm: torg.pshare.cl(5)";
        case ShareVariant::None: break;
    }
    return "";
}

}  // namespace

// ---- small routines ----

TDateTime SecondsToTimeOfDay(double seconds) {
    // Whole days are dropped and the rest is a fraction of a day: 90000 seconds is 1.0417 days and
    // gives 0.0417, that is 01:00. Negative seconds give 0 unless they make whole days, which is 0
    // as well.
    const double days = seconds / 86400.0;
    const double fraction = days - std::trunc(days);
    return fraction < 0 ? 0 : fraction;
}

// Reads runs of digits and takes any other character as a separator, so "2024-03-05 14:30:15" and
// "2024.03.05/14.30.15" give the same time. The order is year, month, day, hour, minute, second
// and optionally milliseconds. Unlike the news time, a wrong count, an impossible date or a number
// too big for int gives 0 and no exception.
TDateTime IntsToDateTime(std::string_view text) {
    std::vector<int> values;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        int v = 0;
        const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), v);
        if (ec != std::errc()) return 0;
        values.push_back(v);
        // Continues behind the digits just read; without this the same number would be read again
        // for ever.
        i = static_cast<std::size_t>(end - text.data());
    }
    if (values.size() != 6 && values.size() != 7) return 0;
    TDateTime date = 0, time = 0;
    if (!TryEncodeDate(values[0], values[1], values[2], date) ||
        !TryEncodeTime(values[3], values[4], values[5], values.size() == 7 ? values[6] : 0, time))
        return 0;
    return date + time;
}

// A missing column is not an error here, unlike with FieldByName, so tables with fewer columns
// still take the rest of a message. The row must already be in edit or append state.
bool SetFieldVariantIfExists(TClientDataSet& ds, std::string_view field, const Variant& value) {
    TField* f = ds.FindField(field);
    if (!f) return false;
    f->SetValue(value);
    return true;
}

bool SetFieldCurrIfExists(TClientDataSet& ds, std::string_view field, Currency value) {
    TField* f = ds.FindField(field);
    if (!f) return false;
    f->SetAsCurrency(value);
    return true;
}

// ---- Q ----

void ApServ_client1_soob_Q(const TTorgSoob& m) {
    const std::shared_ptr<Td_table_description> t = ShareTable(m);
    if (!t) return;
    const TStrArray f = torg_fields(m.body);
    if (f.empty()) return LogError("ApServ_client1_soob_Q: в сообщении нет полей");
    // A T message changes no row: it goes on to the listeners without a table name. The share
    // table must be there all the same, because it was asked for above.
    if (f[0] == "T") {
        if (f.size() < 4) return LogError("ApServ_client1_soob_Q: в сообщении (Q.T) меньше 4-х полей");
        return torg_mess_event("Q", m.body, m.servis());
    }
    if (f[0] != "S") return LogError("ApServ_client1_soob_Q: неизвестный тип сообщения (Q." + f[0] + ")");
    if (f.size() < 5) return LogError("ApServ_client1_soob_Q: в сообщении (Q.S) меньше 5-и полей");
    // Anything but exactly "0" locks, so an empty field locks too.
    const bool locked = f[3] != "0";
    if (!ChangeShareRow(t, f[1], f[2], "ApServ_client1_soob_Q: torg.pshare.cl", [&](TClientDataSet& ds) {
            ds.FieldByName("auc_z_locked").SetAsBoolean(locked);
            ds.FieldByName("auc_z_status").SetAsString(f[4]);
        }))
        return LogError("ApServ_client1_soob_Q: не найден торговый инструмент " + f[1] + "/" + f[2]);
    // Reached after a successful post, with the lock already released. Listeners can then take the
    // share table and find the new values in it.
    torg_table_changed(m.servis(), kShare);
    torg_mess_event("Q", m.body, m.servis(), kShare);
}

// ---- R ----

namespace {

void AuctionState(const TTorgSoob& m, const TStrArray& f) {
    if (f.size() < 5) return LogError("ApServ_client1_soob_R: в сообщении (R.S) меньше 5 полей");
    const std::shared_ptr<Td_table_description> t = TorgTableFor(m.torg, kShareAucs, "table_war");
    if (!t) return;
    const bool locked = f[3] != "0";
    {
        TTorgTableEdit edit(t);
        TClientDataSet& ds = edit.DataSet();
        // The auction is the row whose first two key fields are its code and mode.
        const bool found = ds.IndexFieldCount() >= 2 && edit.Locate({{ds.IndexField(0).FieldName(), Variant(f[1])},
                                                                     {ds.IndexField(1).FieldName(), Variant(f[2])}});
        // An index with fewer than two fields also ends here, because the count is tested before
        // the second field is asked for. The return leaves the block and so frees the table.
        if (!found) return LogError("ApServ_client1_soob_R: не найден аукцион " + f[1] + "/" + f[2]);
        ds.Edit();
        ds.FieldByName("z_locked").SetAsBoolean(locked);
        ds.FieldByName("z_status").SetAsString(f[4]);
        edit.Post("ApServ_client1_soob_R: {tor_tab_share_aucs}.cl");
    }
    torg_table_changed(m.servis(), kShareAucs);
    torg_mess_event("R", m.body, m.servis(), kShareAucs);
}

// Undoes the link that the AUCAC form of letter 4 sets: instruments that point to the ended
// auction get a null code and mode. Several instruments may belong to one auction, so the whole
// table is walked instead of looking up one key.
void AuctionEnd(const TTorgSoob& m, const TStrArray& f) {
    if (f.size() < 3) return LogError("ApServ_client1_soob_R: в сообщении (R.D) меньше 3 полей");
    const std::shared_ptr<Td_table_description> t = TorgTableFor(m.torg, kShare, "table_war");
    if (!t) return;
    {
        TTorgTableEdit edit(t);
        TClientDataSet& ds = edit.DataSet();
        TField* code = ds.FindField("aucs_code");
        TField* mode = ds.FindField("aucs_mode");
        // Without both link columns no instrument can be tied to an auction, so nothing is changed
        // or announced.
        if (!code || !mode) return;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            // The null tests come first because a null field reads as an empty text; a message
            // with an empty code and mode would otherwise match rows that have no auction.
            if (code->IsNull() || mode->IsNull() || code->AsString() != f[1] || mode->AsString() != f[2]) continue;
            ds.Edit();
            code->SetValue(Variant::Null());
            mode->SetValue(Variant::Null());
            edit.Post("ApServ_client1_soob_R: torg.pshare.cl");
        }
    }
    // Sent even when no row matched, since the walk does not count its changes.
    torg_table_changed(m.servis(), kShare);
    torg_mess_event("R", m.body, m.servis(), kShare);
}

}  // namespace

// Field 0 picks the kind of message. T is handed to the listeners before any table is looked up,
// so it gets through even when the auction or share table is not available.
void ApServ_client1_soob_R(const TTorgSoob& m) {
    if (m.body.size() <= 1) return;
    const TStrArray f = torg_fields(m.body);
    if (f.empty()) return LogError("ApServ_client1_soob_R: в сообщении нет полей");
    if (f[0] == "T") {
        if (f.size() < 4) return LogError("ApServ_client1_soob_R: в сообщении (R.T) меньше 4 полей");
        return torg_mess_event("R", m.body, m.servis());
    }
    if (f[0] == "S") return AuctionState(m, f);
    if (f[0] == "D") return AuctionEnd(m, f);
    LogError("ApServ_client1_soob_R: неизвестный тип сообщения (R." + f[0] + ")");
}

// ---- f ----

void ApServ_client1_soob_F(const TTorgSoob& m) {
    const std::string& table = m.soob.table_name;
    const std::shared_ptr<Td_table_description> t = MessageTable(m);
    if (!t) return LogError("ApServ_client1_soob_F: не найдена таблица " + m.servis() + "/" + table);
    // The table is tested before the body, so a message for a table that is not ready is logged
    // even when its body is empty.
    if (!t->has_dataset() || t->state.load() != TTableState::Active)
        return LogError("ApServ_client1_soob_F: not t.is_load or status<>a " + m.servis() + "/" + table);
    if (m.body.size() <= 1) return;
    const TStrArray f = torg_fields(m.body);
    if (f.size() < 8) return LogError("ApServ_client1_soob_F: в сообщении меньше 8 полей");
    // Numbers and dates are converted before the row is opened: a bad date throws here with the
    // table untouched and no lock taken.
    const Variant indRez = RealOrNull(f[3]), prOpen = RealOrNull(f[4]), prClose = RealOrNull(f[5]);
    const TDateTime dat = IndexDateTime(f[6]);
    const TDateTime vdat = IndexDateTime(f[7]);
    {
        TTorgTableEdit edit(t);
        // Source, date and the two type fields together identify the row, so a repeated message
        // updates it instead of adding a second one. An empty date takes part in the key as 0.
        edit.EditOrAppend({{"istoch", Variant(f[0])},
                           {"dat", Variant::FromDateTime(dat)},
                           {"tip", Variant(f[1])},
                           {"tip_v", Variant(f[2])}});
        edit.Set("ind_rez", indRez);
        edit.Set("pr_open", prOpen);
        edit.Set("pr_close", prClose);
        edit.Set("vdat", Variant::FromDateTime(vdat));
        edit.Post("ApServ_client1_soob_F: {*" + table + "}");
        LaterVdat(*t, vdat);
    }
    torg_table_changed(m.servis(), table);
}

// ---- E ----

void ApServ_client1_soob_E(const TTorgSoob& m) {
    const std::string& table = m.soob.table_name;
    const std::shared_ptr<Td_table_description> t = MessageTable(m);
    if (!t) return LogError("ApServ_client1_soob_E: не найдена таблица " + m.servis() + "/" + table);
    if (!t->has_dataset()) return LogError("ApServ_client1_soob_E: t.cl=NIL " + m.servis() + "/" + table);
    if (t->state.load() != TTableState::Active)
        return LogError(std::string("ApServ_client1_soob_E: status=") + static_cast<char>(t->state.load()));
    if (m.body.size() <= 1) return;
    const TStrArray f = torg_fields(m.body);
    if (f.size() < 6) return LogError("ApServ_client1_soob_E: в сообщении меньше 6 полей");
    std::int32_t news = 0;
    const std::string newsText = TrimEx(f[0]);
    const auto [end, ec] = std::from_chars(newsText.data(), newsText.data() + newsText.size(), news);
    // The whole trimmed text must be a number. The reset matters for a text like "12a", where
    // from_chars succeeds and leaves 12; letters, an empty text and a number too big for 32 bits
    // also end as 0. The result is the row's key.
    if (ec != std::errc() || end != newsText.data() + newsText.size()) news = 0;
    const TDateTime vdat = NewsDateTime(f[1]);
    // A body without the text is stored whole, with an empty one.
    const std::string telo = f.size() > 6 ? f[6] : std::string();
    {
        TTorgTableEdit edit(t);
        edit.EditOrAppend({{"news", Variant(news)}});
        edit.Set("vdat", Variant::FromDateTime(vdat));
        edit.Set("istoch", Variant(f[2]));
        edit.Set("razdel", Variant(f[3]));
        edit.Set("grp", Variant(f[4]));
        edit.Set("name", Variant(f[5]));
        edit.Set("telo", Variant(telo));
        edit.Post("ApServ_client1_soob_E: {*" + table + "}");
        LaterVdat(*t, vdat);
    }
    torg_table_changed(m.servis(), table);
}

// ---- 3 ----

void ApServ_client1_soob_3(const TTorgSoob& m) {
    const std::shared_ptr<Td_table_description> t = ShareTable(m);
    if (!t) return;
    const TStrArray f = torg_fields(m.body);
    if (f.size() < 6) return LogError("ApServ_client1_soob_3: в сообщении меньше 6 полей");
    const std::string& side = f[2];
    const Currency kol = TorgCurr(f[4]), sum = TorgCurr(f[5]);
    // Fields 7 and 8 hold the second pair of quantity and sum. A message with fewer than 9 fields
    // has no such pair and writes zeros, so older values in the mcot_ columns do not stay behind.
    const bool second = f.size() >= 9;
    const Currency mkol = second ? TorgCurr(f[7]) : Currency{}, msum = second ? TorgCurr(f[8]) : Currency{};
    if (!ChangeShareRow(t, f[0], f[1], "ApServ_client1_soob_3: torg.pshare.cl", [&](TClientDataSet& ds) {
            // The side becomes part of the column names below ("b" gives cot_b_kol), so other
            // texts must stop here before FieldByName is asked for a column that does not exist.
            // The row is then posted unchanged and the message still announced.
            if (side != "s" && side != "b") return;
            const std::string s = side;
            ds.FieldByName("cot_" + s + "_kol").SetAsCurrency(kol);
            ds.FieldByName("cot_" + s + "_sum").SetAsCurrency(sum);
            ds.FieldByName("mcot_" + s + "_kol").SetAsCurrency(mkol);
            ds.FieldByName("mcot_" + s + "_sum").SetAsCurrency(msum);
        }))
        return LogError("ApServ_client1_soob_3: не найден торговый инструмент " + f[0] + "/" + f[1]);
    torg_table_changed(m.servis(), kShare);
    torg_mess_event("3", m.body, m.servis(), kShare);
}

// ---- 4 ----

void ApServ_client1_soob_4_comm(const TTorgSoob& m) {
    const std::shared_ptr<Td_table_description> t = ShareTable(m);
    if (!t) return;
    const TStrArray f = torg_fields(m.body);
    if (f.size() < 6) return LogError("ApServ_client1_soob_4_comm: в сообщении меньше 6 полей");
    const ShareVariant variant = VariantOf(f);
    // The rate is read before the share table is taken: one table lock at a time.
    double rate = 0;
    bool rateFound = false;
    // Field 13 can be read without a check because NewShare requires 41 fields. If the currency
    // has no rate, rateFound stays false and the row's valut_curs is left alone.
    if (variant == ShareVariant::NewShare)
        if (Ttuz_database_xran* store = tuz_database_xran())
            rateFound =
                store->lookup_float(kValut, m.servis(), rate, "curs", 0, {Variant(f[kNewShareCurrency])}, "valut");
    {
        TTorgTableEdit edit(t);
        TClientDataSet& ds = edit.DataSet();
        const bool found = edit.Locate({{torgf::session, Variant(f[0])}, {torgf::share, Variant(f[1])}});
        // A new instrument is the one kind that may add a row. The others need a listed
        // instrument, and the return here skips the notices as well.
        if (!found && variant != ShareVariant::NewShare)
            return LogError("ApServ_client1_soob_4_comm: не найден торговый инструмент " + f[0] + "/" + f[1]);
        if (variant != ShareVariant::None) {
            // A new instrument already listed updates its row: the list never holds it twice.
            if (found) {
                ds.Edit();
            } else {
                // An appended row starts without its key, so session and share are set by hand; in
                // a found row they already match.
                ds.Append();
                ds.FieldByName("session").SetAsString(f[0]);
                ds.FieldByName("share").SetAsString(f[1]);
            }
            SetShareVariant(ds, variant, f);
            if (variant == ShareVariant::NewShare && rateFound)
                SetFieldCurrIfExists(ds, "valut_curs", CurrFromReal(rate));
            edit.Post(PostContext(variant));
        }
    }
    // Reached for an unrecognised form too, provided the instrument is listed: no row changed, but
    // the listeners still get the body.
    torg_mess_event("4", m.body, m.servis(), kShare);
    torg_table_changed(m.servis(), kShare);
    post_to_all_forms(WM_APP_SHARE_CHANGED, '4', 0);
}

// ---- V ----

void ApServ_client1_soob_V(const TTorgSoob& m) {
    const std::shared_ptr<Td_table_description> t = ShareTable(m);
    if (!t) return;
    const TStrArray f = torg_fields(m.body);
    if (f.size() < 4) return LogError("ApServ_client1_soob_V: в сообщении меньше 4 полей");
    const Currency volume = TorgCurr(f[2]);
    const TDateTime when = server_time_to_datetime(&m.torg, f[3]);
    // Here the share comes first and the session second in the message, the reverse of letters 3,
    // 4 and H, hence the swapped arguments.
    if (!ChangeShareRow(t, f[1], f[0], "ApServ_client1_soob_V: torg.pshare.cl", [&](TClientDataSet& ds) {
            TField& dat = ds.FieldByName("dat");
            // The volume is taken when the row has no time or an earlier one: with dat at 10:00, a
            // message of 10:01 replaces it and one of 10:00 does not. The row's dat itself is not
            // moved. The row is posted and the change announced in either case.
            if (dat.IsNull() || dat.AsDateTime() < when) ds.FieldByName("all_cont").SetAsCurrency(volume);
        }))
        return LogError("ApServ_client1_soob_V: не найдена ЦБ " + f[1] + "/" + f[0]);
    torg_table_changed(m.servis(), kShare);
}

// ---- H ----

void ApServ_client1_soob_H(const TTorgSoob& m) {
    const std::shared_ptr<Td_table_description> t = ShareTable(m);
    if (!t) return;
    const TStrArray f = torg_fields(m.body);
    if (f.size() < 9) return LogError("ApServ_client1_soob_H: в сообщении меньше 9 полей");
    // The order follows the message: the seven names match fields 2 to 8, which is why at least 9
    // fields are required.
    static constexpr const char* kFields[] = {"s_curs",  "nmar_stav", "nmar_stav1", "min_sum",
                                              "max_sum", "min_cotir", "max_cotir"};
    Currency values[std::size(kFields)];
    // Converted before the row is opened, so the seven values are all ready before the table is
    // locked.
    for (std::size_t i = 0; i < std::size(kFields); ++i) values[i] = TorgCurr(f[2 + i]);
    if (!ChangeShareRow(t, f[0], f[1], "ApServ_client1_soob_H: torg.pshare.cl", [&](TClientDataSet& ds) {
            for (std::size_t i = 0; i < std::size(kFields); ++i) ds.FieldByName(kFields[i]).SetAsCurrency(values[i]);
        }))
        return LogError("ApServ_client1_soob_H: не найдена ЦБ " + f[0] + "/" + f[1]);
    torg_table_changed(m.servis(), kShare);
}

// ---- the currency rate ----

void ApServ_client1_soob_I_VC(const std::string&, const TApServ_soob_item&, const std::string& text,
                              TApserv_internal_data_item& torg) {
    const TStrArray f = tuz_split(text, "~", 5);
    if (f.size() < 2) return LogError("ApServ_client1_soob_I_VC: в сообщении меньше 2-х полей");
    const std::string& code = f[0];
    const double rate = TorgReal(f[1]);
    // Written as a negation so that a NaN, for which every comparison is false, is refused
    // together with zero and negative rates.
    if (!(rate > 0)) {
        char line[256];
        std::snprintf(line, sizeof line, "ApServ_client1_soob_I_VC: некорректные параметры: %s=%g", code.c_str(), rate);
        return LogError(line);
    }
    const Currency curs = CurrFromReal(rate);
    // The rate is kept in two places: copied into each instrument of the currency, then in the
    // currency's own row. The edit lives inside this if, so the share table is free before the
    // currency table is taken.
    if (const std::shared_ptr<Td_table_description> t = TorgTableFor(torg, kShare, "table_war")) {
        TTorgTableEdit edit(t);
        TClientDataSet& ds = edit.DataSet();
        TField* valut = ds.FindField("valut");
        TField* valutCurs = ds.FindField("valut_curs");
        // A share table without these columns skips the walk, and the currency table is still
        // updated below.
        if (valut && valutCurs)
            for (ds.First(); !ds.Eof(); ds.Next()) {
                // Letter case and outer blanks in the table's code do not matter here: " usd "
                // matches "USD". The code from the message is used as it came.
                if (!SameText(TrimEx(valut->AsString()), code)) continue;
                ds.Edit();
                valutCurs->SetAsCurrency(curs);
                edit.Post("ApServ_client1_soob_I_VC: torg.pshare.cl");
            }
    }
    if (const std::shared_ptr<Td_table_description> t = TorgTableFor(torg, kValut, "table_war")) {
        TTorgTableEdit edit(t);
        TClientDataSet& ds = edit.DataSet();
        // An unlisted currency ends the work quietly; no row is added for it, and the instruments
        // above keep the new rate.
        if (ds.IndexFieldCount() < 1 || !edit.Locate({{ds.IndexField(0).FieldName(), Variant(code)}})) return;
        ds.Edit();
        ds.FieldByName("curs").SetAsCurrency(curs);
        // The name is optional: with two fields the old one stays, while a third field that is
        // empty clears it.
        if (f.size() > 2) ds.FieldByName("name").SetAsString(f[2]);
        edit.Post("ApServ_client1_soob_I_VC: {spr_tab_valut}.cl");
    }
}
