#pragma once
// The export window's settings ("Export.ini" in the configuration folder "FORMS") and the
// auto-export's schedule: the times of day normalised, and the next export worked out from the
// start, stop and period. Apart from the window so that the schedule is computed from a given
// time. User-interface thread only.

#include <array>
#include <cstdint>
#include <string>

#include "export/tables/ExpTables.h"
#include "platform/DateTime.h"

struct TExportSettings {
    std::array<bool, kExpTableCount> selected{};
    int exptabletype = 0;
    bool autoexport = false, autostart = true, expappend = true, expshortname = true, closeonexport = false,
         soundonexport = false;
    int expperiodhours = 0, expperiodminutes = 30, expstarthours = 9, expstartminutes = 0;
    bool expstop = true;
    int expstophours = 18, expstopminutes = 0;
    bool expdatefilter = false, expdatetoday = true, expdatelimits = false;
    TDateTime expdatefrom = 0, expdateupto = 0;
    int dbaselevel = -1, paradoxlevel = -1;
    bool locktables = false;

    // SetDefaults: the selection of the constant table and every key's default.
    void SetDefaults();
    // Reads the file over the defaults; a file without exptables selects nothing. Answers
    // whether the file existed.
    bool Load(const std::string& path);
    // Writes every key through a temporary file renamed over path.
    bool Save(const std::string& path) const;
    // The 26 selection characters.
    std::string TablesText() const;
    // Out-of-range values reset, a stop before the start moved after it, a zero period made one
    // minute.
    void NormalizeTimes();
    // A from or up-to date below 10 becomes today; up-to not before from.
    void CheckDates(TDateTime today);
};

struct TExportSchedule {
    TDateTime period = 0, start = 0, stop = 0, next = 0;  // next 0: no further export
    bool stopAtStop = true;                               // expstop: no export after the day's stop
    // Today's start and stop, the period (at least a minute) and expstop of the settings.
    void Reset(const TExportSettings& s, TDateTime today);
    // The next export from now: the start when it lies ahead, else the first slot not before now
    // that is not past the stop; after the stop none with expstop, else the next day's start.
    void ScheduleNext(TDateTime now);
};

// The schedule line of the window's caption and hint: "Время следующего экспорта : " and the
// time, empty for none.
std::string NextExportText(TDateTime next);
