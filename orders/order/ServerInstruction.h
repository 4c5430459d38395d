#pragma once
// The server instruction: a call of a named server procedure whose arguments the caller hands
// over as typed values. The values become the procedure's argument text (ProcedureArgs.h), which
// may be signed with the order-signing key, goes out through the store's waiting request
// (d_server_zapros_get) and is answered by a dataset: a field "error" is a failure; otherwise
// the caller may ask for one named field of the answer. User-interface thread only; the wait
// pumps the message loop, so a caller that can be re-entered guards itself.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/Currency.h"
#include "platform/Variant.h"

// A value that takes no part in the text (a pointer, object, class or interface of the caller's).
struct TInstrSkipped {};
// A single character, quoted (UTF-8; one character of code page 1251).
struct TInstrChar {
    std::string utf8;
};

// One argument: integers, Boolean (0/1), double (shortest text), currency (up to four
// decimals), a variant (its text), a character or a text (quoted), or a skipped value.
using TInstrValue =
    std::variant<std::int32_t, std::int64_t, bool, double, Currency, Variant, TInstrChar, std::string, TInstrSkipped>;

// The signal of arguments that could not be made into a text: one character of code 0.
inline const std::string kInvalidInstrArgs(1, '\0');

// The argument text of values[0..highIndex] joined by ","; a skipped value adds nothing, not even
// its comma. When a value cannot be converted (a double that is no number, a variant of bytes, a
// quoted value with an apostrophe or with a character that code page 1251 lacks) the text is the
// invalid signal, and fault, when given, says which value and why.
void InstructionArgsText(const std::vector<TInstrValue>& values, int highIndex, std::string& text,
                         std::string* fault = nullptr);

// Calls the procedure with the values. resultValue comes in holding the name of the answer field
// wanted (a text; empty or unassigned for none) and goes out holding that field's value, or
// unassigned. resultCode is the request's result (0 answered, -1, -10, -100, -200), or with noWait
// the request's number. A sign without a signing key fails with an empty error and no message;
// every other failure sets error, is logged under "error" and, with showBox, shown in a top-most
// error box "Ошибка".
bool ExecInstruction(const std::string& name, const std::vector<TInstrValue>& values, int highIndex,
                     std::int32_t& resultCode, Variant& resultValue, bool showBox, std::string& error, bool sign,
                     bool noWait);
// Waits; no answer field.
bool ExecInstr(const std::string& name, const std::vector<TInstrValue>& values, int highIndex, bool showBox, bool sign);
// Waits; the named answer field.
bool ExecInstrValue(const std::string& name, const std::vector<TInstrValue>& values, int highIndex,
                    Variant& resultValue, bool showBox, bool sign);
// Waits; never a box.
bool ExecInstrErr(const std::string& name, const std::vector<TInstrValue>& values, int highIndex,
                  std::int32_t& resultCode, std::string& error, bool sign);
// Does not wait: resultCode is the request's number; never a box.
bool PostInstrErr(const std::string& name, const std::vector<TInstrValue>& values, int highIndex,
                  std::int32_t& resultCode, std::string& error, bool sign);
