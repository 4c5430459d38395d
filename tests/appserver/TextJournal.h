#pragma once
// The texts the terminal sends to its server ("syst"/"txt1"): what each said and whether its
// data arrived enciphered under a context (the addressed-data flag as the record came), so
// that a test tells a protected text from a plain one.

#include <cstdint>
#include <optional>
#include <string>

#include "tests/appserver/AppRecord.h"

namespace appserver {

struct ReceivedText {
    int connection = 0;
    std::string name;    // the sender's user name
    std::string text;    // UTF-8
    std::string server;  // the sender's own server name
    std::string to;      // the record's addressed server
    bool enciphered = false;
    std::string fault;  // why the packet could not be read; empty when it could
};

// The journal's entry of a received record (opened; wireFlags as it arrived); none for a record
// of another kind.
std::optional<ReceivedText> ReadReceivedText(int connection, const Record& record, std::uint8_t wireFlags);

}  // namespace appserver
