#include "session/d_server.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/DebugLog.h"
#include "foundation/mxCDSTable.h"
#include "foundation/mxDataset.h"
#include "foundation/mxDateText.h"
#include "foundation/mxStrings.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/soob_struct.h"
#include "session/uds_packet.h"

namespace {

void LogError(const std::string& text) { WriteLog(1, 1, "cl_create_message_from_ClientDataSet3: " + text, "error"); }

void Log(const std::string& text, const std::string& category) { WriteLog(1, 1, text, category); }

constexpr const char* kDescTables = "desc_tab_table";
constexpr const char* kDescIndexes = "desc_tab_table_index";

// The indexes of the two description tables, which describe every other table's.
std::vector<Tt_tmp_class> BuiltInIndexes(const std::string& table) {
    return {{table + "_PK", table == kDescIndexes ? "servis, ntable, kod" : "servis, ntable", "Упорядочивание по кодам",
             "p", 0, true},
            {table + "_vdat", "vdat DESC", "Упорядочивание по датам", "0", 1, false}};
}

std::string Text(TClientDataSet* ds, std::string_view field) {
    std::string text;
    FieldAsStr(ds, field, false, text);
    return text;
}

// The parameters of the table on desc_tab_table's current row.
void CopyParameters(TClientDataSet* d, Td_table_description& t) {
    t.caption = Text(d, "name");
    t.tip_work = Text(d, "tip_work");
    t.vdat_field = Text(d, "vdat_field");
    t.vdat_tip = Text(d, "vdat_tip");
    t.vdat_len = FieldAsIntDef(d, "vdat_len", 0);
    t.id_active = FieldAsBoolDef(d, "id_active", false);
    t.id_system = FieldAsBoolDef(d, "id_system", false);
    t.id_auto = FieldAsBoolDef(d, "id_auto", false);
    t.id_save = FieldAsBoolDef(d, "id_save", false);
    t.id_load = FieldAsBoolDef(d, "id_load", false);
    t.id_many = FieldAsBoolDef(d, "id_many", false);
}

// desc_tab_table's own parameters while it is still empty.
void DescTablesDefaults(Td_table_description& t) {
    t.caption = "Описание таблиц";
    t.tip_work = "a";
    t.vdat_field = "vdat";
    t.vdat_tip = "d";
    t.vdat_len = 0;
}

// The active index descriptions of the table in desc_tab_table_index, in row order.
std::vector<Tt_tmp_class> DescribedIndexes(TClientDataSet* di, const Td_table_description& t) {
    std::vector<Tt_tmp_class> described;
    for (di->First(); !di->Eof(); di->Next()) {
        if (Text(di, "servis") != t.servis || Text(di, "ntable") != t.name || !FieldAsBoolDef(di, "id_active", false))
            continue;
        described.push_back({Text(di, "kod"), Text(di, "param"), Text(di, "name"), Text(di, "tip"),
                             FieldAsIntDef(di, "ivdat", 0), FieldAsBoolDef(di, "base", false)});
    }
    return described;
}

// Builds the described indexes the dataset lacks or has otherwise; keeps the matching ones and
// those no description names. Every described index that exists afterwards has its caption.
void BuildIndexes(TClientDataSet& ds, Td_table_description& t, const std::vector<Tt_tmp_class>& described) {
    t.indexCaptions.clear();
    for (const Tt_tmp_class& d : described) {
        std::string fields;
        std::string descFields;
        if (!parse_index_expression(d.param, fields, descFields)) {
            Log("пустое ключевое выражение для индекса " + d.kod, "error");
            continue;
        }
        const std::string where = d.kod + "  " + t.servis + "/" + t.name;
        if (const TIndexDef* have = ds.IndexDefs().Find(d.kod)) {
            if (have->descFields == descFields && have->fields == fields) {
                t.indexCaptions[d.kod] = d.name;
                Log("совпал индекс: " + where, "table_war");
                continue;
            }
            Log("удален индекс: " + where, "table_war");
            ds.DeleteIndex(d.kod);
        }
        const TIndexOptions options = d.tip == "p" ? ixPrimary : d.tip == "u" ? ixUnique : 0;
        try {
            ds.AddIndex(d.kod, fields, options, descFields);
        } catch (const std::exception& e) {
            // Rows the index refuses (a repeated unique key) or a field the table lacks: the
            // table goes on without this index, and the others are still built.
            Log("не создан индекс: " + where + " : " + e.what(), "error");
            continue;
        }
        t.indexCaptions[d.kod] = d.name;
        Log("создан индекс: " + where, "table_war");
    }
}

// The primary, vdat and current index from the descriptions of indexes the dataset has.
void ApplyIndexRoles(TClientDataSet& ds, Td_table_description& t, const std::vector<Tt_tmp_class>& described) {
    const std::string* current = nullptr;
    for (const Tt_tmp_class& d : described) {
        if (!ds.IndexDefs().Find(d.kod)) continue;
        if (d.tip == "p") t.primaryIndex = d.kod;
        if (d.ivdat == 1) t.vdatIndex = d.kod;
        if (d.base) current = &d.kod;
    }
    if (current) ds.SetIndexName(*current);
}

// An index whose first field is the field, in descending order: its first row holds the latest
// value (nulls come last).
bool LeadsDescending(const TIndexDef* index, const std::string& field) {
    if (!index) return false;
    const std::vector<std::string> fields = SplitFieldList(index->fields);
    if (fields.empty() || !SameName(fields.front(), field)) return false;
    if (index->options & ixDescending) return true;
    const std::vector<std::string> desc = SplitFieldList(index->descFields);
    return std::any_of(desc.begin(), desc.end(), [&](const std::string& d) { return SameName(d, field); });
}

TDateTime LatestChangeDate(TClientDataSet& ds, TField& field, const std::string& vdatIndex) {
    if (!vdatIndex.empty()) {
        ds.SetIndexName(vdatIndex);
        if (LeadsDescending(ds.IndexDefs().Find(vdatIndex), field.FieldName())) {
            ds.First();
            return ds.Eof() ? 0 : field.AsDateTime();
        }
    }
    TDateTime latest = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) latest = std::max(latest, field.AsDateTime());
    return latest;
}

}  // namespace

PMessageRecord cl_create_message_from_ClientDataSet3(const TTCP_message& factory, TClientDataSet* dataset,
                                                     std::string_view clas, std::string_view tip,
                                                     std::string_view wservis, std::string_view server) {
    try {
        std::string packet;
        if (uds_packet_write(2, {}, dataset, packet) != UDS_OK) {
            LogError("ошибка формирования тела сообщения");
            return nullptr;
        }
        if (packet.empty()) {
            LogError("получена пустая область памяти");
            return nullptr;
        }
        PMessageRecord record = factory.create_message3_from_array(clas, tip, static_cast<std::int32_t>(packet.size()),
                                                                   packet.data(), wservis, server);
        if (!record) {
            LogError("не создано сообщение");
            return nullptr;
        }
        tuz_message_address(record.get(), server, wservis, true);
        return record;
    } catch (const std::exception& e) {
        LogError(e.what());
        return nullptr;
    }
}

PMessageRecord link_reconnect_record(const TTCP_message& factory, const TLinkReconnect& fields) {
    try {
        std::unique_ptr<TClientDataSet> layout = soob_struct_reco();
        layout->Append();
        layout->FieldByName("thread_n").SetAsInteger(fields.thread_n);
        layout->FieldByName("thread_a").SetAsInteger(fields.thread_a);
        layout->FieldByName("nomer_input").SetAsInteger(fields.nomer_input);
        layout->FieldByName("user").SetAsString(fields.user);
        layout->FieldByName("server").SetAsString(fields.server);
        layout->FieldByName("my_server").SetAsString("");
        layout->FieldByName("tip").SetAsString("c");
        layout->FieldByName("dat").SetAsDateTime(fields.dat);
        layout->Post();
        return cl_create_message_from_ClientDataSet3(factory, layout.get(), "syst", "reco", fields.wservis,
                                                     fields.server);
    } catch (const std::exception& e) {
        LogError(e.what());
        return nullptr;
    }
}

PMessageRecord link_goodbye_record(const TTCP_message& factory, const std::string& user, const std::string& wservis,
                                   const std::string& server) {
    try {
        std::unique_ptr<TClientDataSet> layout = soob_struct_param();
        layout->Append();
        layout->FieldByName("param").SetAsString(user);
        layout->Post();
        return cl_create_message_from_ClientDataSet3(factory, layout.get(), "syst", "end0", wservis, server);
    } catch (const std::exception& e) {
        LogError(e.what());
        return nullptr;
    }
}

// ---- the store ----

void Ttuz_database_xran::AddTable(std::shared_ptr<Td_table_description> t) {
    T_CS_Guard hold(lock);
    tables_.push_back(std::move(t));
}

std::shared_ptr<Td_table_description> Ttuz_database_xran::find_table(std::string_view name, std::string_view wservis) {
    T_CS_Guard hold(lock);
    for (const std::shared_ptr<Td_table_description>& t : tables_)
        if (t && t->name == name && t->wservis == wservis) return t;
    return nullptr;
}

std::shared_ptr<Td_table_description> Ttuz_database_xran::find_system_table(char letter) {
    const char* table = nullptr;
    switch (letter) {
        case 't': table = kDescTables; break;
        case 'i': table = kDescIndexes; break;
        case 'f': table = "desc_tab_table_field"; break;
        case 's': table = "desc_tab_soob"; break;
        case 'u': table = "desc_tab_soob_field"; break;
        case 'v': table = "desc_tab_soob_wservis"; break;
        default: return nullptr;
    }
    return find_table(table, systemWservis);
}

void Ttuz_database_xran::delete_table(std::string_view wservis, std::string_view name) {
    std::shared_ptr<Td_table_description> gone;
    {
        T_CS_Guard hold(lock);
        for (std::shared_ptr<Td_table_description>& t : tables_)
            if (t && t->wservis == wservis && t->name == name) {
                Log("Ttuz_database_xran.delete_table: " + std::string(wservis) + "/" + std::string(name), "table_war");
                gone.swap(t);
                break;
            }
    }
    // Freed outside the store lock (when nobody else holds it): closing a local table writes its file.
}

std::vector<std::shared_ptr<Td_table_description>> Ttuz_database_xran::Tables() {
    T_CS_Guard hold(lock);
    return tables_;
}

std::size_t Ttuz_database_xran::TableSlots() {
    T_CS_Guard hold(lock);
    return tables_.size();
}

void Ttuz_database_xran::log(const std::string& text, const std::string& category) const {
    Log("Ttuz_database_xran." + text, category);
}

// ---- indexes and change date from the descriptions ----

bool parse_index_expression(std::string_view expression, std::string& fields, std::string& descFields) {
    fields.clear();
    descFields.clear();
    std::string text(expression);
    std::replace(text.begin(), text.end(), ',', ';');
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        const std::string piece = TrimEx(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (piece.empty()) continue;
        const std::size_t blank = piece.find(' ');
        const std::string field = piece.substr(0, blank);
        if (!fields.empty()) fields += ';';
        fields += field;
        if (blank != std::string::npos && piece.compare(blank + 1, std::string::npos, "DESC") == 0) {
            if (!descFields.empty()) descFields += ';';
            descFields += field;
        }
    }
    return !fields.empty();
}

bool Ttuz_database_xran::rebuild_table_indexes(Td_table_description& t) {
    try {
        const std::shared_ptr<Td_table_description> dt = find_system_table('t');
        const std::shared_ptr<Td_table_description> di = find_system_table('i');
        if (!dt || !di) {
            Log("не найдено описание таблиц или индексов ", "error");
            return false;
        }
        TClientDataSet* tables = dt->get_dataset();
        TClientDataSet* indexes = di->get_dataset();
        const bool isTables = &t == dt.get();
        const bool isIndexes = &t == di.get();
        if (!(tables && indexes) && !(!indexes && (isTables || isIndexes))) {
            Log("не открыты таблицы или индексы ", "error");
            return false;
        }
        Log("начинаем реинициализацию таблицы " + t.name, "table_war");

        if (!isTables || !DataSetIsEmpty(tables)) {
            if (!tables || !tables->Locate("servis;ntable", {Variant(t.servis), Variant(t.name)})) {
                Log("не найдено описание таблицы " + t.servis + "/" + t.name, "table");
                return false;
            }
            CopyParameters(tables, t);
        } else {
            DescTablesDefaults(t);
        }
        const std::vector<Tt_tmp_class> described =
            isTables || isIndexes ? BuiltInIndexes(t.name) : DescribedIndexes(indexes, t);

        TClientDataSet* ds = t.get_dataset();
        if (!ds) {
            Log("rebuild_table_indexes: нет набора данных для типа хранения " + std::to_string(t.tip_xran) + " : " +
                    t.wservis + "/" + t.name,
                "error");
            return false;
        }
        ds->SetIndexName("");
        BuildIndexes(*ds, t, described);
        ApplyIndexRoles(*ds, t, described);
        return true;
    } catch (const std::exception& e) {
        Log("rebuild_table_indexes: " + t.wservis + "/" + t.name + ": " + e.what(), "error");
        return false;
    }
}

void re_init_one_table_description(Ttuz_database_xran& store, Td_table_description& t, bool lockStore) {
    if (store.TableSlots() == 0 || !t.has_dataset()) return;
    TLockWhenAsked hold(store.lock, lockStore);
    store.rebuild_table_indexes(t);
    if (t.tip_xran != 2 && t.tip_xran != 3) return;
    try {
        // Reopened, the local table follows the indexes of its shared rows.
        if (t.localTable->Active()) t.localTable->CloseSave();
        t.Open();
    } catch (const std::exception&) {
        Log("re_init_one_table_description: таблица " + t.name + " ошибка повторного открытия ", "error");
    }
}

void Ttuz_database_xran::re_init_all_tables() {
    T_CS_Guard hold(lock);
    // A copy: the pass runs the tables' own code, which must not see the array change under it.
    const std::vector<std::shared_ptr<Td_table_description>> tables = tables_;
    for (const std::shared_ptr<Td_table_description>& t : tables)
        if (t) re_init_one_table_description(*this, *t, false);
    Log("реинициализация системы хранения завершена", "table");
}

bool Ttuz_database_xran::compute_vdat(Td_table_description* t, bool lockTable, std::string& error) {
    error.clear();
    if (!t) {
        error = "t=NIL";
        return false;
    }
    TLockWhenAsked hold(t->tableLock, lockTable);
    TClientDataSet* ds = t->get_dataset();
    if (!ds) {
        error = "таблица не загружена";
    } else if (t->vdat_field.empty()) {
        return true;
    } else {
        try {
            if (TField* field = ds->FindField(t->vdat_field)) {
                t->vdat = 0;
                t->vdat = LatestChangeDate(*ds, *field, t->vdatIndex);
            } else {
                error = "не найдено поле vdat в таблице";
            }
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    if (!error.empty()) {
        error = t->wservis + "." + t->name + ": " + error;
        return false;
    }
    Log("таблица " + t->name + " дата изменения " + DateTimeToText(true, t->vdat), "table");
    return true;
}
