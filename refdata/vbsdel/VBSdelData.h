#pragma once
// One off-exchange deal as every deal window exchanges it (the record of tor_tab_vb_sdel), with
// what the registration and cancellation windows share: the deal's row read into a record, the
// record kept as a template in a settings file, the argument values of the registration, the
// free texts made fit for a signed argument text, the server's two-line answer, and the
// reference lists' cursor. User-interface thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orders/order/ServerInstruction.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"

class TClientDataSet;
class TSDS_MemIniFile;

// The number of a deal not registered yet.
inline constexpr char kNewVBSdelNumber[] = "000/000/00000000";

// The fields in the table's order; currency fields are amounts in ten-thousandths.
struct TVBSdelData {
    std::string sdel;
    TDateTime sdat = 0;
    std::string status;
    std::string parent;
    std::string vdoc;
    std::string sale_name;
    std::string csale_name;
    std::string csale_inn;
    std::string bsale_name;
    std::string bsale_inn;
    std::string share;
    std::string c_bazz;
    std::string c_zavz;
    std::string c_gruz;
    std::string valut;
    std::string c_unit;
    std::string c_upack;
    Currency kolich;
    Currency summ;
    Currency summp;
    Currency summ_zg;
    Currency summ_gb;
    std::string c_st_pos;
    std::string c_st_opl;
    std::int32_t c_sr_pos = 0;
    std::int32_t c_sr_opl = 0;
    TDateTime c_dt_pos = 0;
    std::string s_c_dt_pos;
    TDateTime c_dt_opl = 0;
    std::string s_c_dt_opl;
    std::string c_dop;
    std::string num_dog;
    TDateTime dat_dog = 0;
    std::string s_dat_dog;
    std::string num_dop;
    TDateTime dat_dop = 0;
    std::string s_dat_dop;
    std::string num_can;
    TDateTime dat_can = 0;
    std::string s_dat_can;
    std::int32_t prot_o = 0;
    TDateTime pdat_o = 0;
    std::int32_t prot_1 = 0;
    TDateTime pdat_1 = 0;
    std::int32_t prot_p = 0;
    TDateTime pdat_p = 0;
    std::int32_t prot_r = 0;
    TDateTime pdat_r = 0;
    std::string brocer;
    std::int32_t trader = 0;
    TDateTime vdat = 0;
    std::string voper;
};

// Every field empty, zero.
void VBSdelDataInit(TVBSdelData& data);
// The dataset's current row: each field from the column of its name (texts trimmed; a missing
// or null column gives the empty value); the five "s_" date texts are the forms's, not read.
void FillVBSdelData(TClientDataSet& dataset, TVBSdelData& data);

// The template in the section: each field under its name, texts as texts, integers as
// integers, date-times by the file's date-time writer, currency amounts as numbers of units.
void WriteVBSdelTemplate(TSDS_MemIniFile& ini, const std::string& section, const TVBSdelData& data);
// Read back from an empty record; a key the section lacks leaves its field empty.
void ReadVBSdelTemplate(TSDS_MemIniFile& ini, const std::string& section, TVBSdelData& data);

// The 23 argument values of the registration ("art_sp_vb_sdel"), in the procedure's order.
std::vector<TInstrValue> VBSdelArgs(const TVBSdelData& data);

// A text of the record that goes into a signed argument text, under the caption the window
// shows it with.
struct TVBSdelText {
    std::string TVBSdelData::*field;
    const char* caption;
};
// The free texts of the registration and of the cancellation.
extern const std::vector<TVBSdelText> kVBSdelRegisterTexts;
extern const std::vector<TVBSdelText> kVBSdelCancelTexts;
// Cleans the texts (ZavTextClean: the argument text cannot carry apostrophes, quotes or
// semicolons); false, with the refusal naming the field, when one holds a character that code
// page 1251 lacks, which the server could not read.
bool CleanVBSdelTexts(TVBSdelData& data, const std::vector<TVBSdelText>& texts, std::string& refusal);

// The answer "result" of a registration or cancellation: the deal's number and status when it
// has exactly two lines (a last line ending does not make a third); otherwise both empty.
void SplitVBSdelResult(const std::string& result, std::string& sdel, std::string& status);

// The tables are initialised; otherwise the user is told so and false.
bool VBTablesReady();
// Calls the signed procedure with the values, the error box shown, and reads its answer
// "result" into the deal's number and status (SplitVBSdelResult); false when the call failed.
bool ExecVBSdelCall(const std::string& name, const std::vector<TInstrValue>& values, TVBSdelData& data);

// A cursor of the trading system's reference lists in their order of display, or none when the
// table is not ready.
std::unique_ptr<TClientDataSet> OpenVBSpisCursor();
