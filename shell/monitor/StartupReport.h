#pragma once
// The lines the monitor writes about the process when it starts: the display and desktop, the
// service it runs as, what kind of user runs it, the PGP engine and where its random seed lies.
// Linux grants no access-token privileges, so no "(+)" privilege line ever appears.

#include <string>
#include <vector>

struct TStartupLine {
    std::string text;
    std::string category;  // empty: none
};

// "START SYSTEM", the station and desktop, the service lines in service mode, the user line.
std::vector<TStartupLine> StartupReportLines();
// The user line's tail: ": admin user", ": restricted admin user" or ": non-admin user".
std::string UserKindText(bool admin, bool restricted);
// "PGP: " + the engine's file name + " " + its version + " <" + its folder under the program's.
std::string PGPEngineLine();
// The folder that takes the PGP random seed: tempDir + "PGP/" when tempDir is set and the
// folder exists or can be made, else the program folder (with an "error" line when making it
// failed). Then asks the engine for its seed path and sets it to that folder's "randseed.rnd",
// writing the line of the outcome.
std::vector<TStartupLine> PGPRandSeedLines(const std::string& tempDir, std::string& seedPath);
