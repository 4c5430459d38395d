#include "session/trading/ApServ_client1_del.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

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

std::string FieldText(TClientDataSet& ds, const char* field) {
    const TField* f = ds.FindField(field);
    return f ? f->AsString() : std::string();
}

// While it lives the table's cursor shows every row: a group deletion takes rows its own
// filter hides, and the filter text, callback and switch come back when it goes.
class TScopedUnfiltered {
public:
    explicit TScopedUnfiltered(TClientDataSet& ds) : ds_(ds), filtered_(ds.Filtered()) {
        if (filtered_) ds_.SetFiltered(false);
    }
    ~TScopedUnfiltered() {
        if (!filtered_) return;
        try {
            ds_.SetFiltered(true);
        } catch (const std::exception& e) {
            Log(std::string("TScopedUnfiltered: фильтр таблицы не восстановлен: ") + e.what(), "error");
        }
    }
    TScopedUnfiltered(const TScopedUnfiltered&) = delete;
    TScopedUnfiltered& operator=(const TScopedUnfiltered&) = delete;

private:
    TClientDataSet& ds_;
    bool filtered_;
};

// The index of the table whose first two fields are session and share (in either order), with
// the values in its order; none when the values are not both given texts.
struct TShareRange {
    std::string index;
    std::vector<Variant> key;
};
std::optional<TShareRange> ShareRange(TClientDataSet& ds, const std::string& session, const std::string& share) {
    if (session == "*" || share == "*") return std::nullopt;
    for (const TIndexDef& def : ds.IndexDefs().Items()) {
        const std::vector<std::string> fields = SplitFieldList(def.fields);
        if (fields.size() < 2) continue;
        const bool sessionFirst = SameName(fields[0], "session") && SameName(fields[1], "share");
        const bool shareFirst = SameName(fields[0], "share") && SameName(fields[1], "session");
        if (!sessionFirst && !shareFirst) continue;
        for (const std::string& f : {fields[0], fields[1]}) {
            const TField* field = ds.FindField(f);
            if (!field || (field->DataType() != ftString && field->DataType() != ftWideString)) return std::nullopt;
        }
        return TShareRange{def.name, sessionFirst ? std::vector<Variant>{Variant(session), Variant(share)}
                                                  : std::vector<Variant>{Variant(share), Variant(session)}};
    }
    return std::nullopt;
}

// The rows the callback takes, in the order of the table's cursor, which shows every row. They
// are read through a cursor of their own, so that the table's cursor and the views that follow
// it neither move nor rebuild while the rows are chosen; with a range, only the rows of an
// index's key are read (the callback still decides every one).
std::vector<TBookmark> ChosenRows(TClientDataSet& ds, const TClientDataSet::FilterCallback& accept,
                                  const std::optional<TShareRange>& range) {
    std::vector<TBookmark> rows;
    TClientDataSet view;
    view.CloneCursor(ds, range.has_value());
    if (range) {
        view.SetIndexName(range->index);
        view.SetRange(range->key, range->key);
    }
    for (view.First(); !view.Eof(); view.Next())
        if (accept(view)) rows.push_back(view.GetBookmark());
    if (range) {
        std::vector<std::pair<int, TBookmark>> ranked;
        ranked.reserve(rows.size());
        for (const TBookmark& bm : rows)
            if (const int at = ds.RecNoOf(bm)) ranked.emplace_back(at, bm);
        std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        rows.clear();
        for (const auto& r : ranked) rows.push_back(r.second);
    }
    return rows;
}

// Deletes the rows the filter takes (every row without one) under the table's edit, one by
// one in the cursor's order, each deletion published; how many. A session and share that the
// filter demands ("*" any) let an index of the two bring the rows to test.
std::int32_t DropRows(const std::shared_ptr<Td_table_description>& t, const TRowFilter* filter,
                      const std::string& session = "*", const std::string& share = "*") {
    TTorgTableEdit edit(t);
    const std::string context = "ApServ_client1_soob_D_drop: {" + t->name + "}";
    if (!filter) return PublishDeleteTable(*t, true, context);
    TClientDataSet& ds = edit.DataSet();
    TScopedUnfiltered all(ds);
    const std::vector<TBookmark> rows = ChosenRows(ds, filter->accept, ShareRange(ds, session, share));
    for (const TBookmark& bm : rows) {
        ds.GotoBookmark(bm);
        PublishDeleteTable(*t, false, context);
    }
    return static_cast<std::int32_t>(rows.size());
}

// "удалена 1 запись", "удалено 3 записи".
std::string DeletedText(std::int32_t count) {
    std::string deleted, records;
    PluralWord("удален", "о", "а", count, "о", "о", deleted);
    RecordsWord(records, count);
    return deleted + " " + records;
}

}  // namespace

std::string FirstCharOrStar(const std::string& text) { return text.empty() ? "*" : torg_first_char(text); }

// ---- n ----

void ApServ_client1_soob_delete(const TTorgSoob& m) {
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
    const TTableState state = t->state.load();
    if (state != TTableState::Active) {
        Log("ApServ_client1_soob_delete: status=" + std::string(1, static_cast<char>(state)) + " " + place, "error");
        return;
    }
    if (name != kMpozClient) {
        Log("ApServ_client1_soob_delete: неизвестная таблица " + place, "error");
        return;
    }
    if (f.size() - 2 < 2) {
        Log("ApServ_client1_soob_delete: недостаточно полей в индексе " + place, "error");
        return;
    }
    {
        TTorgTableEdit edit(t);
        if (!edit.Locate({{torgf::client, Variant(f[2])}, {torgf::vidopl, Variant(f[3])}})) return;
        edit.Delete("ApServ_client1_soob_delete: {" + name + "}");
    }
    torg_table_changed(m.servis(), name);
}

// ---- D ----

void ApServ_client1_soob_D(const TTorgSoob& m) {
    if (m.body.size() <= 1) return;
    const TStrArray f = torg_fields(m.body);
    if (f.empty()) {
        Log("ApServ_client1_soob_D: в сообщении нет полей", "error");
        return;
    }
    const std::string sub = TrimEx(f[0]);
    std::string text;
    if (sub == "Z") {
        if (f.size() < 5) {
            Log("ApServ_client1_soob_D(Z): в сообщении мало полей", "error");
            return;
        }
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
    if (FirstCharOrStar(session) == "*" || share == "*") return;
    ApServ_client1_soob_DZ_table(torg, "tor_tab_cotir", "error", session, share, tip_op, tip_dop);
    for (const char* table : {kCotirBest, "tor_tab_zav", "tor_tab_zavaddr"})
        ApServ_client1_soob_DZ_table(torg, table, "", session, share, tip_op, tip_dop);
    auto soob = std::make_unique<TQSoob_KVR>();
    soob->kind = 'D';
    soob->sub_kind = 'Z';
    soob->session = torg_first_char(session);
    soob->share = share;
    soob->tip_op = FirstCharOrStar(tip_op);
    soob->tip_dop = FirstCharOrStar(tip_dop);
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
    const bool bySide = ds.FindField("tip_op") && tip_op != "*" && !tip_op.empty();
    const bool byType = ds.FindField("tip_dop") && tip_dop != "*" && !tip_dop.empty();
    const bool byState = ds.FindField("state") != nullptr;
    TRowFilter filter;
    filter.text = " 1=1 ";
    if (session != "*") filter.text += " AND session=" + QuotedFilterText(session) + " ";
    if (share != "*") filter.text += " AND share=" + QuotedFilterText(share) + " ";
    if (bySide) filter.text += " AND tip_op=" + QuotedFilterText(tip_op) + " ";
    if (byType) filter.text += " AND tip_dop=" + QuotedFilterText(tip_dop) + " ";
    if (byState) filter.text += " AND state='1' ";
    // The fields are named once: the callback finds them in the cursor that reads the rows.
    struct Test {
        const TFieldName* field;
        std::string value;
    };
    std::vector<Test> tests;
    const auto add = [&](bool on, const TFieldName& field, const std::string& value) {
        if (on) tests.push_back({&field, value});
    };
    // The share first: it refuses nearly every row of another instrument at the first test.
    add(share != "*", torgf::share, share);
    add(session != "*", torgf::session, session);
    add(bySide, torgf::tip_op, tip_op);
    add(byType, torgf::tip_dop, tip_dop);
    add(byState, torgf::state, "1");
    filter.accept = [tests](TClientDataSet& row) {
        for (const Test& t : tests) {
            const TField* f = row.FindField(*t.field);
            if (!f || f->AsString() != t.value) return false;
        }
        return true;
    };
    const std::int32_t count = DropRows(t, &filter, session, share);
    if (count > 0)
        Log("ApServ_client1_soob_DZ(CT): из таблицы " + torg.wservis + "/" + table + " " + DeletedText(count) + " [" +
                filter.text + "]",
            "debug");
    return count;
}

std::int32_t ApServ_client1_soob_D_drop(TApserv_internal_data_item& torg, const std::string& table,
                                        const TRowFilter* filter, const std::string& category) {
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
    ApServ_client1_soob_D_drop(torg, kMpoz, nullptr, "error");
}

void ApServ_client1_soob_D_MC(TApserv_internal_data_item& torg, std::string& text) {
    text.clear();
    ApServ_client1_soob_D_drop(torg, kMpozClient, nullptr, "error");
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
    const TStrArray f = torg_fields(m.body);
    if (f.size() < 6) {
        Log("ApServ_client1_soob_Z: в сообщении мало полей: " + m.body, "error");
        return;
    }
    const char operation = f[0].empty() ? '\0' : f[0][0];
    const Currency summ = TextToCurr(f[4]);
    const Currency kolich = TextToCurr(f[5]);
    const char* step = "t.CRIT.Enter";
    try {
        TTorgTableEdit edit(best);
        step = "SetKey";
        const TTorgKey key{{torgf::session, Variant(f[1])},
                           {torgf::share, Variant(f[2])},
                           {torgf::tip_op, Variant(f[3])},
                           {torgf::summ, Variant(summ)}};
        step = "GotoKey";
        const bool found = edit.Locate(key);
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
        throw;
    }
    torg_table_changed(m.servis(), m.soob.table_name);
    auto soob = std::make_unique<TQSoob_KVR>();
    soob->kind = 'Z';
    soob->sub_kind = static_cast<char>(std::toupper(static_cast<unsigned char>(operation)));
    soob->session = torg_first_char(f[1]);
    soob->share = f[2];
    soob->tip_op = torg_first_char(f[3]);
    soob->summ = summ;
    soob->kolich = kolich;
    if (Tcotir_main* registry = cotir_main()) registry->put_soob(m.torg, std::move(soob));
}
