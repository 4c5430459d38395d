#pragma once
// The local store of the server's tables, and the records that carry a one-row dataset to the
// application server.
//
// The store keeps one description (Td_table_description) per replicated server table or server
// procedure. Each table takes its parameters and indexes from the server's two description
// tables, desc_tab_table (one row per table) and desc_tab_table_index (one row per index), which
// the store itself keeps as stored tables of its system service group.
//
// Records: the dataset becomes a dataset packet, the packet the data of an addressed version-3
// record. The link's reconnect and goodbye records are built here, from the session's layouts.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/TracedCriticalSection.h"
#include "net/TLinkSession.h"
#include "net/TTCP_message.h"
#include "session/d_table1.h"

class TClientDataSet;

// One index description while a table's indexes are rebuilt.
struct Tt_tmp_class {
    std::string kod;         // index name
    std::string param;       // key expression
    std::string name;        // caption
    std::string tip;         // "p" primary, "u" unique, anything else plain
    std::int32_t ivdat = 0;  // 1: the index ordered by change date
    bool base = false;       // make it the current index
};

class Ttuz_database_xran {
public:
    Ttuz_database_xran() = default;
    Ttuz_database_xran(const Ttuz_database_xran&) = delete;
    Ttuz_database_xran& operator=(const Ttuz_database_xran&) = delete;

    // The work folder of the kind-2/3 local tables, ending with a separator.
    std::string workDir;
    // Guards the table array. First in the program's lock order: code that holds a table's lock
    // releases it before it takes this one. Recursive: the UI thread nests it.
    T_CRITICAL_SECTION lock{"store", LockRank::Store};
    // Service group of the store's own description tables.
    std::string systemWservis;

    // Appends a description; its slot is never reused.
    void AddTable(std::shared_ptr<Td_table_description> t);
    // The first description in array order whose name and service group equal these exactly;
    // none when there is none.
    std::shared_ptr<Td_table_description> find_table(std::string_view name, std::string_view wservis);
    // A description table of the system service group by its letter: 't' desc_tab_table, 'i'
    // desc_tab_table_index, 'f' desc_tab_table_field, 's' desc_tab_soob, 'u' desc_tab_soob_field,
    // 'v' desc_tab_soob_wservis; none for another letter.
    std::shared_ptr<Td_table_description> find_system_table(char letter);
    // Empties the slot of the first description with that service group and name.
    void delete_table(std::string_view wservis, std::string_view name);
    // Every slot, nil ones included, in array order, and their number.
    std::vector<std::shared_ptr<Td_table_description>> Tables();
    std::size_t TableSlots();
    // The store's log: "Ttuz_database_xran." + text under the category.
    void log(const std::string& text, const std::string& category = {}) const;

    // Takes the table's parameters and indexes from the description tables again: indexes
    // that match stay, changed ones are built anew, missing ones are added, undescribed ones
    // are kept. False, with a line, when it stopped before the indexes.
    bool rebuild_table_indexes(Td_table_description& t);
    // Every table from the current descriptions, under the store lock.
    void re_init_all_tables();
    // The table's vdat from its rows: the first row of a vdat index that leads with the vdat
    // field descending, otherwise the latest value of all rows. lockTable: under the table's
    // lock. False with error ("service group.name: reason") when it cannot be computed.
    bool compute_vdat(Td_table_description* t, bool lockTable, std::string& error);

private:
    std::vector<std::shared_ptr<Td_table_description>> tables_ GUARDED_BY(lock);
};

// The key expression of an index description: pieces separated by "," or ";"; a piece's first
// word is a field, a piece of a field, one blank and exactly "DESC" a descending field. fields
// and descFields: the names joined by ";". False for an expression without a field.
bool parse_index_expression(std::string_view expression, std::string& fields, std::string& descFields);

// rebuild_table_indexes for a table with its dataset, a local table then reopened so that it
// follows its new indexes. lockStore: under the store lock; the caller then holds no table lock
// (the store comes first in the lock order).
void re_init_one_table_description(Ttuz_database_xran& store, Td_table_description& t, bool lockStore);

// The dataset (its rows, in packet mode 2) as the data of a new version-3 record addressed to
// server for the service wservis: `cl` -1, -1, `sour` empty, `sour_n` = `sour_a` = -3 for the
// service "?", else -2. Nothing, with the reason logged under "error", when the packet or the
// record cannot be made.
PMessageRecord cl_create_message_from_ClientDataSet3(const TTCP_message& factory, TClientDataSet* dataset,
                                                     std::string_view clas, std::string_view tip,
                                                     std::string_view wservis, std::string_view server);

// "syst"/"reco": the session's thread numbers, the last number received, the user and the
// application server, sent to resume a dropped session.
PMessageRecord link_reconnect_record(const TTCP_message& factory, const TLinkReconnect& fields);
// "syst"/"end0": the user's name, said to the application server before a disconnect.
PMessageRecord link_goodbye_record(const TTCP_message& factory, const std::string& user, const std::string& wservis,
                                   const std::string& server);
