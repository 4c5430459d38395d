/*
 * Small text helpers for the windows, largely thin calls to the shared string functions, with
 * results mostly handed back through reference parameters.
 */
#include "ui/controls/TextRoutines.h"

#include "foundation/mxStrings.h"
#include "foundation/mxWordProcs.h"
#include "platform/TextCodec.h"

void BeforePipe(std::string_view text, std::string& part) {
    std::string right;
    SplitAtChar(text, part, right, true, U'|');
}

bool SplitPipe(std::string_view text, std::string& left, std::string& right) {
    return SplitAtChar(text, left, right, true, U'|');
}

bool SameBeforePipe(std::string_view a, std::string_view b) {
    std::string left, right;
    BeforePipe(a, left);
    BeforePipe(b, right);
    return SameText(left, right);
}

// The space and the control characters below it all precede "!", so one comparison covers them.
bool IsNoValueChar(char32_t c) { return c < U'!' || c == U'*'; }

bool IsAllWildcard(std::string_view text) {
    const std::string trimmed = TrimEx(text);
    return trimmed.empty() || trimmed == "*";
}

void DayWordEnding(std::int64_t count, std::string& text) { PluralWord("д", "ней", "ень", count, "ня", "ней", text); }

// Repeated calls walk through a text: "a;b" with ";" gives "a", then "b", and leaves text empty.
void ExtractToken(std::string& text, std::string_view delimiters, std::string& token) {
    token.clear();
    if (text.empty()) return;
    for (std::size_t pos = 0; pos < delimiters.size();) {
        // Decoding whole characters keeps a multi-byte delimiter from being searched byte by byte.
        // Utf8Next also moves pos on, which is what ends the loop.
        const std::string delimiter = Utf8Encode(Utf8Next(delimiters, pos));
        const std::size_t at = text.find(delimiter);
        if (at == std::string::npos) continue;
        token = text.substr(0, at);
        text.erase(0, at + delimiter.size());
        return;
    }
    token = std::move(text);
    text.clear();
}

std::string tuz_EditModeName(char mode) {
    switch (mode) {
        case 'b': return "Просмотр";
        case 'e': return "Редактирование";
        case 'i': return "Добавление";
        default: return "Неопределен";
    }
}
