#include "ui/controls/ProgramVersion.h"

#include <algorithm>

#include "foundation/mxFiles.h"

void tuz_GetProgramVersion(std::string& fileDate, std::string& version, std::string& comments, std::uint32_t& build) {
    GetAppVersionInfoEx(fileDate, version, comments, build);
    // The foundation writes the date 'dd-mm-yyyy hh:nn'; the start-up line shows it with points.
    std::replace(fileDate.begin(), fileDate.end(), '-', '.');
}
