#pragma once
// The registry of message-type descriptors. Records of format versions 4 and 5 carry two
// numbers in place of their code: a message type and a service. The registry resolves them
// from the server's description tables "desc_tab_soob" and "desc_tab_soob_wservis" of the
// local store, reading a row on its first use and keeping what it found until it is destroyed.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/TracedCriticalSection.h"

class TClientDataSet;

// One message type, from a row of "desc_tab_soob". The one-character columns keep their first
// character (a blank for an empty format, distribution or route; empty for an empty trading
// system code).
struct TApServ_soob_item {
    std::int32_t soob = 0;
    std::string servis;
    std::string torg_kod;
    std::string mnem;
    std::string mnemgr;
    std::string kod_ras;
    std::string table_name;
    std::string work_tip;
    std::string format;
    std::string distrib;
    std::string route;
    std::string obrab;
    std::string param;
    bool cripto = false;
};

// One service number, from a row of "desc_tab_soob_wservis".
struct TApServ_mwservis_item {
    std::int32_t soob_wservis = 0;
    std::string gservis;
};

// A description table of the store as the registry reads it: its service and name, its
// dataset (absent or closed while the table is not loaded) and the table's lock, held while
// its rows are read.
struct TApServ_desc_table {
    std::string service;
    std::string name;
    TClientDataSet* dataset = nullptr;
    T_CRITICAL_SECTION* lock = nullptr;
};
// The store's description table of a letter ('s' "desc_tab_soob", 'v' "desc_tab_soob_wservis");
// nothing when the store has none.
using TApServ_desc_source = std::function<std::optional<TApServ_desc_table>(char letter)>;

class TApServ_work_util {
public:
    explicit TApServ_work_util(TApServ_desc_source source);
    virtual ~TApServ_work_util() = default;
    TApServ_work_util(const TApServ_work_util&) = delete;
    TApServ_work_util& operator=(const TApServ_work_util&) = delete;

    // The descriptor of a message-type number, valid while the registry lives; nothing when no
    // row has that number. Failures are logged, not raised.
    const TApServ_soob_item* get_soob_from_nomer(std::int32_t number);
    // The service name of a service number; empty when none is known.
    std::string ApServ_get_wkod(std::int32_t number);

private:
    std::optional<TApServ_soob_item> ReadSoob(const TApServ_desc_table& table, std::int32_t number);
    std::optional<TApServ_mwservis_item> ReadWservis(const TApServ_desc_table& table, std::int32_t number);

    TApServ_desc_source source_;
    std::deque<TApServ_soob_item> soob_ GUARDED_BY(lock_);  // a deque: handed-out items never move
    std::deque<TApServ_mwservis_item> wservis_ GUARDED_BY(lock_);
    // Guards both caches; the decoding runs on the user-interface thread, the monitor's viewers
    // may read. Never held while a store table's lock is taken.
    T_CRITICAL_SECTION lock_;
};

// Errors of the look-ups go to "error" once the trading systems are loaded (the shell says so
// when it sees WM_APP_TORG_SYSTEMS_READY), to "debug" before.
void ApServ_set_torg_systems_ready(bool ready);
bool ApServ_torg_systems_ready();

// The process-wide registry, made by the client start-up and freed by its shut-down; the
// look-ups below answer nothing without one.
void ApServ_work_util_install(std::unique_ptr<TApServ_work_util> registry);
TApServ_work_util* ApServ_work_util();
const TApServ_soob_item* get_soob_from_nomer(std::int32_t number);
std::string ApServ_get_wkod(std::int32_t number);
