#pragma once
// The instruments filter of the instruments window and its filter dialog: whether it is applied,
// whether it covers all instruments or the user's own list, the allowed session letters, and per
// mode the parts of the structured share code and the section and group the instrument must
// have. Kept in "SelectData/SHARE.INI" of the configuration folder. Beside it the row rules the
// window lives by: which rows the filter lets through, when an instrument is expired or
// tradable, and which side a new order on it takes.

#include <array>
#include <string>

#include "platform/DateTime.h"

// One criterion: on, and the code it asks for.
struct TShareSelectItem {
    bool use = false;
    std::string value;
    bool operator==(const TShareSelectItem&) const = default;
};

// The criteria of one mode, in the file's order.
enum TShareCriterion { scShare, scRegion, scBasis, scZavod, scUpack, scCSection, scCGroup, scCount };

struct TShareSelectCriteria {
    std::array<TShareSelectItem, scCount> items;
    TShareSelectItem& operator[](TShareCriterion c) { return items[c]; }
    const TShareSelectItem& operator[](TShareCriterion c) const { return items[c]; }
    bool operator==(const TShareSelectCriteria&) const = default;
};

struct TShareSelectData {
    bool active = false;
    int mode = 0;  // 0 all instruments ("ALL"), 1 the own list ("OWN")
    TShareSelectItem session;
    TShareSelectCriteria all;
    // The goods code stays in the file for the own list but is neither offered nor applied.
    TShareSelectCriteria own;
    bool operator==(const TShareSelectData&) const = default;
};

// The filter file's keys of the criteria and the lengths their codes must have to count.
inline constexpr const char* kShareSelectKeys[scCount] = {"Share", "Region",   "Basis", "Zavod",
                                                          "Upack", "CSection", "CGroup"};
inline constexpr std::size_t kShareSelectLengths[scCount] = {6, 3, 3, 3, 3, 1, 2};

// The filter file: "SHARE.INI" in the folder "SelectData" of the configuration folder.
std::string ShareSelectFileName();
// Reads the file into data (absent keys take the defaults; a mode above 1 reads as 0).
void LoadShareSelectData(const std::string& fileName, TShareSelectData& data);
// Writes data and deletes the keys of the old single-mode section "ONE"; false when the file
// cannot be written.
bool SaveShareSelectData(const std::string& fileName, const TShareSelectData& data);

// What the filter reads of one instruments row.
struct TShareRow {
    std::string session;
    std::string share;
    std::string sha_klas;
    std::string c_section;
    std::string c_group;
    std::string razdel_torg;
    double cot_s_sum = 0;
    double cot_b_sum = 0;
    double kol_sdel = 0;
    bool own = false;  // in the user's own list
};

// The record filter of the instruments window: trading objects never; with the filter active a
// structured code whose parts meet every criterion of the mode that has its code's length (the
// own list's rows only in mode 1) and a session letter among the allowed ones; with activeOnly
// some quote or deal; in the chooser of non-competitive orders section 'z' only.
bool ShareRowPasses(const TShareRow& row, const TShareSelectData& filter, bool activeOnly, bool sectionZOnly);

// An instrument whose end date (0: none) has come; a trading object's whenever today is not
// before it; a row without sha_klas always.
bool ShareIsExpired(bool hasKlas, const std::string& sha_klas, TDateTime dat_end, TDateTime today);
// Tradable unless section 'u' or 'v' has no auction mode.
bool ShareIsTradable(const std::string& razdel_torg, bool aucModeNull);
// The side of a new order on the instrument: buy for section 'u' of a non-issuer and for 'v'
// of an issuer (br_emit 1), sell otherwise.
char ShareNewOrderSide(const std::string& razdel_torg, int br_emit);
