/*
 * Deletes or updates rows of trading tables for the letters n, D and Z. Letter n removes one row
 * found by key, D clears tables wholly or by condition, and Z removes, changes or adds one row of
 * the best table. The D paths meet in DropRows, which holds the table's edit while the rows go;
 * the condition reaches it as a callback placed on the dataset. Change events and the TQSoob_KVR
 * records for the cotir_main registry are sent only after the edit has ended, so no table is held
 * while others react.
 */
#include "session/trading/ApServ_client1_del.h"

#include <cctype>
#include <exception>

#include "foundation/DebugLog.h"
#include "foundation/mxNumberText.h"
#include "foundation/mxStrings.h"
#include "foundation/mxWordProcs.h"
#include "platform/dataset/FilterExpr.h"
#include "session/trading/ApServ_umas_cotir.h"
#include "session/trading/TorgFieldNames.h"
#include "session/trading/TorgRowChange.h"
#include "session/store/d_server.h"

namespace {

const char* const kCotirBest = "tor_tab_cotir_best";
const char* const kMpoz = "tor_tab_mpoz";
const char* const kMpozClient = "tor_tab_mpoz_client";

void Log(const std::string& text, const std::string& category) { WriteLog(1, 1, text, category); }

// A field the table does not have reads as empty text, so a comparison with it fails quietly
// instead of raising.
std::string FieldText(TClientDataSet& ds, const char* field) {
    const TField* f = ds.FindField(field);
    return f ? f->AsString() : std::string();
}

// While it lives the dataset shows only the rows the callback takes; the dataset's own filter
// text, callback and switch come back when it goes.
class TScopedRowFilter {
public:
    // The old settings are copied in the initialiser list, before the body changes the first of
    // them.
    TScopedRowFilter(TClientDataSet& ds, TClientDataSet::FilterCallback accept)
        : ds_(ds), text_(ds.Filter()), filtered_(ds.Filtered()), callback_(ds.OnFilterRecord()) {
        // Switched off first, so the dataset never filters by a mix of old and new settings. The
        // text is cleared as well, leaving the callback as the sole judge of a row.
        ds_.SetFiltered(false);
        ds_.SetFilter("");
        ds_.SetOnFilterRecord(std::move(accept));
        ds_.SetFiltered(true);
    }
    ~TScopedRowFilter() {
        // A destructor that lets an exception out ends the program, so a failed restore is only
        // logged.
        try {
            ds_.SetFiltered(false);
            ds_.SetOnFilterRecord(callback_);
            ds_.SetFilter(text_);
            // The switch comes last, once the callback and text it acts on are back in place.
            ds_.SetFiltered(filtered_);
        } catch (const std::exception& e) {
            Log(std::string("TScopedRowFilter: фильтр таблицы не восстановлен: ") + e.what(), "error");
        }
    }
    // A copy would restore the saved settings a second time, over whatever had been set since.
    TScopedRowFilter(const TScopedRowFilter&) = delete;
    TScopedRowFilter& operator=(const TScopedRowFilter&) = delete;

private:
    TClientDataSet& ds_;
    std::string text_;
    bool filtered_;
    TClientDataSet::FilterCallback callback_;
};

// Deletes the rows the filter shows (every row without one) under the table's edit; how many.
std::int32_t DropRows(const std::shared_ptr<Td_table_description>& t, const TRowFilter* filter) {
    TTorgTableEdit edit(t);
    if (!filter) return PublishDeleteTable(*t, true, "ApServ_client1_soob_D_drop: {" + t->name + "}");
    // PublishDeleteTable is given no condition, so the rows are narrowed through the dataset
    // itself. Being declared after edit, hold is destroyed first: the old filter comes back while
    // the table is still held.
    TScopedRowFilter hold(edit.DataSet(), filter->accept);
    return PublishDeleteTable(*t, true, "ApServ_client1_soob_D_drop: {" + t->name + "}");
}

// "удалена 1 запись", "удалено 3 записи".
std::string DeletedText(std::int32_t count) {
    std::string deleted, records;
    PluralWord("удален", "о", "а", count, "о", "о", deleted);
    RecordsWord(records, count);
    return deleted + " " + records;
}

}  // namespace

// The star means "any value", so an empty field and a literal "*" are treated alike.
TTorgChar FirstCharOrStar(const std::string& text) {
    return text.empty() ? TTorgChar::Ascii('*') : torg_first_char(text);
}

// ---- n ----

void ApServ_client1_soob_delete(const TTorgSoob& m) {
    // Field 0 is the table name, field 1 is not used, and fields 2 and 3 are the key.
    // "tor_tab_mpoz_client~1~C7~T0" looks for client C7 with vidopl T0.
    const TStrArray f = torg_fields(m.body);
    if (f.size() < 3) {
        Log("ApServ_client1_soob_delete: в сообщении меньше 3 полей", "error");
        return;
    }
    const std::string& name = f[0];
    const std::string place = m.servis() + "/" + name;
    Ttuz_database_xran* store = tuz_database_xran();
    const std::shared_ptr<Td_table_description> t = store ? store->find_table(name, m.servis()) : nullptr;
    if (!t) {
        Log("ApServ_client1_soob_delete: не найдена таблица " + place, "error");
        return;
    }
    if (!t->has_dataset()) {
        Log("ApServ_client1_soob_delete: not t.is_load " + place, "error");
        return;
    }
    // Read once into a local, so the value tested and the value logged are the same even if the
    // state changes in between.
    const TTableState state = t->state.load();
    if (state != TTableState::Active) {
        Log("ApServ_client1_soob_delete: status=" + std::string(1, static_cast<char>(state)) + " " + place, "error");
        return;
    }
    // The key fields used below belong to this one table, so another name is refused even when its
    // table is found and active.
    if (name != kMpozClient) {
        Log("ApServ_client1_soob_delete: неизвестная таблица " + place, "error");
        return;
    }
    // The first test left at least 3 fields, so the unsigned subtraction cannot wrap. Three fields
    // give 1 and are refused; four give 2 and pass.
    if (f.size() - 2 < 2) {
        Log("ApServ_client1_soob_delete: недостаточно полей в индексе " + place, "error");
        return;
    }
    {
        TTorgTableEdit edit(t);
        // A row that is already gone is no error: the handler returns with no log line and no
        // change event.
        if (!edit.Locate({{torgf::client, Variant(f[2])}, {torgf::vidopl, Variant(f[3])}})) return;
        edit.Delete("ApServ_client1_soob_delete: {" + name + "}");
    }
    // Stands outside the block so that the edit has ended before the change is announced.
    torg_table_changed(m.servis(), name);
}

// ---- D ----

void ApServ_client1_soob_D(const TTorgSoob& m) {
    // Dropped without a log line: a bare "M" stops here, "M~" goes on.
    if (m.body.size() <= 1) return;
    const TStrArray f = torg_fields(m.body);
    if (f.empty()) {
        Log("ApServ_client1_soob_D: в сообщении нет полей", "error");
        return;
    }
    // Compared exactly after trimming. A sub-code other than Z, S, M or MC matches no branch and
    // is ignored silently.
    const std::string sub = TrimEx(f[0]);
    std::string text;
    if (sub == "Z") {
        if (f.size() < 5) {
            Log("ApServ_client1_soob_D(Z): в сообщении мало полей", "error");
            return;
        }
        // The last two arguments are crossed because the function takes tip_dop before tip_op,
        // while the message has them the other way round. "Z~T~ABC~B~1" means session T, share
        // ABC, tip_op B, tip_dop 1.
        ApServ_client1_soob_DZ(m.torg, TrimEx(f[1]), TrimEx(f[2]), text, TrimEx(f[4]), TrimEx(f[3]));
    } else if (sub == "S") {
        if (f.size() < 2) {
            Log("ApServ_client1_soob_D(S): в сообщении мало полей", "error");
            return;
        }
        if (TrimEx(f[1]).empty()) {
            Log("ApServ_client1_soob_D(S): не задан код сессии", "error");
            return;
        }
        ApServ_client1_soob_D_S(m.torg, text);
    } else if (sub == "M") {
        ApServ_client1_soob_D_M(m.torg, text);
    } else if (sub == "MC") {
        ApServ_client1_soob_D_MC(m.torg, text);
    }
}

void ApServ_client1_soob_DZ(TApserv_internal_data_item& torg, const std::string& session, const std::string& share,
                            std::string& text, const std::string& tip_dop, const std::string& tip_op) {
    text.clear();
    // A session that is empty or begins with a star, or a share of "*", ends the call, so this
    // message cannot clear rows across all sessions or all shares.
    if (FirstCharOrStar(session).is('*') || share == "*") return;
    // Only this table's absence is logged as "error"; the three below pass an empty category.
    ApServ_client1_soob_DZ_table(torg, "tor_tab_cotir", "error", session, share, tip_op, tip_dop);
    for (const char* table : {kCotirBest, "tor_tab_zav", "tor_tab_zavaddr"})
        ApServ_client1_soob_DZ_table(torg, table, "", session, share, tip_op, tip_dop);
    auto soob = std::make_unique<TQSoob_KVR>();
    soob->tip_soob = 'D';
    soob->podtip_soob = 'Z';
    soob->session = torg_first_char(session);
    soob->share = share;
    soob->tip_op = FirstCharOrStar(tip_op);
    soob->tip_dop = FirstCharOrStar(tip_dop);
    // Sent even when no row was deleted, and after all four tables have been released. The
    // registry takes ownership; without a registry the record is simply freed.
    if (Tcotir_main* registry = cotir_main()) registry->put_soob_share(torg, std::move(soob));
}

std::int32_t ApServ_client1_soob_DZ_table(TApserv_internal_data_item& torg, const std::string& table,
                                          const std::string& category, const std::string& session,
                                          const std::string& share, const std::string& tip_op,
                                          const std::string& tip_dop) {
    const std::shared_ptr<Td_table_description> t = torg.get_table(table, category);
    if (!t || !t->has_dataset()) {
        Log("ApServ_client1_soob_DZ(CT): не найдена таблица " + torg.wservis + "/" + table, category);
        return 0;
    }
    TClientDataSet& ds = *t->get_dataset();
    // The tables differ in their columns, so a condition counts only where the column exists. An
    // empty value or "*" sets no condition.
    const bool bySide = ds.FindField("tip_op") && tip_op != "*" && !tip_op.empty();
    const bool byType = ds.FindField("tip_dop") && tip_dop != "*" && !tip_dop.empty();
    // Where there is a state column only rows in state 1 are deleted; the others stay.
    const bool byState = ds.FindField("state") != nullptr;
    // The text serves the log line alone; accept is what picks the rows. A condition changed in
    // one must be changed in the other.
    TRowFilter filter;
    // An always-true start lets each condition be added with a leading AND, whichever of them
    // apply.
    filter.text = " 1=1 ";
    if (session != "*") filter.text += " AND session=" + QuotedFilterText(session) + " ";
    if (share != "*") filter.text += " AND share=" + QuotedFilterText(share) + " ";
    if (bySide) filter.text += " AND tip_op=" + QuotedFilterText(tip_op) + " ";
    if (byType) filter.text += " AND tip_dop=" + QuotedFilterText(tip_dop) + " ";
    if (byState) filter.text += " AND state='1' ";
    // The fields are found once: the callback reads them for every row of the table.
    struct Test {
        const TField* field;
        std::string value;
    };
    std::vector<Test> tests;
    const auto add = [&](bool on, const TFieldName& field, const std::string& value) {
        if (on) tests.push_back({ds.FindField(field), value});
    };
    // The share first: it refuses nearly every row of another instrument at the first test.
    add(share != "*", torgf::share, share);
    add(session != "*", torgf::session, session);
    add(bySide, torgf::tip_op, tip_op);
    add(byType, torgf::tip_dop, tip_dop);
    add(byState, torgf::state, "1");
    filter.accept = [tests](TClientDataSet&) {
        // A row must pass every test. Session and share are added without asking whether the
        // column exists, so a table lacking one refuses all rows here and nothing is deleted.
        for (const Test& t : tests)
            if (!t.field || t.field->AsString() != t.value) return false;
        return true;
    };
    const std::int32_t count = DropRows(t, &filter);
    if (count > 0)
        Log("ApServ_client1_soob_DZ(CT): из таблицы " + torg.wservis + "/" + table + " " + DeletedText(count) + " [" +
                filter.text + "]",
            "debug");
    return count;
}

std::int32_t ApServ_client1_soob_D_drop(TApserv_internal_data_item& torg, const std::string& table,
                                        const TRowFilter* filter, const std::string& category) {
    // The category goes to get_table only; the line logged below is always an "error".
    const std::shared_ptr<Td_table_description> t = torg.get_table(table, category);
    if (!t || !t->has_dataset()) {
        Log("ApServ_client1_soob_D_drop: не найдена таблица " + torg.wservis + "/" + table, "error");
        return 0;
    }
    const std::int32_t count = DropRows(t, filter);
    if (count > 0)
        Log("ApServ_client1_soob_D_drop: из таблицы " + torg.wservis + "/" + table + " " + DeletedText(count), "debug");
    return count;
}

void ApServ_client1_soob_D_S(TApserv_internal_data_item&, std::string& text) { text.clear(); }

void ApServ_client1_soob_D_M(TApserv_internal_data_item& torg, std::string& text) {
    text.clear();
    // A null filter empties the whole table.
    ApServ_client1_soob_D_drop(torg, kMpoz, nullptr, "error");
}

void ApServ_client1_soob_D_MC(TApserv_internal_data_item& torg, std::string& text) {
    text.clear();
    ApServ_client1_soob_D_drop(torg, kMpozClient, nullptr, "error");
    // The client table is emptied whole above, but here only rows with tip exactly "l" or "f" go,
    // whereas sub-code M clears this table completely.
    const TRowFilter lf{"tip='l' or tip='f'", [](TClientDataSet& row) {
                            const std::string tip = FieldText(row, "tip");
                            return tip == "l" || tip == "f";
                        }};
    ApServ_client1_soob_D_drop(torg, kMpoz, &lf, "error");
}

// ---- Z ----

void ApServ_client1_soob_Z(const TTorgSoob& m) {
    // An active table has its dataset: the one test covers both.
    const std::shared_ptr<Td_table_description> best = TorgTableFor(m.torg, kCotirBest);
    if (!best || m.body.size() <= 3) return;
    // The order is operation, session, share, tip_op, summ, kolich: "d~T~ABC~B~10.5~3" deletes the
    // row of T, ABC, B at 10.5.
    const TStrArray f = torg_fields(m.body);
    if (f.size() < 6) {
        Log("ApServ_client1_soob_Z: в сообщении мало полей: " + m.body, "error");
        return;
    }
    const char operation = f[0].empty() ? '\0' : f[0][0];
    const Currency summ = TextToCurr(f[4]);
    const Currency kolich = TextToCurr(f[5]);
    // Names the stage in progress; it is declared outside the try so the catch can tell where the
    // work stopped.
    const char* step = "t.CRIT.Enter";
    try {
        TTorgTableEdit edit(best);
        step = "SetKey";
        // The sum is part of the key, so 10.5 and 10.6 are separate rows. A new kolich changes a
        // row, a new summ means another one.
        const TTorgKey key{{torgf::session, Variant(f[1])},
                           {torgf::share, Variant(f[2])},
                           {torgf::tip_op, Variant(f[3])},
                           {torgf::summ, Variant(summ)}};
        step = "GotoKey";
        const bool found = edit.Locate(key);
        // A 'd' for a row that is not there matches neither branch and changes nothing. Any other
        // operation, an empty one included, edits the row or appends it.
        if (found && operation == 'd') {
            step = "Delete";
            edit.Delete("ApServ_client1_soob_Z: {torg.pcotir_best}.cl");
        } else if (operation != 'd') {
            step = found ? "Edit" : "Append";
            edit.EditOrAppend(key, found);
            edit.SetCurrency(torgf::kolich, kolich);
            step = "Post";
            edit.Post("ApServ_client1_soob_Z: {torg.pcotir_best}.cl");
        }
    } catch (const std::exception&) {
        Log(std::string("ApServ_client1_soob_Z: ") + step, "error");
        Log("ApServ_client1_soob_Z: " + best->wservis + "/" + best->name, "error");
        // Raised again so that the dispatch logs the reason and answers false; the event and the
        // registry record below are then not sent.
        throw;
    }
    torg_table_changed(m.servis(), m.soob.table_name);
    auto soob = std::make_unique<TQSoob_KVR>();
    soob->tip_soob = 'Z';
    // 'd' is passed on as 'D', and an empty operation stays '\0'. The cast is needed because
    // toupper is undefined for negative char values.
    soob->podtip_soob = static_cast<char>(std::toupper(static_cast<unsigned char>(operation)));
    soob->session = torg_first_char(f[1]);
    soob->share = f[2];
    soob->tip_op = torg_first_char(f[3]);
    soob->summ = summ;
    soob->kolich = kolich;
    if (Tcotir_main* registry = cotir_main()) registry->put_soob(m.torg, std::move(soob));
}
