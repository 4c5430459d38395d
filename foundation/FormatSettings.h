#pragma once
// The program's own number and time format settings, in place of the runtime's
// process-wide locale globals: the C locale is never changed. Machine texts use '.'
// as decimal separator; the separator routines of the system helpers swap these values
// and hand back the previous ones so that callers can restore them.

#include <string>

char FormatDecimalSeparator();
void SetFormatDecimalSeparator(char c);
char FormatTimeSeparator();
void SetFormatTimeSeparator(char c);
std::string FormatCurrencyString();
void SetFormatCurrencyString(const std::string& s);
// The thousands separator as UTF-8 text: the Russian locale's U+00A0 until set, whatever
// the process locale.
std::string FormatThousandSeparator();
void SetFormatThousandSeparator(const std::string& s);
// The separator of the user's locale (LC_NUMERIC of the environment), '.' when unknown.
char LocaleDecimalSeparator();
