#pragma once
// Finding and starting the OpenPGP engine that serves the binding. The engine is GnuPG's
// gpg program, driven through GPGME; the binding offers the call forms of OpenPGP SDK
// version 4.4 (SDK code 15), which selects message mode 3. Without an engine nothing
// fails here: the version stays 0 and every operation of the binding answers
// kPGPError_EngineMissing. Once bound, the binding gives the debug log its error texts
// (LogPGPError).
//
// Loading and cleaning up run on the user-interface thread at start and end, before and
// after any context exists; between them the state is only read.

#include <string>

// The version of the SDK call forms that the binding offers.
inline constexpr unsigned kPGPBindingMajor = 4;
inline constexpr unsigned kPGPBindingMinor = 4;

struct TPGPLibraryData {
    bool loaded = false;
    std::string path;           // the engine program in use; empty when none
    std::string engineVersion;  // the engine's own version, such as "2.2.40"
    std::string gpgconfPath;    // the tool beside the engine that stops a key home's agent
    std::string versionText;    // "%u.%u.%u.%u"; empty when not loaded
    unsigned major = 0;
    unsigned minor = 0;
    unsigned release = 0;
    unsigned build = 0;
    unsigned combined = 0;  // major * 256 + minor
    int sdkCode = 0;
};

// SDK code of a combined version code: 263 -> 1, 512 -> 2, 768 -> 3, 770 -> 4, 773 -> 5,
// 775 -> 6, 776 -> 7, 777 -> 8, 778 -> 9, 779 -> 10, 780 -> 11, 1024 -> 12, 1026 -> 13,
// 1028 -> 15; anything else 0.
int PGPSdkCode(unsigned combined);

// Unbinds, then binds the engine program at path; when that is empty or does not run,
// looks in the program's folder, then where the system keeps GnuPG. False without one.
bool PGPBindFunctions(const std::string& path);
// Tries "gpg" and "gpg2" in directory, or the system's engine for an empty directory.
bool PGPLoadLibrary(const std::string& directory);
// Fills the version fields of the bound engine (all zero and empty when none is bound).
void PGPGetDllVersion();
// Start of the unit: binds from the default places.
void PGPLoadAndInit();
// End of the unit: unbinds. Contexts that still exist fail every operation from then on.
void PGPCleanup();

bool PGPLoaded();
const TPGPLibraryData& PGPData();

class TUnitRegistry;
// The binding's place in the start order of the program's modules: PGPLoadAndInit at the
// start, PGPCleanup at the end.
void RegisterPGPBindingUnit(TUnitRegistry& registry);

// For tests: while set, binding finds no engine, as on a machine without GnuPG.
void PGPSetEngineMissing(bool missing);
