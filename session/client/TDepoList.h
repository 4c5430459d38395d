#pragma once
// The depository systems of the server's service groups: a group tied to one carries
// "DEPO=" + its eight-character code + one separator + its type letter in its parameter text.
// Rebuilt from every service list; the system monitor writes it to the log.

#include <string>
#include <vector>

struct Td_wservis_desc;

struct TDepoServis {
    std::string wservis;  // the service group
    std::string depo;     // the 8 characters after "DEPO="; fewer when the text ends earlier
    char depoTip = 0;     // the character 14 after the start of "DEPO="; 0 when the text ends before
};

class TDepoList {
public:
    // Empties the list, then one entry per service group whose parameter text holds "DEPO=" (its
    // first occurrence), in the groups' order. Always true.
    bool build(const std::vector<Td_wservis_desc>& groups);
    void clear() { items.clear(); }
    // One log line per entry, or "Список депозитарных систем пуст".
    void dump() const;

    std::vector<TDepoServis> items;
};
