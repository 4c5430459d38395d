/*
 * Loads and saves the instruments filter as an INI file and decides, row by row, what the filter
 * lets through. Reading and writing walk the same table of criteria, so the key names, the code
 * lengths and the enum order must stay in step. For a test, the row's structured code is split
 * into parts, which are then compared with the criteria of the current mode. The last three
 * functions do not use the filter: they work out expiry, tradability and order side from the
 * values passed in.
 */
#include "refdata/share/ShareSelectData.h"

#include <cmath>

#include "foundation/ConfigPaths.h"
#include "foundation/SDSIniFiles.h"
#include "ui/controls/CBSLotsProcs.h"

namespace {

// Each item's present value serves as its own default, so a key absent from the file leaves the
// item unchanged.
void ReadCriteria(TSDS_MemIniFile& ini, const char* section, TShareSelectCriteria& criteria) {
    for (int c = 0; c < scCount; ++c) {
        const std::string key = kShareSelectKeys[c];
        TShareSelectItem& item = criteria.items[c];
        item.use = ini.ReadBool(section, "Use" + key, item.use);
        item.value = ini.ReadString(section, key, item.value);
    }
}

void WriteCriteria(TSDS_MemIniFile& ini, const char* section, const TShareSelectCriteria& criteria) {
    for (int c = 0; c < scCount; ++c) {
        const std::string key = kShareSelectKeys[c];
        ini.WriteBool(section, "Use" + key, criteria.items[c].use);
        ini.WriteString(section, key, criteria.items[c].value);
    }
}

// The row's value of a criterion.
std::string RowPart(const TShareRow& row, const TShareCodeParts& parts, int c) {
    // The default branch stands for scCGroup; a criterion added to the enum without a case of its
    // own would also be compared with c_group.
    switch (c) {
        case scShare: return parts.goods;
        case scRegion: return parts.region;
        case scBasis: return parts.basis;
        case scZavod: return parts.plant;
        case scUpack: return parts.packing;
        case scCSection: return row.c_section;
        default: return row.c_group;
    }
}

// A criterion counts only when it is on and its code has its own length; one of another length
// is a half-typed code, not a demand.
bool MeetsCriteria(const TShareRow& row, const TShareCodeParts& parts, const TShareSelectCriteria& criteria,
                   int first) {
    // Starting at scRegion (1) instead of scShare (0) leaves the goods code out of the test. For a
    // region, whose length is 3, "12" is passed over while "123" must equal the row's part
    // exactly.
    for (int c = first; c < scCount; ++c) {
        const TShareSelectItem& item = criteria.items[c];
        if (item.use && item.value.size() == kShareSelectLengths[c] && item.value != RowPart(row, parts, c))
            return false;
    }
    return true;
}

}  // namespace

std::string ShareSelectFileName() { return GetConfigDir("SelectData") + "SHARE.INI"; }

void LoadShareSelectData(const std::string& fileName, TShareSelectData& data) {
    TSDS_MemIniFile ini(fileName);
    data.active = ini.ReadBool("COMMON", "Active", data.active);
    data.mode = ini.ReadInteger("COMMON", "Mode", data.mode);
    if (data.mode > 1 || data.mode < 0) data.mode = 0;
    data.session.use = ini.ReadBool("COMMON", "UseSession", data.session.use);
    data.session.value = ini.ReadString("COMMON", "Session", data.session.value);
    ReadCriteria(ini, "ALL", data.all);
    ReadCriteria(ini, "OWN", data.own);
}

bool SaveShareSelectData(const std::string& fileName, const TShareSelectData& data) {
    TSDS_MemIniFile ini(fileName);
    ini.WriteBool("COMMON", "Active", data.active);
    ini.WriteInteger("COMMON", "Mode", data.mode);
    ini.WriteBool("COMMON", "UseSession", data.session.use);
    ini.WriteString("COMMON", "Session", data.session.value);
    WriteCriteria(ini, "ALL", data.all);
    WriteCriteria(ini, "OWN", data.own);
    for (const char* key : kShareSelectKeys) {
        ini.DeleteKey("ONE", std::string("Use") + key);
        ini.DeleteKey("ONE", key);
    }
    // The writes above report nothing to the caller; this result alone tells whether the filter
    // was saved.
    return ini.UpdateFile();
}

bool ShareRowPasses(const TShareRow& row, const TShareSelectData& filter, bool activeOnly, bool sectionZOnly) {
    // Stands ahead of the filter, so these rows are dropped even when the filter is off.
    if (row.sha_klas == "o") return false;
    if (filter.active) {
        TShareCodeParts parts;
        // With the filter active, a code that cannot be split fails even if no criterion is
        // switched on.
        if (!ShareCodeParts(row.share, parts)) return false;
        if (filter.mode == 1) {
            if (!row.own || !MeetsCriteria(row, parts, filter.own, scRegion)) return false;
        } else if (!MeetsCriteria(row, parts, filter.all, scShare)) {
            return false;
        }
        // The filter's value is a set of letters searched for the row's session: "AB" lets through
        // "A" and "B". The separate test for an empty session is needed because find reports an
        // empty string as found at position 0.
        if (filter.session.use && (row.session.empty() || filter.session.value.find(row.session) == std::string::npos))
            return false;
    }
    // One positive value among the three is enough to keep the row.
    if (activeOnly && row.cot_s_sum <= 0 && row.cot_b_sum <= 0 && row.kol_sdel <= 0) return false;
    if (sectionZOnly && row.razdel_torg != "z") return false;
    return true;
}

bool ShareIsExpired(bool hasKlas, const std::string& sha_klas, TDateTime dat_end, TDateTime today) {
    if (!hasKlas) return true;
    // Both sides drop the time of day, so the instrument counts as expired from the start of its
    // end date: with dat_end 45000 and today 45000.6 the test is 45000 >= 45000.
    const double day = std::floor(today);
    // No exemption for an end date of 0 here, unlike the line below: a trading object without a
    // date is expired on any present-day date.
    if (sha_klas == "o") return day >= std::floor(dat_end);
    return dat_end != 0 && day >= std::floor(dat_end);
}

bool ShareIsTradable(const std::string& razdel_torg, bool aucModeNull) {
    return !((razdel_torg == "u" || razdel_torg == "v") && aucModeNull);
}

char ShareNewOrderSide(const std::string& razdel_torg, int br_emit) {
    // Any section other than these two falls through to 's', whatever br_emit holds.
    if ((razdel_torg == "u" && br_emit != 1) || (razdel_torg == "v" && br_emit == 1)) return 'b';
    return 's';
}
