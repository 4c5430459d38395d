#include "session/store/d_cl_obrab.h"

#include <charconv>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "foundation/DataSetCopy.h"
#include "foundation/DebugLog.h"
#include "foundation/mxCDSTable.h"
#include "foundation/mxDataset.h"
#include "foundation/mxDateText.h"
#include "foundation/mxStrings.h"
#include "foundation/mxWordProcs.h"
#include "net/TTCP_message.h"
#include "platform/Clock.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/Tclient_full_description.h"
#include "session/store/TStoreHandle.h"
#include "session/store/d_server.h"
#include "session/trading/TorgRowChange.h"
#include "session/wire/uds_packet.h"
#include "session/client/user_message_obrab.h"

namespace {

// The body kind of a version-6 record that carries a dataset.
constexpr std::uint8_t kDatasetBody = 2;
// The table whose last row goes with its change event.
constexpr const char* kReportTable = "tor_tab_vb_report";
constexpr std::int64_t kProgressEveryMs = 1000;

std::mutex gKeySetterLock;  // the setter, against its replacement while a message reads it
TTorgBodyKeySetter gKeySetter;

void Log(const std::string& text, const std::string& category) { WriteLog(1, 1, text, category); }

std::string Place(const std::string& wservis, const std::string& name) { return wservis + "/" + name; }

// The accompanying string's pieces: split at every ";", empty ones kept, none trimmed.
std::vector<std::string> Pieces(const std::string& soprov) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (;;) {
        const std::size_t semicolon = soprov.find(';', from);
        pieces.push_back(soprov.substr(from, semicolon == std::string::npos ? std::string::npos : semicolon - from));
        if (semicolon == std::string::npos) return pieces;
        from = semicolon + 1;
    }
}

std::string Piece(const std::vector<std::string>& pieces, std::size_t i) {
    return i < pieces.size() ? pieces[i] : std::string();
}

// A table part's accompanying string, "status;name;wservis;...", with all its pieces.
struct PartLine {
    explicit PartLine(const std::string& soprov)
        : pieces(Pieces(soprov)), status(Piece(pieces, 0)), name(Piece(pieces, 1)), wservis(Piece(pieces, 2)) {}

    std::vector<std::string> pieces;
    std::string status;
    std::string name;
    std::string wservis;
};

std::string FieldText(TClientDataSet* ds, std::string_view name) {
    std::string text;
    FieldAsStr(ds, name, false, text);
    return text;
}

// The rows of a part as they are counted: the progress line at most once a second and the final
// line, which also tells the rows that were refused. tail: the end of both lines.
class RowCount {
public:
    explicit RowCount(std::function<std::string()> tail)
        : tail_(std::move(tail)), nextMs_(ClockMs() + kProgressEveryMs) {}

    void Row(bool taken) {
        ++rows_;
        if (!taken) ++refused_;
        // The clock is read every few rows: once a row it costs a large table's load as much
        // as a field of every row.
        if (rows_ % kRowsPerClockRead != 0 || ClockMs() < nextMs_) return;
        nextMs_ = ClockMs() + kProgressEveryMs;
        Log(Line(" ~"), "table_war");
    }
    void Final() const {
        std::string line = Line(" ");
        if (refused_ > 0) {
            std::string refused;
            RecordsWord(refused, refused_);
            line += " не принято " + refused;
        }
        Log(line, "table_war");
    }

private:
    std::string Line(const char* separator) const {
        std::string arrived;
        std::string records;
        ArrivedWord(arrived, rows_);
        RecordsWord(records, rows_);
        return arrived + separator + records + tail_();
    }

    static constexpr std::int64_t kRowsPerClockRead = 64;
    const std::function<std::string()> tail_;
    std::int64_t rows_ = 0;
    std::int64_t refused_ = 0;
    std::int64_t nextMs_;
};

// The clone cursors' controls off for a scope, and on again (their filters applied to the
// changed rows) however it ends.
class ClonesQuiet {
public:
    ClonesQuiet(Td_table_description& t, bool off) : t_(t) {
        if (off) set_enable_clone_control(t_, false);
    }
    ~ClonesQuiet() { set_enable_clone_control(t_, true); }
    ClonesQuiet(const ClonesQuiet&) = delete;
    ClonesQuiet& operator=(const ClonesQuiet&) = delete;

private:
    Td_table_description& t_;
};

// How one "sen1" part went, for the end step.
struct PartOutcome {
    bool applied = false;
    bool last = false;
    std::string eventText;  // the table name, for the report table with its last row
    std::string error;
};

// Gives a memory table the part's structure, keeping its rows by field name. False when the
// rows could not all be kept: the table is then left as it was.
bool RebuildMemoryTable(Td_table_description& t, TClientDataSet& source) {
    TClientDataSet* old = t.memoryTable.get();
    std::unique_ptr<TClientDataSet> rebuilt = Cook_DataSetOnStructureAndData(&source, old);
    if (!rebuilt || rebuilt->RecordCount() != old->RecordCount()) return false;
    rebuilt->SetLogChanges(false);
    t.memoryTable = std::move(rebuilt);
    // The windows' clone cursors follow the new rows.
    t.Open();
    return true;
}

// Edits the found row with the part's row: kind 1 by position, kinds 2 and 3 by the field map
// and counted for the local table's file. publish: posted through PublishPostData, so that the
// published copy gets the row as the trading messages' rows get theirs.
bool UpdateRow(Td_table_description& t, TClientDataSet& table, TClientDataSet& source, const std::vector<int>& map,
               bool publish) {
    try {
        table.Edit();
        if (t.tip_xran == 1)
            table.CopyRecordFrom(source);
        else
            table.CopyRecordFrom(source, &map);
        if (publish) {
            if (!PublishPostData(t.name, table, "d_cl_obrab_DATASET_into_cl"))
                throw std::runtime_error("строка не записана");
        } else if (t.tip_xran == 1) {
            table.Post();
        } else {
            t.localTable->PostChange();
        }
        return true;
    } catch (const std::exception& e) {
        if (table.State() == dsEdit) table.Cancel();
        Log("d_cl_obrab_DATASET_into_cl: строка не изменена: " + Place(t.wservis, t.name) + ": " + e.what(), "error");
        return false;
    }
}

// For each field of to, the position of from's field of the same name, or -1.
std::vector<int> FieldMap(TClientDataSet& to, TClientDataSet& from) {
    std::vector<int> map(static_cast<std::size_t>(to.FieldCount()), -1);
    for (int i = 0; i < to.FieldCount(); ++i)
        if (const TField* f = from.FindField(to.Fields(i).FieldName())) map[i] = f->Index();
    return map;
}

// One part once the table is found: the table's dataset and structure, then its rows.
void ApplyPart(const TStoreHandle& held, const std::shared_ptr<Td_table_description>& t, TClientDataSet& source,
               const std::string& status, bool isNew, PartOutcome& out) {
    const std::string place = Place(t->wservis, t->name);
    {
        // The records after this one wait with it: a nested dispatch would apply them first.
        TDispatchHold hold;
        if (!sinxronize_read(t, "write")) {
            out.error = "программа завершается";
            return;
        }
    }
    // The writer's wait pumped: a store freed meanwhile leaves the part not applied.
    Ttuz_database_xran* const live = held.after_wait("d_cl_obrab_DATASET_into_cl: " + place);
    if (!live) return;
    Ttuz_database_xran& store = *live;
    const TTableState state = t->state.load();
    const bool needsDataset = state == TTableState::Described || state == TTableState::Asked || !t->has_dataset();
    if (needsDataset && status == "2") {
        out.error = "по несозданной таблице поступило сообщение в статусе 2";
        return;
    }
    const bool rebuildsMemory = t->tip_xran == 1 && !needsDataset && !CopyDSEquals(t->get_dataset(), &source);
    // What the table needs of the store is read now, under the store lock, before its own.
    std::optional<TTableDescriptionPlan> plan;
    if (needsDataset || rebuildsMemory) {
        T_CS_Guard storeHold(store.lock);
        TTableDescriptionPlan described;
        if (store.describe_table(*t, described)) plan = std::move(described);
    }
    const std::string workDir = store.workDir;

    // The rows' statements go to the publisher once the table's lock is released.
    TPublishAfterUnlock publishAfter;
    T_CS_Guard tableHold(t->tableLock);
    // The rows of a table in use reach the published copy as they change here, where no trading
    // message posts them, but only while a publisher takes them: otherwise every row goes the
    // plain way. A reload of a table in use (or one a reset began) publishes at its end only what
    // it changed, compared with the rows it emptied; its parts publish nothing meanwhile. A
    // table's first load is not published row by row: the full publication follows it.
    if (isNew && !t->publishReload && state == TTableState::Active && !needsDataset)
        t->publishReload = PublishReloadBegin(t->name, *t->get_dataset());
    const bool publish = state == TTableState::Active && !needsDataset && !t->publishReload && PublishListens(t->name);
    if (needsDataset) {
        if (!create_empty_table(*t, source, workDir)) {
            out.error = "не смогли создать пустую таблицу";
            return;
        }
        t->state = TTableState::Loading;
        t->Open();
        if (plan) apply_table_description(*t, *plan);
    }
    if (isNew) {
        t->BeginReload();
        t->EmptyDataSet();
        Log("очищаем клиентскую базу =" + place, "table_war");
    }
    // Compared whenever a part comes, not only once: rows of another structure would land in
    // the wrong columns.
    if (!t->structure_checked || !CopyDSEquals(t->get_dataset(), &source)) {
        if (!CopyDSEquals(t->get_dataset(), &source)) {
            switch (t->tip_xran) {
                case 1:
                    Log("НЕ СОВПАЛИ структуры таблиц (меняем) =" + place, "table_war");
                    if (!RebuildMemoryTable(*t, source)) {
                        t->state = TTableState::Refused;
                        // Readers waiting for this reload would otherwise wait for a last part that
                        // can no longer be applied; the published copy gets the rows it kept.
                        t->EndReload();
                        PublishReloadEnd(t->publishReload, *t->get_dataset());
                        out.error = "ошибка при копировании структуры =" + place;
                        return;
                    }
                    if (plan) apply_table_description(*t, *plan);
                    break;
                case 2: Log("на локальных таблицах изменение структуры не поддерживается =" + place, "error"); break;
                default: break;
            }
        }
        t->structure_checked = true;
    }

    TClientDataSet& table = *t->get_dataset();
    TField* vdatField = source.FindField("vdat");
    const bool update = !t->Loading() && t->tip_work.find('u') != std::string::npos && !t->primaryIndex.empty() &&
                        table.IndexDefs().Find(t->primaryIndex);
    if (update) t->use_primary_index();
    out.eventText = t->name;
    const bool report = t->name == kReportTable;
    if (report && !source.IsEmpty()) {
        source.Last();
        out.eventText += "\r\n" + TrimEx(FieldText(&source, "rept")) + "~" + TrimEx(FieldText(&source, "tip_d")) + "~" +
                         TrimEx(FieldText(&source, "sdel")) + "\r\n";
    }
    ClonesQuiet quiet(*t, !report);
    const std::vector<int> map = FieldMap(table, source);
    // The source field of each key field of the current index; -1 gives a key no row has.
    std::vector<int> keySource;
    if (update)
        for (int i = 0; i < table.IndexFieldCount(); ++i) {
            const TField* f = source.FindField(table.IndexField(i).FieldName());
            keySource.push_back(f ? f->Index() : -1);
        }
    std::vector<Variant> key(keySource.size());
    RowCount rows([&] { return " table=" + place + " vdat=" + DateTimeToText(true, t->vdat.load()); });
    for (source.First(); !source.Eof(); source.Next()) {
        bool found = false;
        if (update) {
            for (std::size_t i = 0; i < key.size(); ++i)
                key[i] = keySource[i] >= 0 ? source.Fields(keySource[i]).Value() : Variant();
            found = table.FindKey(key);
        }
        bool taken = false;
        if (found)
            taken = UpdateRow(*t, table, source, map, publish);
        else
            taken = t->tip_xran == 1 ? t->append_row(source, publish) : t->append_row_mapped(source, map, publish);
        if (vdatField && !vdatField->IsNull()) {
            const TDateTime v = vdatField->AsDateTime();
            if (v > t->vdat.load()) t->vdat = v;
        }
        rows.Row(taken);
    }
    table.MergeChangeLog();
    rows.Final();
    out.applied = true;
    if (status != "3") return;
    t->EndReload();
    PublishReloadEnd(t->publishReload, table);
    t->state = TTableState::Active;
    out.last = true;
    std::string count;
    RecordsWord(count, table.RecordCount());
    Log("После обновления в таблице " + place + " : " + count, "table");
}

// A request number: decimal digits with an optional sign; raises for anything else.
std::int32_t RequestNumber(const std::string& text) {
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw std::runtime_error("d_cl_obrab_tabl_sen2: номер запроса не число: \"" + text + "\"");
    return value;
}

}  // namespace

std::unique_ptr<TClientDataSet> d_cl_obrab_DATASET_from_message(const TMessageRecord* record, std::string& soprov,
                                                                std::string& error) {
    soprov.clear();
    error.clear();
    if (!record) {
        error = "нет сообщения";
        return nullptr;
    }
    try {
        const int ver = record->ver();
        if (ver != 3 && ver != 6) {
            error = " версия сообщения <>3 и <>6 ";
            return nullptr;
        }
        std::int32_t length = 0;
        std::int32_t offset = 0;
        const std::uint8_t* data = tuz_get_message_param(record, length, offset);
        if (ver == 6 && record->U8(msgoff::dtip) != kDatasetBody) {
            error = "тело сообщения не содержит DATASET (вид тела " + std::to_string(record->U8(msgoff::dtip)) + ")";
            return nullptr;
        }
        if (!data || length <= 0) return nullptr;
        std::unique_ptr<TClientDataSet> dataset;
        const TUdsResult code = uds_packet_read(2, data, static_cast<std::size_t>(length), dataset, soprov);
        if (code != UDS_OK) {
            error = "ошибка формирования DATASET из сообщения (" + std::to_string(code) + ":" + std::to_string(length) +
                    ") " + tuz_message_header_text(record);
            return nullptr;
        }
        return dataset;
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

bool d_cl_obrab_DATASET_into_cl(TClientDataSet* dataset, const std::string& soprov) {
    if (prog_terminating.load()) return false;
    const auto [pieces, status, name, wservis] = PartLine(soprov);
    Ttuz_database_xran* store = tuz_database_xran();
    const TStoreHandle held(store);  // kept across the writer's wait and the loaded table's replay
    std::shared_ptr<Td_table_description> t;
    PartOutcome out;
    try {
        if (pieces.size() < 4)
            out.error = "неверна сопроводительная строка (2): " + soprov;
        else if (!store)
            out.error = "не создана система хранения";
        else if (!(t = store->find_table(name, wservis)))
            out.error = "запрашиваемая таблица не принадлежит сервису";
        else if (!dataset || dataset->FieldCount() == 0)
            out.error = "в сообщении нет полей";
        else if (t->use_allowed())
            ApplyPart(held, t, *dataset, status, Piece(pieces, 3) == "new", out);
    } catch (const std::exception& e) {
        Log(std::string("d_cl_obrab_DATASET_into_cl --> EXCEPTION ") + e.what() + " table=" + Place(wservis, name),
            "error");
        return false;
    }
    if (!out.error.empty()) {
        Log("d_cl_obrab_DATASET_into_cl: " + out.error + " sost=" + status + " table=" + Place(wservis, name), "error");
        return false;
    }
    if (!out.applied) return false;
    if (out.last) {
        store->send_event("tabl", "sen1", "1", wservis, name);
        // The trading system that the table completes replays its held messages, whose handlers
        // may pump.
        store->table_loaded(wservis, name);
        store = held.after_wait("d_cl_obrab_DATASET_into_cl: " + Place(wservis, name));
        if (!store) return false;
    }
    store->send_event("tabl", "sen1", "2", wservis, out.eventText);
    if (wservis == store->systemWservis && name == "desc_tab_table") store->descTablesReceived = true;
    if (wservis == store->systemWservis && name == "desc_tab_table_index") store->descIndexesReceived = true;
    t->in_work = true;
    return true;
}

bool d_cl_obrab_tabl_sen1(const TMessageRecord* record, TClientDataSet* dataset, const std::string& soprov) {
    const std::vector<std::string> pieces = Pieces(soprov);
    Tclient_full_description* session = ClientSession();
    if (record && session && pieces.size() >= 3)
        session->add_stat("tn", pieces[2] + "." + pieces[1], static_cast<std::int32_t>(record->len()) - record->hlen(),
                          static_cast<std::int32_t>(record->len()));
    return d_cl_obrab_DATASET_into_cl(dataset, soprov);
}

bool d_cl_obrab_tabl_sen2(const TMessageRecord*, TClientDataSet* dataset, const std::string& soprov) {
    if (prog_terminating.load()) return false;
    const auto [pieces, status, name, wservis] = PartLine(soprov);
    Ttuz_database_xran* store = tuz_database_xran();
    std::string error;
    std::int32_t nomer = -1;
    if (pieces.size() < 5)
        error = "неверна сопроводительная строка (2): " + soprov;
    else if (pieces[3] != "zap")
        error = "tip_dost<>'zap' : " + soprov;
    else if ((nomer = RequestNumber(pieces[4])) < 0)
        error = "nomer<0 : " + soprov;
    else if (!store)
        error = "не создана система хранения";
    bool last = false;
    std::string param;
    std::int64_t answerRows = 0;
    if (error.empty()) {
        T_CS_Guard hold(store->lock);
        const std::shared_ptr<Td_zapros_description> z = store->find_zapros(nomer, false);
        if (!z) {
            error = "не найден запрос " + soprov;
        } else {
            z->answeredAt = ClockDateTime();
            if (dataset && dataset->FieldCount() > 0) {
                if (!z->answer) {
                    auto answer = std::make_unique<TClientDataSet>();
                    CopyFieldDefs(answer.get(), dataset);
                    answer->SetLogChanges(false);
                    answer->CreateDataSet();
                    z->answer = std::move(answer);
                }
                TClientDataSet& answer = *z->answer;
                // Rows of another structure would land in the wrong columns.
                if (!FieldsMatchDefs(&answer, &dataset->FieldDefs())) {
                    error = "поля части ответа не совпадают с полями ответа";
                } else {
                    const std::string tail = " table=" + Place(wservis, name);
                    RowCount rows([&] { return tail; });
                    for (dataset->First(); !dataset->Eof(); dataset->Next()) {
                        bool taken = true;
                        try {
                            answer.Append();
                            for (int i = 0; i < answer.FieldCount(); ++i)
                                answer.Fields(i).SetValue(dataset->Fields(i).Value());
                            answer.Post();
                        } catch (const std::exception& e) {
                            if (answer.State() == dsInsert) answer.Cancel();
                            Log("d_cl_obrab_tabl_sen2: строка не принята: " + Place(wservis, name) + ": " + e.what(),
                                "error");
                            taken = false;
                        }
                        rows.Row(taken);
                    }
                    answer.MergeChangeLog();
                    rows.Final();
                }
            }
            if (error.empty() && status == "3") {
                z->state = TZaprosState::Answered;
                last = true;
                param = z->param;
                answerRows = z->answer ? z->answer->RecordCount() : 0;
            }
        }
    }
    if (!error.empty()) {
        Log("d_cl_obrab_tabl_sen2: " + error + " sost=" + status + " table=" + Place(wservis, name), "error");
        return false;
    }
    if (last) {
        store->send_event("tabl", "sen2", "1", wservis, name);
        std::string count;
        RecordsWord(count, answerRows);
        Log("В запросе " + Place(wservis, name) + " " + param + " : " + count, "table");
    }
    return true;
}

bool d_cl_obrab_tabl_err1(const TMessageRecord* record, TClientDataSet* dataset, const std::string&) {
    if (prog_terminating.load() || !dataset) return false;
    const std::string text = FieldText(dataset, "text");
    const std::string server = FieldText(dataset, "server");
    const std::int32_t nomer = FieldAsIntDef(dataset, "nomer", -1);
    const std::string wservis = FieldText(dataset, "wservis");
    const std::string table = FieldText(dataset, "table");
    Ttuz_database_xran* store = tuz_database_xran();
    if (store) store->send_event("tabl", "err1", "1", wservis, table);
    Log("Сообщение: " + tuz_message_header_text(record) + " table=" + Place(wservis, table), "error");
    Log("---- " + server + " : " + text, "error");
    if (nomer < 0 || !store) return true;
    T_CS_Guard hold(store->lock);
    if (const std::shared_ptr<Td_zapros_description> z = store->find_zapros(nomer, false)) {
        if (!z->waited)
            z->state = TZaprosState::Done;
        else if (z->state != TZaprosState::Done)
            z->state = TZaprosState::Failed;
    }
    return true;
}

bool d_cl_obrab_message(TMessageRecord* record, std::int32_t contextIndex, bool) {
    if (!record || prog_terminating.load()) return false;
    try {
        std::string soprov;
        std::string error;
        const std::unique_ptr<TClientDataSet> dataset = d_cl_obrab_DATASET_from_message(record, soprov, error);
        if (!error.empty()) {
            Log("d_cl_obrab_message: " + error, "error");
            return false;
        }
        const std::string tip = record->tip();
        if (tip == "sen1") {
            d_cl_obrab_tabl_sen1(record, dataset.get(), soprov);
        } else if (tip == "sen2") {
            Log("d_cl_obrab_message: Отработка запроса сервером окончена:  cr.nomer=" + std::to_string(contextIndex) +
                    "  soprov=" + soprov,
                "debug");
            d_cl_obrab_tabl_sen2(record, dataset.get(), soprov);
        } else if (tip == "err1") {
            d_cl_obrab_tabl_err1(record, dataset.get(), soprov);
        } else if (tip == "0001") {
            if (Ttuz_database_xran* store = tuz_database_xran()) store->re_init_all_tables();
        } else if (tip == "skey") {
            if (dataset) {
                const std::string wservis = FieldText(dataset.get(), "wservis");
                TTorgBodyKeySetter setter;
                {
                    std::lock_guard<std::mutex> hold(gKeySetterLock);
                    setter = gKeySetter;
                }
                if (!setter || !setter(wservis, FieldText(dataset.get(), "key")))
                    Log("d_cl_obrab_message: skey: не найдена торговая система по сервису " + wservis, "error");
            }
        } else {
            return false;
        }
    } catch (const std::exception& e) {
        Log(std::string("d_cl_obrab_message --> EXCEPTION ") + e.what(), "error");
    }
    return true;
}

void set_torg_body_key_setter(TTorgBodyKeySetter setter) {
    std::lock_guard<std::mutex> hold(gKeySetterLock);
    gKeySetter = std::move(setter);
}
