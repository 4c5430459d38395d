#include "ui/controls/WholeNumbers.h"

#include <charconv>
#include <cmath>

#include "foundation/CurrencyText.h"
#include "foundation/FormatSettings.h"
#include "foundation/mxWordProcs.h"

std::string WholeNumberText(Currency value) { return FormatCurrNoSymbol(",0.####", value); }

std::string WholeNumberText(double value) {
    if (!std::isfinite(value)) return {};
    // As many decimals as leave 15 significant digits beside the integer part's.
    const double magnitude = std::fabs(value);
    const int whole = magnitude < 1 ? 1 : static_cast<int>(std::floor(std::log10(magnitude))) + 1;
    const int decimals = whole >= 15 ? 0 : 15 - whole;
    char text[400];  // the largest double in fixed form has 309 digits
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    std::string fixed(text, end);
    if (fixed.find('.') != std::string::npos) {
        fixed.erase(fixed.find_last_not_of('0') + 1);
        if (fixed.back() == '.') fixed.pop_back();
    }
    // A negative value too small for the digits shown is a zero, without its sign.
    if (fixed == "-0") fixed = "0";
    const std::size_t dot = fixed.find('.');
    std::string out;
    GroupDigitsSep(fixed.substr(0, dot), FormatThousandSeparator(), out);
    if (dot != std::string::npos) out += FormatDecimalSeparator() + fixed.substr(dot + 1);
    return out;
}
