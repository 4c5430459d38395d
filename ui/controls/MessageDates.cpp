/*
 * Reads the date texts of the messages into one TDateTime, with the time as a fraction of a day.
 * The masked form is cut at its first blank and goes through the shared date and time readers; the
 * compact form is cut at fixed positions by PartOf. An empty time mask is recognised by the
 * separator that tuz_SetDateFormats sets.
 */
#include "ui/controls/MessageDates.h"

#include <stdexcept>
#include <string>

#include "foundation/FormatSettings.h"
#include "foundation/IntText.h"
#include "foundation/mxStrings.h"
#include "ui/controls/Tu_ed1.h"

namespace {

std::int32_t PartOf(std::string_view text, std::size_t from, std::size_t length) {
    // substr raises for a start beyond the end, so a text that is too short gives an empty part
    // instead.
    const std::string_view part = from < text.size() ? text.substr(from, length) : std::string_view();
    std::int32_t value = 0;
    if (!TryStrToInt(part, value))
        throw std::runtime_error("tuz_StrToDateTimeCompact: '" + std::string(part) +
                                 "' не является правильным целым значением");
    return value;
}

}  // namespace

TDateTime tuz_StrToDateTime(std::string_view text) {
    const std::string t = TrimEx(text);
    if (t == ".  .") return 0;
    const TDateTime date = tuz_StrToDate(t);
    const std::size_t blank = t.find(' ');
    if (blank == std::string::npos) return date;
    const std::string rest = TrimEx(std::string_view(t).substr(blank + 1));
    if (rest.empty() || rest == std::string(1, FormatTimeSeparator())) return date;
    const TDateTime time = tuz_StrToTime("tuz_StrToDateTime", rest);
    // A date before the epoch is negative, and its time counts away from zero.
    return date < 0 ? date - time : date + time;
}

TDateTime tuz_StrToDateTimeCompact(std::string_view text) {
    if (text.empty()) return 0;
    const TDateTime date = EncodeDate(PartOf(text, 0, 4), PartOf(text, 4, 2), PartOf(text, 6, 2));
    return date + EncodeTime(PartOf(text, 8, 2), PartOf(text, 10, 2), PartOf(text, 12, 2), 0);
}

void tuz_SetDateFormats() {
    SetFormatDecimalSeparator('.');
    SetFormatTimeSeparator(':');
}
