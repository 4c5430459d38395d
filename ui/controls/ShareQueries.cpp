/*
 * Answers questions about one instrument from two places: the stored tor_tab_share table, reached
 * through ShareDataSet, and the data module's cdsShares, reached through FindModuleShare. Lookup
 * leaves the cursor alone, while Locate and FindKey move it, so a row found that way has to be
 * read before the next search. The complex-lot path runs from GetShareSlotLots through
 * FormatLotsQuantity to one of two spreads, which overwrite the prices of a temporary lot list.
 * Counting quotes and collecting session letters work on clones, and the export replaces the old
 * file only on commit.
 */
#include "ui/controls/ShareQueries.h"

#include <QSaveFile>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "foundation/ConfigPaths.h"
#include "foundation/DebugLog.h"
#include "platform/DateTime.h"
#include "platform/TextCodec.h"
#include "platform/Variant.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/money_format.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "session/store/d_server.h"
#include "session/trading/CBSLotsTypes.h"
#include "session/trading/TShareData.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/TradeTables.h"

namespace {

const char* const kShareTable = "tor_tab_share";
const char* const kExportFileName = "DaySdels.exp";
const char* const kExportFailed = "Не удалось создать файл экспорта сделок";

// Takes one byte, not one character; the callers read '\0' as no value.
char FirstLetter(const std::string& text) { return text.empty() ? '\0' : text.front(); }

// The order fits the field list session;share. The Lookup calls name share;session and build their
// own key in that order.
std::vector<Variant> SessionShareKey(TTorgChar session, const std::string& share) {
    return {Variant(session.str()), Variant(share)};
}

// The stored instruments dataset when the table is ready.
TClientDataSet* ShareDataSet() {
    const std::shared_ptr<Td_table_description> table = FindTradeTable(kShareTable, false);
    return TableReady(table.get()) ? table->get_dataset() : nullptr;
}

// A field of the share's row by Lookup (the cursor stays); null when anything is missing.
Variant LookupShareField(TTorgChar session, const std::string& share, const char* field) {
    if (!ShareArgsValid(session, share)) return Variant();
    TClientDataSet* ds = ShareDataSet();
    // A table without the field answers null just as a missing row does; callers cannot tell the
    // two apart.
    if (!ds || !ds->FindField(field)) return Variant();
    return ds->Lookup("share;session", {Variant(share), Variant(session.str())}, field);
}

// Null both for no module and for one of another type, so callers test it before use.
TdatmodTorgClient* DataModule() { return dynamic_cast<TdatmodTorgClient*>(torg_data_module()); }

// The data module's instrument row of the session and share made current.
TClientDataSet* FindModuleShare(TTorgChar session, const std::string& share) {
    TdatmodTorgClient* module = DataModule();
    if (!module || !module->cdsShares.Active() || module->cdsShares.IsEmpty()) return nullptr;
    TClientDataSet& ds = module->cdsShares;
    // Locate is told its fields, FindKey is not: it seeks by the dataset's current index, so that
    // index has to begin with session and share in the key's order.
    const bool found = ds.IndexFieldNames().empty() && ds.IndexName().empty()
                           ? ds.Locate("session;share", SessionShareKey(session, share))
                           : ds.FindKey(SessionShareKey(session, share));
    return found ? &ds : nullptr;
}

// The rule of CheckShareTradable. A table without "auc_mode" cannot say an auction share's
// mode: that share is not tradable, and the gap is logged.
bool TradableCheck(TTorgChar session, const std::string& share, int& step, char& klas) {
    // Each number is written before its check, so a refusal leaves the number of the check that
    // failed. Success leaves 6 as well, so the result has to be read before the step.
    step = 0;
    klas = 0;
    if (!ShareArgsValid(session, share)) return false;
    step = 1;
    TClientDataSet* ds = ShareDataSet();
    if (!ds) return false;
    step = 2;
    if (ds->IsEmpty()) return false;
    step = 3;
    if (!ds->Locate("session;share", SessionShareKey(session, share))) return false;
    step = 4;
    // From here on klas stays set even when a later check refuses, so a caller can learn the class
    // of a share that is not tradable.
    klas = FirstLetter(ds->FieldByName("sha_klas").AsString());
    if (klas == 0) return false;
    step = 5;
    const TField& datEnd = ds->FieldByName("dat_end");
    // Class 'o' has no end of trading. For the others a null dat_end counts as date 0, long past,
    // so a share without an end date is refused.
    if (klas != 'o' && Now() > (datEnd.IsNull() ? 0 : datEnd.AsDateTime())) return false;
    step = 6;
    const char razdel = FirstLetter(ds->FieldByName("razdel_torg").AsString());
    // Sections other than 'u' and 'v' are finished here. For those two auc_mode only has to be
    // non-null; its value is not looked at.
    if (razdel != 'u' && razdel != 'v') return true;
    const TField* aucMode = ds->FindField("auc_mode");
    if (!aucMode) {
        WriteLog(1, 1, "IsShareTradable: в таблице " + std::string(kShareTable) + " нет поля auc_mode", "error");
        return false;
    }
    return !aucMode->IsNull();
}

// Ties to even, as the processor rounds by default; out-of-range values stop at the 64-bit
// bounds and a NaN gives 0, so that no input reaches an undefined conversion.
std::int64_t RoundToInt64(double v) {
    if (std::isnan(v)) return 0;
    // 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(v);
    // As a double this literal is 2 to the power 63, one above the largest 64-bit value, so
    // equality has to be caught too.
    if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

double D(std::int64_t v) { return static_cast<double>(v); }

// Raw values count ten-thousandths: 15000 is 1.5. Hence the factors of 10000 where a price meets a
// quantity below.
void SetF(TCBSLotObject& lot, std::int64_t value) { lot.SetPrice(Currency::FromRaw(value)); }

// The amount spread by the lots' weights: every positive lot after the first takes its
// weight's part, the first takes what is left in its own quantity.
void SpreadByWeights(TCBSLotObjects& lots, std::int64_t amount) {
    std::vector<TCBSLotObject*> positive;
    for (int i = 0; i < lots.Count(); ++i) {
        TCBSLotObject& lot = *lots.GetLot(i);
        if (amount > 0 && lot.price.raw > 0)
            positive.push_back(&lot);
        else
            SetF(lot, 0);
    }
    // A sole positive lot takes the whole amount as its price, with no weight or quantity applied.
    // With none, the loop above has already set every price to 0.
    if (positive.size() == 1) SetF(*positive.front(), amount);
    if (positive.size() < 2) return;
    std::int64_t total = 0;
    for (std::size_t i = 1; i < positive.size(); ++i) {
        TCBSLotObject& lot = *positive[i];
        // With amount 100000, weight 0.3 and quantity 10000 the price becomes 30000, and the total
        // grows by 10000 * 30000 / 10000 = 30000. The division keeps the total in the same raw
        // units as the amount.
        const std::int64_t f = RoundToInt64(D(amount) * lot.weight);
        SetF(lot, f);
        total = RoundToInt64((D(lot.quantity.raw) * D(f) + D(total) * 10000.0) / 10000.0);
    }
    TCBSLotObject& first = *positive.front();
    const std::int64_t rest = RoundToInt64(D(amount) - D(total));
    // Continuing the example, 70000 is left; a first lot of quantity 20000 gets 70000 / 20000 *
    // 10000 = 35000, that is 2 pieces at 3.5. An overspent amount or a zero quantity gives 0
    // instead of a negative price or a division by zero.
    SetF(first, rest >= 0 && first.quantity.raw > 0 ? RoundToInt64(D(rest) / D(first.quantity.raw) * 10000.0) : 0);
}

// The amount spread for a lot size of 1: the difference to the lots' prices shared equally,
// or, when that leaves the first lot negative, the whole amount shared equally.
void SpreadEqually(TCBSLotObjects& lots, std::int64_t amount) {
    // Must be above zero, since it divides below; FormatLotsQuantity returns before this call when
    // the list is empty.
    const int n = lots.Count();
    if (amount <= 0) {
        for (int i = 0; i < n; ++i) SetF(*lots.GetLot(i), 0);
        return;
    }
    std::int64_t total = 0;
    for (int i = 0; i < n; ++i) {
        TCBSLotObject& lot = *lots.GetLot(i);
        if (lot.price.raw > 0)
            total = RoundToInt64(D(total) + D(lot.price.raw));
        else
            SetF(lot, 0);
    }
    // Amount 101 over prices 10, 20 and 40: the difference 31 gives a share of 10, the later lots
    // become 30 and 50, and the first takes the remaining 21, rounding included. The share is
    // negative when the prices exceed the amount.
    std::int64_t share = RoundToInt64((D(amount) - D(total)) / n);
    std::int64_t others = 0;
    for (int i = 1; i < n; ++i) {
        TCBSLotObject& lot = *lots.GetLot(i);
        std::int64_t f = RoundToInt64(D(lot.price.raw) + D(share));
        // Raising a negative price to 0 makes the later lots cost more than planned, which is how
        // the rest for the first lot can fall below zero.
        if (f < 0) f = 0;
        SetF(lot, f);
        others = RoundToInt64(D(others) + D(f));
    }
    const std::int64_t rest = RoundToInt64(D(amount) - D(others));
    if (rest >= 0) {
        SetF(*lots.GetLot(0), rest);
        return;
    }
    // Amount 30 over 10, 20 and 70 comes here: the share is -23, the later lots become 0 and 47,
    // and the rest is -17. Now the old prices are ignored and each lot gets 10.
    share = RoundToInt64(D(amount) / n);
    // The first lot gives up each share handed out and so absorbs the rounding: 100 over three
    // lots is 34, 33 and 33.
    std::int64_t first = amount;
    for (int i = 1; i < n; ++i) {
        SetF(*lots.GetLot(i), share);
        first = RoundToInt64(D(first) - D(share));
    }
    SetF(*lots.GetLot(0), first);
}

// A short write raises, so that ExportDaySdels drops the file instead of committing a truncated
// one.
void WriteExportLine(QSaveFile& file, const std::string& line) {
    const std::string bytes = Utf8ToCp1251(line) + "\r\n";
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        throw std::runtime_error(file.errorString().toStdString());
}

// "%.4f" with '.': the C locale is never changed, so printf's separator is '.'.
std::string Fixed4(double v) {
    // The first call only measures: a large double printed with %f can run to hundreds of digits,
    // so no small fixed buffer would do. The extra byte is for the terminator and is cut off
    // afterwards.
    const int size = std::snprintf(nullptr, 0, "%.4f", v);
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.4f", v);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

}  // namespace

// Checks the program's state as well as the arguments: without the store or the main window no
// share is valid. The minimum of 14 counts characters, not bytes, so Cyrillic letters do not
// shorten the requirement.
bool ShareArgsValid(TTorgChar session, const std::string& share) {
    return tuz_database_xran() && MainFormExists() && session.IsAlphaNumeric() && Utf8Length(share) >= 14;
}

// False also when the row cannot be found, so it does not prove that trading is still open. The
// class and null-date rules must stay equal to step 5 of TradableCheck.
bool ShareDatEndPassed(TTorgChar session, const std::string& share) {
    if (!ShareArgsValid(session, share)) return false;
    TClientDataSet* ds = ShareDataSet();
    if (!ds || ds->IsEmpty() || !ds->Locate("session;share", SessionShareKey(session, share))) return false;
    if (FirstLetter(ds->FieldByName("sha_klas").AsString()) == 'o') return false;
    const TField& datEnd = ds->FieldByName("dat_end");
    return Now() > (datEnd.IsNull() ? 0 : datEnd.AsDateTime());
}

bool CheckShareTradable(TTorgChar session, const std::string& share, int& step) {
    char klas = 0;
    return TradableCheck(session, share, step, klas);
}

bool IsShareTradableEx(TTorgChar session, const std::string& share, char& klas) {
    int step = 0;
    return TradableCheck(session, share, step, klas);
}

bool IsShareTradable(TTorgChar session, const std::string& share) {
    char klas = 0;
    return IsShareTradableEx(session, share, klas);
}

bool IsShareTradableS(const std::string& session, const std::string& share) {
    const TTorgChar letter = torg_first_char(session);
    // Comparing byte sizes accepts one character of several bytes and refuses a longer text, whose
    // first character is shorter than the whole.
    return !letter.empty() && letter.view().size() == session.size() && IsShareTradable(letter, share);
}

void GetShareMnem(TTorgChar session, const std::string& share, std::string& mnem) {
    const Variant v = LookupShareField(session, share, "mnem");
    mnem = v.IsNull() ? std::string() : v.ToString();
}

char GetShareKlas(TTorgChar session, const std::string& share) {
    const Variant v = LookupShareField(session, share, "sha_klas");
    // A missing row and an empty class both come back as '\0'.
    return v.IsNull() ? '\0' : FirstLetter(v.ToString());
}

char GetShareRazdel(TTorgChar session, const std::string& share) {
    // Unlike the getters built on LookupShareField, this moves the data module's current
    // instrument to the share.
    TClientDataSet* ds = FindModuleShare(session, share);
    return ds ? FirstLetter(ds->FieldByName("razdel_torg").AsString()) : '\0';
}

char GetShareShowBroc(TTorgChar session, const std::string& share) {
    TClientDataSet* ds = FindModuleShare(session, share);
    const TField* field = ds ? ds->FindField("show_broc") : nullptr;
    return field ? FirstLetter(field->AsString()) : '\0';
}

bool IsShareBrocVisible(TTorgChar session, const std::string& share) {
    try {
        // '\0' differs from '6', so an unknown share or a table without show_broc counts as
        // visible; only '6' or a raised error hides it.
        return GetShareShowBroc(session, share) != '6';
    } catch (const std::exception& e) {
        WriteLog(1, 1, std::string("IsShareBrocVisible: ") + e.what(), "error");
        return false;
    }
}

double GetShareNDS(TTorgChar session, const std::string& share) {
    // Looser than ShareArgsValid: a share code of any length above zero will do, and the main
    // window is not asked for.
    if (!session.IsAlphaNumeric() || share.empty()) return 0;
    TClientDataSet* ds = ShareDataSet();
    if (!ds || !ds->FindField("NDS")) return 0;
    const Variant v = ds->Lookup("share;session", {Variant(share), Variant(session.str())}, "NDS");
    // The table holds a percentage and the caller gets a fraction: 20 becomes 0.2.
    return v.IsNull() ? 0 : v.ToDouble() / 100;
}

std::int32_t GetShareLota(TTorgChar session, const std::string& share) {
    const Variant v = LookupShareField(session, share, "lota");
    // An unknown lot size is 0, not 1, so FormatLotQuantity would then choose the spread by
    // weights.
    return v.IsNull() ? 0 : static_cast<std::int32_t>(v.ToInt64());
}

bool GetShareSlotLots(TTorgChar session, const std::string& share, bool& slot, std::string& lots) {
    if (!ShareArgsValid(session, share)) return false;
    TClientDataSet* ds = ShareDataSet();
    if (!ds || !ds->FindField("slot") || !ds->FindField("lots")) return false;
    const std::vector<Variant> key{Variant(share), Variant(session.str())};
    // Lookup answers null both for a missing row and for an empty field. Asking for the key's own
    // field separates the two, so a row with empty slot and lots still succeeds. The outputs are
    // untouched on failure.
    if (ds->Lookup("share;session", key, "share").IsNull()) return false;
    const Variant flag = ds->Lookup("share;session", key, "slot");
    const Variant text = ds->Lookup("share;session", key, "lots");
    slot = !flag.IsNull() && flag.ToBool();
    lots = text.IsNull() ? std::string() : text.ToString();
    return true;
}

std::string FormatLotsQuantity(const std::string& lots, bool lotSizeOne, bool fullText, std::int64_t amount) {
    try {
        // The lots are parsed into a local list, so the spread changes only the text returned
        // here, not the stored row.
        TCBSLotObjects complex(lots);
        if (complex.Count() == 0) return {};
        if (lotSizeOne)
            SpreadEqually(complex, amount);
        else
            SpreadByWeights(complex, amount);
        return fullText ? complex.GetText() : complex.GetShortText();
    } catch (const std::exception& e) {
        WriteLog(1, 1, std::string("FormatLotQuantity: ") + e.what(), "error");
        return {};
    }
}

void FormatLotQuantity(TTorgChar session, const std::string& share, bool fullText, std::int64_t amount,
                       std::string& text) {
    text.clear();
    bool slot = false;
    std::string lots;
    // A row whose slot flag is off leaves the text empty even if it has a lots text.
    if (!GetShareSlotLots(session, share, slot, lots) || !slot) return;
    text = FormatLotsQuantity(lots, GetShareLota(session, share) == 1, fullText, amount);
}

std::int32_t CountShareCotirs(TTorgChar session, const std::string& share, std::int32_t& tip1, std::int32_t& tip6) {
    tip1 = tip6 = 0;
    if (!tuz_database_xran()) return 0;
    TClientDataSet clone;
    if (!OpenTradeTableClone("tor_tab_cotir", &clone)) return 0;
    std::int32_t count = 0;
    try {
        // A callback, not a filter text: a code with a quote in it stays a code.
        const std::string letter = session.str();
        clone.SetOnFilterRecord([&](TClientDataSet& ds) {
            return ds.FieldByName("session").AsString() == letter && ds.FieldByName("share").AsString() == share;
        });
        clone.SetFiltered(true);
        // Rows of other kinds count in the total only: tip_dop values 1, 6 and 2 give 3 with tip1
        // and tip6 at 1 each.
        for (clone.First(); !clone.Eof(); clone.Next()) {
            ++count;
            const std::string tip = clone.FieldByName("tip_dop").AsString();
            if (tip == "1") ++tip1;
            if (tip == "6") ++tip6;
        }
    } catch (const std::exception& e) {
        WriteLog(1, 1, std::string("CountShareCotirs: ") + e.what(), "error");
    }
    // Reached after an error too, so that a successful open is paired with a close; the counts
    // then cover the rows read so far.
    CloseTradeTableClone("tor_tab_cotir", &clone);
    return count;
}

void GetDataSetShareTitle(TClientDataSet* dataset, std::string& title) {
    title.clear();
    if (!dataset || !dataset->Active() || dataset->IsEmpty()) return;
    const TField* share = dataset->FindField("share");
    const TField* session = dataset->FindField("session");
    // The caller may pass a dataset of some other shape; without both columns the title stays
    // empty.
    if (!share || !session) return;
    GetShareTitle(share->AsString(), torg_first_char(session->AsString()), title);
}

void GetShareTitle(const std::string& share, TTorgChar session, std::string& title) {
    title.clear();
    TdatmodTorgClient* module = DataModule();
    if (!module) return;
    try {
        const std::unique_ptr<TShareData> data = module->GetShareData(share, session);
        if (!data) return;
        title = data->session.str() + "/" + share + " @ " + data->GetTitle();
        const std::string parts = data->GetCodeParts();
        if (!parts.empty()) title += " @ " + parts;
    } catch (const std::exception& e) {
        WriteLog(1, 1, std::string("GetShareTitle: ") + e.what(), "error");
        // The title may already hold its first part when a later call raises; a partial title is
        // not handed out.
        title.clear();
    }
}

void GetSessionLetters(std::string& letters) {
    letters.clear();
    if (!FindTradeTable(kShareTable, true)) return;
    TClientDataSet clone;
    if (!OpenTradeTableClone(kShareTable, &clone)) return;
    try {
        // Sorting puts equal letters side by side, so comparing with the previous row is enough:
        // A, A, B gives AB. Without the index a letter could be repeated.
        clone.SetIndexFieldNames("session");
        TTorgChar last;
        for (clone.First(); !clone.Eof(); clone.Next()) {
            const TTorgChar letter = torg_first_char(clone.FieldByName("session").AsString());
            // The test for empty makes the first row count whatever last holds initially. The
            // whole character is appended, which may be several bytes.
            if (letters.empty() || letter != last) letters += letter.view();
            last = letter;
        }
    } catch (const std::exception& e) {
        WriteLog(1, 1, std::string("GetSessionLetters: ") + e.what(), "error");
    }
    CloseTradeTableClone(kShareTable, &clone);
}

void FormatMoneyStr(std::string& text, std::int64_t amount, double rate) { text = money_to_str(true, amount, rate); }

void CopyShareData(const TShareData* source, std::unique_ptr<TShareData>& target, bool recreate) {
    if (!source) {
        target.reset();
        return;
    }
    // Without recreate an existing object is kept and overwritten, so pointers to it stay valid.
    // With it the source must not be the target's own object, which is freed here before the copy.
    if (recreate) target.reset();
    if (!target) target = std::make_unique<TShareData>();
    *target = *source;
    target->SetKlas(source->klas);
}

void ExportDaySdels(std::string& error) {
    error.clear();
    // Written beside and renamed over the old file, so that the reading program sees either the
    // old figures or the new ones, never a part.
    QSaveFile file(QString::fromStdString(ProgramDir() + kExportFileName));
    try {
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(file.errorString().toStdString());
        // The columns written for each row below have to keep this order.
        WriteExportLine(file, "<TICKER>;<VOL>;<HIGH>;<LOW>;<CLOSE>");
        // Without the module or an open dataset the file is still committed, holding the heading
        // line alone.
        if (TdatmodTorgClient* module = DataModule(); module && module->cdsShares.Active()) {
            TClientDataSet& ds = module->cdsShares;
            // Record numbers start at 1, so the last one equals RecordCount.
            for (int recNo = 1; recNo <= ds.RecordCount(); ++recNo) {
                // The rows are read in place: the windows keep their current instrument.
                const TClientDataSet::RecordScope row(ds, ds.BookmarkAt(recNo));
                if (!module->IsOwnListShare(torg_first_char(ds.FieldByName("session").AsString()),
                                            ds.FieldByName("share").AsString()))
                    continue;
                WriteExportLine(file, ds.FieldByName("mnem").AsString() + ";" +
                                          Fixed4(ds.FieldByName("sdel_kol").AsFloat()) + ";" +
                                          Fixed4(ds.FieldByName("sdel_max").AsFloat()) + ";" +
                                          Fixed4(ds.FieldByName("sdel_min").AsFloat()) + ";" +
                                          Fixed4(ds.FieldByName("summt").AsFloat()));
            }
        }
        // The old file is replaced only here; a failure up to this point leaves it as it was.
        if (!file.commit()) throw std::runtime_error(file.errorString().toStdString());
    } catch (const std::exception& e) {
        // Discards the temporary file. The log gets the detailed cause, while the caller gets only
        // the fixed text to show.
        file.cancelWriting();
        WriteLog(1, 1, std::string("ExportDaySdels: ") + kExportFailed + ": " + e.what(), "error");
        error = kExportFailed;
    }
}
