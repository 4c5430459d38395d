/*
 * Calls a server procedure by name: the values become one comma-separated argument text, which is
 * signed if asked, sent, and the answer checked. ExecInstruction does all the work, and the four
 * short functions after it only fix some of its parameters. Success is decided by the error text
 * staying empty, not by the result code alone.
 */
#include "orders/order/ServerInstruction.h"

#include <memory>

#include "foundation/DebugLog.h"
#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "orders/order/ProcedureArgs.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/store/d_server.h"
#include "ui/controls/SignKeyCheck.h"

namespace {

// The text of one value; false, with the reason, when it cannot be made.
bool ValueText(const TInstrValue& value, std::string& text, bool& skipped, std::string& fault) {
    skipped = false;
    if (const auto* i = std::get_if<std::int32_t>(&value)) {
        text = std::to_string(*i);
    } else if (const auto* l = std::get_if<std::int64_t>(&value)) {
        text = std::to_string(*l);
    } else if (const auto* b = std::get_if<bool>(&value)) {
        text = *b ? "1" : "0";
    } else if (const auto* d = std::get_if<double>(&value)) {
        if (!DoubleText(*d, text)) {
            fault = "число не представимо текстом";
            return false;
        }
    } else if (const auto* c = std::get_if<Currency>(&value)) {
        text = vartext::FormatCurrency(*c);
    } else if (const auto* v = std::get_if<Variant>(&value)) {
        if (v->Kind() == VarKind::Bytes) {
            fault = "двоичное значение";
            return false;
        }
        // For a double the condition itself fills the text through DoubleText, which is why the
        // line after this block converts only the other kinds.
        if (v->Kind() == VarKind::Double && !DoubleText(v->ToDouble(), text)) {
            fault = "число не представимо текстом";
            return false;
        }
        if (v->Kind() != VarKind::Double) text = v->ToString();
    } else if (const auto* ch = std::get_if<TInstrChar>(&value)) {
        text.clear();
        return AppendQuoted(text, ch->utf8, fault);
    } else if (const auto* s = std::get_if<std::string>(&value)) {
        text.clear();
        return AppendQuoted(text, *s, fault);
    } else {
        // An alternative not handled above is no failure: the argument is left out of the list.
        skipped = true;
    }
    return true;
}

}  // namespace

// highIndex is the last index to use, not a count, and is cut to the vector's size; a negative one
// gives empty text. The values 5, true and the string AB with highIndex 2 give 5,1,'AB', and with
// 1 just 5,1. A failing value replaces the whole text with kInvalidInstrArgs.
void InstructionArgsText(const std::vector<TInstrValue>& values, int highIndex, std::string& text, std::string* fault) {
    text.clear();
    bool first = true;
    for (int i = 0; i <= highIndex && i < static_cast<int>(values.size()); ++i) {
        std::string piece, why;
        bool skipped = false;
        if (!ValueText(values[static_cast<std::size_t>(i)], piece, skipped, why)) {
            text = kInvalidInstrArgs;
            if (fault) *fault = "значение " + std::to_string(i) + ": " + why;
            return;
        }
        if (skipped) continue;
        // Tested by a flag and not by i > 0, because a skipped first value must not leave a
        // leading comma.
        if (!first) text += ',';
        first = false;
        text += piece;
    }
}

bool ExecInstruction(const std::string& name, const std::vector<TInstrValue>& values, int highIndex,
                     std::int32_t& resultCode, Variant& resultValue, bool showBox, std::string& error, bool sign,
                     bool noWait) {
    error.clear();
    // resultValue works both ways: on entry its text names the answer's column to read, so it must
    // be saved before the reset.
    const std::string wanted = resultValue.IsText() ? resultValue.ToString() : std::string();
    resultValue = Variant();
    resultCode = -1;
    // A failed key check ends the call with false, an empty error and resultCode -1, past the
    // reporting at the end.
    if (sign && !CheckSignKey(true)) return false;

    std::unique_ptr<TClientDataSet> answer;
    // Each return inside the lambda leads to the common reporting below, so a failing step only
    // has to set the error.
    [&] {
        const std::shared_ptr<Td_table_description> procedure = FindProcedure(name);
        if (!procedure) {
            error = "Не найдена таблица (" + name + ")";
            return;
        }
        std::string args, fault;
        InstructionArgsText(values, highIndex, args, &fault);
        if (args == kInvalidInstrArgs) {
            error = "Некорректные параметры процедуры";
            WriteLog(1, 0, "ExecInstruction " + name + ": " + fault, "error");
            return;
        }
        if (sign) {
            args = SignArgs(args);
            if (args.empty()) {
                error = "Не поставлена ЭЦП по ключу " + SignKeyIdent();
                return;
            }
        }
        if (noWait) {
            // Without waiting, success is a positive code, while the waiting call below succeeds
            // with 0. The answer is not read here, so resultValue stays empty.
            resultCode = d_server_zapros_get(-1, procedure, args, answer);
            if (resultCode <= 0) error = "ошибка выполнения запроса ( " + std::to_string(resultCode) + ")";
            return;
        }
        resultCode = d_server_zapros_get(0, procedure, args, answer);
        if (resultCode != 0) {
            error = "2 - FRes=" + std::to_string(resultCode);
        } else if (!answer) {
            error = "[2 - FDataSet=nil]";
        } else if (const TField* fault = answer->FindField("error")) {
            error = fault->AsString();
        } else if (!wanted.empty()) {
            if (const TField* field = answer->FindField(wanted)) resultValue = field->Value();
        }
    }();
    answer.reset();
    if (error.empty()) return true;
    const std::string message = "Запись инструкции:\r\n" + error;
    if (showBox) MessageBoxPlain(message, "Ошибка", MB_ICONERROR | MB_TOPMOST);
    WriteLog(1, 1, message, "error");
    return false;
}

bool ExecInstr(const std::string& name, const std::vector<TInstrValue>& values, int highIndex, bool showBox,
               bool sign) {
    std::int32_t code = 0;
    Variant none;
    std::string error;
    return ExecInstruction(name, values, highIndex, code, none, showBox, error, sign, false);
}

// The caller puts the column's name into resultValue beforehand and finds the value there
// afterwards, or an empty Variant if the answer lacks that column.
bool ExecInstrValue(const std::string& name, const std::vector<TInstrValue>& values, int highIndex,
                    Variant& resultValue, bool showBox, bool sign) {
    std::int32_t code = 0;
    std::string error;
    return ExecInstruction(name, values, highIndex, code, resultValue, showBox, error, sign, false);
}

// No message box: the caller gets the error text, which is still written to the log.
bool ExecInstrErr(const std::string& name, const std::vector<TInstrValue>& values, int highIndex,
                  std::int32_t& resultCode, std::string& error, bool sign) {
    Variant none;
    return ExecInstruction(name, values, highIndex, resultCode, none, false, error, sign, false);
}

// Does not wait for the answer, so true means only that the request call returned a positive code.
bool PostInstrErr(const std::string& name, const std::vector<TInstrValue>& values, int highIndex,
                  std::int32_t& resultCode, std::string& error, bool sign) {
    Variant none;
    return ExecInstruction(name, values, highIndex, resultCode, none, false, error, sign, true);
}
