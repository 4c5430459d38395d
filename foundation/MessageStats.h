#pragma once
// The counters of received trading-system messages: by kind letter and by what the deal and
// order handlers did with them. The dispatcher and the handlers count on the user-interface
// thread, where the summary is also built and the block cleared, so no lock is taken.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TMessageStats {
    std::int32_t received = 0;  // every message handed to the dispatcher
    std::int32_t sorted = 0;    // of those, valid ones that the dispatcher sorts by kind
    // One per kind letter of kMessageStatsKinds ('I' and 'i' share one).
    std::array<std::int32_t, 20> byKind{};
    std::int32_t dealEntered = 0;
    std::int32_t dealFinished = 0;
    std::int32_t orderEntered = 0;
    std::int32_t orderApplied = 0;
    std::int32_t orderSubE = 0;
    std::int32_t orderSubD = 0;
    std::int32_t order2Entered = 0;
    std::int32_t order2Applied = 0;
    std::int32_t order2SubE = 0;
    std::int32_t order2SubD = 0;
};

// The kind letters that are counted, in the block's order.
inline constexpr char kMessageStatsKinds[] = "RQfEIBnS34VHCADZKJ9Y";

extern TMessageStats MessageStats;

// Adds one, wrapping as a 32-bit signed integer.
void StatInc(std::int32_t& counter);
// Counts a message of a kind; letters not listed are not counted, 'i' counts as 'I'.
void CountMessageKind(char kind);
// The counter of a kind (0 for letters not counted).
std::int32_t MessageKindCount(char kind);

// Logs "Чистим статистику сообщений", then zeroes the block.
void ClearMessageStats();

struct TMessageStatsLine {
    std::string text;
    bool heading = false;  // a group heading
};
// Fills list (cleared first) with the summary; the number of lines, 0 without a list.
int GetMessageStats(std::vector<TMessageStatsLine>* list);
// Logs the summary under the line "СТАТИСТИКА"; with showBox and outside service mode also
// shows it in a box.
void ShowMessageStats(bool showBox);
