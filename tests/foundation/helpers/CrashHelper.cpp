// Test helper for the crash-log tests: reads "EH.CFG" beside itself as the program does,
// installs the hooks, then crashes as its first argument says:
//   page   - a write to a page without access (SIGSEGV)
//   thread - the same on a second thread
//   trap   - an illegal instruction (SIGILL)
//   stack  - a recursion that overflows the stack (SIGSEGV, logged from the alternate stack)
//   abort  - abort() (SIGABRT)
//   throw  - an uncaught std::runtime_error("boom")
// Exit status 3 means that it did not crash. Core dumps are off: a test leaves no files behind.
#include "foundation/mxEH.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <sys/mman.h>
#include <sys/resource.h>

// Exported (the program links with ENABLE_EXPORTS), so that the log can name them.
extern "C" [[gnu::noinline]] void CrashWritePage() {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

extern "C" [[gnu::noinline]] void CrashTrap() { __builtin_trap(); }

extern "C" [[gnu::noinline]] int CrashRecurse(int depth) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) return 0;
    return CrashRecurse(depth + 1) + frame[0];
}

extern "C" [[gnu::noinline]] void CrashAbort() { std::abort(); }

extern "C" [[gnu::noinline]] void CrashThrow() { throw std::runtime_error("boom"); }

int main(int argc, char** argv) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (argc < 2) return 2;
    EHUnitStart();
    InstallExceptionHandlers();
    const char* mode = argv[1];
    if (std::strcmp(mode, "page") == 0) CrashWritePage();
    if (std::strcmp(mode, "thread") == 0) std::thread(CrashWritePage).join();
    if (std::strcmp(mode, "trap") == 0) CrashTrap();
    if (std::strcmp(mode, "stack") == 0) CrashRecurse(argc);
    if (std::strcmp(mode, "abort") == 0) CrashAbort();
    if (std::strcmp(mode, "throw") == 0) CrashThrow();
    return 3;
}
