/*
 * Keeps the schedule entries in memory and turns them into text lines and back. A line read by
 * AddFromLine passes through SplitFirst and StrToZavTSheType into AddItem, where SetData fills the
 * values and the texts derived from them; LineOf writes the same layout back. Adding only appends,
 * so SortByTime has to follow before positions, number texts and firing order hold. Start times
 * and the current time both go through ZavTSheTimeOfDay, which makes them comparable as whole
 * seconds of a day.
 */
#include "orders/templates/ZavTSheTypes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>

#include "foundation/IntText.h"
#include "foundation/SDSIniFiles.h"
#include "foundation/mxDateText.h"
#include "foundation/mxStrings.h"

namespace {

constexpr char kSection[] = "Items";

// Every entry made in the process gets the next one: equal times fire in creation order.
std::atomic<std::uint64_t> gSerial{0};

// text split at the first ch, both parts trimmed; without ch all of it is left.
bool SplitFirst(const std::string& text, char ch, std::string& left, std::string& right) {
    // text must not be the same string as left: left is assigned before the right part is cut from
    // text. Without ch, at is npos and substr(0, npos) takes everything.
    const std::size_t at = text.find(ch);
    left = TrimEx(text.substr(0, at));
    right = at == std::string::npos ? std::string() : TrimEx(text.substr(at + 1));
    return at != std::string::npos;
}

// Changes ASCII letters only; the bytes of Cyrillic text pass through as they are.
std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

// type is written only on success. "ztsIdent" becomes "ZTSIDENT", loses its prefix and matches
// "IDENT" at position 2, the ordinal of ztsIdent.
bool StrToZavTSheType(const std::string& text, TZavTSheType& type) {
    std::string name = Upper(TrimEx(text));
    std::int32_t ordinal = 0;
    if (TryStrToInt(name, ordinal)) {
        if (ordinal < 0 || ordinal > 3) return false;
        type = static_cast<TZavTSheType>(ordinal);
        return true;
    }
    if (name.rfind("ZTS", 0) == 0) name.erase(0, 3);
    // The order must follow the enum's ordinals, since the position found is cast straight to the
    // type.
    static const char* const kNames[] = {"NONE", "ALL", "IDENT", "SHARE"};
    for (int i = 0; i < 4; ++i)
        if (name == kNames[i]) {
            type = static_cast<TZavTSheType>(i);
            return true;
        }
    return false;
}

std::string ZavTSheTypeName(TZavTSheType type) {
    switch (type) {
        case TZavTSheType::ztsAll: return "All";
        case TZavTSheType::ztsIdent: return "Ident";
        case TZavTSheType::ztsShare: return "Share";
        case TZavTSheType::ztsNone: break;
    }
    return "None";
}

TDateTime ZavTSheTimeOfDay(TDateTime value) {
    // A whole second stored as a fraction of a day can come back just under its integer, and floor
    // would then lose a second; the small addition prevents that. 43200.7 seconds still gives
    // 43200, which is returned as 0.5.
    const double seconds = std::floor(TimeOf(value) * 86400.0 + 1e-6);
    // Should the addition lift the value to a full 86400, fmod wraps it to 0, so the result stays
    // below 1.
    return std::fmod(seconds, 86400.0) / 86400.0;
}

// Leaves serial, enabled, pending and the position alone. A changed start time does not move the
// entry in its list; that takes SortByTime.
void TZavTSheItem::SetData(TZavTSheType newType, const std::string& newParameter, const std::string& newSid,
                           std::int32_t newZcount, TDateTime newStartTime) {
    type = newType;
    parameter = newParameter;
    sid = newSid;
    zcount = newZcount;
    zcountText = std::to_string(newZcount);
    startTime = ZavTSheTimeOfDay(newStartTime);
    timeText = FormatDateTime("hh:nn:ss", startTime);
    // Cleared before the switch so that an entry changing its type keeps nothing of the former
    // one.
    ident.clear();
    session = 0;
    share.clear();
    switch (type) {
        case TZavTSheType::ztsAll: typeText = "Шаблоны всех заявок"; break;
        case TZavTSheType::ztsIdent:
            typeText = "Шаблоны заявок с именем ...";
            ident = parameter;
            break;
        case TZavTSheType::ztsShare: {
            typeText = "Шаблоны заявок по ...";
            std::string letter;
            SplitFirst(parameter, '|', letter, share);
            // "A|XYZ" gives session 'A' and share "XYZ"; an empty first part gives session 0.
            session = letter.empty() ? 0 : letter[0];
            break;
        }
        case TZavTSheType::ztsNone: typeText.clear(); break;
    }
}

// numberText is filled by Renumber, so the list must be numbered first. Entry 3 at 10:15:00 gives
// "3=10:15:00" for "NT". Case of the SID does not matter, and an unknown one gives an empty text.
std::string TZavTSheItem::SidText(TDateTime today) const {
    const std::string kind = Upper(sid);
    const std::string date = FormatDateTime("yyyy-mm-dd", today);
    if (kind == "N") return numberText;
    if (kind == "T") return timeText;
    if (kind == "D") return date + "T" + timeText;
    if (kind == "NT") return numberText + "=" + timeText;
    if (kind == "ND") return numberText + "=" + date + "T" + timeText;
    return {};
}

bool CompareSheItems(const TZavTSheItem& a, const TZavTSheItem& b) {
    // Comparing the doubles exactly works because SetData rounds each start time the same way.
    if (a.startTime != b.startTime) return a.startTime < b.startTime;
    return a.serial < b.serial;
}

// The entry goes to the end with index -1 until the list is sorted or renumbered. The reference
// survives growth and sorting, as the vector moves only the owning pointers, but not removal of
// the entry.
TZavTSheItem& TZavTSheItems::AddItem(bool enabled, bool pending, const std::string& sid, std::int32_t zcount,
                                     const std::string& parameter, TZavTSheType type, TDateTime startTime) {
    auto item = std::make_unique<TZavTSheItem>();
    item->serial = ++gSerial;
    item->enabled = enabled;
    item->pending = pending;
    item->SetData(type, parameter, sid, zcount, startTime);
    items_.push_back(std::move(item));
    return *items_.back();
}

void TZavTSheItems::RemoveItem(int index) {
    if (index < 0 || index >= Count()) return;
    items_.erase(items_.begin() + index);
    Renumber();
}

TZavTSheItem* TZavTSheItems::GetItem(int index) {
    return index < 0 || index >= Count() ? nullptr : items_[static_cast<std::size_t>(index)].get();
}

void TZavTSheItems::SortByTime() {
    std::stable_sort(items_.begin(), items_.end(),
                     [](const auto& a, const auto& b) { return CompareSheItems(*a, *b); });
    Renumber();
}

void TZavTSheItems::Renumber() {
    for (int i = 0; i < Count(); ++i) {
        TZavTSheItem& item = *items_[static_cast<std::size_t>(i)];
        item.index = i;
        item.indexText = std::to_string(i);
        item.number = i + 1;
        item.numberText = std::to_string(i + 1);
    }
}

// pending is not cleared here, so the same entry comes back until the caller clears it or the
// entry is disabled. With entries at 10:00:00 and 10:05:00 and now at 10:05:30, the sorted list
// yields the 10:00:00 one first.
TZavTSheItem* TZavTSheItems::DueItem(TDateTime now) {
    const TDateTime t = ZavTSheTimeOfDay(now);
    for (const auto& item : items_)
        if (item->enabled && item->pending && item->startTime <= t) return item.get();
    return nullptr;
}

int TZavTSheItems::PendingCount() const {
    return static_cast<int>(
        std::count_if(items_.begin(), items_.end(), [](const auto& item) { return item->enabled && item->pending; }));
}

// "NT:1=10:15:00=Ident=Main=2" is peeled from the left: "NT:1" splits into SID and switch, then
// come time, type, parameter "Main" and count 2. A switch or count that is no number reads as 0.
bool TZavTSheItems::AddFromLine(const std::string& line) {
    std::string left, right;
    SplitFirst(line, '=', left, right);
    std::string sid, enabledText;
    if (!SplitFirst(left, ':', sid, enabledText)) {
        // Without ":" the whole left part landed in sid, though it is the switch; "1" alone means
        // enabled with no SID.
        enabledText = sid;
        sid.clear();
    }
    const bool enabled = StrToIntDef(enabledText, 0) > 0;
    std::string timeText, rest;
    SplitFirst(right, '=', timeText, rest);
    TDateTime time = 0;
    if (!ParseTimeBound(timeText, time)) return false;
    std::string typeText, tail;
    SplitFirst(rest, '=', typeText, tail);
    TZavTSheType type = TZavTSheType::ztsNone;
    if (!StrToZavTSheType(typeText, type)) return false;
    std::string parameter, zcountText;
    SplitFirst(tail, '=', parameter, zcountText);
    // Reached only after time and type have been read, so a rejected line leaves the list
    // unchanged. The line carries no fired state, hence pending is true.
    AddItem(enabled, true, sid, StrToIntDef(zcountText, 0), parameter, type, time);
    return true;
}

std::string TZavTSheItems::LineOf(const TZavTSheItem& item) {
    std::string line = item.sid.empty() ? std::string() : item.sid + ":";
    line += item.enabled ? "1" : "0";
    return line + "=" + item.timeText + "=" + ZavTSheTypeName(item.type) + "=" + item.parameter + "=" + item.zcountText;
}

bool TZavTSheItems::LoadFromFile(const std::string& fileName) {
    std::error_code ec;
    // Checked before FreeItems, so a missing file leaves the current entries in place.
    if (!std::filesystem::is_regular_file(fileName, ec)) return false;
    TSDS_MemIniFile ini(fileName);
    TStrArray lines;
    ini.GetSectionLines(kSection, lines);
    FreeItems();
    // Lines that do not read are skipped and the rest still load. Serials follow file order, which
    // keeps entries of equal time in that order after sorting.
    for (const std::string& line : lines)
        if (!TrimEx(line).empty()) AddFromLine(line);
    SortByTime();
    return true;
}

bool TZavTSheItems::SaveToFile(const std::string& fileName) const {
    std::error_code ec;
    // Removed first so that the ini object starts without the old file's lines and the entries are
    // not added to them.
    std::filesystem::remove(fileName, ec);
    TSDS_MemIniFile ini(fileName);
    ini.AddSection(kSection);
    for (const auto& item : items_) ini.AddLine(kSection, LineOf(*item));
    return ini.UpdateFile();
}
