/*
 * Keeps one global block of message counters and turns it into a text summary. Handlers raise
 * counters through StatInc and CountMessageKind; GetMessageStats formats the current values, and
 * ShowMessageStats sends those lines to the log and, if allowed, to a box. A letter's position in
 * kMessageStatsKinds is its index in byKind, so the string and the array must change together.
 */
#include "foundation/MessageStats.h"

#include <cstdio>
#include <cstring>

#include "foundation/DebugLog.h"
#include "foundation/MessageBoxes.h"
#include "foundation/StartParams.h"

TMessageStats MessageStats;

namespace {

int KindIndex(char kind) {
    if (kind == 'i') kind = 'I';
    // strchr also finds the terminating zero, which would give index 20, one past the end of
    // byKind.
    if (kind == '\0') return -1;
    const char* at = std::strchr(kMessageStatsKinds, kind);
    return at ? static_cast<int>(at - kMessageStatsKinds) : -1;
}

template <typename... Counts>
std::string Format(const char* format, Counts... counts) {
    // The longest line, three counters of up to 11 characters each, fits; snprintf would cut
    // anything longer.
    char text[64];
    std::snprintf(text, sizeof text, format, counts...);
    return text;
}

}  // namespace

// Adding as unsigned avoids signed overflow, which is undefined: 2147483647 becomes -2147483648.
void StatInc(std::int32_t& counter) { counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1u); }

void CountMessageKind(char kind) {
    const int index = KindIndex(kind);
    if (index >= 0) StatInc(MessageStats.byKind[static_cast<std::size_t>(index)]);
}

std::int32_t MessageKindCount(char kind) {
    const int index = KindIndex(kind);
    return index >= 0 ? MessageStats.byKind[static_cast<std::size_t>(index)] : 0;
}

void ClearMessageStats() {
    WriteLog(1, 1, "Чистим статистику сообщений", "");
    // A fresh value takes its zeros from the member initialisers, so a counter added with one is
    // cleared too.
    MessageStats = TMessageStats{};
}

int GetMessageStats(std::vector<TMessageStatsLine>* list) {
    if (!list) return 0;
    const TMessageStats& s = MessageStats;
    list->clear();
    list->push_back({"• Торговые сообщения", true});
    list->push_back({Format("Q =%d ", MessageKindCount('Q'))});
    list->push_back({Format("R =%d ", MessageKindCount('R'))});
    list->push_back({Format("S =%d/%d/%d ", MessageKindCount('S'), s.dealEntered, s.dealFinished)});
    list->push_back({Format("C =%d/%d/%d ", MessageKindCount('C'), s.orderEntered, s.orderApplied)});
    list->push_back({Format("CE =%d ", s.orderSubE)});
    list->push_back({Format("CD =%d ", s.orderSubD)});
    list->push_back({Format("A =%d/%d/%d ", MessageKindCount('A'), s.order2Entered, s.order2Applied)});
    list->push_back({Format("AE =%d ", s.order2SubE)});
    list->push_back({Format("AD =%d ", s.order2SubD)});
    list->push_back({Format("TOTAL =%d/%d ", s.received, s.sorted)});
    return static_cast<int>(list->size());
}

void ShowMessageStats(bool showBox) {
    std::vector<TMessageStatsLine> lines;
    if (GetMessageStats(&lines) > 0) {
        WriteLog(1, 1, "", "");
        WriteLog(1, 1, "СТАТИСТИКА", "");
        for (const auto& line : lines) WriteLog(1, 1, line.text, "");
        WriteLog(1, 1, "", "");
    }
    // Checked after logging, so service mode still gets the summary in the log.
    if (!showBox || ServiceMode()) return;
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A blank line separates groups; i > 0 keeps it off the top of the box.
        if (lines[i].heading && i > 0) text += "\r\n";
        text += lines[i].text + "        \r\n";
    }
    MessageBoxes().Show(text, "СТАТИСТИКА", MB_ICONINFORMATION);
}
