/*
 * Resolves message-type and service numbers to their descriptors, from memory when possible and
 * otherwise from the store's description tables. Each look-up searches its cache under lock_,
 * releases it, reads the table under the table's own lock through FindRow, and takes lock_ again
 * to keep the result. Failures inside that reading are raised as exceptions and end as a log line
 * and an empty answer. The free functions at the end forward to one installed registry and answer
 * nothing without it.
 */
#include "session/client/ApServ_work_util.h"

#include <stdexcept>

#include "foundation/DebugLog.h"
#include "platform/TextCodec.h"
#include "platform/dataset/ClientDataSet.h"

namespace {

// Atomic because look-ups on other threads may read it while logging an error.
std::atomic<bool> torgSystemsReady{false};
std::unique_ptr<TApServ_work_util> processRegistry;  // user-interface thread only

const char* ErrorCategory() { return torgSystemsReady.load() ? "error" : "debug"; }

std::string Text(TClientDataSet& ds, const char* name) {
    // A column absent from the table reads as empty text, so a table with fewer columns still
    // gives a usable item.
    const TField* f = ds.FindField(name);
    return f ? f->AsString() : std::string();
}

// The first character of a column; blank gives the one for an empty value.
std::string FirstChar(TClientDataSet& ds, const char* name, const char* blank) {
    const std::string s = Text(ds, name);
    // Cuts by character, not by byte, so a Cyrillic letter of two bytes stays whole.
    return s.empty() ? blank : Utf8Left(s, 1);
}

// The table's dataset, open, or a failure naming the table.
TClientDataSet& OpenDataSet(const TApServ_desc_table& table) {
    // An absent or closed dataset raises here, and the look-up that asked logs the message with
    // the table's name.
    if (!table.dataset || !table.dataset->Active())
        throw std::runtime_error("не открыта таблица " + table.service + "/" + table.name);
    return *table.dataset;
}

// Walks a clone of the table's rows, so that the table's own cursor stays where its users left
// it, and reads the first row that match accepts; all under the table's lock.
template <class Match, class Read>
bool FindRow(const TApServ_desc_table& table, Match match, Read read) {
    T_CRITICAL_SECTION* lock = table.lock;
    // Taken before OpenDataSet looks at the dataset, so the check for an open table and the
    // reading fall under one lock.
    Enter(lock);
    try {
        bool found = false;
        {
            // The inner block destroys the clone before the lock is left; on an exception,
            // unwinding does the same before the handler runs.
            TClientDataSet walker;
            walker.CloneCursor(OpenDataSet(table), true);
            // The walk ends at the first match. Next still runs once after it, which is harmless
            // because read has already copied the values and the clone is discarded.
            for (walker.First(); !walker.Eof() && !found; walker.Next())
                if (match(walker)) {
                    read(walker);
                    found = true;
                }
        }
        Leave(lock);
        return found;
    } catch (...) {
        // Every path out must release the lock, and the error then goes on to the caller.
        Leave(lock);
        throw;
    }
}

// Whether the row's number column holds number.
bool NumberIs(TClientDataSet& ds, const char* column, std::int32_t number) {
    const TField* f = ds.FindField(column);
    // A null column is not taken for number 0, and the comparison in 64 bits keeps a large stored
    // value from being cut down to a false match.
    return f && !f->IsNull() && f->AsLargeInt() == number;
}

}  // namespace

TApServ_work_util::TApServ_work_util(TApServ_desc_source source) : source_(std::move(source)) {}

std::optional<TApServ_soob_item> TApServ_work_util::ReadSoob(const TApServ_desc_table& table, std::int32_t number) {
    TApServ_soob_item item;
    const bool found = FindRow(
        table, [&](TClientDataSet& ds) { return NumberIs(ds, "soob", number); },
        [&](TClientDataSet& row) {
            item.soob = number;
            item.servis = Text(row, "servis");
            item.torg_kod = FirstChar(row, "torg_kod", "");
            item.mnem = Text(row, "mnem");
            item.mnemgr = Text(row, "mnemgr");
            item.kod_ras = Text(row, "kod_ras");
            item.table_name = Text(row, "table_name");
            item.work_tip = Text(row, "work_tip");
            // An empty column becomes a blank here, while torg_kod above stays empty; code that
            // compares these fields must keep the two cases apart.
            item.format = FirstChar(row, "format", " ");
            item.distrib = FirstChar(row, "distrib", " ");
            item.route = FirstChar(row, "route", " ");
            item.obrab = Text(row, "obrab");
            item.param = Text(row, "param");
            const TField* cripto = row.FindField("cripto");
            // A missing column counts as false.
            item.cripto = cripto && cripto->AsBoolean();
        });
    if (!found) return std::nullopt;
    return item;
}

std::optional<TApServ_mwservis_item> TApServ_work_util::ReadWservis(const TApServ_desc_table& table,
                                                                    std::int32_t number) {
    TApServ_mwservis_item item{number, {}};
    const bool found = FindRow(
        table, [&](TClientDataSet& ds) { return NumberIs(ds, "soob_wservis", number); },
        [&](TClientDataSet& row) { item.gservis = Text(row, "gservis"); });
    if (!found) return std::nullopt;
    return item;
}

const TApServ_soob_item* TApServ_work_util::get_soob_from_nomer(std::int32_t number) {
    {
        // The guard covers just the cache search. It ends before the store is asked, so that lock_
        // and a table's lock are never held together and cannot deadlock.
        T_CS_Guard guard(lock_);
        for (const TApServ_soob_item& item : soob_)
            if (item.soob == number) return &item;
    }
    try {
        // An empty source_ is treated like a store without the table: it raises below and is
        // logged.
        const std::optional<TApServ_desc_table> table = source_ ? source_('s') : std::nullopt;
        if (!table) throw std::runtime_error("не найдена таблица desc_tab_soob");
        std::optional<TApServ_soob_item> item = ReadSoob(*table, number);
        // A miss is neither logged nor remembered, so a row that arrives in the table later is
        // found by the next call.
        if (!item) return nullptr;
        T_CS_Guard guard(lock_);
        for (const TApServ_soob_item& held : soob_)  // another caller may have read it meanwhile
            if (held.soob == number) return &held;
        soob_.push_back(std::move(*item));
        // The pointer outlives the guard: push_back on a deque does not move its elements, and no
        // method here removes or alters a kept item.
        return &soob_.back();
    } catch (const std::exception& e) {
        WriteLog(1, 1, "get_soob_from_nomer: n=" + std::to_string(number) + " : " + e.what(), ErrorCategory());
    }
    return nullptr;
}

std::string TApServ_work_util::ApServ_get_wkod(std::int32_t number) {
    {
        T_CS_Guard guard(lock_);
        // Answers a copy of the name, so callers hold nothing that points into the cache.
        for (const TApServ_mwservis_item& item : wservis_)
            if (item.soob_wservis == number) return item.gservis;
    }
    // Declared outside the try so that the handler can name the table, or log "t=NIL" when none
    // was obtained.
    std::optional<TApServ_desc_table> table;
    try {
        table = source_ ? source_('v') : std::nullopt;
        if (!table) throw std::runtime_error("не найдена таблица desc_tab_soob_wservis");
        std::optional<TApServ_mwservis_item> item = ReadWservis(*table, number);
        if (!item) return {};
        T_CS_Guard guard(lock_);
        // Copied, not moved, because the name is still needed for the answer on the next line.
        wservis_.push_back(*item);
        return item->gservis;
    } catch (const std::exception& e) {
        WriteLog(1, 1,
                 "ApServ_get_wkod: kod" + std::to_string(number) + " : " + e.what() +
                     (table ? " : " + table->service + "/" + table->name : std::string(" : t=NIL")),
                 ErrorCategory());
    }
    return {};
}

void ApServ_set_torg_systems_ready(bool ready) { torgSystemsReady.store(ready); }

bool ApServ_torg_systems_ready() { return torgSystemsReady.load(); }

// Installing replaces and destroys the previous registry, and with it all descriptors it handed
// out. Passing null clears it.
void ApServ_work_util_install(std::unique_ptr<TApServ_work_util> registry) { processRegistry = std::move(registry); }

TApServ_work_util* ApServ_work_util() { return processRegistry.get(); }

const TApServ_soob_item* get_soob_from_nomer(std::int32_t number) {
    return processRegistry ? processRegistry->get_soob_from_nomer(number) : nullptr;
}

std::string ApServ_get_wkod(std::int32_t number) {
    return processRegistry ? processRegistry->ApServ_get_wkod(number) : std::string();
}
