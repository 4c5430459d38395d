#pragma once
// The template scheduler's entries: at a time of the day a group placement of all templates, of
// the templates of a name or of the templates of a session and instrument, with an order count
// and a SID text for the orders. The list is kept sorted by time and creation; it is read from
// and written to scheduler files ("*.CFG", section "Items", one raw line per entry). No Qt here:
// the scheduler window and the template window's timer work on these. User-interface thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DateTime.h"

enum class TZavTSheType : int { ztsNone = 0, ztsAll = 1, ztsIdent = 2, ztsShare = 3 };

// "All", "ztsAll" and the ordinal "1" all read as ztsAll; false for anything else or an ordinal
// outside 0..3.
bool StrToZavTSheType(const std::string& text, TZavTSheType& type);
// The name a file carries: "None", "All", "Ident", "Share".
std::string ZavTSheTypeName(TZavTSheType type);

struct TZavTSheItem {
    int index = -1;  // position in the sorted list, from 0
    std::string indexText;
    int number = 0;  // position from 1
    std::string numberText;
    std::uint64_t serial = 0;  // creation order, process-wide
    std::string sid;           // "N", "T", "D", "NT", "ND" or empty
    bool enabled = true;
    bool pending = true;      // not fired yet
    TDateTime startTime = 0;  // time of day only, whole seconds
    std::string timeText;     // "hh:mm:ss"
    TZavTSheType type = TZavTSheType::ztsNone;
    std::string typeText;
    std::string parameter;  // ztsIdent: the name; ztsShare: session, "|", code
    std::string ident;
    char session = 0;
    std::string share;
    std::int32_t zcount = 0;  // 0: each template's own count
    std::string zcountText = "0";

    // Sets the fields with their texts; ztsShare splits the parameter at its "|".
    void SetData(TZavTSheType type, const std::string& parameter, const std::string& sid, std::int32_t zcount,
                 TDateTime startTime);
    // The text the fired entry's orders carry, today being the date of today.
    std::string SidText(TDateTime today) const;
};

// By start time, then by creation.
bool CompareSheItems(const TZavTSheItem& a, const TZavTSheItem& b);

class TZavTSheItems {
public:
    TZavTSheItem& AddItem(bool enabled, bool pending, const std::string& sid, std::int32_t zcount,
                          const std::string& parameter, TZavTSheType type, TDateTime startTime);
    void RemoveItem(int index);
    void FreeItems() { items_.clear(); }
    // nullptr outside the range.
    TZavTSheItem* GetItem(int index);
    int Count() const { return static_cast<int>(items_.size()); }
    void SortByTime();
    void Renumber();

    // The first enabled, pending entry, in list order, whose time of day is not after that of
    // now; nullptr when none is.
    TZavTSheItem* DueItem(TDateTime now);
    // The enabled, pending entries: due ones and those still ahead in the day alike, so that
    // entries already due when another fires, or past when the scheduler was switched on, keep
    // the scheduler on until they fire.
    int PendingCount() const;

    // One line of section "Items" read into an entry (pending); false, nothing added, for a line
    // that does not read.
    bool AddFromLine(const std::string& line);
    // The line of an entry as a file carries it.
    static std::string LineOf(const TZavTSheItem& item);
    // The file's entries instead of the list's (sorted); false when the file cannot be read.
    bool LoadFromFile(const std::string& fileName);
    // The entries written to the file in list order, replacing it; false when it cannot be
    // written.
    bool SaveToFile(const std::string& fileName) const;

private:
    std::vector<std::unique_ptr<TZavTSheItem>> items_;
};

// The time of day of a date-time in whole seconds.
TDateTime ZavTSheTimeOfDay(TDateTime value);
