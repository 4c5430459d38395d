#include "export/TTCSQLData.h"

#include <filesystem>

#include "foundation/ConfigPaths.h"
#include "foundation/SDSIniFiles.h"

namespace {

constexpr const char* kParams = "Params";
constexpr const char* kTables = "Tables";

TTCSQLData* gPublisher = nullptr;

}  // namespace

const std::vector<std::string>& DefaultPublishedTables() {
    static const std::vector<std::string> kDefaults{"sys_tab_spis30",  "dep_tab_share",      "tor_tab_share",
                                                    "tor_tab_cotir",   "tor_tab_cotir_best", "tor_tab_sdel_all",
                                                    "tor_tab_cen_day", "tor_tab_index",      "tor_tab_index_cgroup"};
    return kDefaults;
}

TTCSQLData::TTCSQLData() : TTCSQLData(GetSqlIniName()) {}

TTCSQLData::TTCSQLData(std::string iniFileName) : iniFileName_(std::move(iniFileName)), connData_(iniFileName_) {
    LoadParams();
    ApplyConnParams();
    gPublisher = this;
}

TTCSQLData::~TTCSQLData() {
    if (gPublisher == this) gPublisher = nullptr;
    connection_.Close();
}

TTCSQLData* TCSQLData() { return gPublisher; }

void TTCSQLData::LoadParams() {
    tables_.clear();
    connData_.Load();
    std::error_code error;
    if (!std::filesystem::exists(iniFileName_, error)) return;
    bool defaults = false;
    {
        TSDS_MemIniFile ini(iniFileName_);
        Active = ini.ReadBool(kParams, "Active", false);
        Cursor = ini.ReadBool(kParams, "Cursor", true);
        ClearOnFirstPublish = ini.ReadBool(kParams, "ClearOnFirstPublish", false);
        TStrArray keys;
        ini.ReadSection(kTables, keys);
        for (const std::string& key : keys) {
            if (!ini.ReadBool(kTables, key, false)) continue;
            const std::size_t colon = key.find(':');
            tables_.push_back({key.substr(0, colon), colon == std::string::npos ? "" : key.substr(colon + 1)});
        }
        defaults = keys.empty();
    }
    if (defaults)
        for (const std::string& table : DefaultPublishedTables()) tables_.push_back({table, ""});
    SaveParams();
    if (defaults) SaveTables();
}

bool TTCSQLData::SaveParams() {
    TSDS_MemIniFile ini(iniFileName_);
    ini.WriteBool(kParams, "Active", Active);
    ini.WriteBool(kParams, "Cursor", Cursor);
    ini.WriteBool(kParams, "ClearOnFirstPublish", ClearOnFirstPublish);
    return ini.UpdateFile();
}

bool TTCSQLData::SaveTables() {
    TSDS_MemIniFile ini(iniFileName_);
    for (const TPublishedTable& table : tables_) ini.WriteString(kTables, table.table + ":" + table.keyName, "1");
    return ini.UpdateFile();
}

void TTCSQLData::ApplyConnParams() { connection_.SetConnParams(connData_); }

bool TTCSQLData::IsActive(bool force) {
    if (force || Active) return true;
    if (connection_.Connected()) connection_.Close();
    return false;
}

bool TTCSQLData::IsConnected() const { return connection_.Connected(); }

void TTCSQLData::Connect(bool force) {
    if (!connection_.Connected()) {
        ++ConnectAttempts;
        if (!Active && !force) return;
        ApplyConnParams();
        connection_.OpenWithODBC(connData_.UserPass);
        connectedParams_.Assign(&connData_);
        connectedParams_.ShortName = connection_.GetServerName();
        connectedParams_.LongName = connection_.GetDatabaseName();
        return;
    }
    if (!Active && !force) connection_.Close();
}

void TTCSQLData::Disconnect() { connection_.Close(); }
