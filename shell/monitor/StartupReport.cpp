/*
 * Collects start-up facts as text lines with a category and returns them to the caller, writing
 * nothing itself. PGPRandSeedLines is the exception to plain reporting: it may create a folder and
 * it changes the engine's seed path.
 */
#include "shell/monitor/StartupReport.h"

#include <filesystem>
#include <system_error>

#include "crypto/acPGPCore.h"
#include "crypto/acPGPUtils.h"
#include "foundation/ConfigPaths.h"
#include "foundation/StartParams.h"
#include "foundation/SystemInfo.h"
#include "shell/main/Privileges.h"

namespace fs = std::filesystem;

// The restricted flag counts only for an administrator; for anyone else it is ignored.
std::string UserKindText(bool admin, bool restricted) {
    if (admin) return restricted ? ": restricted admin user" : ": admin user";
    return ": non-admin user";
}

std::vector<TStartupLine> StartupReportLines() {
    std::vector<TStartupLine> lines{{"START SYSTEM", {}}};
    std::string station, desktop;
    GetWinStationDesktop(station, desktop);
    lines.push_back({"Window Station: " + station, {}});
    lines.push_back({"Desktop: " + desktop, {}});
    if (ServiceMode()) {
        lines.push_back({"Service: " + ServiceName(), {}});
        const std::string version = HoltVersion();
        lines.push_back({"HOLT Version: " + (version.empty() ? std::string("0.0.0.0") : version), {}});
    }
    bool restricted = false;
    // IsAdminMember also fills restricted, so it must run before UserKindText reads the flag.
    const bool admin = IsAdminMember(restricted);
    lines.push_back({GetCurrentUserName() + UserKindText(admin, restricted), "txt"});
    return lines;
}

std::string PGPEngineLine() {
    const TPGPLibraryData& data = PGPData();
    const fs::path engine(data.path);
    std::string folder = engine.parent_path().string();
    const std::string program = ProgramDir();
    // With a program folder of "/opt/t/" and an engine in "/opt/t/lib", the 7 leading characters
    // are cut and "./lib" is shown. A folder elsewhere keeps its full path.
    if (folder.rfind(program, 0) == 0) folder = "./" + folder.substr(program.size());
    return "PGP: " + engine.filename().string() + " " + data.versionText + " <" + folder;
}

std::vector<TStartupLine> PGPRandSeedLines(const std::string& tempDir, std::string& seedPath) {
    std::vector<TStartupLine> lines;
    std::string folder = ProgramDir();
    if (!tempDir.empty()) {
        std::string pgp = tempDir;
        if (pgp.back() != '/') pgp += '/';
        pgp += "PGP/";
        std::error_code ec;
        fs::create_directories(pgp, ec);
        // The folder itself is tested because create_directories also returns false when it
        // already exists. The error_code forms report failure without throwing.
        if (fs::is_directory(pgp, ec))
            folder = pgp;
        else
            lines.push_back({"Ошибка создания директории: " + pgp, "error"});
    }
    std::string current;
    // The path read here is not used further; the call serves as a check, and on an error seedPath
    // keeps the caller's value.
    if (const PGPError error = PGPGetRandSeedPath(current); error != 0) {
        lines.push_back(
            {"PGP: ошибка получения randseed.rnd (" + std::to_string(error) + ") " + PGPErrorText(error), "error"});
        return lines;
    }
    // Assigned before the engine accepts it, so after a failed set the caller still holds the path
    // that was tried.
    seedPath = folder + "randseed.rnd";
    if (const PGPError error = PGPSetRandSeedPath(seedPath); error != 0)
        lines.push_back(
            {"PGP: ошибка создания " + seedPath + " (" + std::to_string(error) + ") " + PGPErrorText(error), "error"});
    else
        lines.push_back({"PGP: " + seedPath, "debug"});
    return lines;
}
