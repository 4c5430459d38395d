/*
 * Keeps the export settings between runs and works out when the next automatic export is due. Load
 * lays the file over the defaults and normalises the times, and Save writes them back. Reset then
 * turns the times of day into moments of one given day, and ScheduleNext moves next along the
 * slots from there. Reset must come before ScheduleNext, because it sets the period that is
 * divided by and clears next.
 */
#include "export/tables/ExportSettings.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "foundation/SDSIniFiles.h"
#include "foundation/mxDateText.h"

namespace {

constexpr double kOneMinute = 1.0 / 1440.0;
// Tolerance for rounding in day fractions, so that a time lying on a slot or on the stop is not
// taken as past it.
constexpr double kSlack = 1e-8;

bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

void TExportSettings::SetDefaults() {
    *this = TExportSettings{};
    for (int i = 0; i < kExpTableCount; ++i) selected[i] = ExpTablesConst()[i].selected != 0;
}

std::string TExportSettings::TablesText() const {
    // Character i stands for table i of the constant table, so reordering that table changes what
    // a saved file selects.
    std::string text;
    for (bool on : selected) text += on ? '1' : '0';
    return text;
}

bool TExportSettings::Load(const std::string& path) {
    SetDefaults();
    if (!std::filesystem::exists(path)) return false;
    TSDS_MemIniFile ini(path);
    const std::string tables = ini.ReadString("EXPORT", "exptables", "");
    // A text shorter than the table count leaves the remaining tables off, not at their defaults.
    for (int i = 0; i < kExpTableCount; ++i) selected[i] = i < static_cast<int>(tables.size()) && tables[i] == '1';
    // From here the current value is passed as the default, so a missing key keeps what
    // SetDefaults gave it.
    exptabletype = ini.ReadInteger("EXPORT", "exptabletype", exptabletype);
    autoexport = ini.ReadBool("EXPORT", "autoexport", autoexport);
    autostart = ini.ReadBool("EXPORT", "autostart", autostart);
    expappend = ini.ReadBool("EXPORT", "expappend", expappend);
    expshortname = ini.ReadBool("EXPORT", "expshortname", expshortname);
    closeonexport = ini.ReadBool("EXPORT", "closeonexport", closeonexport);
    soundonexport = ini.ReadBool("EXPORT", "soundonexport", soundonexport);
    expperiodhours = ini.ReadInteger("TIMES", "expperiodhours", expperiodhours);
    expperiodminutes = ini.ReadInteger("TIMES", "expperiodminutes", expperiodminutes);
    expstarthours = ini.ReadInteger("TIMES", "expstarthours", expstarthours);
    expstartminutes = ini.ReadInteger("TIMES", "expstartminutes", expstartminutes);
    expstop = ini.ReadBool("TIMES", "expstop", expstop);
    expstophours = ini.ReadInteger("TIMES", "expstophours", expstophours);
    expstopminutes = ini.ReadInteger("TIMES", "expstopminutes", expstopminutes);
    expdatefilter = ini.ReadBool("FILTER", "expdatefilter", expdatefilter);
    expdatetoday = ini.ReadBool("FILTER", "expdatetoday", expdatetoday);
    expdatelimits = ini.ReadBool("FILTER", "expdatelimits", expdatelimits);
    // The dates are whole days; floor drops a time of day found in the file.
    expdatefrom = std::floor(ini.ReadFloat("FILTER", "expdatefrom", expdatefrom));
    expdateupto = std::floor(ini.ReadFloat("FILTER", "expdateupto", expdateupto));
    locktables = ini.ReadBool("DB", "locktables", locktables);
    // The levels are not read: after loading an existing file both are 0, while without a file
    // they stay -1, and Save writes whichever holds.
    dbaselevel = 0;
    paradoxlevel = 0;
    NormalizeTimes();
    return true;
}

bool TExportSettings::Save(const std::string& path) const {
    const std::string temp = path + ".tmp";
    std::error_code ec;
    // A file left by an interrupted save would otherwise be read in and mix its keys with the new
    // ones. An absent one is no error here.
    std::filesystem::remove(temp, ec);
    {
        TSDS_MemIniFile ini(temp);
        ini.WriteString("EXPORT", "exptables", TablesText());
        ini.WriteInteger("EXPORT", "exptabletype", exptabletype);
        ini.WriteBool("EXPORT", "autoexport", autoexport);
        ini.WriteBool("EXPORT", "autostart", autostart);
        ini.WriteBool("EXPORT", "expappend", expappend);
        ini.WriteBool("EXPORT", "expshortname", expshortname);
        ini.WriteBool("EXPORT", "closeonexport", closeonexport);
        ini.WriteBool("EXPORT", "soundonexport", soundonexport);
        ini.WriteInteger("TIMES", "expperiodhours", expperiodhours);
        ini.WriteInteger("TIMES", "expperiodminutes", expperiodminutes);
        ini.WriteInteger("TIMES", "expstarthours", expstarthours);
        ini.WriteInteger("TIMES", "expstartminutes", expstartminutes);
        ini.WriteBool("TIMES", "expstop", expstop);
        ini.WriteInteger("TIMES", "expstophours", expstophours);
        ini.WriteInteger("TIMES", "expstopminutes", expstopminutes);
        ini.WriteBool("FILTER", "expdatefilter", expdatefilter);
        ini.WriteBool("FILTER", "expdatetoday", expdatetoday);
        ini.WriteBool("FILTER", "expdatelimits", expdatelimits);
        ini.WriteFloat("FILTER", "expdatefrom", expdatefrom);
        ini.WriteFloat("FILTER", "expdateupto", expdateupto);
        ini.WriteInteger("DB", "dbaselevel", dbaselevel);
        ini.WriteInteger("DB", "paradoxlevel", paradoxlevel);
        ini.WriteBool("DB", "locktables", locktables);
        // On failure path has not been touched, so the previous settings survive.
        if (!ini.UpdateFile()) return false;
    }
    std::filesystem::rename(temp, path, ec);
    return !ec;
}

void TExportSettings::NormalizeTimes() {
    if (!InRange(expperiodhours, 0, 23)) expperiodhours = 0;
    if (!InRange(expperiodminutes, 0, 59)) expperiodminutes = 30;
    if (!InRange(expstarthours, 0, 23)) expstarthours = 9;
    if (!InRange(expstartminutes, 0, 59)) expstartminutes = 0;
    if (!InRange(expstophours, 0, 23)) expstophours = 18;
    if (!InRange(expstopminutes, 0, 59)) expstopminutes = 0;
    // Equal times are accepted. A stop before the start keeps its minutes and takes the next hour:
    // start 9:50 with stop 8:10 gives 10:10. At 23 hours there is no next hour, so 23:10 gives
    // 23:11, and 23:59 gives 23:59.
    if (expstophours * 60 + expstopminutes < expstarthours * 60 + expstartminutes) {
        if (expstarthours == 23) {
            expstophours = 23;
            expstopminutes = std::min(expstartminutes + 1, 59);
        } else {
            expstophours = expstarthours + 1;
        }
    }
    if (expperiodhours == 0 && expperiodminutes <= 0) expperiodminutes = 1;
}

void TExportSettings::CheckDates(TDateTime today) {
    if (expdatefrom < 10) expdatefrom = today;
    if (expdateupto < 10) expdateupto = today;
    if (expdateupto < expdatefrom) expdateupto = expdatefrom;
}

void TExportSchedule::Reset(const TExportSettings& s, TDateTime today) {
    start = today + EncodeTime(s.expstarthours, s.expstartminutes, 0, 0);
    stop = today + EncodeTime(s.expstophours, s.expstopminutes, 0, 0);
    // The one-minute floor keeps the period above zero, which ScheduleNext needs for its division
    // and its loop.
    period = std::max(EncodeTime(s.expperiodhours, s.expperiodminutes, 0, 0), kOneMinute);
    stopAtStop = s.expstop;
    next = 0;
}

void TExportSchedule::ScheduleNext(TDateTime now) {
    if (start > now) {
        next = start;
        return;
    }
    // Slots are counted from the start, so that they stay on the same times of day however late
    // a step comes.
    const double steps = std::ceil((now - start) / period - kSlack);
    // With start 9:00 and a period of 30 minutes, 9:40 gives 1.33 steps, rounded up to 2, so t is
    // 10:00.
    TDateTime t = start + std::max(0.0, steps) * period;
    while (now > t + kSlack) t += period;
    if (t <= stop + kSlack) {
        next = t;
        return;
    }
    // Past the stop: the auto-export is over for the day, or goes on at the next day's start.
    if (stopAtStop) {
        next = 0;
        return;
    }
    // Whole days since the start plus one: with start 9:00, both 19:00 that day and 3:00 the next
    // night give 1, so the next export is at 9:00 on the following date.
    const double days = std::floor(now - start) + 1;
    start += days;
    stop += days;
    next = start;
}

std::string NextExportText(TDateTime next) {
    return "Время следующего экспорта : " +
           (next > 0 ? FormatDateTime(R"(dd"."mm"."yyyy hh":"nn":"ss)", next) : std::string());
}
