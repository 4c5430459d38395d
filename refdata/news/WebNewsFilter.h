#pragma once
// The news window's selection and the texts it keeps: the date period or range, the source and
// the annotation text an item must have, the source's display name, the history of annotation
// texts and the numbered files the news texts are saved into.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "ui/controls/PeriodDates.h"

// The selection as the settings keep it.
struct TWebNewsFilter {
    std::uint8_t DateType = 0;    // 0 a period, 1 a range
    std::uint8_t DatePeriod = 0;  // the period list's item, 0 "последний день" ... 8 "весь период"
    TPeriodRange DateRange;       // start and end date-times
    std::string Istoch;           // source code; empty or "*": every source
    bool UseLikeName = false;
    std::string LikeName;  // a text the annotation contains
};

// The selection worked out once per opening: the times, the source and the text.
struct TWebNewsBounds {
    TDateTime start = 0;
    TDateTime end = 0;  // excluded; one second past the selection's end
    bool bySource = false;
    std::string source;
    bool byName = false;
    std::string name;

    // start <= vdat < end, the source equal ignoring case, the annotation containing the text
    // ignoring case.
    bool Accepts(TDateTime vdat, const std::string& istoch, const std::string& annotation) const;
};

// The bounds of the selection on the program's clock's today.
TWebNewsBounds BuildWebNewsBounds(const TWebNewsFilter& filter);

// "ИНТЕРФАКС", "АКМ", "ПРАЙМ-ТАСС" for INTER, AKM and PRAIM (any case); other codes as they are.
std::string WebNewsSourceName(const std::string& code);
// The code of a source's display name; "все" and unknown names give an empty code.
std::string WebNewsSourceCode(const std::string& name);

// The history of annotation texts: at most 16 texts of at most 32 characters each.
inline constexpr std::size_t kNewsHistoryCount = 16;
inline constexpr int kNewsHistoryTextLength = 32;
// The history kept as texts each followed by ",".
std::vector<std::string> NewsHistoryFromText(const std::string& text);
std::string NewsHistoryToText(const std::vector<std::string>& history);
// The text moved to the top: an equal entry (case ignored) removed first, an empty text not
// inserted, the last entry dropped beyond 16.
void NewsHistoryAdd(std::vector<std::string>& history, const std::string& text);

// The first of folder/News001.txt ... folder/News999.txt that does not exist; the one numbered
// 999 when all do. folder ends with its separator.
std::string NextNewsFileName(const std::string& folder);
