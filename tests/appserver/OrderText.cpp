/*
 * Turns a signed argument text into values in two passes. SplitValues cuts the text at commas and
 * notes which values stood in apostrophes; the callers then check the count, the quoting and the
 * numbers against the kinds they expect. Orders take their layout from the kFields table, while
 * the off-exchange deals pass theirs as a string of kind letters. Amounts are held as whole
 * ten-thousandths, so 99.5 is 995000, and AmountText turns them back into text. A reader that
 * returns false has set a fault fit to send to the caller.
 */
#include "tests/appserver/OrderText.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

namespace appserver {

namespace {

// One value as cut from the text, not yet converted. The quoted flag keeps '5' apart from 5, which
// the kind checks depend on once the apostrophes are gone.
struct Value {
    std::string text;
    bool quoted = false;
};

// The values of an argument text; false, with the fault, when a text in apostrophes is not
// closed or is followed by anything but a comma.
bool SplitValues(std::string_view text, std::vector<Value>& values, std::string& fault) {
    // An empty text comes out as one empty unquoted value, not as none, so the callers' count and
    // quoting checks are what turn it down.
    values.clear();
    std::size_t at = 0;
    for (;;) {
        Value value;
        if (at < text.size() && text[at] == '\'') {
            // The search runs to the next apostrophe and passes over commas, so 'a,b',5 gives two
            // values, the first being a,b.
            const std::size_t close = text.find('\'', at + 1);
            if (close == std::string_view::npos) {
                fault = "не закрыт текст значения " + std::to_string(values.size() + 1);
                return false;
            }
            value.text = std::string(text.substr(at + 1, close - at - 1));
            value.quoted = true;
            at = close + 1;
            if (at < text.size() && text[at] != ',') {
                fault = "после текста значения " + std::to_string(values.size() + 1) + " нет запятой";
                return false;
            }
        } else {
            // Without a further comma the value runs to the end of the text; min turns npos into
            // that end.
            const std::size_t comma = std::min(text.find(',', at), text.size());
            value.text = std::string(text.substr(at, comma - at));
            at = comma;
        }
        values.push_back(std::move(value));
        // The end is tested before the comma is skipped, so a trailing comma yields one more,
        // empty value: "1," splits into "1" and "".
        if (at >= text.size()) return true;
        ++at;  // the comma
    }
}

// Reads through a 32-bit number, so a value outside that range fails even though the result is 64
// bits wide. The whole text must be consumed: "12a", " 12" and "+12" fail, "-12" passes. On
// failure value is left as it was.
bool ParseInteger(std::string_view text, std::int64_t& value) {
    std::int32_t number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
    value = number;
    return true;
}

// Ties a position in the order text to the member it fills. One of the two member pointers is set
// and the other is null: text for kind 't', number for 'c' and 'i'. The kind must agree with the
// pointer, since ParseOrderText dereferences by kind without a null check.
struct FieldOf {
    const char* label;  // how the fault names it
    char kind;          // 't' text, 'c' amount, 'i' integer
    std::string OrderText::*text;
    std::int64_t OrderText::*number;
};

constexpr std::size_t kOrderValues = 24;

// The row's index is the value's position in the text, so moving a row changes which member a
// value lands in. A missing row would still compile, leaving null pointers at the end.
const FieldOf kFields[kOrderValues] = {
    {"номер заявки", 't', &OrderText::zav, nullptr},
    {"клиент", 't', &OrderText::subclient, nullptr},
    {"инструмент", 't', &OrderText::share, nullptr},
    {"сессия", 't', &OrderText::session, nullptr},
    {"операция", 't', &OrderText::tip_op, nullptr},
    {"количество", 'c', nullptr, &OrderText::kolich},
    {"цена", 'c', nullptr, &OrderText::rsumm},
    {"тип заявки", 't', &OrderText::tip_dop, nullptr},
    {"примечание", 't', &OrderText::prim, nullptr},
    {"признак отложенной", 'i', nullptr, &OrderText::zlocked},
    {"обратная цена", 'c', nullptr, &OrderText::summ_obr},
    {"контрагент", 't', &OrderText::brocer2, nullptr},
    {"клиринговый счёт", 'i', nullptr, &OrderText::account},
    {"код клиента брокера", 'i', nullptr, &OrderText::brocer_client},
    {"купон", 'c', nullptr, &OrderText::summ_cup},
    {"регион", 't', &OrderText::c_reg, nullptr},
    {"условия поставки", 't', &OrderText::c_st_pos, nullptr},
    {"условия оплаты", 't', &OrderText::c_st_opl, nullptr},
    {"дополнительные условия", 't', &OrderText::c_dop, nullptr},
    {"срок поставки", 'i', nullptr, &OrderText::c_sr_pos},
    {"срок оплаты", 'i', nullptr, &OrderText::c_sr_opl},
    {"лоты", 't', &OrderText::lots, nullptr},
    {"неделимая", 'i', nullptr, &OrderText::nodrob_zav},
    {"резерв", 't', &OrderText::reserved, nullptr},
};

}  // namespace

// The sign is taken off first and applied to the finished sum, so that "-0.5" becomes -5000
// although its whole part is zero. The amount is written only on success.
bool ParseAmount(std::string_view text, Amount& amount) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view decimals = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // Digits are required on both sides of a point, so ".5", "5." and a lone "-" fail, as does a
    // fifth decimal, which could not be held.
    if (whole.empty() || decimals.size() > 4 || (point != std::string_view::npos && decimals.empty())) return false;
    Amount units = 0;
    // from_chars would itself accept a minus, so without this digit check "--5" would be read as a
    // number.
    for (const std::string_view part : {whole, decimals})
        for (const char c : part)
            if (c < '0' || c > '9') return false;
    const auto [end, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), units);
    if (ec != std::errc() || end != whole.data() + whole.size() || units > std::numeric_limits<Amount>::max() / 10000)
        return false;
    Amount fraction = 0;
    // Missing decimals count as zeros, which scales the fraction to four places: "5" gives 5000
    // and "05" gives 500.
    for (std::size_t i = 0; i < 4; ++i) fraction = fraction * 10 + (i < decimals.size() ? decimals[i] - '0' : 0);
    amount = (units * 10000 + fraction) * (negative ? -1 : 1);
    return true;
}

std::string AmountText(Amount amount) {
    const bool negative = amount < 0;
    // Negated as unsigned, because the lowest Amount has no positive counterpart and negating it
    // signed would overflow.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
    std::string text = (negative ? "-" : "") + std::to_string(magnitude / 10000);
    // Adding 10000 keeps the leading zeros, and substr drops the added 1: a remainder of 500
    // becomes "10500", then "0500", and "05" once the trailing zeros are gone.
    std::string decimals = std::to_string(magnitude % 10000 + 10000).substr(1);
    while (!decimals.empty() && decimals.back() == '0') decimals.pop_back();
    if (!decimals.empty()) text += "." + decimals;
    return text;
}

bool ParseOrderText(std::string_view text, OrderText& order, std::string& fault) {
    std::vector<Value> values;
    if (!SplitValues(text, values, fault)) return false;
    if (values.size() != kOrderValues) {
        fault = "значений " + std::to_string(values.size()) + " вместо " + std::to_string(kOrderValues);
        return false;
    }
    // Values are gathered in a local order, so the caller's one stays untouched when a later value
    // fails.
    OrderText read;
    for (std::size_t i = 0; i < kOrderValues; ++i) {
        const FieldOf& field = kFields[i];
        const Value& value = values[i];
        const std::string where = field.label + std::string(" (значение ") + std::to_string(i + 1) + ")";
        // Quoting must match the kind both ways: a quoted number is refused just as an unquoted
        // text is. An empty text in apostrophes passes here.
        if (value.quoted != (field.kind == 't')) {
            fault = where + (value.quoted ? " должно быть числом без кавычек" : " должно быть текстом в кавычках");
            return false;
        }
        if (field.kind == 't') {
            read.*field.text = value.text;
            continue;
        }
        const bool number = field.kind == 'c' ? ParseAmount(value.text, read.*field.number)
                                              : ParseInteger(value.text, read.*field.number);
        if (!number) {
            fault = where + " не число: " + value.text;
            return false;
        }
    }
    order = std::move(read);
    return true;
}

bool ParseValues(std::string_view text, std::string_view kinds, std::vector<std::string>& values, std::string& fault) {
    std::vector<Value> read;
    if (!SplitValues(text, read, fault)) return false;
    if (read.size() != kinds.size()) {
        fault = "значений " + std::to_string(read.size()) + " вместо " + std::to_string(kinds.size());
        return false;
    }
    // Cleared after the count check and filled as the loop goes, so a fault in a later value
    // leaves the earlier ones in the caller's vector.
    values.clear();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const std::string where = "значение " + std::to_string(i + 1);
        if (read[i].quoted != (kinds[i] == 't')) {
            fault = where + (read[i].quoted ? " должно быть числом без кавычек" : " должно быть текстом в кавычках");
            return false;
        }
        Amount amount = 0;
        std::int64_t integer = 0;
        if (kinds[i] == 'c' && !ParseAmount(read[i].text, amount)) {
            fault = where + " не сумма: " + read[i].text;
            return false;
        }
        if (kinds[i] == 'i' && !ParseInteger(read[i].text, integer)) {
            fault = where + " не целое число: " + read[i].text;
            return false;
        }
        // Numbers are written anew from what was read, so differing spellings come out alike:
        // "007.50" as an amount becomes "7.5", and "007" as an integer becomes "7". Texts are
        // passed on unchanged.
        values.push_back(kinds[i] == 'c'   ? AmountText(amount)
                         : kinds[i] == 'i' ? std::to_string(integer)
                                           : read[i].text);
    }
    return true;
}

bool ParseDeleteText(std::string_view text, std::string& zav, std::string& fault) {
    std::vector<Value> values;
    if (!SplitValues(text, values, fault)) return false;
    // Unlike the texts of an order, the number here may not be empty.
    if (values.size() != 1 || !values.front().quoted || values.front().text.empty()) {
        fault = "ожидался номер заявки в кавычках";
        return false;
    }
    zav = values.front().text;
    return true;
}

}  // namespace appserver
