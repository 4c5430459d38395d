#pragma once
// Wording for display: digits grouped in threes, and the Russian word form that agrees
// with a number ("1 запись", "3 записи", "11 записей"), as the messages windows, tables
// and charts show counts and durations.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DateTime.h"

// ---- digit grouping ----

// The text without blanks (U+0020) and no-break spaces (U+00A0).
void RemoveBlanks(std::string_view text, std::string& out);
// The text without blanks, its integer part grouped in threes from the right with
// separator; when the program's decimal separator occurs, one separator also goes right
// before it ("1234,5" -> "1 234 ,5" with ',' as decimal separator). A leading sign stays
// against its digits. An empty separator only removes the blanks.
void GroupDigitsSep(std::string_view text, std::string_view separator, std::string& out);
// GroupDigitsSep with a blank.
void GroupDigits(std::string_view text, std::string& out);
void IntToGroupedTextSep(std::string_view separator, std::string& out, std::int64_t value);
void IntToGroupedText(std::string& out, std::int64_t value);

// ---- word forms ----

// out := prefix + the form agreeing with count: zeroForm for 0; by the last two digits,
// manyForm for 10-19, oneForm for an ending 1, fewForm for an ending 2, 3 or 4, manyForm
// otherwise.
void PluralWord(std::string_view prefix, std::string_view zeroForm, std::string_view oneForm, std::int64_t count,
                std::string_view fewForm, std::string_view manyForm, std::string& out);
// out := prefix + count + " " + the agreeing form.
void CountWithWord(std::string_view prefix, std::string_view zeroForm, std::string_view oneForm, std::int64_t count,
                   std::string_view fewForm, std::string_view manyForm, std::string& out);
// "3 записи", "1 запись", "0 записей".
void RecordsWord(std::string& out, std::int64_t count);
// "Поступила" for 1, 21, ...; "Поступило" otherwise.
void ArrivedWord(std::string& out, std::int64_t count);
// "Удалена" for 1, 21, ...; "Удалено" otherwise.
void DeletedWord(std::string& out, std::int64_t count);

// The non-zero parts of a duration in days, joined by blanks: "1 день 12 часов",
// "1 минуту 30 секунд". Days only when withDays (otherwise the whole days are left out),
// milliseconds only when withMs; a negative duration is read as its magnitude.
void DurationText(bool withDays, bool withMs, std::string& out, TDateTime duration);
