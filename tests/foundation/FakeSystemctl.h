#pragma once
// A stand-in systemctl first on PATH for the tests of the service helpers: it answers
// "cat" and "show" from the files "unit" and "show" of its folder, accepts "stop" unless
// a file "stop-fails" exists, and records every call in the file "calls". ServiceModeOn puts
// the program in service mode through it.

#include "foundation/StartParams.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// A stand-in systemctl on PATH: answers from files of its folder, records its calls.
class FakeSystemctl {
public:
    FakeSystemctl() : oldPath_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        const std::string script = dir_.file("systemctl");
        std::ofstream(script) << "#!/bin/sh\n"
                                 "d=$(dirname \"$0\")\n"
                                 "echo \"$@\" >> \"$d/calls\"\n"
                                 "case \"$1\" in\n"
                                 "  cat) [ -f \"$d/unit\" ] || exit 1; cat \"$d/unit\";;\n"
                                 "  show) [ -f \"$d/show\" ] || exit 1; cat \"$d/show\";;\n"
                                 "  stop) [ -f \"$d/stop-fails\" ] && exit 5; exit 0;;\n"
                                 "esac\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        ::setenv("PATH", (dir_.path().string() + ":" + oldPath_).c_str(), 1);
    }
    ~FakeSystemctl() { ::setenv("PATH", oldPath_.c_str(), 1); }
    void Set(const std::string& name, const std::string& text) { testsupport::WriteBytes(dir_.file(name), text); }
    std::string Calls() const { return testsupport::ReadBytes(dir_.file("calls")); }

private:
    testsupport::TempDir dir_;
    std::string oldPath_;
};

// Service mode for the life of the object: the agent's service runs this program.
class ServiceModeOn {
public:
    ServiceModeOn() : savedPath_(ProgramPath()) {
        SetProgramPath("/opt/torg/torgclient");
        fake_.Set("unit", "[Service]\nExecStart=/opt/agent/agent /opt/torg/torgclient\n");
        on_ = ReadStartParams({"service=agent"}) && ServiceMode();
    }
    ~ServiceModeOn() {
        ReadStartParams({});
        SetProgramPath(savedPath_);
    }
    bool On() const { return on_; }

private:
    FakeSystemctl fake_;
    std::string savedPath_;
    bool on_ = false;
};
