#pragma once
// Debug help for the crash log: the module and the exported symbol of a code address, frame
// lines and call stacks. Everything here may run inside a signal handler of a crashing
// process, where the heap or a lock may be the thing that broke: nothing allocates, takes a
// lock or calls stdio. The module comes from the loader's lock-free look-up, the symbol from
// the module's exported symbol table read in place (the program links with its functions
// exported, so that its frames are named), the stacks from the unwinder, which DbgHelpPrepare
// loads before any handler can need it. Names are written as the symbol table holds them
// (C++ names mangled: turning them back would allocate); there are no file and line numbers.

#include <cstddef>
#include <cstdint>
#include <string_view>

// A text in a caller's fixed buffer, always NUL-terminated; what does not fit is cut off.
class TSafeText {
public:
    TSafeText(char* buffer, std::size_t size);
    TSafeText& Add(std::string_view text);
    TSafeText& Add(char c);
    // At least minDigits digits, more when the value needs them.
    TSafeText& Hex(std::uint64_t value, int minDigits, bool upperCase);
    TSafeText& Dec(std::uint64_t value, int minDigits = 1);
    std::string_view View() const { return {buffer_, length_}; }
    const char* CStr() const { return buffer_; }
    void Clear();

private:
    char* buffer_;
    std::size_t size_;
    std::size_t length_ = 0;
};

struct TDbgModule {
    const char* Path = "";    // full path; the program's own for the program
    std::uintptr_t Base = 0;  // lowest address of its mapping
    std::uintptr_t End = 0;   // just past its mapping's highest address
    std::uintptr_t LoadBias = 0;
    const void* LinkMap = nullptr;
};

// The loaded module that holds address; false when none does.
bool DbgFindModule(const void* address, TDbgModule& module);
// The exported function of module whose code holds address; nullptr when there is none.
const char* DbgSymbolName(const TDbgModule& module, const void* address);

// Appends the frame line of address: module name, address, module base, offset in the module
// and symbol name, "%s 0x%.8X 0x%.8X +0x%.8X %s" CR LF. A return address (every frame but a
// faulting instruction) is named by the call before it. False, and nothing appended, for
// address 0 or an address in no module.
bool DbgAppendFrameLine(TSafeText& text, const void* address, bool returnAddress);

// The frames of the calling thread's stack as the unwinder finds them, from inside this
// function on; at most count (128 at most).
int DbgCaptureStack(void** frames, int count);

// Loads the unwinder (its first use allocates) and notes the program's own path; runs at the
// unit's start and before handlers are installed. Not async-signal-safe itself.
void DbgHelpPrepare();
// The program's path noted by DbgHelpPrepare ("" before it).
const char* DbgProgramPath();
