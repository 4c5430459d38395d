/*
 * Turns numbers into display text along two separate paths. The grouping calls all end in
 * GroupDigitsSep, which strips blanks, splits at the decimal separator and groups only what stands
 * before it. The word calls end in PluralWord, which picks a form by the last two digits, and
 * CountWithWord only puts the number in front. DurationText splits a duration into units and sends
 * each one through CountWithWord. No state is kept here, and results replace the contents of the
 * caller's string.
 */
#include "foundation/mxWordProcs.h"

#include "foundation/mxUtils.h"
#include "platform/TextCodec.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr std::string_view kNbsp = "\xC2\xA0";

// Groups the characters of an integer part in threes from the right.
std::string GroupInteger(std::string_view digits, std::string_view separator) {
    // The sign is set aside before counting, otherwise "-123" would count as four characters and
    // come out as "- 123" when grouped by blanks.
    std::string out;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        out.push_back(digits.front());
        digits.remove_prefix(1);
    }
    // Counting goes by UTF-8 character, not by byte, so a separator never lands inside a
    // multi-byte character.
    std::vector<std::size_t> starts;  // byte offset of each character
    for (std::size_t pos = 0; pos < digits.size();) {
        starts.push_back(pos);
        Utf8Next(digits, pos);
    }
    const std::size_t n = starts.size();
    for (std::size_t i = 0; i < n; ++i) {
        // The number of characters still to come decides the place: of the seven in "1234567", six
        // remain at index 1 and three at index 4, giving "1 234 567".
        if (i > 0 && (n - i) % 3 == 0) out.append(separator);
        const std::size_t end = i + 1 < n ? starts[i + 1] : digits.size();
        out.append(digits.substr(starts[i], end - starts[i]));
    }
    return out;
}

// One blank between parts, none before the first.
void AppendPart(std::string& out, std::int64_t count, std::string_view zero, std::string_view one, std::string_view few,
                std::string_view many) {
    // A zero part adds neither a word nor a blank, so the zero form passed on below is not reached
    // from here.
    if (count == 0) return;
    std::string part;
    CountWithWord("", zero, one, count, few, many, part);
    if (!out.empty()) out.push_back(' ');
    out += part;
}

}  // namespace

void RemoveBlanks(std::string_view text, std::string& out) {
    // The output is cleared before the text is read, so text must not be a view into out.
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
        } else if (text.substr(i, kNbsp.size()) == kNbsp) {
            // A no-break space is two bytes in UTF-8 and both must be skipped together; skipping
            // one would leave a broken character behind.
            i += kNbsp.size();
        } else {
            out.push_back(text[i]);
            ++i;
        }
    }
}

void GroupDigitsSep(std::string_view text, std::string_view separator, std::string& out) {
    std::string plain;
    // Working on a separate copy lets text view the same string as out. Blanks go first, so text
    // that is already grouped is regrouped instead of getting double gaps.
    RemoveBlanks(text, plain);
    if (separator.empty()) {
        out = std::move(plain);
        return;
    }
    // The text must use the program's own decimal separator. With ',' in force, "1234.5" has no
    // split point and its six characters are grouped as one run, "123 4.5".
    const std::size_t decimal = plain.find(GetDecimalSeparator());
    if (decimal == std::string::npos) {
        out = GroupInteger(plain, separator);
        return;
    }
    out = GroupInteger(std::string_view(plain).substr(0, decimal), separator);
    out.append(separator);
    out.append(plain, decimal, std::string::npos);
}

void GroupDigits(std::string_view text, std::string& out) { GroupDigitsSep(text, " ", out); }

void IntToGroupedTextSep(std::string_view separator, std::string& out, std::int64_t value) {
    GroupDigitsSep(std::to_string(value), separator, out);
}

void IntToGroupedText(std::string& out, std::int64_t value) { IntToGroupedTextSep(" ", out, value); }

void PluralWord(std::string_view prefix, std::string_view zeroForm, std::string_view oneForm, std::int64_t count,
                std::string_view fewForm, std::string_view manyForm, std::string& out) {
    std::string_view form = manyForm;
    if (count == 0) {
        form = zeroForm;
    } else {
        char digits[32];
        // The precision pads to at least two digits, so the tens digit always exists: 1 becomes
        // "01". Reading digits from text also handles negative counts without negating them, which
        // would overflow for the smallest 64-bit value.
        const int len = std::snprintf(digits, sizeof digits, "%.2" PRId64, count);
        const char tens = digits[len - 2];
        const char units = digits[len - 1];
        // The teens are tested before the units: 11 ends in 1 yet takes manyForm, while 21 goes on
        // to oneForm.
        if (tens == '1')
            form = manyForm;
        else if (units == '1')
            form = oneForm;
        else if (units == '2' || units == '3' || units == '4')
            form = fewForm;
    }
    out.assign(prefix);
    out.append(form);
}

void CountWithWord(std::string_view prefix, std::string_view zeroForm, std::string_view oneForm, std::int64_t count,
                   std::string_view fewForm, std::string_view manyForm, std::string& out) {
    std::string head(prefix);
    head += std::to_string(count);
    head += ' ';
    PluralWord(head, zeroForm, oneForm, count, fewForm, manyForm, out);
}

void RecordsWord(std::string& out, std::int64_t count) {
    CountWithWord("", "записей", "запись", count, "записи", "записей", out);
}

void ArrivedWord(std::string& out, std::int64_t count) {
    PluralWord("", "Поступило", "Поступила", count, "Поступило", "Поступило", out);
}

void DeletedWord(std::string& out, std::int64_t count) {
    PluralWord("", "Удалено", "Удалена", count, "Удалено", "Удалено", out);
}

void DurationText(bool withDays, bool withMs, std::string& out, TDateTime duration) {
    out.clear();
    constexpr double kMsPerDay = 86400000.0;
    const double scaled = std::fabs(duration) * kMsPerDay;
    // NaN, infinity and values close to the 64-bit limit leave the text empty, because llround has
    // no defined result for what does not fit.
    if (!std::isfinite(scaled) || scaled >= 9.0e18) return;
    // Rounding happens once, before the split, so no part can reach 60 seconds or 60 minutes. For
    // example 1.5 days is 129600000 ms: 1 day, 43200000 ms left, so 12 hours. What is below a
    // second is cut off unless withMs is set.
    std::int64_t ms = std::llround(scaled);
    const std::int64_t days = ms / 86400000;
    ms %= 86400000;
    const std::int64_t hours = ms / 3600000;
    ms %= 3600000;
    const std::int64_t minutes = ms / 60000;
    ms %= 60000;
    const std::int64_t seconds = ms / 1000;
    ms %= 1000;
    if (withDays) AppendPart(out, days, "дней", "день", "дня", "дней");
    AppendPart(out, hours, "часов", "час", "часа", "часов");
    AppendPart(out, minutes, "минут", "минуту", "минуты", "минут");
    AppendPart(out, seconds, "секунд", "секунду", "секунды", "секунд");
    if (withMs) AppendPart(out, ms, "миллисекунд", "миллисекунду", "миллисекунды", "миллисекунд");
}
