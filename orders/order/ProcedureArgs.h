#pragma once
// The pieces that every call of a server procedure from the order routines shares: machine
// numbers with '.' whatever the user's separator, the check of a quoted value (the server takes
// everything up to the next apostrophe, and signs and reads code page 1251), the procedure's
// description in the current trading system, and the signing of the argument text with the
// order-signing key.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Currency.h"

class Td_table_description;

// "-12.3400": four decimals always.
std::string CurrencyText4(Currency value);
// The general text of a double with 15 significant digits ("2.5", "1e+20"); false for NaN and
// infinities, which the server cannot read.
bool DoubleText(double value, std::string& text);
// Appends the value between apostrophes. False, with the fault in Russian, when the value holds
// an apostrophe (it would end the quote and shift the arguments) or a character that code page
// 1251 lacks (it would be signed and sent as '?').
bool AppendQuoted(std::string& text, std::string_view value, std::string& fault);

// The description of the procedure in the trading system the main window works with; none
// when the store or the procedure is missing.
std::shared_ptr<Td_table_description> FindProcedure(const std::string& name);
// The text signed with the order-signing key (the trader preference CRYPTO/zavdsignkeyident);
// empty when there is no key store or the signing fails.
std::string SignArgs(const std::string& text);
// The order-signing key's identifier.
std::string SignKeyIdent();
