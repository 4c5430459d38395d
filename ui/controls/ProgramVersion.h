#pragma once
// What the program tells of itself at start: the date of its file and its version, which the
// build gives (the project version as four numbers, the last being the build number). The
// build carries no version comment, so the comments stay empty.

#include <cstdint>
#include <string>

// fileDate: the program file's modification time as 'dd.mm.yyyy hh:nn', empty when it cannot
// be read; version "major.minor.release.build" and build, empty and 0 when the build gave none.
void tuz_GetProgramVersion(std::string& fileDate, std::string& version, std::string& comments, std::uint32_t& build);
