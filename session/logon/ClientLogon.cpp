/*
 * Finds the logon profile for this run and holds it until it is read again or freed.
 * ReadClientLogon tries the start parameters first, then the main profile file, then the files
 * offered to the chooser, and the first source that applies decides. Each source goes through
 * MakeLogon, which yields a profile only when the required values are there. ClientLogon then
 * hands out the result, or null when no source gave a full one.
 */
#include "session/logon/ClientLogon.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "foundation/ConfigPaths.h"
#include "foundation/DebugLog.h"
#include "foundation/FileNameCase.h"
#include "foundation/SDSIniFiles.h"
#include "foundation/StartParams.h"
#include "foundation/mxNumberText.h"
#include "platform/TextCodec.h"
#include "session/client/cfg_values.h"

namespace {

namespace fs = std::filesystem;

constexpr char kSection[] = "LOGON";
constexpr char kMainProfile[] = "CLIENTLOGON.INI";
constexpr char kPrefix[] = "CLIENTLOGON.";
constexpr char kSuffix[] = ".INI";

// User-interface thread only, as ReadClientLogon and FreeClientLogon are.
std::unique_ptr<TClientLogon> gLogon;
// Not owned: whoever registers a chooser must set null again before destroying it.
TClientLogonChooser* gChooser = nullptr;

// A password as the profile gives it: deciphered when it is a configuration value that
// deciphers, else exactly as written (a tag is part of a plain password).
std::string Password(const std::string& stored) {
    if (stored.empty()) return stored;
    char tag = 0;
    std::string text;
    cfg_value_decode(stored, tag, text);
    return tag == 0 ? text : stored;
}

// The seven values read by name, the profile made when they suffice.
template <class Read>
std::unique_ptr<TClientLogon> MakeLogon(const Read& read) {
    auto logon = std::make_unique<TClientLogon>();
    logon->srvhost = read("srvhost");
    ParsePortSSL(read("srvport"), logon->srvport, logon->ssl);
    logon->srvname = read("srvname");
    logon->username = read("username");
    logon->userpass = Password(read("userpass"));
    logon->torgsystem = read("torgsystem");
    logon->cryptpass = Password(read("cryptpass"));
    // Both passwords may be empty and the profile still counts; a missing host, names, trading
    // system or a port of 0 rejects it.
    if (logon->srvhost.empty() || logon->srvname.empty() || logon->username.empty() || logon->torgsystem.empty() ||
        logon->srvport <= 0)
        return nullptr;
    return logon;
}

bool Active(const std::string& file) {
    TSDS_MemIniFile ini(file);
    // A file without the key counts as inactive, so a profile has to be switched on explicitly.
    return ini.ReadBool(kSection, "active", false);
}

bool IsChoiceFile(const std::string& name) {
    const std::string upper = AnsiUpperCase(name);
    // The length test keeps prefix and suffix from sharing the dot: "CLIENTLOGON.INI" has 15
    // characters, but 12 plus 4 are needed.
    return upper.size() >= sizeof(kPrefix) - 1 + sizeof(kSuffix) - 1 && upper.rfind(kPrefix, 0) == 0 &&
           upper.compare(upper.size() - (sizeof(kSuffix) - 1), std::string::npos, kSuffix) == 0 &&
           upper != kMainProfile;
}

// The active "CLIENTLOGON.*.INI" files of the program's folder that have a middle name, sorted.
TStrArray ChoiceFiles() {
    TStrArray files;
    std::error_code ec;
    // With the error code given, a folder that cannot be opened yields an empty list.
    for (const fs::directory_entry& entry : fs::directory_iterator(ProgramDir(), ec)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file(ec) || !IsChoiceFile(name) || ClientLogonMiddleName(name).empty()) continue;
        if (Active(entry.path().string())) files.push_back(entry.path().string());
    }
    // The order matters beyond display, since service mode takes the first file without asking.
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        return AnsiCompareText(fs::path(a).filename().string(), fs::path(b).filename().string()) < 0;
    });
    return files;
}

std::optional<std::string> ChooseFile(const TStrArray& files) {
    if (files.empty()) return std::nullopt;
    if (ServiceMode()) return files.front();
    if (!gChooser) {
        WriteLog(1, 1, "ReadClientLogon: профиль не выбран: нет окна выбора");
        return std::nullopt;
    }
    return gChooser->Choose(files);
}

void WarnIfReadableByOthers(const std::string& file) {
    struct stat st {};
    // Group or other read permission is enough: mode 0640 is logged, 0600 is not. The profile is
    // read either way.
    if (::stat(file.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0)
        WriteLog(1, 1, "ReadClientLogon: файл профиля доступен для чтения другим пользователям: " + file, "error");
}

}  // namespace

void SetClientLogonChooser(TClientLogonChooser* chooser) { gChooser = chooser; }

std::string ClientLogonMiddleName(const std::string& fileName) {
    const std::size_t first = fileName.find('.');
    // Everything between the first and last dot is taken: "CLIENTLOGON.A.B.INI" gives "A.B", while
    // "CLIENTLOGON..INI" gives an empty name and is left out of the choice.
    const std::size_t last = fileName.rfind('.');
    if (first == std::string::npos || last <= first + 1) return {};
    return fileName.substr(first + 1, last - first - 1);
}

void ReadClientLogon() {
    gLogon.reset();
    gLogon = MakeLogon([](const char* name) { return StartParamValue(name); });
    if (gLogon) return;

    std::optional<std::string> file;
    const std::string main = MatchFileNameCase(ProgramDir() + kMainProfile);
    // An active main profile ends the search even when it proves incomplete; the choice files are
    // then not consulted.
    if (fs::is_regular_file(main) && Active(main))
        file = main;
    else
        file = ChooseFile(ChoiceFiles());
    if (!file || !fs::is_regular_file(*file)) return;

    WarnIfReadableByOthers(*file);
    TSDS_MemIniFile ini(*file);
    gLogon = MakeLogon([&ini](const char* name) { return ini.ReadString(kSection, name, ""); });
    if (!gLogon) WriteLog(1, 1, "ReadClientLogon: профиль не полон: " + *file, "error");
}

void FreeClientLogon() {
    AsIs("FreeClientLogon.ENTER");
    try {
        gLogon.reset();
    } catch (const std::exception& e) {
        AsIs(std::string("FreeClientLogon EXCEPTION ") + e.what());
    }
    AsIs("FreeClientLogon.LEAVE");
}

// The pointer is good only until the next ReadClientLogon or FreeClientLogon, as both destroy the
// profile.
const TClientLogon* ClientLogon() { return gLogon.get(); }
