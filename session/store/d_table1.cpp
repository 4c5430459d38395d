#include "session/store/d_table1.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "foundation/DebugLog.h"
#include "foundation/mxCDSTable.h"
#include "foundation/mxDataset.h"
#include "foundation/mxWordProcs.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/Tclient_full_description.h"
#include "session/store/load_data_from_client.h"
#include "session/trading/TorgRowChange.h"

namespace {

// A reload that has not ended by then is taken as cut off: the reader goes without its read.
constexpr std::chrono::seconds kReloadWaitLimit{600};
// How often a writer that waits for readers says so.
constexpr std::chrono::seconds kWriterNotice{30};

constexpr const char* kQuoteTable = "tor_tab_cotir";

std::atomic<TLinkUpProbe> linkProbe{nullptr};

bool LinkUp() {
    const TLinkUpProbe probe = linkProbe.load();
    return probe ? probe() : cl_is_connected();
}

bool Terminating() { return prog_terminating.load() || ApplicationTerminated(); }

void Log(const std::string& text, const std::string& category) { WriteLog(1, 1, text, category); }

std::string TableText(const Td_table_description& t) { return t.wservis + "/" + t.name; }

// The quote rule of tor_tab_cotir: a quote of another participant shows neither its broker
// nor its subclient.
void HideOtherParticipant(TClientDataSet& row, const std::string& ownCode) {
    TField* brocer = row.FindField("brocer");
    if (!brocer || brocer->AsString() == ownCode) return;
    brocer->SetAsString("");
    if (TField* subclient = row.FindField("subclient")) subclient->SetAsString("");
}

// Appends one row whose fields fill assigns, applies the quote rule and posts; the row is
// cancelled and the reason logged when any of it fails.
template <class Fill>
bool AppendRow(Td_table_description& t, TClientDataSet* table, const char* place, bool publish, Fill&& fill) {
    try {
        if (!table) throw std::runtime_error("нет набора данных для типа хранения " + std::to_string(t.tip_xran));
        table->Append();
        fill(*table);
        if (t.name == kQuoteTable) HideOtherParticipant(*table, t.brocer);
        if (!publish)
            table->Post();
        else if (!PublishPostData(t.name, *table, place))
            throw std::runtime_error("строка не записана");
        return true;
    } catch (const std::exception& e) {
        if (table) {
            try {
                table->Cancel();
            } catch (const std::exception&) {
                // Cancelling an appended row only drops its buffer; the failure above is the one to tell.
            }
        }
        Log(std::string("Td_table_description.") + place + ": " + TableText(t) + ": " + e.what(), "error");
        return false;
    }
}

// A reader's wait for the end of a reload; false when it gave up.
bool WaitForReloadEnd(const Td_table_description& t) {
    if (!t.Loading()) return true;
    const std::string table = TableText(t);
    Log("Td_table_description.sinxronize_read: begin " + table, "debug");
    Clock& clock = ProcessClock();
    clock.PumpUntil(clock.Now() + kReloadWaitLimit, [&] { return !t.Loading() || Terminating() || !LinkUp(); });
    if (!t.Loading()) return true;
    const char* why = Terminating() ? "программа завершается"
                      : !LinkUp()   ? "нет связи с сервером"
                                    : "загрузка не закончилась за 600 с";
    Log("Td_table_description.sinxronize_read: begin " + table + " чтение отменено: " + why, "table_war");
    return false;
}

}  // namespace

Td_table_description::Td_table_description(std::string name, std::string servis, std::string wservis)
    : name(std::move(name)), servis(std::move(servis)), wservis(std::move(wservis)) {}

Td_table_description::~Td_table_description() {
    try {
        // Closing writes the changes counted on the local table to its file.
        if (localTable) localTable->CloseSave();
    } catch (const std::exception& e) {
        Log("Td_table_description.Destroy " + TableText(*this), "error");
        Log(e.what(), "error");
    }
    localTable.reset();
    memoryTable.reset();
    cloneCursors.clear();
}

std::int32_t Td_table_description::Readers() {
    T_CS_Guard hold(tableLock);
    return s_read;
}

void Td_table_description::note_request(bool full) {
    T_CS_Guard hold(tableLock);
    vt1 = 0;
    if (full) {
        vt2 = 0;
        fullRequestedAt = ClockDateTime();
        fullRequested = 1;
    } else {
        changesRequestedAt = ClockDateTime();
        changesRequested = 1;
    }
}

bool Td_table_description::read_allowed(std::int32_t kind, std::string& error) {
    T_CS_Guard hold(tableLock);
    error.clear();
    if (kind == 0) {
        if (t3 == 0)
            error = "чтение полной таблицы запрещено";
        else if (vt2 < t3)
            error = "слишком часто поступают запросы на чтение полной таблицы";
        if (!error.empty()) return false;
        // Due at the next tick: the worker's pass sends it.
        vt2 = t2.load();
        vt1 = 0;
        return true;
    }
    if (t4 == 0)
        error = "чтение изменений по таблице запрещено";
    else if (vt1 < t4)
        error = "слишком часто поступают запросы на изменения таблицы";
    if (!error.empty()) return false;
    vt1 = t1.load();
    return true;
}

TClientDataSet* Td_table_description::get_dataset() const {
    switch (tip_xran) {
        case 1: return memoryTable.get();
        case 2:
        case 3: return localTable.get();
        default: return nullptr;
    }
}

TClientDataSet* Td_table_description::dataset_and_kind(std::int32_t& kind) const {
    kind = tip_xran;
    return get_dataset();
}

void Td_table_description::Open() {
    switch (tip_xran) {
        case 1:
            if (!memoryTable) throw std::runtime_error("Td_table_description.Open - нет таблицы в памяти");
            memoryTable->Open();
            for (TClientDataSet* clone : cloneCursors) {
                if (!clone) continue;
                clone->Close();
                clone->CloneCursor(*memoryTable, true, false);
            }
            return;
        case 2:
        case 3:
            if (!localTable) throw std::runtime_error("Td_table_description.Open - нет локальной таблицы");
            if (!localTable->Open())
                throw std::runtime_error("Td_table_description.Open - не открыта таблица " +
                                         localTable->FullFileName());
            return;
        default: throw std::runtime_error("Td_table_description.Open - неверен тип хранения");
    }
}

void Td_table_description::EmptyDataSet() {
    switch (tip_xran) {
        case 1: {
            set_enable_clone_control(*this, false);
            try {
                // Emptied in place: the windows' clone cursors stay on the same rows.
                if (memoryTable && memoryTable->Active()) memoryTable->EmptyDataSet();
            } catch (...) {
                set_enable_clone_control(*this, true);
                throw;
            }
            set_enable_clone_control(*this, true);
            return;
        }
        case 2:
        case 3: ClearClientDataSet2(localTable.get()); return;
        default:
            throw std::runtime_error("Td_table_description.EmptyDataSet - неверен тип хранения (" +
                                     std::to_string(tip_xran) + ")");
    }
}

bool Td_table_description::use_primary_index() {
    if (TClientDataSet* ds = get_dataset()) ds->SetIndexName(primaryIndex);
    return true;
}

bool Td_table_description::append_row(TClientDataSet& source, bool publish) {
    return AppendRow(*this, memoryTable.get(), "append_row", publish,
                     [&](TClientDataSet& row) { row.CopyRecordFrom(source); });
}

bool Td_table_description::append_row_mapped(TClientDataSet& source, const std::vector<int>& map, bool publish) {
    return AppendRow(*this, localTable.get(), "append_row_mapped", publish, [&](TClientDataSet& row) {
        if (static_cast<int>(map.size()) != row.FieldCount())
            throw std::runtime_error("в карте полей " + std::to_string(map.size()) + " позиций, в таблице " +
                                     std::to_string(row.FieldCount()) + " полей");
        row.CopyRecordFrom(source, &map);
    });
}

bool Td_table_description::clone_cursor_get(TClientDataSet* cursor) {
    const char* refusal = tip_xran != 1 ? "tip_xran<>1" : !memoryTable ? "cl=nil" : !cursor ? "cursor=nil" : nullptr;
    if (refusal) {
        Log(std::string("Td_table_description.clone_cursor_get: ") + refusal, "error");
        return false;
    }
    bool registered = false;
    for (TClientDataSet* clone : cloneCursors)
        if (clone == cursor) {
            cursor->Close();
            registered = true;
            break;
        }
    if (!registered) {
        auto slot = std::find(cloneCursors.rbegin(), cloneCursors.rend(), nullptr);
        if (slot != cloneCursors.rend())
            *slot = cursor;
        else
            cloneCursors.push_back(cursor);
    }
    try {
        cursor->CloneCursor(*memoryTable, true, false);
    } catch (const std::exception& e) {
        Log("Td_table_description.clone_cursor_get: " + TableText(*this) + ": " + e.what(), "error");
        return false;
    }
    return true;
}

bool Td_table_description::clone_cursor_free(TClientDataSet* cursor) {
    for (TClientDataSet*& clone : cloneCursors)
        if (clone == cursor) {
            clone = nullptr;
            break;
        }
    return true;
}

void Td_table_description::delete_old_records() {
    TClientDataSet* ds = get_dataset();
    if (clear_time == 0 || !ds || !ds->Active() || vdat_field.empty()) return;
    // Positive: the last clear_time hours; negative: the last days.
    const TDateTime now = ClockDateTime();
    const TDateTime cutoff = clear_time > 0 ? now - clear_time / 24.0 : now + clear_time;
    // The deletions' statements go to the publisher once the lock is released.
    TPublishAfterUnlock publishAfter;
    T_CS_Guard hold(tableLock);
    // Rows of a table in use leave the published copy too; a table still loading was never
    // published, and with no publisher taking the table's rows the plain deletion serves.
    const bool publish = state.load() == TTableState::Active && PublishListens(name);
    set_enable_clone_control(*this, false);
    const std::string indexName = ds->IndexName();
    try {
        if (TField* field = ds->FindField(vdat_field)) {
            ds->SetIndexName("");
            std::int64_t count = 0;
            ds->First();
            while (!ds->Eof()) {
                if (field->AsDateTime() < cutoff) {
                    if (publish)
                        PublishDeleteData(name, *ds, false, "delete_old_records");
                    else
                        ds->Delete();
                    ++count;
                } else {
                    ds->Next();
                }
            }
            ds->MergeChangeLog();
            ds->SetIndexName(indexName);
            std::string deleted;
            std::string records;
            DeletedWord(deleted, count);
            RecordsWord(records, count);
            Log(deleted + " " + records + " из таблицы " + TableText(*this), "table_war");
        }
    } catch (const std::exception& e) {
        Log("Td_table_description.delete_old_records: " + TableText(*this) + ": " + e.what(), "error");
        try {
            if (ds->IndexName() != indexName) ds->SetIndexName(indexName);
        } catch (const std::exception&) {
            // The index is the one the rows were deleted under; the failure above is told.
        }
    }
    set_enable_clone_control(*this, true);
}

bool create_empty_table(Td_table_description& t, TClientDataSet& source, const std::string& workDir) {
    if (t.tip_xran == 2 || t.tip_xran == 3) {
        if (t.localTable) return true;
        std::string error;
        bool loaded = false;
        load_data_from_client(workDir, &t, false, error, loaded);
        if (loaded) return true;
        Log("create_empty_table: не открыта таблица с типом хранения " + std::to_string(t.tip_xran) + "  : " +
                TableText(t),
            "error");
        Log("---- переопределяем тип хранения в 1 ", "error");
        t.tip_xran = 1;
    }
    if (t.tip_xran != 1) {
        Log("create_empty_table: неверен тип хранения " + std::to_string(t.tip_xran) + " : " + TableText(t), "error");
        return false;
    }
    auto table = std::make_unique<TClientDataSet>();
    CopyFieldDefs(table.get(), &source);
    table->SetLogChanges(false);
    table->CreateDataSet();
    t.memoryTable = std::move(table);
    return true;
}

void set_enable_clone_control(Td_table_description& t, bool enable) {
    if (t.tip_xran != 1) return;
    for (std::size_t i = 0; i < t.cloneCursors.size(); ++i) {
        TClientDataSet* clone = t.cloneCursors[i];
        if (!clone) continue;
        // A failing clone is told and the others are still switched: one window must not
        // leave the rest frozen.
        const auto guarded = [&](auto&& step) {
            try {
                step();
            } catch (const std::exception& e) {
                Log(std::string("set_enable_clone_control(") + (enable ? "TRUE" : "FALSE") +
                        "): i=" + std::to_string(i) + " " + e.what(),
                    "error");
            }
        };
        if (!enable) {
            guarded([&] { clone->DisableControls(); });
            continue;
        }
        // The dataset applied each clone's filter to every row as it changed and moved a clone
        // whose record went: switching the filter off and on would only scan the whole table again.
        guarded([&] { clone->EnableControls(); });
    }
}

bool sinxronize_read(const std::shared_ptr<Td_table_description>& t, std::string_view operation) {
    if (!t) return false;
    if (operation == "begin") {
        {
            // Waits for a writer of another thread that holds the table.
            T_CS_Guard hold(t->tableLock);
        }
        if (!WaitForReloadEnd(*t)) return false;
        T_CS_Guard hold(t->tableLock);
        ++t->s_read;
        return true;
    }
    if (operation == "end_vib" || operation == "end_soob") {
        T_CS_Guard hold(t->tableLock);
        if (--t->s_read < 0) {
            t->s_read = 0;
            Log("Td_table_description: s_read<0 ", "error");
        }
        return true;
    }
    if (operation == "write") {
        if (t->Readers() == 0) return true;
        // The writer's wait: pumps, so that the readers can end, and says every 30 s for whom.
        Clock& clock = ProcessClock();
        for (;;) {
            Log("Td_table_description.sinxronize_read: write " + TableText(*t) + " ждёт окончания чтения", "table_war");
            clock.PumpUntil(clock.Now() + kWriterNotice, [&] { return t->Readers() == 0 || Terminating(); });
            if (t->Readers() == 0) return true;
            if (Terminating()) {
                Log("Td_table_description.sinxronize_read: write " + TableText(*t) + " отменена: программа завершается",
                    "table_war");
                return false;
            }
        }
    }
    Log("Td_table_description: неверен аргумент " + std::string(operation), "error");
    return false;
}

TableReadGuard::TableReadGuard(std::shared_ptr<Td_table_description> t, std::string endOperation)
    : t_(std::move(t)), endOperation_(std::move(endOperation)), reading_(sinxronize_read(t_, "begin")) {}

TableReadGuard::~TableReadGuard() {
    if (reading_) sinxronize_read(t_, endOperation_);
}

void set_reload_link_probe(TLinkUpProbe probe) { linkProbe.store(probe); }
