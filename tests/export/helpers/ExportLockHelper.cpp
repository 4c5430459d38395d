// Another copy of the program for the export lock's two-process tests: takes the lock, says
// "locked" on its standard output, and holds the lock until its standard input ends or it is
// killed.
#include <cstdio>
#include <iostream>
#include <string>

#include "export/tables/TExpTablesForm.h"

int main() {
    if (!TryExportLock()) {
        std::puts("busy");
        return 1;
    }
    std::puts("locked");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {}  // blocks: the test decides when the holder ends
    ReleaseExportLock();
    ExportSynchroDone();
    return 0;
}
