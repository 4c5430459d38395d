#pragma once
// Broker-client codes: the code by which a broker names one of its clients on the exchange. Three
// forms are known, each a prefix followed by decimal digits:
//   exchange form       "BROCL/" and 10 digits (16 characters), never built here;
//   participant form    the trader's `schetprefix` (8 characters) and 8 digits (16 characters);
//   trading-system form the trading system's `br_code` in upper case (8 characters) and 5 digits
//                       (13 characters), offered only when the system works in mode "2" or "3".
// The routines split a code, build one from a prefix chosen in a combo box and a number typed in
// an edit, bind that edit to the digits the prefix takes, and give the short text that lists
// show. Lengths count characters: a Cyrillic prefix is 8 characters however many bytes it takes.
// The single "*" stands for all clients; it is no code and is never parsed.
//
// A prefix combo's item carries, as its data, the number of digits its prefix takes (8 or 5);
// any other data means the item carries no prefix. User-interface thread only.

#include <cstdint>
#include <string>
#include <string_view>

class QComboBox;
class QWidget;

// `br_mode` of the main window's trading system ("1" while the trading systems, the main window
// or the system are missing) and its `br_code` in upper case (empty then).
std::string BrClientMode();
std::string BrClientSysPrefix();

// Empties the combo and adds the participant prefix (8 digits) and, when the trading system
// works in mode "2" or "3" with a prefix of its own that differs from it, that prefix (5 digits)
// as the second item. False without a combo.
bool BrClientPrefixFill(QComboBox* combo);
// 1 when the mode is "2" and BrClientPrefixFill offers the system's prefix; 0 otherwise.
int BrClientDefaultIndex();
// Selects the item (an index out of range selects none), repaints the combo and binds the edit.
// Nothing unless both are given.
void BrClientSelect(int index, QComboBox* combo, QWidget* edit);
// BrClientSelect with BrClientDefaultIndex: what a window does after BrClientPrefixFill.
void BrClientComboDefault(QComboBox* combo, QWidget* edit);
// The digits of the selected prefix: 8 or 5; 0 without a combo or a selection, or for an item
// whose data is anything else.
int BrClientDigits(const QComboBox* combo);
// Binds the number edit to the selected prefix's digits: a plain QLineEdit whose trimmed text is
// longer gets "0" and that maximum length; the program's number edit (TTuz_edit_number) gets the
// value 0 and that t_len. False when the combo gives no digits or the edit is neither.
bool BrClientBindEdit(const QComboBox* combo, QWidget* edit);

// Splits a code into its prefix (upper case) and its number (the digits as written, leading
// zeros kept) and the number of digits of its form (10, 8 or 5). False, with the outputs empty
// and 0, for a code of no known form.
bool BrClientParseEx(std::string_view code, std::string& prefix, std::string& number, int& digits);
bool BrClientParse(std::string_view code, std::string& prefix, std::string& number);
// The code of the prefix (exactly as the combo holds it) and the number text (blanks around it
// ignored, decimal digits, above 0): the participant prefix takes 8 digits ("%s%8.8d"), tested
// first; else the system's prefix 5 ("%s%5.5d"). False, with the code empty, otherwise. A number
// longer than its digits is not refused here: the bound edit keeps it within them.
bool BrClientFormat(std::string_view prefix, std::string_view number, std::string& code);
// The text lists show for a code: empty for an empty code or one that does not parse, "(*)" for
// "*", else the number with its leading zeros.
void BrClientDisplay(std::string_view code, std::string& text);

// A text of decimal digits alone (no blanks, no sign) whose value fits 32 bits.
bool BrClientNumberValue(std::string_view text, std::int32_t& value);
