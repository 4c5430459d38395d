#pragma once
// The day's deals of one instrument as deal-message lines, read from the saved deals table
// (tor_tab_sdel_all) in time order. Each line starts with its sign: '+' the price rose from the
// deal before, '-' it fell, ' ' it stayed (the first deal is compared with itself).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/DateTime.h"

struct TShareMsgsDay {
    std::string directory;  // the folder of the saved table
    std::string fileName;   // its file in that folder
    std::string session;
    std::string share;
    TDateTime day = 0;      // any moment of the day wanted
    std::string descr;      // the instrument's short description
    std::int64_t lot = 0;   // the lot in ten-thousandths; one unit when not above 0
    std::int64_t rate = 0;  // the rate to the conventional unit in ten-thousandths; 0: none
    double multiplier = 1;  // the price multiplier prices are shown divided by
};

// The line of one deal: "%s%s : %s, %s (%s), %s (%s)" of the sign, the time, the description,
// the price, the price in the conventional unit, the quantity and the lots. Amounts are in
// ten-thousandths.
std::string ShareMsgsDealLine(char sign, TDateTime time, const std::string& descr, std::int64_t price,
                              std::int64_t quantity, std::int64_t lot, std::int64_t rate, double multiplier);

// The lines of the instrument's deals of the day; none when the file is missing or empty. A
// file that cannot be read raises.
std::vector<std::string> ShareMsgsDayLines(const TShareMsgsDay& day);

// The saved file of a table of the current trading system: the folder where the store keeps it
// (the master folder for a memory table, the work folder for a local one) and its name; false
// when the trading system has no such table or the store no such folder.
bool SavedTradeTableFile(const std::string& table, std::string& directory, std::string& fileName);
