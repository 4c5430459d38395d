/*
 * Turns raw code addresses into frame lines for the crash log. DbgAppendFrameLine gets the mapping
 * from DbgFindModule, passes it to DbgSymbolName, which walks the module's dynamic section and
 * symbol table, and writes the result through TSafeText into the caller's buffer. Table addresses
 * taken from a module are checked with InModule before the tables are read. DbgHelpPrepare has to
 * run first, because it fills gProgramPath, which stands in for the path of the program's own
 * module.
 */
#include "foundation/acDbgHelp.h"

#include "foundation/OptionalFunctions.h"
#include "foundation/mxFiles.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

// ---------------------------------------------------------------- TSafeText

TSafeText::TSafeText(char* buffer, std::size_t size) : buffer_(buffer), size_(size) {
    if (size_ > 0) buffer_[0] = '\0';
}

// Keeps length_ at most size_ - 1, so the subtraction cannot wrap and the terminator has its
// place. With size 8 and length 5, room is 2 and a longer text loses its tail.
TSafeText& TSafeText::Add(std::string_view text) {
    if (size_ == 0) return *this;
    const std::size_t room = size_ - 1 - length_;
    const std::size_t n = std::min(room, text.size());
    std::memcpy(buffer_ + length_, text.data(), n);
    length_ += n;
    buffer_[length_] = '\0';
    return *this;
}

TSafeText& TSafeText::Add(char c) { return Add(std::string_view(&c, 1)); }

// Digits are filled in from the right end of the array, so no reversal is needed: 0x2A with
// minDigits 4 gives "002a". Sixteen places hold any 64-bit value, and larger minDigits are capped
// there.
TSafeText& TSafeText::Hex(std::uint64_t value, int minDigits, bool upperCase) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    char text[16];
    int n = 0;
    do {
        text[15 - n++] = digits[value & 15u];
        value >>= 4;
    } while (value != 0);
    while (n < minDigits && n < 16) text[15 - n++] = '0';
    return Add(std::string_view(text + 16 - n, static_cast<std::size_t>(n)));
}

// Works as Hex does; the largest 64-bit value has 20 decimal digits.
TSafeText& TSafeText::Dec(std::uint64_t value, int minDigits) {
    char text[20];
    int n = 0;
    do {
        text[19 - n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n < minDigits && n < 20) text[19 - n++] = '0';
    return Add(std::string_view(text + 20 - n, static_cast<std::size_t>(n)));
}

void TSafeText::Clear() {
    length_ = 0;
    if (size_ > 0) buffer_[0] = '\0';
}

// ---------------------------------------------------------------- modules and symbols

namespace {

// Static storage, so that a handler can read it without allocating; empty until DbgHelpPrepare has
// run.
char gProgramPath[PATH_MAX + 1];

// Whether bytes from address lie within the module's mapping: the crash log reads the tables
// of a module that may be damaged, and must not fault while it writes.
bool InModule(std::uintptr_t address, std::uintptr_t bytes, const TDbgModule& module) {
    // Compares with the space left instead of adding address and bytes, a sum that could wrap for
    // a damaged size.
    return address >= module.Base && address < module.End && bytes <= module.End - address;
}

// Where the loader has relocated a dynamic entry it keeps it as an address; where the section
// is read-only (the kernel's virtual object) it is still an offset from the load bias. 0 when
// neither reading lies within the module.
std::uintptr_t DynamicAddress(std::uintptr_t value, const TDbgModule& module) {
    if (InModule(value, 1, module)) return value;
    if (InModule(value + module.LoadBias, 1, module)) return value + module.LoadBias;
    return 0;
}

// Number of entries of the symbol table, from either hash table; 0 when a table runs out of the
// module.
std::size_t SymbolCount(const std::uint32_t* sysvHash, const std::uint32_t* gnuHash, const TDbgModule& module) {
    const auto within = [&](const void* p, std::uintptr_t bytes) {
        return InModule(reinterpret_cast<std::uintptr_t>(p), bytes, module);
    };
    // The second word of a SysV hash table is its chain count, which equals the number of symbols.
    if (sysvHash) return within(sysvHash, 2 * sizeof(std::uint32_t)) ? sysvHash[1] : 0;
    if (!gnuHash || !within(gnuHash, 4 * sizeof(std::uint32_t))) return 0;
    const std::uint32_t buckets = gnuHash[0], firstSymbol = gnuHash[1], bloomWords = gnuHash[2];
    // The GNU table stores no symbol count. Its layout is four header words, the address-sized
    // bloom words, the buckets, then one chain word per symbol from firstSymbol on.
    const auto* bucket =
        reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const ElfW(Addr)*>(gnuHash + 4) + bloomWords);
    if (!within(bucket, std::uintptr_t{buckets} * sizeof(std::uint32_t))) return 0;
    const std::uint32_t* chain = bucket + buckets;
    std::uint32_t last = 0;
    // The highest chain start leads to the last symbol. With firstSymbol 5, highest bucket 9,
    // chain[4] even and chain[5] odd, the count is 11.
    for (std::uint32_t i = 0; i < buckets; ++i) last = std::max(last, bucket[i]);
    // Empty buckets hold 0, so here no symbol is hashed and only those before firstSymbol exist.
    if (last < firstSymbol) return firstSymbol;
    for (;; ++last) {  // a set low bit ends a chain
        if (!within(chain + (last - firstSymbol), sizeof(std::uint32_t))) return 0;
        if (chain[last - firstSymbol] & 1u) return last + 1;
    }
}

}  // namespace

bool DbgFindModule(const void* address, TDbgModule& module) {
    module = TDbgModule{};
    if (!address) return false;
    dl_find_object found{};
    // Unlike dladdr, which takes the loader's lock, this look-up is documented async-signal-safe.
    if (_dl_find_object(const_cast<void*>(address), &found) != 0 || !found.dlfo_link_map) return false;
    const link_map* map = found.dlfo_link_map;
    module.Base = reinterpret_cast<std::uintptr_t>(found.dlfo_map_start);
    module.End = reinterpret_cast<std::uintptr_t>(found.dlfo_map_end);
    module.LoadBias = map->l_addr;
    module.LinkMap = map;
    // The loader gives the main program an empty name. Path is borrowed from the loader's map or
    // from gProgramPath, not copied.
    module.Path = map->l_name && map->l_name[0] ? map->l_name : gProgramPath;
    return true;
}

const char* DbgSymbolName(const TDbgModule& module, const void* address) {
    const auto* map = static_cast<const link_map*>(module.LinkMap);
    if (!map || !map->l_ld) return nullptr;
    std::uintptr_t symtab = 0, strtab = 0, strsz = 0;
    const std::uint32_t* sysvHash = nullptr;
    const std::uint32_t* gnuHash = nullptr;
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
            case DT_SYMTAB: symtab = DynamicAddress(d->d_un.d_ptr, module); break;
            case DT_STRTAB: strtab = DynamicAddress(d->d_un.d_ptr, module); break;
            case DT_STRSZ: strsz = d->d_un.d_val; break;
            case DT_HASH:
                sysvHash = reinterpret_cast<const std::uint32_t*>(DynamicAddress(d->d_un.d_ptr, module));
                break;
            case DT_GNU_HASH:
                gnuHash = reinterpret_cast<const std::uint32_t*>(DynamicAddress(d->d_un.d_ptr, module));
                break;
            default: break;
        }
    }
    if (!symtab || !strtab) return nullptr;
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    const auto* symbols = reinterpret_cast<const ElfW(Sym)*>(symtab);
    const std::size_t count = SymbolCount(sysvHash, gnuHash, module);
    // A count of 0 passes this check, and the loop then finds nothing.
    if (!InModule(symtab, count * sizeof(ElfW(Sym)), module) || !InModule(strtab, strsz, module)) return nullptr;
    const ElfW(Sym)* best = nullptr;
    std::uintptr_t bestStart = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const ElfW(Sym)& s = symbols[i];
        // Imported symbols have no code here, and a name offset beyond the string table must not
        // be followed.
        if (s.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_name >= strsz) continue;
        const std::uintptr_t start = module.LoadBias + s.st_value;
        // Testing a < start first keeps the unsigned difference from wrapping; a symbol of size 0
        // never matches.
        if (a < start || a - start >= s.st_size) continue;
        // Where functions overlap, the one starting closest below the address wins; among equal
        // starts the first stays.
        if (!best || start > bestStart) {
            best = &s;
            bestStart = start;
        }
    }
    return best ? reinterpret_cast<const char*>(strtab) + best->st_name : nullptr;
}

bool DbgAppendFrameLine(TSafeText& text, const void* address, bool returnAddress) {
    TDbgModule module;
    if (!address || !DbgFindModule(address, module)) return false;
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    // A call can be the last instruction of its function, so its return address may already belong
    // to the next one. Only the look-up steps back a byte; the line prints the address unchanged.
    const char* symbol = DbgSymbolName(module, returnAddress ? reinterpret_cast<const void*>(a - 1) : address);
    const char* name = std::strrchr(module.Path, '/');
    text.Add(name ? name + 1 : module.Path)
        .Add(" 0x")
        .Hex(a, 8, true)
        .Add(" 0x")
        .Hex(module.Base, 8, true)
        .Add(" +0x")
        .Hex(a - module.Base, 8, true)
        .Add(' ')
        .Add(symbol ? symbol : "")
        .Add("\r\n");
    return true;
}

int DbgCaptureStack(void** frames, int count) {
    return CaptureStackBackTraceOpt(0, static_cast<std::uint32_t>(std::max(count, 0)), frames, nullptr);
}

void DbgHelpPrepare() {
    if (gProgramPath[0] == '\0') {
        const std::string path = GetModuleLongPath();
        // The array has one byte more than is copied, and it stays zero, so even a path cut at
        // PATH_MAX is terminated.
        std::strncpy(gProgramPath, path.c_str(), PATH_MAX);
    }
    // The captured frames are discarded; the call is made for its side effect of loading the
    // unwinder.
    void* frames[4];
    DbgCaptureStack(frames, 4);
}

const char* DbgProgramPath() { return gProgramPath; }
