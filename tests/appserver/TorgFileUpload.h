#pragma once
// What the terminal uploaded through the procedure "sys_sp_torg_file", read back from the
// server's journal: the last create request ('c') and the write requests ('w') after it, their
// hexadecimal parts joined in part order and inflated into the file's bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/appserver/AppServer.h"

namespace appserver {

struct UploadedFile {
    std::string createParam;                // the create request's parameter text as the server read it
    std::int32_t findex = -1;               // of the first write; -1 without writes
    std::vector<std::int32_t> partNumbers;  // of the write requests, in arrival order
    std::string bytes;                      // the file as the parts give it back
    std::string fault;                      // why the parts do not give a file; empty when they do
};

// The last create of the journal and the writes after it, which must all carry the file index
// of the first (the fault says so otherwise). Nothing when no create came.
std::optional<UploadedFile> LastUploadedFile(const Journal& journal);

}  // namespace appserver
