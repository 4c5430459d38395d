#include "ui/controls/CBSLotsProcs.h"

#include <charconv>
#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>

#include "foundation/CurrencyText.h"
#include "foundation/DebugLog.h"
#include "foundation/mxDataset.h"
#include "foundation/mxStrings.h"
#include "platform/TextCodec.h"
#include "platform/Variant.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/TTorgSessionValues.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/store/d_server.h"
#include "session/trading/CBSLotsTypes.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/TradeTables.h"

namespace {

const char* const kShareTable = "tor_tab_share";
const char* const kSpisTable = "sys_tab_spis30";
// Characters of a structured code, and of one that has a plant and a packing: the
// descriptions of an instrument take them from 22 characters on, the code alone from 24.
constexpr std::size_t kStructured = 14;
constexpr std::size_t kDescrPlacesFrom = 22;
constexpr std::size_t kCodePlacesFrom = 24;

// The stored dataset of the main window's trading system's table, when that is ready.
TClientDataSet* ReadyDataSet(const char* name) {
    const std::shared_ptr<Td_table_description> table = FindTradeTable(name, false);
    return TableReady(table.get()) ? table->get_dataset() : nullptr;
}

// count characters of the code from the first-th on (1-based), as many as it has.
std::string Chars(std::string_view code, std::size_t first, std::size_t count) {
    return Utf8Left(code.substr(Utf8Offset(code, first - 1)), count);
}

// The name of the code's item of the list; empty when the list lacks it.
std::string SpisName(TClientDataSet& spis, const char* list, const std::string& code, TLocateOptions options) {
    if (code.empty() || !spis.Locate("spis;kod", {Variant(list), Variant(code)}, options)) return {};
    return spis.FieldByName("name").AsString();
}

std::string TrimmedName(TClientDataSet& spis, const char* list, const std::string& code, TLocateOptions options) {
    return TrimEx(SpisName(spis, list, code, options));
}

std::string Text(TClientDataSet* ds, const char* field, bool trim) {
    std::string text;
    FieldAsStr(ds, field, trim, text);
    return text;
}

// The instrument's row made current in the stored instruments, beside the ready reference
// lists; none when the arguments, a table or the row are missing.
struct ShareRow {
    TClientDataSet* shares;
    TClientDataSet* spis;
};

std::optional<ShareRow> FindShare(TTorgChar session, std::string_view share) {
    if (!session.IsAlphaNumeric() || Utf8Length(share) < kStructured) return std::nullopt;
    TClientDataSet* shares = ReadyDataSet(kShareTable);
    TClientDataSet* spis = ReadyDataSet(kSpisTable);
    if (!shares || !spis) return std::nullopt;
    if (!shares->Locate("session;share", {Variant(session.str()), Variant(std::string(share))}, loCaseInsensitive))
        return std::nullopt;
    return ShareRow{shares, spis};
}

// The places of an instrument's code named, trimmed; plant and packing from 22 characters on.
void NamePlaces(TClientDataSet& spis, std::string_view share, TShareCodeNames& names) {
    names.region = TrimmedName(spis, "REGZ", Chars(share, 1, 3), loCaseInsensitive);
    names.basis = TrimmedName(spis, "BAZZ", Chars(share, 5, 3), loCaseInsensitive);
    if (Utf8Length(share) < kDescrPlacesFrom) return;
    names.plant = TrimmedName(spis, "ZAVZ", Chars(share, 16, 3), loCaseInsensitive);
    names.packing = TrimmedName(spis, "CUPA", Chars(share, 20, 3), loCaseInsensitive);
}

// The money field times the money factor, rounded to the currency's four decimals.
std::string MoneyText(TClientDataSet* ds, const char* field, double factor) {
    const double value = FieldAsInt64Def(ds, field, Currency()).ToDouble() * factor;
    return CurrToStrDot(Currency::FromDouble(value).value_or(Currency()));
}

std::string FixedText2(double value) {
    char text[64];  // any double in fixed form with two decimals
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    return std::string(text, result.ptr);
}

// "min — max / step currency" of the current row.
std::string PriceRange(TClientDataSet* ds) {
    const double factor = cen_factor();
    return MoneyText(ds, "min_sum", factor) + " — " + MoneyText(ds, "max_sum", factor) + " / " +
           FixedText2(FieldAsFloatDef(ds, "c_chag", 0) * factor) + " " + Text(ds, "valut", true);
}

// One part of the code named as the list holds it: the code needs at least `needs`
// characters, and a skipped part names nothing.
std::string PartName(const char* place, std::string_view code, std::size_t first, std::size_t needs, const char* list,
                     std::initializer_list<std::string_view> skipped) {
    if (Utf8Length(code) < needs) return {};
    const std::string part = Chars(code, first, 3);
    for (std::string_view s : skipped)
        if (part == s) return {};
    try {
        TClientDataSet* spis = ReadyDataSet(kSpisTable);
        return spis ? SpisName(*spis, list, part, loCaseInsensitive) : std::string();
    } catch (const std::exception& e) {
        WriteLog(1, 1, std::string(place) + ": " + e.what(), "error");
        return {};
    }
}

}  // namespace

void ShareDescr(TTorgChar session, std::string_view share, bool withLots, TShareDescr& descr) {
    descr = {};
    try {
        const std::optional<ShareRow> row = FindShare(session, share);
        if (!row) return;
        TClientDataSet* ds = row->shares;
        const std::string section = Text(ds, "c_section", true);
        const std::string group = Text(ds, "c_group", true);
        const std::string unit = Text(ds, "c_unit", true);
        descr.name = Text(ds, "name", true);
        descr.descr = Text(ds, "c_descr", true);
        if (withLots && FieldAsBoolDef(ds, "slot", false))
            descr.descr += "\r\n\r\nСтруктура сложного лота\r\n" + CBSLotsText(Text(ds, "lots", false));
        TShareCodeNames places;
        NamePlaces(*row->spis, share, places);
        descr.region = places.region;
        descr.basis = places.basis;
        descr.zavod = places.plant;
        descr.upack = places.packing;
        descr.section = TrimmedName(*row->spis, "CDEP", section, loCaseInsensitive);
        descr.group = TrimmedName(*row->spis, "CGRP", group, loCaseInsensitive);
        descr.unit = TrimmedName(*row->spis, "CUNT", unit, loCaseInsensitive);
        descr.cen = PriceRange(ds);
        descr.klas = torg_first_char(Text(ds, "sha_klas", false));
    } catch (const std::exception& e) {
        WriteLog(1, 1, std::string("ShareDescr: ") + e.what(), "error");
        descr = {};
    }
}

void ShareDescrFromDataSet(TClientDataSet* dataset, bool withLots, TShareDescr& descr) {
    descr = {};
    if (!dataset || !dataset->Active() || dataset->IsEmpty()) return;
    const TField* share = dataset->FindField("share");
    const TField* session = dataset->FindField("session");
    if (!share || !session) return;
    ShareDescr(torg_first_char(session->AsString()), share->AsString(), withLots, descr);
}

void ShareDescrFromDataSet(TClientDataSet* dataset, bool withLots, TShareDescrTexts& descr) {
    TShareDescr whole;
    ShareDescrFromDataSet(dataset, withLots, whole);
    descr = static_cast<const TShareDescrTexts&>(whole);
}

std::string ShareObjDescr(TTorgChar session, std::string_view share) {
    try {
        const std::optional<ShareRow> row = FindShare(session, share);
        return row ? Text(row->shares, "c_descr", true) : std::string();
    } catch (const std::exception& e) {
        WriteLog(1, 1, std::string("ShareObjDescr: ") + e.what(), "error");
        return {};
    }
}

void ShareDescrParts(TTorgChar session, std::string_view share, TShareCodeNames& names) {
    names = {};
    try {
        const std::optional<ShareRow> row = FindShare(session, share);
        if (row) NamePlaces(*row->spis, share, names);
    } catch (const std::exception& e) {
        WriteLog(1, 1, std::string("ShareDescrParts: ") + e.what(), "error");
        names = {};
    }
}

bool ShareCodeNames(std::string_view code, TShareCodeNames& names) {
    names = {};
    const std::size_t length = Utf8Length(code);
    if (length < kStructured || !ReadyDataSet(kSpisTable)) return false;
    names.region = SpisRegionName(code);
    names.basis = SpisBasisName(code);
    if (length >= kCodePlacesFrom) {
        names.plant = SpisZavodName(code);
        names.packing = SpisUpackName(code);
    }
    return true;
}

bool ShareCodeParts(std::string_view code, TShareCodeParts& parts) {
    parts = {};
    const std::size_t length = Utf8Length(code);
    if (length < kStructured) return false;
    parts.region = Chars(code, 1, 3);
    parts.basis = Chars(code, 5, 3);
    parts.goods = Chars(code, 9, 6);
    if (length >= kCodePlacesFrom) {
        parts.plant = Chars(code, 16, 3);
        parts.packing = Chars(code, 20, 3);
    }
    return true;
}

std::string SpisRegionName(std::string_view code) {
    return PartName("SpisRegionName", code, 1, 3, "REGZ", {"KVR", "TRG"});
}

std::string SpisBasisName(std::string_view code) {
    return PartName("SpisBasisName", code, 5, 7, "BAZZ", {"001", "TRG"});
}

std::string SpisZavodName(std::string_view code) { return PartName("SpisZavodName", code, 16, 18, "ZAVZ", {}); }

std::string SpisUpackName(std::string_view code) { return PartName("SpisUpackName", code, 20, 22, "CUPA", {}); }

std::string SpisCRegName(std::string_view code) {
    try {
        TClientDataSet* spis = ReadyDataSet(kSpisTable);
        return spis ? SpisName(*spis, "CREG", std::string(code), loCaseInsensitive) : std::string();
    } catch (const std::exception& e) {
        WriteLog(1, 1, std::string("SpisCRegName: ") + e.what(), "error");
        return {};
    }
}

bool BaseShareDescr(std::string_view code, TBaseShareDescr& descr) {
    descr = {};
    if (Utf8Length(code) < kStructured || !tuz_database_xran() || !MainFormExists()) return false;
    auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
    if (!module || !module->adoBaseShares.Active()) return false;
    try {
        // A clone of its own, so that the windows bound to the base goods keep their row.
        TClientDataSet clone;
        clone.CloneCursor(module->adoBaseShares, true);
        // The engine fits a key to the field's size: a longer code would find the good it
        // begins with.
        if (!clone.Locate("share", Variant(std::string(code))) || Text(&clone, "share", false) != code) return false;
        descr.name = Text(&clone, "name", true);
        descr.descr = Text(&clone, "c_descr", true);
        if (TClientDataSet* spis = ReadyDataSet(kSpisTable)) {
            descr.section = TrimmedName(*spis, "CDEP", Text(&clone, "c_section", true), 0);
            descr.group = TrimmedName(*spis, "CGRP", Text(&clone, "c_group", true), 0);
            descr.unit = TrimmedName(*spis, "CUNT", Text(&clone, "c_unit", true), 0);
        }
        return true;
    } catch (const std::exception& e) {
        WriteLog(1, 1, std::string("BaseShareDescr: ") + e.what(), "error");
        descr = {};
        return false;
    }
}
