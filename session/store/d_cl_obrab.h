#pragma once
// Table messages into the local store: the server's "tabl" records, whose body is a dataset
// packet. "sen1" brings rows of a replicated table, "sen2" rows of a request's answer, "err1"
// an error report, "0001" says that the table descriptions changed, "skey" carries a trading
// system's body key.
//
// The packet's text is the accompanying string, pieces separated by ";" (empty ones kept):
//   "sen1": status; table; service group; "new" on the first part of a whole table
//   "sen2": status; procedure; service group; "zap"; request number
// Status "3" marks the last part; "2" a part only for a table that has its dataset.
//
// User-interface thread only, on the process's store. Locks: a "sen1" part takes what it needs
// from the store under the store lock first and then its table's lock, never the store's inside
// it (the program's order: store, trading system, table, link); "sen2" and "err1" take the store
// lock only. The store's events go out after the locks are let go.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/TMessageRecord.h"

class TClientDataSet;

// The open dataset of a version-3 record, or of a version-6 record whose body kind is 2 (a
// dataset), on its first row; soprov is the packet's text. None without error for an empty
// body; none with error (led by its reason, for the caller's line) for another version, a body
// of another kind, a record whose body it does not hold, or a packet the reader refuses.
std::unique_ptr<TClientDataSet> d_cl_obrab_DATASET_from_message(const TMessageRecord* record, std::string& soprov,
                                                                std::string& error);

// The dispatcher's "tabl" handler: applies the record by its code. False for no record, while
// the program ends, for a body that gives no dataset (logged), and for a code it does not know;
// true otherwise, whatever the handler found (every refusal is logged). The context index goes
// to the log line of "sen2"; the enciphered flag is not used.
bool d_cl_obrab_message(TMessageRecord* record, std::int32_t contextIndex, bool enciphered);

// "sen1": counts the part in the session's traffic statistics ("tn", service group + "." +
// table) and applies its rows.
bool d_cl_obrab_tabl_sen1(const TMessageRecord* record, TClientDataSet* dataset, const std::string& soprov);

// Applies the rows of a "sen1" part to its stored table, once no window reads the table: the
// first data gives the table its dataset (with its indexes from the descriptions); "new" empties
// it and starts a reload that the last part ends; a part whose structure differs from the
// table's rebuilds a memory table with the part's structure, keeping its rows by field name;
// rows update by the primary key when the table's tip_work has "u" (outside a reload), else
// they are appended. A part that waits for readers holds the dispatch (TDispatchHold). False,
// logged, when the part was refused, or when the store was freed while the part waited for the
// readers or the loaded table's trading system replayed its messages.
bool d_cl_obrab_DATASET_into_cl(TClientDataSet* dataset, const std::string& soprov);

// "sen2": appends the part's rows to the answer of its request; the last part marks the request
// answered ('y'). False, logged, for an unknown request or an accompanying string that does not
// name one; raises for a request number that is not a number.
bool d_cl_obrab_tabl_sen2(const TMessageRecord* record, TClientDataSet* dataset, const std::string& soprov);

// "err1": the server's error report, logged with the record; a report about a request marks it
// failed ('e') when a caller waits for it, finished ('d') when none does.
bool d_cl_obrab_tabl_err1(const TMessageRecord* record, TClientDataSet* dataset, const std::string& soprov);

// Gives the trading system of a service group its body key ("skey"), making it the current one;
// false when no trading system serves the group. Installed by the trading systems; an empty
// setter removes it (every key is then refused with its line).
using TTorgBodyKeySetter = std::function<bool(const std::string& wservis, const std::string& key)>;
void set_torg_body_key_setter(TTorgBodyKeySetter setter);
