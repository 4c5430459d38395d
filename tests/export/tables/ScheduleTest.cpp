// The auto-export's settings and schedule: times normalised, the next export from a time of day,
// the settings file's edge cases, and the export lock held by another open file.
#include "export/tables/ExportSettings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "export/tables/TExpTablesForm.h"
#include "foundation/SDSIniFiles.h"
#include "tests/support/TestSupport.h"

namespace {

// A TDateTime counts days with the time as a fraction of one, so date and time simply add. Every
// case lies in August 2026, and At(13, ...) is the day after At(12, ...).
TDateTime At(int day, int h, int m) { return EncodeDate(2026, 8, day) + EncodeTime(h, m, 0, 0); }

TEST(ExportSettings, NormalizeTimes) {
    struct Case {
        int period[2], start[2], stop[2];
        int wantPeriod[2], wantStart[2], wantStop[2];
    };
    // Each row gives the period, start and stop as set, then as expected. An out-of-range value
    // falls back on its own: 25:-1 becomes 9:00 and 30:61 becomes 18:00. A stop of 9:45 before a
    // start of 10:15 becomes 11:45, but after a start of 23:10 no later hour is left, so the stop
    // becomes 23:11.
    const Case cases[] = {
        {{0, 30}, {9, 0}, {18, 0}, {0, 30}, {9, 0}, {18, 0}},      // defaults stay
        {{24, 60}, {25, -1}, {30, 61}, {0, 30}, {9, 0}, {18, 0}},  // out of range reset
        {{0, 0}, {9, 0}, {18, 0}, {0, 1}, {9, 0}, {18, 0}},        // no zero period
        {{1, 0}, {10, 15}, {9, 45}, {1, 0}, {10, 15}, {11, 45}},   // stop before start
        {{1, 0}, {23, 10}, {22, 0}, {1, 0}, {23, 10}, {23, 11}},   // a start at 23
        {{1, 0}, {23, 59}, {1, 0}, {1, 0}, {23, 59}, {23, 59}},    // at most 23:59
        {{1, 0}, {12, 0}, {12, 0}, {1, 0}, {12, 0}, {12, 0}},      // equal stays
    };
    for (const Case& c : cases) {
        TExportSettings s;
        s.expperiodhours = c.period[0], s.expperiodminutes = c.period[1];
        s.expstarthours = c.start[0], s.expstartminutes = c.start[1];
        s.expstophours = c.stop[0], s.expstopminutes = c.stop[1];
        s.NormalizeTimes();
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments. Comparing all six values at once shows the whole result when a case fails.
        EXPECT_EQ((std::vector<int>{s.expperiodhours, s.expperiodminutes, s.expstarthours, s.expstartminutes,
                                    s.expstophours, s.expstopminutes}),
                  (std::vector<int>{c.wantPeriod[0], c.wantPeriod[1], c.wantStart[0], c.wantStart[1], c.wantStop[0],
                                    c.wantStop[1]}));
    }
}

// With expstop (the default) nothing follows the day's stop; without it the next day's start.
TEST(ExportSchedule, NextExportFromTheTimeOfDay) {
    struct Case {
        bool expstop;
        int h, m;
        TDateTime want;
    };
    // The default slots run every 30 minutes from 9:00 to 18:00. A time exactly on a slot gives
    // that slot, 9:10 gives 9:30, and a want of 0 means no export follows.
    const Case cases[] = {
        {true, 8, 0, At(12, 9, 0)},     {true, 9, 0, At(12, 9, 0)},   {true, 9, 10, At(12, 9, 30)},
        {true, 17, 59, At(12, 18, 0)},  {true, 18, 0, At(12, 18, 0)}, {true, 18, 5, 0},
        {false, 17, 59, At(12, 18, 0)}, {false, 18, 5, At(13, 9, 0)},
    };
    for (const Case& c : cases) {
        TExportSettings s;
        s.SetDefaults();
        s.expstop = c.expstop;
        TExportSchedule schedule;
        schedule.Reset(s, EncodeDate(2026, 8, 12));
        schedule.ScheduleNext(At(12, c.h, c.m));
        // The tolerance is in days: 1e-9 is under a tenth of a millisecond, enough for rounding in
        // the sums of fractions.
        EXPECT_NEAR(schedule.next, c.want, 1e-9) << c.expstop << " " << c.h << ":" << c.m;
    }
}

TEST(ExportSchedule, AfterTheLastSlotNoneWithExpstopElseTheNextDaysStart) {
    TExportSettings s;
    s.SetDefaults();
    TExportSchedule schedule;
    schedule.Reset(s, EncodeDate(2026, 8, 12));
    // One second past the slot, because 18:00:00 itself would still give 18:00.
    schedule.ScheduleNext(At(12, 18, 0) + 1.0 / 86400);
    EXPECT_EQ(schedule.next, 0);
    s.expstop = false;
    schedule.Reset(s, EncodeDate(2026, 8, 12));
    schedule.ScheduleNext(At(12, 18, 0) + 1.0 / 86400);
    EXPECT_NEAR(schedule.next, At(13, 9, 0), 1e-9);
    // No Reset here: the schedule made for the 12th must carry on through the slots of the 13th.
    schedule.ScheduleNext(At(13, 9, 0) + 1.0 / 86400);
    EXPECT_NEAR(schedule.next, At(13, 9, 30), 1e-9);
}

TEST(ExportSettings, TablesKeyOfTenCharactersAndAFileWithoutIt) {
    testsupport::TempDir dir;
    const std::string path = dir.file("Export.ini");
    testsupport::WriteBytes(path, "[EXPORT]\r\nexptables=1111111111\r\n");
    TExportSettings s;
    ASSERT_TRUE(s.Load(path));
    // A shorter key fills the first flags, and the rest up to 26 read as zeros.
    EXPECT_EQ(s.TablesText(), std::string(10, '1') + std::string(16, '0'));
    // The same object loads again, so the ten ones of the first file must not survive a file
    // without the key.
    testsupport::WriteBytes(path, "[TIMES]\r\nexpstarthours=10\r\n");
    ASSERT_TRUE(s.Load(path));
    EXPECT_EQ(s.TablesText(), std::string(26, '0'));
    EXPECT_EQ(s.expstarthours, 10);
    EXPECT_EQ(s.dbaselevel, 0);
}

TEST(ExportSettings, SavedFileReadsBackAndDefaultsSelectTheConstantColumn) {
    testsupport::TempDir dir;
    TExportSettings s;
    s.SetDefaults();
    EXPECT_EQ(s.TablesText(), "01000011000001111011000110");
    s.autoexport = true;
    s.expdatefrom = EncodeDate(2026, 8, 1);
    ASSERT_TRUE(s.Save(dir.file("Export.ini")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("Export.ini.tmp")));
    TExportSettings back;
    // Reading into a second object keeps values set on s from passing for ones read from the file.
    back.Load(dir.file("Export.ini"));
    EXPECT_TRUE(back.autoexport);
    EXPECT_EQ(back.expdatefrom, EncodeDate(2026, 8, 1));
    EXPECT_EQ(back.TablesText(), s.TablesText());
}

TEST(ExportLock, AnotherHolderKeepsItUntilItLetsGo) {
    ASSERT_TRUE(ExportSynchroInit());
    // Another copy of the program: an open file of its own on the same lock file.
    const int other = ::open(ExportLockFileName().c_str(), O_RDWR);
    // The open has no O_CREAT, so the lock file must already exist, which is why ExportSynchroInit
    // runs first.
    ASSERT_GE(other, 0);
    // flock belongs to the open file, not the process, so this second open conflicts even within
    // one process. LOCK_NB makes a held lock fail at once instead of hanging the test.
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(TryExportLock());
    ::close(other);  // as when that copy ends
    // Closing the only descriptor dropped the other lock, so the same call now succeeds without
    // another ExportSynchroInit.
    EXPECT_TRUE(TryExportLock());
    ReleaseExportLock();
    ExportSynchroDone();
}

}  // namespace
