/*
 * Picks a gpg program that GPGME can drive and publishes the result to the rest of the binding.
 * Binding first clears the old state, then tries candidates in turn; the first one GPGME accepts
 * has its path and version copied into one shared record. The record is completed before an atomic
 * flag is raised, so a reader that checks the flag first sees finished data. Unbinding lowers the
 * flag before it empties the record.
 */
#include "crypto/acPGPCore.h"

#include "crypto/acPGPUtils.h"
#include "foundation/DebugLog.h"
#include "foundation/UnitInitialisation.h"
#include "foundation/mxFiles.h"

#include <gpgme.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

TPGPLibraryData& Data() {
    static TPGPLibraryData data;
    return data;
}

// Read by contexts on any thread; written only at start and end.
std::atomic<bool> g_loaded{false};
std::atomic<bool> g_engineMissing{false};

void InitGpgme() {
    static std::once_flag once;  // GPGME's own set-up must run once before any other call
    std::call_once(once, [] { gpgme_check_version(nullptr); });
}

bool IsExecutableFile(const std::string& path) {
    std::error_code ec;
    // A directory can also pass the X_OK test, so the regular-file check comes first.
    return !path.empty() && std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// Makes file (or GPGME's default engine for an empty name) the OpenPGP engine when it runs
// as one; on failure GPGME is left with its default.
bool TryEngine(const std::string& file) {
    if (!file.empty() && !IsExecutableFile(file)) return false;
    // This setting is global to GPGME, which is why a rejected candidate has to be undone below.
    if (gpgme_set_engine_info(GPGME_PROTOCOL_OpenPGP, file.empty() ? nullptr : file.c_str(), nullptr) != 0)
        return false;
    if (gpgme_engine_check_version(GPGME_PROTOCOL_OpenPGP) == 0) {
        gpgme_engine_info_t info = nullptr;
        if (gpgme_get_engine_info(&info) == 0) {
            for (; info; info = info->next) {
                // The list has one entry per protocol, and an entry without a version is an engine
                // GPGME could not query.
                if (info->protocol != GPGME_PROTOCOL_OpenPGP || !info->file_name || !info->version) continue;
                TPGPLibraryData& d = Data();
                d.path = info->file_name;
                d.engineVersion = info->version;
                return true;
            }
        }
    }
    gpgme_set_engine_info(GPGME_PROTOCOL_OpenPGP, nullptr, nullptr);
    return false;
}

std::string FindGpgconf(const std::string& enginePath) {
    // For /usr/bin/gpg this gives /usr/bin/gpgconf, keeping both tools from the same installation.
    const std::string sibling = (std::filesystem::path(enginePath).parent_path() / "gpgconf").string();
    if (IsExecutableFile(sibling)) return sibling;
    const char* name = gpgme_get_dirinfo("gpgconf-name");
    return name ? name : "";
}

void Unbind() {
    g_loaded.store(false, std::memory_order_release);
    SetPGPErrorTextSource(nullptr);
    Data() = TPGPLibraryData{};
}

std::string ErrorTextOf(int code) { return PGPErrorText(code); }

}  // namespace

int PGPSdkCode(unsigned combined) {
    // Keys are major * 256 + minor: 1028 is 4 * 256 + 4 and gives 15, while 1027 has no entry and
    // gives 0.
    switch (combined) {
        case 263: return 1;
        case 512: return 2;
        case 768: return 3;
        case 770: return 4;
        case 773: return 5;
        case 775: return 6;
        case 776: return 7;
        case 777: return 8;
        case 778: return 9;
        case 779: return 10;
        case 780: return 11;
        case 1024: return 12;
        case 1026: return 13;
        case 1028: return 15;
        default: return 0;
    }
}

// Success fills only the path and engine version; PGPLoaded stays false until PGPBindFunctions
// finishes the record.
bool PGPLoadLibrary(const std::string& directory) {
    if (g_engineMissing.load()) return false;
    InitGpgme();
    if (directory.empty()) return TryEngine("");
    for (const char* name : {"gpg", "gpg2"})
        if (TryEngine((std::filesystem::path(directory) / name).string())) return true;
    return false;
}

bool PGPBindFunctions(const std::string& path) {
    Unbind();
    bool found = false;
    if (!path.empty() && !g_engineMissing.load()) {
        InitGpgme();
        // A failure here is not final, so a true result may mean another engine than the one asked
        // for; PGPData().path names the one in use.
        found = TryEngine(path);
    }
    if (!found) {
        const std::string program = GetModuleLongPath();
        if (!program.empty()) found = PGPLoadLibrary(std::filesystem::path(program).parent_path().string());
    }
    if (!found) found = PGPLoadLibrary("");
    if (!found) return false;
    Data().gpgconfPath = FindGpgconf(Data().path);
    // Must precede PGPGetDllVersion, which zeroes the version fields while loaded is false.
    Data().loaded = true;
    PGPGetDllVersion();
    SetPGPErrorTextSource(&ErrorTextOf);
    // Stored last with release order, pairing with the acquire load in PGPLoaded.
    g_loaded.store(true, std::memory_order_release);
    return true;
}

void PGPGetDllVersion() {
    TPGPLibraryData& d = Data();
    if (!d.loaded) {
        d.major = d.minor = d.release = d.build = d.combined = 0;
        d.sdkCode = 0;
        d.versionText.clear();
        return;
    }
    d.major = kPGPBindingMajor;
    d.minor = kPGPBindingMinor;
    d.release = 0;
    d.build = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", d.major, d.minor, d.release, d.build);
    d.versionText = text;
    d.combined = d.major * 256 + d.minor;
    d.sdkCode = PGPSdkCode(d.combined);
}

void PGPLoadAndInit() { PGPBindFunctions(""); }

void PGPCleanup() { Unbind(); }

bool PGPLoaded() { return g_loaded.load(std::memory_order_acquire); }

const TPGPLibraryData& PGPData() { return Data(); }

void PGPSetEngineMissing(bool missing) { g_engineMissing.store(missing); }

void RegisterPGPBindingUnit(TUnitRegistry& registry) {
    registry.Register(6, "PGP SDK binding", PGPLoadAndInit, PGPCleanup);
}
