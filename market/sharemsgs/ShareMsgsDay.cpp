#include "market/sharemsgs/ShareMsgsDay.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <memory>

#include "foundation/CurrencyText.h"
#include "foundation/mxCDSTable.h"
#include "foundation/mxUtils.h"
#include "foundation/mxWordProcs.h"
#include "platform/dataset/FilterExpr.h"
#include "session/store/d_server.h"
#include "session/store/d_table1.h"
#include "session/store/load_data_from_client.h"
#include "ui/controls/TradeTables.h"

namespace {

// Four decimals with the program's decimal separator, whatever the locale.
std::string Fixed4(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4);
    std::string out(text, end.ptr);
    std::replace(out.begin(), out.end(), '.', GetDecimalSeparator());
    return out;
}

std::string Grouped(const std::string& text) {
    std::string out;
    GroupDigits(text, out);
    return out;
}

}  // namespace

std::string ShareMsgsDealLine(char sign, TDateTime time, const std::string& descr, std::int64_t price,
                              std::int64_t quantity, std::int64_t lot, std::int64_t rate, double multiplier) {
    const std::int64_t dollars = rate > 0 ? std::llround(static_cast<double>(price) / rate * 10000) : 0;
    const std::int64_t shown = std::llround(static_cast<double>(price) / (multiplier != 0 ? multiplier : 1));
    const std::int64_t lots = std::llround(static_cast<double>(quantity) / (lot > 0 ? lot : 10000) * 10000);
    std::string line(1, sign);
    line += FormatDateTime("hh\":\"nn", time) + " : " + descr + ", " + Grouped(Fixed4(shown / 10000.0)) + " (" +
            Grouped(Fixed4(dollars / 10000.0)) + "), " + Grouped(CurrToStrNoSymbol2(quantity)) + " (" +
            Grouped(CurrToStrNoSymbol2(lots)) + ")";
    return line;
}

std::vector<std::string> ShareMsgsDayLines(const TShareMsgsDay& day) {
    std::vector<std::string> lines;
    TCDSTable table;
    table.SetDirectory(day.directory);
    table.SetName(std::filesystem::path(day.fileName).stem().string());
    if (!table.FileExists()) return lines;
    // The session and share go in quoted, so that a code holding a quote finds its own rows.
    table.SetFilter("(session=" + QuotedFilterText(day.session) + ") AND (share=" + QuotedFilterText(day.share) +
                    ") AND (DATE(dat)='" + FormatDateTime("yyyy\"-\"mm\"-\"dd", day.day) + "') ");
    table.SetFiltered(true);
    table.SetReadOnly(true);
    // The day's deals of one instrument are a handful of the file's rows: they are put in time
    // order here rather than by an index of the table, which would sort every row of the file.
    // The sort is stable over the rows' stored order, as the table's own indexes break ties.
    struct TDeal {
        TDateTime dat;
        std::int64_t price;
        std::int64_t quantity;
    };
    std::vector<TDeal> deals;
    try {
        if (!table.Open()) return lines;
        const TField& summ = table.FieldByName("summ");
        const TField& kolich = table.FieldByName("kolich");
        const TField& dat = table.FieldByName("dat");
        for (table.First(); !table.Eof(); table.Next())
            deals.push_back({dat.AsDateTime(), summ.AsCurrency().raw, kolich.AsCurrency().raw});
    } catch (...) {
        table.CloseSave();
        throw;
    }
    table.CloseSave();
    std::stable_sort(deals.begin(), deals.end(), [](const TDeal& a, const TDeal& b) { return a.dat < b.dat; });
    lines.reserve(deals.size());
    std::int64_t previous = deals.empty() ? 0 : deals.front().price;
    for (const TDeal& deal : deals) {
        const std::int64_t change = deal.price - previous;
        previous = deal.price;
        const char sign = change > 0 ? '+' : (change < 0 ? '-' : ' ');
        lines.push_back(
            ShareMsgsDealLine(sign, deal.dat, day.descr, deal.price, deal.quantity, day.lot, day.rate, day.multiplier));
    }
    return lines;
}

bool SavedTradeTableFile(const std::string& name, std::string& directory, std::string& fileName) {
    const std::shared_ptr<Td_table_description> table = FindTradeTable(name, false);
    Ttuz_database_xran* store = tuz_database_xran();
    if (!table || !store) return false;
    directory = table->tip_xran == 1 ? store->masterDir : store->workDir;
    fileName = local_table_file_name(*table);
    return !directory.empty();
}
