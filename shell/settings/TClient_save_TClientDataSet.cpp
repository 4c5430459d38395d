/*
 * Reads the settings of a periodic table save from an INI file into one shared object.
 * client_save_get() makes that object on first use and runs Load() on each call, so the same
 * reference shows freshly read values unless a load is already running. Load() resets the fields,
 * brings the period and the folder into a usable form, then looks each listed table up in the
 * store; an entry that cannot be resolved is logged and left out.
 */
#include "shell/settings/TClient_save_TClientDataSet.h"

#include <algorithm>

#include "foundation/ConfigPaths.h"
#include "foundation/DebugLog.h"
#include "foundation/IntText.h"
#include "foundation/SDSIniFiles.h"
#include "session/store/d_server.h"
#include "session/store/d_table1.h"

namespace {

constexpr const char* kFileName = "d_cl.INI";
constexpr const char* kSave = "client_save";
constexpr const char* kTables = "client_save_table";
constexpr const char* kPlace = "TClient_save_TClientDataSet.Load: ";
constexpr const char* kDefaultPath = "c:\\tmp\\";
constexpr std::int32_t kMinPeriod = 60;
constexpr std::int32_t kMaxPeriod = 3600;

void LogError(const std::string& text) { WriteLog(1, 1, kPlace + text, "error"); }

// Clears the load flag on every way out of the load, exceptions included.
class WorkDoGuard {
public:
    explicit WorkDoGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~WorkDoGuard() { flag_ = false; }
    WorkDoGuard(const WorkDoGuard&) = delete;
    WorkDoGuard& operator=(const WorkDoGuard&) = delete;

private:
    bool& flag_;
};

// Text that is no number gives 3600 without a log line. A number outside 60..3600 is logged and
// clamped: "30" gives 60, "7200" gives 3600.
std::int32_t PeriodSeconds(const std::string& text) {
    std::int32_t seconds = kMaxPeriod;
    if (!TryStrToInt(text, seconds)) seconds = kMaxPeriod;
    if (seconds < kMinPeriod) {
        LogError("слишком мало значение client_time " + text);
        return kMinPeriod;
    }
    if (seconds > kMaxPeriod) {
        LogError("слишком велико значение client_time " + text);
        return kMaxPeriod;
    }
    return seconds;
}

std::string RepairedPath(std::string path) {
    if (path.empty()) return kDefaultPath;
    // A bare drive such as "d:" stays as it is, while "d:\out" becomes "d:\out\", so that a file
    // name can be appended directly.
    if (path.back() != '\\' && path.back() != ':') path.push_back('\\');
    return path;
}

}  // namespace

TClient_save_TClientDataSet::TClient_save_TClientDataSet() { Reset(); }

TClient_save_TClientDataSet::~TClient_save_TClientDataSet() { Reset(); }

void TClient_save_TClientDataSet::Reset() {
    client_work = false;
    client_vdat = true;
    path.clear();
    period = EncodeTime(1, 0, 0, 0);
    tables.clear();
    last_save.clear();
    last_load = 0;
}

void TClient_save_TClientDataSet::Load() {
    if (WorkDo) {
        WriteLog(1, 1, "TClient_save_TClientDataSet.Load: WorkDo=True", "Error");
        return;
    }
    // Made only after the check above: its destructor would otherwise clear the flag of the load
    // already running.
    WorkDoGuard guard(WorkDo);
    Reset();
    TSDS_MemIniFile ini(ClientSaveIniName());
    client_work = ini.ReadString(kSave, "client_work", "0") == "1";
    client_vdat = ini.ReadString(kSave, "client_vdat", "3600") == "1";
    const std::int32_t seconds = PeriodSeconds(ini.ReadString(kSave, "client_time", "3600"));
    // 90 seconds become 0 hours, 1 minute, 30 seconds.
    period = EncodeTime(seconds / 3600, seconds / 60 % 60, seconds % 60, 0);
    path = RepairedPath(ini.ReadString(kSave, "client_path", kDefaultPath));

    TStrArray keys;
    ini.ReadSection(kTables, keys);
    Ttuz_database_xran* store = tuz_database_xran();
    for (const std::string& key : keys) {
        const std::string value = ini.ReadString(kTables, key, "");
        if (value.empty()) continue;
        const std::size_t point = value.find('.');
        if (point == std::string::npos) {
            LogError("неверно задано имя таблицы " + value);
            continue;
        }
        // The value splits at its first dot: "a.b" looks up "b" with "a" as the second argument.
        std::shared_ptr<Td_table_description> table =
            store ? store->find_table(value.substr(point + 1), value.substr(0, point)) : nullptr;
        if (!table) {
            LogError("не найдена таблица  " + value);
            continue;
        }
        // A freed description locks to null and cannot match, since table is not null here.
        const bool listed =
            std::any_of(tables.begin(), tables.end(), [&](const auto& held) { return held.lock() == table; });
        if (listed) continue;
        // tables and last_save grow together: one index means the same table in both.
        tables.push_back(table);
        last_save.push_back(0);
    }
    last_load = Now();
}

std::string ClientSaveIniName() { return ProgramDir() + kFileName; }

TClient_save_TClientDataSet& client_save_get() {
    static std::unique_ptr<TClient_save_TClientDataSet> instance;
    if (!instance) instance = std::make_unique<TClient_save_TClientDataSet>();
    instance->Load();
    return *instance;
}
