#pragma once
// The saved deals table as the per-share store writes it, for the benchmarks of the windows that
// read it: each deal's number as its key, its moment, instrument, session, kind, currency, price
// and lots, and the change date by which the store's own index orders the rows, the newest first.

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/mxCDSTable.h"

namespace benchdeals {

inline const char* const kVdatIndex = "tor_tab_sdel_all_vdat";

// What differs from deal to deal; the change date is the deal's moment.
struct Deal {
    double dat;
    std::string share;
    std::string session;
    std::string tip;
    std::int64_t price;
    std::int64_t quantity;
};

// Deals 0 .. rows - 1, as deal(i) gives them, saved to the file in the binary format.
inline void WriteSavedDeals(const std::string& path, int rows, const std::function<Deal(int)>& deal) {
    TClientDataSet ds;
    ds.FieldDefs().Add("sdel", ftString, 16);
    ds.FieldDefs().Add("dat", ftDateTime, 0);
    ds.FieldDefs().Add("share", ftString, 24);
    ds.FieldDefs().Add("session", ftString, 1);
    ds.FieldDefs().Add("tip", ftString, 1);
    ds.FieldDefs().Add("valut", ftString, 3);
    ds.FieldDefs().Add("summ", ftCurrency, 0);
    ds.FieldDefs().Add("kolich", ftCurrency, 0);
    ds.FieldDefs().Add("vdat", ftDateTime, 0);
    ds.IndexDefs().Add(kVdatIndex, "vdat").descFields = "vdat";
    ds.SetLogChanges(false);
    ds.CreateDataSet();
    for (int i = 0; i < rows; ++i) {
        const Deal d = deal(i);
        ds.Append();
        ds.Fields(0).SetAsString(std::to_string(i));
        ds.Fields(1).SetAsDateTime(d.dat);
        ds.Fields(2).SetAsString(d.share);
        ds.Fields(3).SetAsString(d.session);
        ds.Fields(4).SetAsString(d.tip);
        ds.Fields(5).SetAsString("RUB");
        ds.Fields(6).SetAsCurrency(Currency::FromInt(d.price));
        ds.Fields(7).SetAsCurrency(Currency::FromInt(d.quantity));
        ds.Fields(8).SetAsDateTime(d.dat);
        ds.Post();
    }
    ds.SaveToFile(path, TDataPacketFormat::dfBinary);
}

// The file's shared rows let go, so that the next opening reads the file again.
inline void ForgetSavedDeals(const std::string& path) {
    TCDSTableSource* source = GetCDSTableSource(path);
    ReleaseCDSTableSource(source, true);
}

}  // namespace benchdeals
