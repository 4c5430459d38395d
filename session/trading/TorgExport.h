#pragma once
// The download of a trading system's export files (results of a trading day): one request to the
// system's procedure "sys_sp_get_torg_export", whose answer carries the files in numbered parts
// of hexadecimal text; the parts are sorted, joined per file and written into a folder under the
// program's folder.
//
// The kinds and names come from the server and are trusted for nothing: a name that could leave
// the folder, or that no file system takes, is refused; every file is checked whole before a byte
// of it is written, and files replace their old versions atomically (a failure keeps the old one).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"

// One part of an export file.
struct TTorgExportItem {
    std::string etype;  // the export kind letter
    TDateTime fdate = 0;
    std::string fname;
    std::int32_t fpart = 0;
    std::string fdata;  // hexadecimal digits
};

// The parts of an answer; owns them.
class TTorgExportItems {
public:
    TTorgExportItem* Add(std::string etype, TDateTime fdate, std::string fname, std::int32_t fpart, std::string fdata);
    // None out of range.
    TTorgExportItem* Item(int index) const;
    int Count() const { return static_cast<int>(items_.size()); }
    void Clear() { items_.clear(); }
    // By etype (case ignored, Cyrillic too), fdate, fname (the same), fpart.
    void Sort();

private:
    std::vector<std::unique_ptr<TTorgExportItem>> items_;
};

// What the download needs of the current trading system.
struct TTorgExportSystem {
    std::string service;      // its service group, which the request names
    std::string exportKinds;  // the letters of the export kinds it offers
};
// The current trading system, none while there is none; installed by the trading systems'
// owner, an empty lookup removes it. User-interface thread.
using TTorgExportSystemLookup = std::function<std::optional<TTorgExportSystem>()>;
void set_torg_export_system_lookup(TTorgExportSystemLookup lookup);

// Whether the current trading system exists and offers the kind.
bool torg_export_type_allowed(char kind);

// A name that may stand as a part of a file name in the export folder: not empty, not "." or
// "..", no '/', '\', NUL or control character, at most 255 bytes.
bool torg_export_name_allowed(std::string_view name);

// Sorts the parts, joins them per file and writes each file that is whole into folder (which
// must exist) as kind + "_" + yyyy-mm-dd + "_" + name; a refused file is logged and the others
// are still written. Answers the number of files written.
int torg_export_save_files(TTorgExportItems& items, const std::string& folder);

// Asks the current trading system for the export of that kind and date (kind '0' with the extra
// text) and writes its files into the folder (a name under the program's folder). Always 0: the
// outcome is in the log. User-interface thread.
int GetTorgExportData(char kind, const std::string& extra, const std::string& folder, TDateTime date);
