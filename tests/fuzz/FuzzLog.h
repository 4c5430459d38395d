#pragma once
// The log of a fuzz target's process: ready from the first input on, and it swallows the lines.
// Without a ready log state every line would wait in the log's buffer, memory that an input
// keeps, and the fuzzer would then search the whole heap for a leak after that input.

#include <memory>
#include <string>

#include "foundation/DebugLog.h"

inline void FuzzQuietLog() {
    static const bool ready = [] {
        InstallLogState(std::make_unique<TTuz_global_var>([](int, int, const std::string&, const std::string&) {}));
        SetLogReady();
        return true;
    }();
    (void)ready;
}
