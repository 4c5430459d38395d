// Test helper for the two-process tests of the store's folders: another copy of the program.
//
//   claim PROGRAM USER SETTING   claims the master folder below PROGRAM's folder for USER and
//                                the work folder by SETTING, prints "master=...", "work=..." and
//                                "shared=0|1", and keeps them until its standard input closes
//   hold FOLDER...               takes the lock file of every folder (made when missing), prints
//                                "HELD", and keeps them until its standard input closes
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/StartParams.h"
#include "session/store/d_server.h"

namespace {

void WaitForInputToClose() {
    std::fflush(stdout);
    char buffer[64];
    while (::read(0, buffer, sizeof buffer) > 0) {}
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "claim") {
        SetProgramPath(args[1]);
        Ttuz_database_xran store;
        store.set_catalog("", args[2]);
        store.set_master_dir();
        std::string work;
        store.set_work_dir(args[3], work);
        std::printf("master=%s\nwork=%s\nshared=%d\n", store.masterDir.c_str(), work.c_str(), store.workShared ? 1 : 0);
        WaitForInputToClose();
        return 0;
    }
    if (args.size() >= 2 && args[0] == "hold") {
        std::vector<TFolderLock> locks(args.size() - 1);
        for (std::size_t i = 1; i < args.size(); ++i)
            if (locks[i - 1].Take(args[i], args[i]) != TFolderLock::Claim::Claimed) {
                std::printf("NOT HELD %s\n", args[i].c_str());
                return 1;
            }
        std::printf("HELD\n");
        WaitForInputToClose();
        return 0;
    }
    std::fprintf(stderr, "usage: claim PROGRAM USER SETTING | hold FOLDER...\n");
    return 2;
}
