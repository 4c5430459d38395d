#pragma once
// The deals and days the deals and price charts show, put on the test server's tables of the
// trading system the terminal works with, as the server tells the day's changes: the deals of an
// instrument (tor_tab_sdel_all) and its days' closing prices, volumes and index values
// (tor_tab_cen_day). The server gives each row a later change date, by which the store's indexes
// order the rows: the rows are put from the oldest on.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "tests/appserver/OrderText.h"
#include "tests/appserver/TableModel.h"

namespace chartdays {

inline const std::string kGroup = "TORG_COM/MAIN";

struct Deal {
    double dat;
    double price;
    double quantity;
};

struct Day {
    double dat;
    double close;
    double volume;
    double index;
};

inline std::string DateText(double dat) { return FormatDateTime("yyyy-mm-dd hh:nn:ss", dat); }
inline std::string AmountOf(double value) { return appserver::AmountText(std::llround(value * 10000)); }

// Deals numbered from `first` on.
inline void PutDeals(appserver::TableModel& model, const std::string& session, const std::string& share,
                     const std::vector<Deal>& deals, int first = 700001) {
    for (const Deal& d : deals)
        model.Put(kGroup, "tor_tab_sdel_all", {"sdel"},
                  {{"sdel", std::to_string(first++)},
                   {"session", session},
                   {"share", share},
                   {"dat", DateText(d.dat)},
                   {"summ", AmountOf(d.price)},
                   {"kolich", AmountOf(d.quantity)}});
}

// Days keyed from `first` on.
inline void PutDays(appserver::TableModel& model, const std::string& session, const std::string& share,
                    const std::vector<Day>& days, int first = 9001) {
    for (const Day& d : days)
        model.Put(kGroup, "tor_tab_cen_day", {"kod"},
                  {{"kod", std::to_string(first++)},
                   {"session", session},
                   {"share", share},
                   {"dat", DateText(d.dat)},
                   {"m_close", AmountOf(d.close)},
                   {"ob_kol", AmountOf(d.volume)},
                   {"ind_sred", AmountOf(d.index)}});
}

}  // namespace chartdays
