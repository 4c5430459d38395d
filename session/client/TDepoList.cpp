/*
 * Picks the depository code and type letter out of each service group's parameter text, where the
 * text carries the mark, and logs the resulting entries.
 */
#include "session/client/TDepoList.h"

#include "foundation/DebugLog.h"
#include "session/store/d_server.h"

namespace {

constexpr std::string_view kDepoMark = "DEPO=";
constexpr std::size_t kCodeLength = 8;
// From the start of the mark: the mark, the code and one separator.
constexpr std::size_t kTipOffset = 14;

}  // namespace

bool TDepoList::build(const std::vector<Td_wservis_desc>& groups) {
    clear();
    for (const Td_wservis_desc& g : groups) {
        const std::size_t at = g.param.find(kDepoMark);
        if (at == std::string::npos) continue;
        TDepoServis entry;
        entry.wservis = g.wservis;
        // The mark was found, so this start cannot pass the end of the text and substr at worst
        // gives a shorter code. In "DEPO=ABCDEFGH/X" the code is "ABCDEFGH" and the letter at 14
        // is "X".
        entry.depo = g.param.substr(at + kDepoMark.size(), kCodeLength);
        if (at + kTipOffset < g.param.size()) entry.depoTip = g.param[at + kTipOffset];
        items.push_back(std::move(entry));
    }
    return true;
}

void TDepoList::dump() const {
    if (items.empty()) {
        WriteLog(1, 1, "Список депозитарных систем пуст");
        return;
    }
    for (const TDepoServis& d : items) {
        std::string line = d.wservis + " depo=" + d.depo + "  depo_tip=";
        if (d.depoTip != 0) line += d.depoTip;
        WriteLog(1, 1, line);
    }
}
