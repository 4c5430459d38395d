/*
 * Moves one deal between the table, a settings file and the server, and reads the server's answer
 * back. A single table of fields, kFields, drives reading a row and both template directions, with
 * std::visit choosing the conversion by the type of the member. For a server call the free texts
 * are cleaned first, then the values go through ExecVBSdelCall, which puts the answered number and
 * status into the record. The functions keep no state between calls; the record belongs to the
 * caller.
 */
#include "refdata/vbsdel/VBSdelData.h"

#include <cmath>
#include <type_traits>
#include <variant>

#include "foundation/SDSIniFiles.h"
#include "foundation/mxStrings.h"
#include "orders/order/WOX_Zav1.h"
#include "platform/TextCodec.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/store/d_table1.h"
#include "foundation/MessageDialogs.h"
#include "ui/controls/ClientState.h"
#include "ui/controls/TradeTables.h"

namespace {

using TTextField = std::string TVBSdelData::*;
using TDateField = TDateTime TVBSdelData::*;
using TMoneyField = Currency TVBSdelData::*;
using TIntField = std::int32_t TVBSdelData::*;

// A field of the record, its name being the table's column and the template's key.
struct TVBSdelField {
    const char* name;
    // The pointer's type also selects how the field is read and written, so a new kind of field
    // needs an alternative here and a handler in each visit.
    std::variant<TTextField, TDateField, TMoneyField, TIntField> member;
    bool fromTable = true;  // the "s_" texts are the form's own
};

// A member without a row here is skipped by the row reader and by the templates, with no error.
// Renaming a key also changes the column looked for and the template key, so templates saved under
// the old name no longer fill that field.
const TVBSdelField kFields[] = {
    {"sdel", &TVBSdelData::sdel},
    {"sdat", &TVBSdelData::sdat},
    {"status", &TVBSdelData::status},
    {"parent", &TVBSdelData::parent},
    {"vdoc", &TVBSdelData::vdoc},
    {"sale_name", &TVBSdelData::sale_name},
    {"csale_name", &TVBSdelData::csale_name},
    {"csale_inn", &TVBSdelData::csale_inn},
    {"bsale_name", &TVBSdelData::bsale_name},
    {"bsale_inn", &TVBSdelData::bsale_inn},
    {"share", &TVBSdelData::share},
    {"c_bazz", &TVBSdelData::c_bazz},
    {"c_zavz", &TVBSdelData::c_zavz},
    {"c_gruz", &TVBSdelData::c_gruz},
    {"valut", &TVBSdelData::valut},
    {"c_unit", &TVBSdelData::c_unit},
    {"c_upack", &TVBSdelData::c_upack},
    {"kolich", &TVBSdelData::kolich},
    {"summ", &TVBSdelData::summ},
    {"summp", &TVBSdelData::summp},
    {"summ_zg", &TVBSdelData::summ_zg},
    {"summ_gb", &TVBSdelData::summ_gb},
    {"c_st_pos", &TVBSdelData::c_st_pos},
    {"c_st_opl", &TVBSdelData::c_st_opl},
    {"c_sr_pos", &TVBSdelData::c_sr_pos},
    {"c_sr_opl", &TVBSdelData::c_sr_opl},
    {"c_dt_pos", &TVBSdelData::c_dt_pos},
    {"s_c_dt_pos", &TVBSdelData::s_c_dt_pos, false},
    {"c_dt_opl", &TVBSdelData::c_dt_opl},
    {"s_c_dt_opl", &TVBSdelData::s_c_dt_opl, false},
    {"c_dop", &TVBSdelData::c_dop},
    {"num_dog", &TVBSdelData::num_dog},
    {"dat_dog", &TVBSdelData::dat_dog},
    {"s_dat_dog", &TVBSdelData::s_dat_dog, false},
    {"num_dop", &TVBSdelData::num_dop},
    {"dat_dop", &TVBSdelData::dat_dop},
    {"s_dat_dop", &TVBSdelData::s_dat_dop, false},
    {"num_can", &TVBSdelData::num_can},
    {"dat_can", &TVBSdelData::dat_can},
    {"s_dat_can", &TVBSdelData::s_dat_can, false},
    {"prot_o", &TVBSdelData::prot_o},
    {"pdat_o", &TVBSdelData::pdat_o},
    {"prot_1", &TVBSdelData::prot_1},
    {"pdat_1", &TVBSdelData::pdat_1},
    {"prot_p", &TVBSdelData::prot_p},
    {"pdat_p", &TVBSdelData::pdat_p},
    {"prot_r", &TVBSdelData::prot_r},
    {"pdat_r", &TVBSdelData::pdat_r},
    {"brocer", &TVBSdelData::brocer},
    {"trader", &TVBSdelData::trader},
    {"vdat", &TVBSdelData::vdat},
    {"voper", &TVBSdelData::voper},
};
// Catches a row added or dropped by accident. It does not compare the rows with the record, so a
// new member needs its row and this count changed together.
static_assert(std::size(kFields) == 52);

// Joins several lambdas into one object with all their call operators, so that std::visit picks
// the one for the held type; leaving a type out fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

// These are checked in this order, so the first unfit text from the top is the one the user is
// told about. Codes such as share, valut and c_unit are not in the list and go through no cleaning
// here.
const std::vector<TVBSdelText> kVBSdelRegisterTexts = {
    {&TVBSdelData::sale_name, "Наименование лица, заключившего сделку"},
    {&TVBSdelData::csale_name, "Наименование лица, отчуждающего товар"},
    {&TVBSdelData::csale_inn, "ИНН лица, отчуждающего товар"},
    {&TVBSdelData::bsale_name, "Наименование посредника (брокера)"},
    {&TVBSdelData::bsale_inn, "ИНН посредника (брокера)"},
    {&TVBSdelData::c_bazz, "Базис поставки"},
    {&TVBSdelData::c_zavz, "Место производства товара"},
    {&TVBSdelData::c_gruz, "Место отгрузки товара"},
    {&TVBSdelData::num_dog, "Номер договора о совершении внебиржевой сделки"},
    {&TVBSdelData::num_dop, "Номер дополнительного соглашения, приложения"},
};
const std::vector<TVBSdelText> kVBSdelCancelTexts = {
    {&TVBSdelData::num_can, "Номер соглашения о расторжении внебиржевой сделки"},
};

void VBSdelDataInit(TVBSdelData& data) { data = TVBSdelData{}; }

void FillVBSdelData(TClientDataSet& dataset, TVBSdelData& data) {
    // Emptying first keeps values of an earlier deal from surviving where a column is missing or
    // null, as those fields are skipped below.
    VBSdelDataInit(data);
    for (const TVBSdelField& f : kFields) {
        if (!f.fromTable) continue;
        const TField* column = dataset.FindField(f.name);
        if (!column || column->IsNull()) continue;
        std::visit(Overloaded{
                       [&](TTextField m) { data.*m = TrimEx(column->AsString()); },
                       [&](TDateField m) { data.*m = column->AsDateTime(); },
                       [&](TMoneyField m) { data.*m = column->AsCurrency(); },
                       [&](TIntField m) { data.*m = column->AsInteger(); },
                   },
                   f.member);
    }
}

void WriteVBSdelTemplate(TSDS_MemIniFile& ini, const std::string& section, const TVBSdelData& data) {
    // fromTable is not looked at here: the \"s_\" texts are saved too, although the table does not
    // supply them.
    for (const TVBSdelField& f : kFields)
        std::visit(Overloaded{
                       [&](TTextField m) { ini.WriteString(section, f.name, data.*m); },
                       [&](TDateField m) { ini.WriteDateTime(section, f.name, data.*m); },
                       [&](TMoneyField m) { ini.WriteFloat(section, f.name, (data.*m).ToDouble()); },
                       [&](TIntField m) { ini.WriteInteger(section, f.name, data.*m); },
                   },
                   f.member);
}

void ReadVBSdelTemplate(TSDS_MemIniFile& ini, const std::string& section, TVBSdelData& data) {
    // Each read below passes the field's present value as its default, so the record has to be
    // empty first or old values would stand in for missing keys.
    VBSdelDataInit(data);
    for (const TVBSdelField& f : kFields)
        std::visit(Overloaded{
                       [&](TTextField m) { data.*m = ini.ReadString(section, f.name, data.*m); },
                       [&](TDateField m) { data.*m = ini.ReadDateTime(section, f.name, data.*m); },
                       [&](TMoneyField m) {
                           // The file holds units, the record whole ten-thousandths. A double may
                           // hold 12.3456 slightly low, and scaling could then give just under
                           // 123456; rounding restores it where cutting off would lose one.
                           const double units = ini.ReadFloat(section, f.name, (data.*m).ToDouble());
                           data.*m = Currency::FromRaw(std::llround(units * Currency::kScale));
                       },
                       [&](TIntField m) { data.*m = ini.ReadInteger(section, f.name, data.*m); },
                   },
                   f.member);
}

// The values are matched by position, so the order must not change. Dates go as their \"s_\"
// texts, which the caller has to bring up to date from the date fields beforehand; the date fields
// themselves are not sent.
std::vector<TInstrValue> VBSdelArgs(const TVBSdelData& d) {
    return {d.sdel,    d.vdoc,     d.sale_name, d.csale_name, d.csale_inn, d.bsale_name, d.bsale_inn, d.share,
            d.c_bazz,  d.c_zavz,   d.c_gruz,    d.valut,      d.c_unit,    d.kolich,     d.summ,      d.summ_zg,
            d.summ_gb, d.c_sr_pos, d.num_dog,   d.s_dat_dog,  d.num_dop,   d.s_dat_dop,  d.s_c_dt_pos};
}

bool CleanVBSdelTexts(TVBSdelData& data, const std::vector<TVBSdelText>& texts, std::string& refusal) {
    refusal.clear();
    for (const TVBSdelText& t : texts) {
        std::string& text = data.*(t.field);
        // Cleaned in place and before the test, so the code page check judges the text that will
        // be sent. On a refusal the texts up to this one are already cleaned and the later ones
        // untouched, which is why a caller may prefer to pass a copy.
        ZavTextClean(text);
        if (!FitsCp1251(text)) {
            refusal = std::string("Поле \"") + t.caption +
                      "\" содержит символ, которого нет в кодовой странице 1251: замените его";
            return false;
        }
    }
    return true;
}

void SplitVBSdelResult(const std::string& result, std::string& sdel, std::string& status) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < result.size()) {
        const std::size_t end = result.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(result.substr(start));
            break;
        }
        lines.push_back(result.substr(start, end - start));
        // A carriage return with its line feed is one break, and either alone is one too. So
        // \"A\\r\\nB\\r\\n\" gives A and B, while \"A\\n\\nB\" gives three lines, the middle one
        // empty, and is not accepted as an answer.
        start = end + (result.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    const bool two = lines.size() == 2;
    sdel = two ? lines[0] : std::string();
    status = two ? lines[1] : std::string();
}

bool VBTablesReady() {
    // The message appears only on failure, so callers just stop on false without telling the user
    // again.
    if (TablesInitialized()) return true;
    MessageDlgQuiet("Не проинициализированы таблицы.", "", TMsgDlgType::mtError, mbOK, 0);
    return false;
}

bool ExecVBSdelCall(const std::string& name, const std::vector<TInstrValue>& values, TVBSdelData& data) {
    // Goes in holding the name of the answer wanted and comes back holding the answer itself.
    Variant result(std::string("result"));
    // The count argument is the index of the last value: the cancellation's three values give 2.
    // On failure the record is left as it was; on success only its number and status are replaced.
    if (!ExecInstrValue(name, values, static_cast<int>(values.size()) - 1, result, true, true)) return false;
    SplitVBSdelResult(result.IsBlank() ? std::string() : result.ToString(), data.sdel, data.status);
    return true;
}

std::unique_ptr<TClientDataSet> OpenVBSpisCursor() {
    const std::shared_ptr<Td_table_description> table = FindTradeTable("sys_tab_spis30", false);
    // Tested before the dataset is touched; callers must be ready for a null cursor.
    if (!TableReady(table.get())) return nullptr;
    auto cursor = std::make_unique<TClientDataSet>();
    cursor->CloneCursor(*table->get_dataset(), true);
    // Sorted by list, then by dop, then by code, which keeps the rows of one list together. A
    // table without that column keeps the order the clone came with.
    if (cursor->FindField("dop")) cursor->SetIndexFieldNames("spis;dop;kod");
    // Positioned in its new order before the boxes read it row by row.
    cursor->First();
    return cursor;
}
