#pragma once
// Where the program keeps its files: settings in the folder "CONFIG" beside the program,
// logs in the folder "LOGs" beside it, and dated log files with a unique name and a limit
// on how many stay on disk. Folder names keep their case. The folders follow the program
// path (StartParams.h); the cached names are computed once per program path.

#include <cstdint>
#include <string>

// The cached path of the main and of the SQL settings file.
struct TAPPMainConfigFile {
    bool known = false;
    std::string path;
};
struct TAPPSQLConfigFile {
    bool known = false;
    std::string path;
};

inline constexpr const char* kLogFileExt = ".WOXLOG";

// Program folder + "CONFIG/" (+ name + "/"), created with its parents; "./" when it
// cannot be created.
std::string GetConfigDir(const std::string& name);
// The program's file name with its extension replaced by ".INI" / ".SQL.INI" in the
// configuration folder; computed by the first call.
std::string GetMainIniName();
std::string GetSqlIniName();

// The sections of the main settings file. The workstation settings, the trader's preferences and
// the signing-key store each keep some of them, and CRYPTO is shared: named once here.
namespace main_ini {
// The workstation and its connection.
inline constexpr char kDepo[] = "DEPO";
inline constexpr char kServers[] = "SERVERS";
inline constexpr char kRLO[] = "RLO";
inline constexpr char kRLOUsers[] = "RLOUsers";
inline constexpr char kIPRules[] = "IPRules";
// The trader's preferences; CRYPTO also holds the signing-key store's place.
inline constexpr char kCommon[] = "COMMON";
inline constexpr char kCrypto[] = "CRYPTO";
inline constexpr char kView[] = "VIEW";
inline constexpr char kExport[] = "EXPORT";
inline constexpr char kMisc[] = "MISC";
inline constexpr char kForms[] = "FORMS";
inline constexpr char kInternet[] = "INTERNET";
}  // namespace main_ini

// Sets the program folder and the log folder (program folder + "LOGs/", created with its
// parents, or the program folder itself when it cannot be) when they are not yet known.
void InitLogDir();
// Both with a trailing "/".
std::string ProgramDir();
std::string LogDir();

// base + ext, or the first base_NNNNNNNN + ext (from 1) that is free or not held by
// another process; created empty when create is set and it does not exist. Empty when
// every numbered name is held.
std::string MakeLogFileName(const std::string& base, const std::string& ext, bool create);
// A log file in dir (the program folder when dir does not exist) named prefix, "_" and
// today's date as yyyy-mm-dd when dated, "_" and suffix when suffix is not empty, then
// ext. With keep > 0, only the newest keep files of the prefix (prefix + "_" ... + ext)
// stay; files held by other processes are not deleted.
std::string MakeDatedLogFile(const std::string& dir, const std::string& ext, const std::string& prefix,
                             const std::string& suffix, bool dated, std::int32_t keep);
// MakeDatedLogFile in the log folder with the extension ".WOXLOG".
std::string NewDebugLogFile(const std::string& prefix, const std::string& suffix, bool dated, std::int32_t keep);

// The short form of a path; paths have none here, so the path itself and its length.
std::string GetShortPath(const std::string& path, int& length);
