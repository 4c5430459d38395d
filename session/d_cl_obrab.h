#pragma once
// Table messages into the local store: the server's records whose body is a dataset packet.
// So far: reading the dataset of such a record, which the store's service list also uses.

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
