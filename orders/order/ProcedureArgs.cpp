/*
 * Turns single values into argument text, looks up the procedure to call and signs the finished
 * text. A missing store or key store is reported as null or an empty string, which callers must
 * check.
 */
#include "orders/order/ProcedureArgs.h"

#include <cmath>

#include "crypto/autorize_tarvo.h"
#include "platform/TextCodec.h"
#include "platform/Variant.h"
#include "session/client/TTorgClientParams.h"
#include "session/store/d_server.h"
#include "session/trading/TApserv_internal_data.h"

std::string CurrencyText4(Currency value) {
    std::string text = vartext::FormatCurrency(value);
    const std::size_t point = text.find('.');
    const std::size_t decimals = point == std::string::npos ? 0 : text.size() - point - 1;
    // "12.5" has one decimal and gets three zeros, "12.5000"; "7" first gets its point, then four
    // zeros, "7.0000".
    if (point == std::string::npos) text += '.';
    text.append(4 - decimals, '0');
    return text;
}

bool DoubleText(double value, std::string& text) {
    if (!std::isfinite(value)) return false;
    text = vartext::FormatDouble(value);
    return true;
}

// Both checks come before the first append, so a refused value leaves the text as it was.
bool AppendQuoted(std::string& text, std::string_view value, std::string& fault) {
    if (value.find('\'') != std::string_view::npos) {
        fault = "апостроф внутри значения";
        return false;
    }
    if (!FitsCp1251(value)) {
        fault = "символ, которого нет в кодовой странице 1251";
        return false;
    }
    text += '\'';
    text += value;
    text += '\'';
    return true;
}

std::shared_ptr<Td_table_description> FindProcedure(const std::string& name) {
    Ttuz_database_xran* store = tuz_database_xran();
    return store ? store->find_table(name, cur_torg_system_get()) : nullptr;
}

std::string SignKeyIdent() { return TorgClientParams.zavdsignkeyident; }

std::string SignArgs(const std::string& text) {
    Tautorize_tarvo_xran* keys = autorize_tarvo();
    return keys ? keys->SignString(text, SignKeyIdent()) : std::string();
}
