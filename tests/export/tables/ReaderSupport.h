#pragma once
// The independent readers of the exported files: a script of the system's Python, or another
// program, run to its end with its output read back.

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace exporttest {

// The program's standard output (and errors) when it ends with status 0; "exit N: output"
// otherwise.
inline std::string Output(const testsupport::TempDir& dir, const std::vector<std::string>& argv) {
    const std::string log = dir.file("reader.log");
    testsupport::WriteBytes(log, "");
    const int status = testsupport::Run(argv, log);
    const std::string out = testsupport::ReadBytes(log);
    return status == 0 ? out : "exit " + std::to_string(status) + ": " + out;
}

inline std::string Python(const testsupport::TempDir& dir, const std::string& script, const std::string& file) {
    return Output(dir, {"/usr/bin/python3", "-c", script, file});
}

}  // namespace exporttest
