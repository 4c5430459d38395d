/*
 * Scans a freshly filled list of trading systems for the exact code and returns the first match's
 * item.
 */
#include "shell/monitor/TorgSystemLookup.h"

#include <vector>

#include "session/trading/TApserv_internal_data.h"

TApserv_internal_data_item* FindTorgSystem(const std::string& code) {
    std::vector<TTorgListEntry> list;
    fill_torg_list(list);
    for (const TTorgListEntry& entry : list)
        if (entry.text == code) return entry.item;
    return nullptr;
}
