#pragma once
// The saved tables the deals and price charts read, written for a test or a screenshot as the
// store's own saved files of the trading system the terminal works with: the deals of an
// instrument (tor_tab_sdel_all) and its days' closing prices, volumes and index values
// (tor_tab_cen_day). Each row has its key and its change date (the row's own date), by which the
// store's indexes of the tables order the rows.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "market/sharemsgs/ShareMsgsDay.h"
#include "platform/Currency.h"
#include "platform/dataset/ClientDataSet.h"

namespace chartdays {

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

// The path of the store's saved file of the table; raises when the store has none.
inline std::string SavedFile(const std::string& table) {
    std::string directory, fileName;
    if (!SavedTradeTableFile(table, directory, fileName)) throw std::runtime_error("нет файла таблицы " + table);
    return (std::filesystem::path(directory) / fileName).string();
}

inline void WriteDeals(const std::string& session, const std::string& share, const std::vector<Deal>& deals) {
    TClientDataSet data;
    data.FieldDefs().Add("sdel", ftString, 16);
    data.FieldDefs().Add("session", ftString, 1);
    data.FieldDefs().Add("share", ftString, 32);
    data.FieldDefs().Add("dat", ftDateTime);
    data.FieldDefs().Add("summ", ftCurrency);
    data.FieldDefs().Add("kolich", ftCurrency);
    data.FieldDefs().Add("vdat", ftDateTime);
    data.CreateDataSet();
    int key = 0;
    for (const Deal& d : deals) {
        data.Append();
        data.FieldByName("sdel").SetAsString(std::to_string(++key));
        data.FieldByName("vdat").SetAsDateTime(d.dat);
        data.FieldByName("session").SetAsString(session);
        data.FieldByName("share").SetAsString(share);
        data.FieldByName("dat").SetAsDateTime(d.dat);
        data.FieldByName("summ").SetAsCurrency(Currency::FromRaw(static_cast<std::int64_t>(d.price * 10000)));
        data.FieldByName("kolich").SetAsCurrency(Currency::FromRaw(static_cast<std::int64_t>(d.quantity * 10000)));
        data.Post();
    }
    data.SaveToFile(SavedFile("tor_tab_sdel_all"));
}

inline void WriteDays(const std::string& session, const std::string& share, const std::vector<Day>& days) {
    TClientDataSet data;
    data.FieldDefs().Add("kod", ftInteger);
    data.FieldDefs().Add("session", ftString, 1);
    data.FieldDefs().Add("share", ftString, 32);
    data.FieldDefs().Add("dat", ftDateTime);
    data.FieldDefs().Add("m_close", ftFloat);
    data.FieldDefs().Add("ob_kol", ftFloat);
    data.FieldDefs().Add("ind_sred", ftCurrency);
    data.FieldDefs().Add("vdat", ftDateTime);
    data.CreateDataSet();
    std::int32_t key = 0;
    for (const Day& d : days) {
        data.Append();
        data.FieldByName("kod").SetAsInteger(++key);
        data.FieldByName("vdat").SetAsDateTime(d.dat);
        data.FieldByName("session").SetAsString(session);
        data.FieldByName("share").SetAsString(share);
        data.FieldByName("dat").SetAsDateTime(d.dat);
        data.FieldByName("m_close").SetAsFloat(d.close);
        data.FieldByName("ob_kol").SetAsFloat(d.volume);
        data.FieldByName("ind_sred").SetAsCurrency(Currency::FromRaw(static_cast<std::int64_t>(d.index * 10000)));
        data.Post();
    }
    data.SaveToFile(SavedFile("tor_tab_cen_day"));
}

}  // namespace chartdays
