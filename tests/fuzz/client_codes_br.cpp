// Broker-client codes from the server and the user through the parser, the display text and the
// builder: whatever the bytes, no routine may read past them or cut a character in two; a code
// that parses with a number above 0 builds back to its prefix and number and is shown as its
// number; a code that is built parses back to what it was built of. Every routine of the table
// takes the whole input as its code (the builder its first eight characters as the prefix and
// the rest as the number), under the participant prefix of each kind, Latin and Cyrillic, so
// that the table joins any other table of code routines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/TextCodec.h"
#include "session/client/TTorgClientParams.h"
#include "ui/controls/BrClientCodes.h"

namespace {

const char* const kPrefixes[] = {"KVR/001/", "СЧЁТ/01/"};

bool Parses(const std::string& code) {
    std::string prefix, number, shown;
    int digits = -1;
    const bool parsed = BrClientParseEx(code, prefix, number, digits);
    BrClientDisplay(code, shown);
    if (!parsed) return prefix.empty() && number.empty() && digits == 0 && shown == (code == "*" ? "(*)" : "");
    std::int32_t value = 0;
    if (prefix.empty() || digits <= 0 || shown != number || !BrClientNumberValue(number, value)) return false;
    // The exchange's form is never built; the participant's is, from a number above 0.
    std::string built;
    return digits != 8 || value == 0 || (BrClientFormat(prefix, number, built) && built == prefix + number);
}

bool Builds(const std::string& code) {
    const std::string prefix = code.substr(0, Utf8Offset(code, 8));
    const std::string number = code.substr(prefix.size());
    std::string built, again, againNumber;
    if (!BrClientFormat(prefix, number, built)) return built.empty();
    // A number within its eight digits gives a code that parses to the prefix it was built of.
    return built.size() != prefix.size() + 8 || (BrClientParse(built, again, againNumber) && again == prefix);
}

struct Routine {
    const char* name;
    bool (*holds)(const std::string& code);
};

const Routine kRoutines[] = {
    {"BrClientParseEx", Parses},
    {"BrClientFormat", Builds},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1000) return 0;
    const std::string code(reinterpret_cast<const char*>(data), size);
    for (const char* prefix : kPrefixes) {
        TorgClientParams.schetprefix = prefix;
        for (const Routine& r : kRoutines)
            if (!r.holds(code)) {
                std::fprintf(stderr, "client_codes_br: %s under %s\n", r.name, prefix);
                std::abort();
            }
    }
    return 0;
}
