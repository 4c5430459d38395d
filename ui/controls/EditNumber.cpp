/*
 * Filters keys for numeric edits and converts between their text and a number. Reading goes
 * through EditNumberDigits, which cleans the text, then the parser; writing back happens only
 * after a successful parse.
 */
#include "ui/controls/EditNumber.h"

#include <algorithm>
#include <exception>

#include "foundation/FormatSettings.h"
#include "foundation/mxNumberText.h"
#include "foundation/mxStrings.h"
#include "platform/TextCodec.h"
#include "ui/controls/Tu_ed1.h"
#include "ui/controls/mxVCL.h"

void EditNumberKeyCheck(const QWidget* edit, QChar& key) {
    const auto* number = qobject_cast<const TTuz_edit_number*>(edit);
    if (!number || key.isNull() || key == QLatin1Char('\b')) return;
    const std::string after = TrimEx(TextAfterKeyPress(number, key));
    const std::size_t firstDigit = after.find_first_not_of('0');
    // With a t_len of 3, "0012" counts as "12" and passes, while "1234" is refused. Text of zeros
    // alone counts as empty; a sign or separator counts like a digit.
    const std::string_view significant =
        firstDigit == std::string::npos ? std::string_view() : std::string_view(after).substr(firstDigit);
    if (Utf8Length(significant) > static_cast<std::size_t>(std::max(number->t_len(), 0))) key = QChar();
}

void EditNumberDigits(const TTuz_edit_number* edit, std::string& text) {
    text.clear();
    if (!edit) return;
    const QChar separator = QLatin1Char(FormatDecimalSeparator());
    QString digits;
    for (const QChar c : edit->Text()) {
        if (c == QLatin1Char('\t') || c == QLatin1Char(' ') || c == QChar(0xA0)) continue;
        // With "." as the program's separator, "1 234,5" becomes "1234.5".
        digits += c == QLatin1Char(',') || c == QLatin1Char('.') ? separator : c;
    }
    text = digits.toStdString();
}

double EditNumberValue(TTuz_edit_number* edit, bool writeBack) {
    if (!edit) return 0;
    std::string digits;
    EditNumberDigits(edit, digits);
    double value = 0;
    try {
        value = TextToFloat(digits);
    } catch (const std::exception&) {
        return 0;  // not a number: the edit keeps what the user typed
    }
    // Reached only with a parsed value, so bad input is never replaced by 0.
    if (writeBack) edit->SetAsFloat(value);
    return value;
}

void SetEditNumberValue(TTuz_edit_number* edit, double value) {
    if (edit) edit->SetAsFloat(value);
}

void NormalizeEditNumber(TTuz_edit_number* edit) { EditNumberValue(edit, true); }
