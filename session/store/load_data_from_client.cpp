/*
 * Fills a table description from disk through two overloads of one function. Kinds 2 and 3 get a
 * local table: the file name is derived from the description, a missing file is created from a
 * fixed field list, and the table is then opened. Kind 1 gets a memory dataset read from the
 * master folder, with a server request in its place when the file is absent or unreadable. Both
 * clear error and loaded first, refuse a description that already holds a table, and set loaded
 * only after the old rows are dropped, so it is false on each earlier return.
 */
#include "session/store/load_data_from_client.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/mxCDSTable.h"
#include "foundation/mxDateText.h"
#include "foundation/mxFiles.h"
#include "foundation/mxUtils.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/store/d_server.h"
#include "session/store/d_table1.h"

namespace {

struct LocalField {
    const char* name;
    TFieldType type;
    // Zero for the date, integer, float and currency fields; the memo field TELO carries a size
    // too.
    int size;  // characters of a string
};

struct LocalStructure {
    const char* table;
    std::vector<LocalField> fields;
};

// The local tables the client may create when their file is missing.
const std::vector<LocalStructure>& LocalStructures() {
    // Built once, at the first call, and kept for the life of the program, so pointers into it
    // stay valid. A change here reaches only files created afterwards: a file that exists is
    // opened without being compared with this list.
    static const std::vector<LocalStructure> structures = {
        {"tor_tab_cen_day",
         {{"DAT", ftDateTime, 0},
          {"SESSION", ftString, 1},
          {"SHARE", ftString, 32},
          {"M_OPEN", ftCurrency, 0},
          {"M_CLOSE", ftCurrency, 0},
          {"CUR_MAX", ftCurrency, 0},
          {"CUR_MIN", ftCurrency, 0},
          {"OB_KOL", ftCurrency, 0},
          {"OB_SUM", ftCurrency, 0},
          {"KOL_SDEL", ftCurrency, 0},
          {"IND_SRED", ftCurrency, 0}}},
        {"tor_tab_index",
         {{"DAT", ftDateTime, 0},
          {"CO_INDEX", ftString, 14},
          {"C_SECTION", ftString, 4},
          {"TIP", ftInteger, 0},
          {"NAME", ftString, 255},
          {"MNEM", ftString, 64},
          {"VALUE", ftFloat, 0},
          {"PVALUE", ftFloat, 0},
          {"PR_CLOSE", ftFloat, 0},
          {"VDAT", ftDateTime, 0}}},
        {"tor_tab_index_cgroup",
         {{"DAT", ftDateTime, 0},
          {"C_SECTION", ftString, 4},
          {"C_GROUP", ftString, 4},
          {"TIP", ftInteger, 0},
          {"CEN", ftCurrency, 0},
          {"K", ftCurrency, 0},
          {"SCHEMA", ftInteger, 0},
          {"V_FACTOR", ftFloat, 0},
          {"VDAT", ftDateTime, 0}}},
        {"tor_tab_sdel_all",
         {{"SDEL", ftString, 16},
          {"TIP", ftString, 1},
          {"STATUS", ftString, 1},
          {"DAT", ftDateTime, 0},
          {"SESSION", ftString, 1},
          {"SHARE", ftString, 32},
          {"KOLICH", ftCurrency, 0},
          {"SUMM", ftCurrency, 0},
          {"SUMM_CUP", ftCurrency, 0},
          {"VALUT", ftString, 4}}},
        {"web_tab_news",
         {{"NEWS", ftInteger, 0},
          {"DAT_ISX", ftString, 17},
          {"ISTOCH", ftString, 6},
          {"RAZDEL", ftString, 20},
          {"GRP", ftString, 4},
          {"NAME", ftString, 80},
          {"TELO", ftMemo, 16},
          {"VDAT", ftDateTime, 0}}},
    };
    return structures;
}

// The name must match exactly, case included. The result points into the static list and must not
// be freed.
const LocalStructure* FindStructure(const std::string& table) {
    for (const LocalStructure& s : LocalStructures())
        if (table == s.table) return &s;
    return nullptr;
}

void Log(const std::string& text, const std::string& category) { WriteLog(1, 1, text, category); }

// A local table on the file, not yet opened.
std::unique_ptr<TCDSTable> TableOnFile(const std::string& workDir, const std::string& fileName) {
    auto table = std::make_unique<TCDSTable>();
    table->SetDirectory(workDir);
    table->SetName(fileName);
    return table;
}

// Closes a table that failed; what closing raises adds nothing to the failure already told.
void Discard(std::unique_ptr<TCDSTable>& table) {
    try {
        if (table) table->CloseSave();
    } catch (const std::exception&) {}
    // Runs whether or not closing raised, so the caller's pointer ends up empty. For a description
    // this matters: a table left there would make the next load refuse with "ctable<>NIL".
    table.reset();
}

// Creates the empty file of one of the five tables; false when the table is not one of them or
// the file cannot be written (both logged).
bool CreateLocalFile(const std::string& workDir, const Td_table_description& t, const std::string& fileName) {
    // Looked up by table name alone: the same table of two services gets the same fields, though
    // each has its own file.
    const LocalStructure* structure = FindStructure(t.name);
    if (!structure) {
        Log("load_data_from_client: Работа с таблицей не поддерживается: " + t.name, "error");
        return false;
    }
    std::unique_ptr<TCDSTable> table = TableOnFile(workDir, fileName);
    try {
        // The fields must be declared before CreateEmpty builds the dataset from them, and
        // BuildFileName comes before FullFileName is read for the save.
        for (const LocalField& f : structure->fields) table->FieldDefs().Add(f.name, f.type, f.size);
        table->CreateEmpty();
        table->BuildFileName();
        table->SaveToFile(table->FullFileName(), TDataPacketFormat::dfBinary);
        table->CloseSave();
        return true;
    } catch (const std::exception& e) {
        // Logged before Discard, because the message still takes the file name from the table.
        Log("load_data_from_client: Ошибка при создании таблицы " + table->FullFileName() + " : " + e.what(), "error");
        Discard(table);
        return false;
    }
}

}  // namespace

std::string local_table_file_name(const Td_table_description& t) {
    // Service "SRV" and table "tor_tab_mpoz" give "SRV_tor_tab_mpoz.CDS". Both overloads use this
    // name, one in the work folder and one in the master folder, so changing it orphans the files
    // already saved in either.
    return MakeValidFileName(t.wservis, '_') + "_" + MakeValidFileName(t.name, '_') + ".CDS";
}

void load_data_from_client(const std::string& workDir, Td_table_description* t, bool lockTable, std::string& error,
                           bool& loaded) {
    error.clear();
    loaded = false;
    if (!t) {
        error = "load_data_from_client: Td_table_description = nil";
        return;
    }
    // Declared after the null test because it needs the description. It lives to the end of the
    // function, so a lock that was asked for covers the checks, the file work and the setting of
    // localTable.
    TLockWhenAsked hold(t->tableLock, lockTable);
    if (t->tip_xran != 2 && t->tip_xran != 3)
        error = "tip_xran<>(2,3) (" + std::to_string(t->tip_xran) + ")";
    else if (t->localTable)
        error = "ctable<>NIL";
    // Only these refusals fill error. The failures further down are logged and return with error
    // empty, so a caller has to look at loaded to know whether a table is there.
    if (!error.empty()) {
        error = "load_data_from_client: " + t->wservis + "/" + t->name + ": " + error;
        return;
    }
    if (workDir.empty()) {
        // Never the process's current folder: the table goes on in memory.
        Log("load_data_from_client: не определен рабочий каталог для таблицы " + t->wservis + "/" + t->name, "error");
        return;
    }
    const std::string fileName = local_table_file_name(*t);
    std::unique_ptr<TCDSTable> probe = TableOnFile(workDir, fileName);
    if (!probe->FileExists() && !CreateLocalFile(workDir, *t, fileName)) return;
    // The probe only answered whether the file exists; it is let go before the real table is put
    // on the same file.
    probe.reset();

    // Hung on the description before Open, which is a method of the description and gets no table
    // as argument. If opening fails, Discard takes it off again.
    t->localTable = TableOnFile(workDir, fileName);
    try {
        t->Open();
    } catch (const std::exception& e) {
        Log("load_data_from_client: Ошибка при открытии таблицы " + t->localTable->FullFileName() + " : " + e.what(),
            "error");
        Discard(t->localTable);
        return;
    }
    // RecCount is the number of rows as read, before delete_old_records drops any.
    Log("загружена таблица " + t->localTable->FullFileName() +
            " RecCount=" + std::to_string(t->localTable->RecordCount()),
        "table");
    t->delete_old_records();
    loaded = true;
    Log("таблица " + t->name + " дата изменения " + DateTimeToText(true, t->vdat), "table");
}

void load_data_from_client(Ttuz_database_xran& store, Td_table_description* t, bool lockTable, std::string& error,
                           bool& loaded, bool requestIfMissing) {
    error.clear();
    loaded = false;
    if (!t) {
        error = "load_data_from_client: Td_table_description=NIL";
        return;
    }
    TLockWhenAsked hold(t->tableLock, lockTable);
    if (t->tip_xran != 1)
        error = "tip_xran<>1 (" + std::to_string(t->tip_xran) + ")";
    else if (t->memoryTable)
        error = "cl<>NIL";
    // Without a master folder there is no saved file: the server sends every memory table.
    const std::string file =
        store.masterDir.empty() ? std::string() : store.masterDir + "/" + local_table_file_name(*t);
    // Skipped when a check above has already set error. A folder that happens to bear the file's
    // name counts as missing.
    if (error.empty() && (file.empty() || !std::filesystem::is_regular_file(file))) {
        if (requestIfMissing) {
            // Error stays empty and loaded false on this path: asking the server is not a failure,
            // but nothing was read from disk either.
            get_table_from_server_BDE(&store, t, false, false);
            Log("load_data_from_client: таблица не найдена, выполняем запрос " +
                    (file.empty() ? t->wservis + "/" + t->name + " (нет мастер каталога)" : file),
                "table");
            return;
        }
        error = "не найден сохраненный файл";
    }
    if (!error.empty()) {
        error = "load_data_from_client: " + t->wservis + "/" + t->name + ": " + error;
        return;
    }
    // Read into a local dataset first and moved to the description only after success, so a
    // refused file never shows up as memoryTable.
    auto table = std::make_unique<TClientDataSet>();
    try {
        table->LoadFromFile(file);
        // With change logging off the dataset keeps no record of later edits, which would
        // otherwise grow with every change.
        table->SetLogChanges(false);
    } catch (const std::exception& e) {
        // The engine checks the file's version, lengths and checksum: nothing of a damaged file
        // is kept, and the server sends the table whole; the next save replaces the file.
        Log("load_data_from_client: Ошибка при загрузке таблицы " + file + " : " + e.what(), "error");
        table.reset();
        // Asked for whatever requestIfMissing says: that flag governs only a missing file.
        get_table_from_server_BDE(&store, t, false, false);
        Log("load_data_from_client: таблица не прочитана, выполняем запрос " + file, "table");
        return;
    }
    Log("загружена таблица " + file + " RecCount=" + std::to_string(table->RecordCount()), "table");
    // The move empties the local pointer, so the line above had to read RecordCount first. Open
    // follows the move because it works on the description.
    t->memoryTable = std::move(table);
    t->Open();
    t->delete_old_records();
    loaded = true;
    Log("таблица " + t->name + " дата изменения " + DateTimeToText(true, t->vdat), "table");
}
