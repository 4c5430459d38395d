/*
 * Runs ConvertDBTablesToCDS on throwaway folders and checks which files stay, which are copied to
 * a backup folder under CACHE and that their bytes arrive there unchanged. One table of cases
 * drives the main test: each case gets a new folder and a stopped clock, because the backup folder
 * is named after the current time. Two short tests cover a missing folder and the BDEDB functions,
 * which are expected to report failure.
 */
#include "foundation/BDEConvert.h"

#include "platform/Clock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

// Names of the folder's entries, sorted; none for a missing folder.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    // With an error_code a missing folder does not throw: the constructor sets ec, the loop body
    // is skipped and the result stays empty.
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Stops the clock at 9 August 2030, 14:30:05.250 local time while it lives.
class FixedClock {
public:
    FixedClock() {
        // A TDateTime counts days, with the time of day as the fraction, so a date and a time can
        // simply be added.
        const TDateTime at = EncodeDate(2030, 8, 9) + EncodeTime(14, 30, 5, 250);
        // The clock is moved by the distance from its own current time. The cast drops parts of a
        // millisecond; the 250 ms in the target keep that from slipping into the previous second,
        // which would change the stamp.
        clock_.Advance(
            std::chrono::duration_cast<std::chrono::milliseconds>(DateTimeToSystemClock(at) - clock_.WallNow()));
    }

private:
    ManualClock clock_;
};

TEST(ConvertDBTablesToCDS, OldTablesAreBackedUpAndRemoved) {
    // The day stands before the month: 9 August 2030 gives 2030_09_08.
    constexpr const char* kStamp = "2030_09_08__14_30_05";
    struct Case {
        const char* name;
        std::vector<std::string> files;  // made before every run; a name ending in "|" is a pipe
        std::string mask;
        std::string newExt;
        bool deleteOld;
        int runs;
        std::vector<std::string> left;  // the folder's entries afterwards (CACHE apart)
        // Per backup folder (the stamp, then __00000000, __00000001): its files.
        std::vector<std::vector<std::string>> backups;
    };
    // A file that already has the new extension stays, compared without regard to case: the mask
    // *.CDS with .cds changes nothing. Files with the same base name follow a matched table into
    // the backup, so FORM.DB takes FORM.PX and FORM.MB along.
    const Case cases[] = {
        {"no old table", {"FORM.CDS"}, "*.DB", ".CDS", true, 1, {"FORM.CDS"}, {}},
        {"a table with its companions",
         {"FORM.DB", "FORM.PX", "FORM.MB", "FORM.CDS", "GRID.CDS"},
         "*.DB",
         ".CDS",
         true,
         1,
         {"FORM.CDS", "GRID.CDS"},
         {{"FORM.DB", "FORM.MB", "FORM.PX"}}},
        {"lower-case names", {"form.db", "form.px"}, "*.DB", "", true, 1, {}, {{"form.db", "form.px"}}},
        {"three runs in one second", {"FORM.DB"}, "*.DB", ".CDS", true, 3, {}, {{"FORM.DB"}, {"FORM.DB"}, {"FORM.DB"}}},
        {"a mask of the new extension", {"FORM.CDS", "FORM.DB"}, "*.CDS", ".cds", true, 1, {"FORM.CDS", "FORM.DB"}, {}},
        {"the key store's extension",
         {"SecuKeyStore.DB", "SecuKeyStore.PX", "SecuKeyStore.CDS", "SecuKeyStore.CDSP"},
         "",
         ".CDSP",
         true,
         1,
         {"SecuKeyStore.CDSP"},
         {{"SecuKeyStore.CDS", "SecuKeyStore.DB", "SecuKeyStore.PX"}}},
        {"a mask without extension", {"FORM.DB", "GRID.DB"}, "FORM", ".CDS", true, 1, {"GRID.DB"}, {{"FORM.DB"}}},
        {"old files kept when asked", {"FORM.DB"}, "*.DB", ".CDS", false, 1, {"FORM.DB"}, {{"FORM.DB"}}},
        {"a file that cannot be read is kept",
         {"FORM.DB", "FORM.MB|"},
         "*.DB",
         ".CDS",
         true,
         1,
         {"FORM.MB"},
         {{"FORM.DB"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path folder = dir.path() / "WIND";
        fs::create_directories(folder);
        FixedClock clock;
        // The files are written anew for each run, since the run before may have removed them. The
        // clock stands still, so later runs meet a stamp already in use and get a numbered folder.
        // A case with a pipe must keep to one run: the pipe is left behind and mkfifo fails on an
        // existing name.
        for (int run = 0; run < c.runs; ++run) {
            for (const std::string& file : c.files) {
                // "FORM.MB|" makes a pipe called FORM.MB. Ordinary files hold their own table
                // entry as content, which lets the backup check below tell them apart.
                if (file.back() == '|')
                    ASSERT_EQ(::mkfifo((folder / file.substr(0, file.size() - 1)).c_str(), 0644), 0);
                else
                    WriteBytes((folder / file).string(), file);
            }
            EXPECT_EQ(ConvertDBTablesToCDS(folder.string(), "CACHE", c.mask, c.newExt, c.deleteOld,
                                           TDataPacketFormat::dfBinary),
                      0);
        }
        std::vector<std::string> left = Names(folder);
        std::erase(left, "CACHE");
        EXPECT_EQ(left, c.left);
        std::vector<std::string> backupNames;
        // n = 0 gives the bare stamp, n = 1 adds __00000000 and n = 2 adds __00000001. The seven
        // fixed zeros are right for one-digit numbers only.
        for (std::size_t n = 0; n < c.backups.size(); ++n)
            backupNames.push_back(kStamp + (n == 0 ? std::string() : "__0000000" + std::to_string(n - 1)));
        // The bare stamp is a prefix of the numbered names and sorts first, so the sorted listing
        // matches the order of the runs. Where no backup is expected, a missing CACHE and an empty
        // one both pass.
        EXPECT_EQ(Names(folder / "CACHE"), backupNames);
        for (std::size_t n = 0; n < c.backups.size(); ++n) {
            const fs::path backup = folder / "CACHE" / backupNames[n];
            EXPECT_EQ(Names(backup), c.backups[n]) << backup;
            for (const std::string& file : c.backups[n]) EXPECT_EQ(ReadBytes((backup / file).string()), file);
        }
    }
}

TEST(ConvertDBTablesToCDS, AMissingFolderDoesNothing) {
    TempDir dir;
    EXPECT_EQ(ConvertDBTablesToCDS(dir.file("none"), "CACHE", "*.DB", ".CDS", true, TDataPacketFormat::dfBinary), 0);
    EXPECT_FALSE(fs::exists(dir.file("none")));
}

TEST(BDEDB, NoReaderOfParadoxTablesIsBound) {
    EXPECT_FALSE(LoadBDEDB("BDEDB.DLL"));
    EXPECT_EQ(BDEDBInit(), -1);
    TClientDataSet dataSet;
    int value1 = 0, value2 = 0;
    EXPECT_FALSE(BDEDBLoadTable("FORM.DB", 0, value1, value2, dataSet));
}

}  // namespace
