#pragma once
// Currency values as display texts and back, without a currency symbol. The decimal and
// thousands separators are the program's (FormatSettings.h). Digits are produced from the exact fixed-point value,
// never through a double.

#include "platform/Currency.h"

#include <cstdint>
#include <string>
#include <string_view>

enum class TFloatFormat {
    ffGeneral,  // shortest text: up to four decimals, trailing zeros dropped
    ffFixed,    // exactly the asked number of decimals
    ffNumber,   // as ffFixed, with thousands separators
};

// digits: decimals of ffFixed and ffNumber (0 to 18); rounding is half away from zero.
std::string CurrToStrFNoSymbol(TFloatFormat format, int digits, Currency value);

// Formats by a mask of up to three sections "positive;negative;zero": '0' a digit that
// is always written, '#' a digit written when significant, '.' the decimal separator,
// ',' anywhere asks for thousands separators, text in quotes and any other character
// literal. An empty negative section writes the positive one with a leading '-'; an
// empty or missing zero section writes zero by the positive one. Example: ",#.##;;нет".
std::string FormatCurrNoSymbol(std::string_view mask, Currency value);

// ffGeneral text of the value.
std::string CurrToStrNoSymbol(Currency value);
// The same with '.' as the decimal separator whatever the program's one, for the texts whose
// form is fixed (the complex lots, the price ranges of the commodity descriptions).
std::string CurrToStrDot(Currency value);
// The same for an amount counted in ten-thousandths.
inline std::string CurrToStrNoSymbol2(std::int64_t tenThousandths) {
    return CurrToStrNoSymbol(Currency::FromRaw(tenThousandths));
}

// The text as a currency value: blanks around it, a sign, digits with the program's
// decimal separator and an optional exponent; rounded to four decimals (ties to even).
// defaultValue when the text is not such a number or is out of range.
Currency StrToCurrDefault(std::string_view text, Currency defaultValue);
inline Currency StrToCurrDefault2(std::string_view text, Currency defaultValue) {
    return StrToCurrDefault(text, defaultValue);
}
