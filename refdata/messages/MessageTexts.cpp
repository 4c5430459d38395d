/*
 * Turns raw message text into the pieces the messages window shows and the parameters a letter is
 * sent with. The functions keep no state and touch no window. SplitMessageFields is the base: the
 * notification lines and the letter line index its result without checks, because it fills a known
 * kind up to a fixed number of fields. The other functions read a time stamp, a decimal number or
 * a deal time, or build the letter's addressee and quoted parameters.
 */
#include "refdata/messages/MessageTexts.h"

#include <cctype>
#include <cstdio>

#include "foundation/mxStrings.h"

std::size_t MessageFieldCount(std::string_view text) {
    if (text.empty()) return 0;
    std::size_t count = 1;
    // A "~" counts when something follows it: "a~b~" gives 2 and "a~~b" gives 3, the same number
    // of fields the cutting loop below makes.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '~' && i + 1 < text.size()) ++count;
    return count;
}

std::vector<std::string> SplitMessageFields(char kind, std::string_view text) {
    std::vector<std::string> fields;
    if (kind == 'B') {
        // Only the first ";" cuts, so the text of a letter may hold more of them; without one the
        // whole text is the sender and the body is empty.
        const std::size_t cut = text.find(';');
        fields.emplace_back(text.substr(0, cut));
        fields.emplace_back(cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1));
        return fields;
    }
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('~', start);
        fields.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::size_t count = 0;
    switch (kind) {
        case 'Z': count = 6; break;
        case 'S': count = 11; break;
        case 'u': count = 3; break;
        default: return fields;
    }
    // Callers index these fields directly, so the size must not depend on the message: "5~ABC" of
    // kind 'Z' becomes 6 fields, the last four empty.
    fields.resize(count);
    return fields;
}

bool IsDroppedInfoText(std::string_view text) {
    const auto startsNoCase = [text](std::string_view prefix) {
        if (text.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
        return true;
    };
    if (startsNoCase("$TE$") || startsNoCase("$VC$")) return true;
    // A stamp such as "ST:10:15:30" has 11 characters and gives 10, 15 and 30; a text of 10
    // characters or fewer is kept whatever it says.
    if (text.size() <= 10 || text.substr(0, 3) != "ST:") return false;
    // The numbers between the colons; a part that is no number is skipped.
    TIntArray numbers;
    SplitToInts(text, numbers, ":", true);
    return numbers.size() >= 3 && numbers[0] < 24 && numbers[1] < 60 && numbers[2] < 60;
}

std::vector<std::string> VbSdelNoticeLines(std::string_view text) {
    const std::vector<std::string> f = SplitMessageFields('u', text);
    const char type = f[1].empty() ? 0 : f[1][0];
    // The first character of each line is the sign by which the list's painter picks the colour;
    // an unknown or missing type counts as "-".
    const std::string sign = (type == '1' || type == 'r' || type == 'u') ? "+" : "-";
    std::string status;
    switch (type) {
        case '1': status = "Сделка зарегистрирована"; break;
        case 'm': status = "Отказано в регистрации расторжения сделки"; break;
        case 'n': status = "Отказано в регистрации сделки"; break;
        case 'r': status = "Расторжение сделки зарегистрировано"; break;
        case 'u': status = "Сделка успешно отредактирована"; break;
        case 'x': status = "Отказано в редактировании сделки"; break;
        default: break;
    }
    return {sign + "Уведомление # " + f[0], sign + "Внебиржевая сделка # " + f[2], sign + status};
}

bool DecimalTextToRaw(std::string_view text, std::int64_t& raw) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::int64_t whole = 0, fraction = 0;
    int decimals = 0, digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' || c == ',') {
            if (point) return false;
            point = true;
        } else if (c >= '0' && c <= '9') {
            ++digits;
            if (!point) {
                // Checked before the multiplication: whole ends at 900000000000009 at most, and
                // that times 10000 still fits 64 bits.
                if (whole > 90000000000000LL) return false;
                whole = whole * 10 + (c - '0');
            } else if (decimals < 4) {
                // Digits past the fourth decimal are dropped, not rounded: "1.23456" gives 12345.
                fraction = fraction * 10 + (c - '0');
                ++decimals;
            }
        } else if (c == ' ') {
            break;
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
    // Pads to four decimals: "12,5" has fraction 5 after one decimal, becomes 5000, and raw is
    // 125000. raw is written on success only.
    for (; decimals < 4; ++decimals) fraction *= 10;
    raw = whole * 10000 + fraction;
    if (negative) raw = -raw;
    return true;
}

std::string DealTimeText(std::string_view time) {
    if (time.size() < 5) return {};
    return std::string(time.substr(0, 2)) + ":" + std::string(time.substr(3, 2));
}

std::string LetterText(std::string_view letter, int hour, int minute) {
    const std::vector<std::string> f = SplitMessageFields('B', letter);
    char stamp[32];
    // The hour is not padded, the minute is: 9 and 5 give " _ 9:05 >> ".
    std::snprintf(stamp, sizeof stamp, " _ %d:%02d >> ", hour, minute);
    return "<< " + f[0] + stamp + "\r\n" + f[1];
}

std::string LetterClean(std::string letter) {
    for (char& c : letter)
        if (c == '"' || c == '\'') c = '`';
    return letter;
}

std::string LetterParams(const std::string& participant, std::int32_t trader, const std::string& letter) {
    // The letter is cleaned here because an apostrophe left in it would end the quoted parameter
    // early.
    return "'" + participant + "'," + std::to_string(trader) + ",'" + LetterClean(letter) + "'";
}

std::string LetterParticipant(const std::string& prefix, std::int32_t number) {
    char digits[32];
    // Prefix "AB" and number 123 give "AB00000123".
    std::snprintf(digits, sizeof digits, "%8.8d", number);
    return prefix + digits;
}
