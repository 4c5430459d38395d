// The ISO, time, date and filter parsers over any text: they answer a value or refuse, never
// crash, and a time of day stays within one day.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/mxDateText.h"
#include "foundation/mxDates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1024) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TDateTime v = 0;
    if (ParseTime(text, v, 0) && !(std::fabs(v) < 1)) std::abort();
    if (ParseTimeBound(text, v) && !(v >= 0 && v < 1)) std::abort();
    ParseDate(text, v);
    ParseDateTimeNumbers(text, v);
    const TDateTime iso = ISOToDateTime(text);
    const TDateTime isoEx = ISOToDateTimeEx(text);
    if (!std::isfinite(iso) || !std::isfinite(isoEx)) std::abort();
    const TDateTime t = ISOToTime(text);
    if (!(t >= 0 && t < 1)) std::abort();
    ISOToDate(text);
    int offset = 0;
    std::string op, lower, upper;
    ParseCompareOperator(text, v, offset, op);
    DateRangeToFilter(text, lower, upper);
    TextToFlags(text);
    return 0;
}
