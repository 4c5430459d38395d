#pragma once
// The settings of saving chosen local tables to a folder at a fixed period: whether saving is on,
// whether unchanged tables are skipped, the folder, the period and the tables. Read from
// "d_cl.INI" beside the program; nothing in the program saves tables by them.
//
// One program-wide instance, on the user-interface thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DateTime.h"

class Td_table_description;

class TClient_save_TClientDataSet {
public:
    TClient_save_TClientDataSet();
    ~TClient_save_TClientDataSet();
    TClient_save_TClientDataSet(const TClient_save_TClientDataSet&) = delete;
    TClient_save_TClientDataSet& operator=(const TClient_save_TClientDataSet&) = delete;

    // Saving off, unchanged tables skipped, no folder, a period of one hour, no tables.
    void Reset();
    // Reads the file again; a load while one runs is refused with a log line.
    void Load();

    bool WorkDo = false;  // a load is running
    TDateTime last_load = 0;
    bool client_work = false;
    bool client_vdat = true;
    std::string path;
    TDateTime period = 0;  // a time of day
    // The store's descriptions, not kept alive here: one the store has freed reads as none.
    std::vector<std::weak_ptr<Td_table_description>> tables;
    std::vector<TDateTime> last_save;  // per table, 0 when not saved yet
};

// "d_cl.INI" in the program's folder.
std::string ClientSaveIniName();

// The program's instance, made on first use, loaded again at each call.
TClient_save_TClientDataSet& client_save_get();
