#pragma once
// Short text routines that the windows share: the part of a list line before its "|" (the
// lines of the look-up combo boxes carry a code, "|" and a description), the signs of an empty
// filter value, the Russian word for days, cutting a text into tokens at the first delimiter
// found, and the name of a dataset's edit mode.

#include <cstdint>
#include <string>
#include <string_view>

// The trimmed part before the first "|", the whole trimmed text when there is none.
void BeforePipe(std::string_view text, std::string& part);
// The trimmed parts before and after the first "|"; true when the left one is not empty.
bool SplitPipe(std::string_view text, std::string& left, std::string& right);
// The BeforePipe parts of both are equal without regard to case.
bool SameBeforePipe(std::string_view a, std::string_view b);
// A character that stands for no value in a filter field: one below "!" or "*".
bool IsNoValueChar(char32_t c);
// The trimmed text is empty or "*".
bool IsAllWildcard(std::string_view text);
// "день" for 1, 21, 31 ... (not 11), "дня" for 2 to 4, 22 to 24 ... (not 12 to 14), "дней"
// otherwise.
void DayWordEnding(std::int64_t count, std::string& text);
// Cuts the first token off text. The delimiters are tried in their order in delimiters, and
// the first of them that occurs in text at all ends the token, wherever another lies: with
// ";," the text "a,b;c" gives "a,b". The token and that delimiter leave text; without any
// delimiter the whole text is the token and text becomes empty.
void ExtractToken(std::string& text, std::string_view delimiters, std::string& token);
// 'b' "Просмотр", 'e' "Редактирование", 'i' "Добавление", any other "Неопределен".
std::string tuz_EditModeName(char mode);
