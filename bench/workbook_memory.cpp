// The workbook reader's peak memory on small hostile books beside an ordinary book of the same
// cells, each read in a process of its own (forked), its peak resident memory measured from the
// moment it starts reading (the kernel's high-water mark, reset through /proc/self/clear_refs),
// built as the release tree builds it:
//
//   blanks    one sheet that unzips to megabytes of blanks and then rows of one far-column cell
//   entries   many sheet entries naming one part of rows of one far-column cell
//   strings   a shared-strings part of millions of empty strings
//
// Each line prints the file's size, whether the reader refused it, its peak in megabytes and
// the peak of reading the ordinary book (one column of numbers, as many cells as the hostile
// book's rows hold; the strings' book holds one).

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "export/tables/XlsxWorkbook.h"
#include "tests/export/tables/WorkbookParts.h"

namespace {

long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
    return -1;
}

struct Reading {
    double peakMb = 0;
    bool refused = false;
};

// Reads the book and all its sheets in a child process; its peak above what it held before.
Reading Measure(const std::string& bytes) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // Memory the parent freed would be reused unseen: it goes back to the system first.
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = StatusKb("VmRSS:");
        bool refused = false;
        {
            TXlsxWorkbook book;
            std::string why;
            refused = !book.LoadFromBytes(bytes, why);
            for (int i = 0; !refused && i < book.SheetCount(); ++i) {
                try {
                    book.Sheet(i);
                } catch (const std::runtime_error&) {
                    refused = true;
                }
            }
        }
        const Reading r{static_cast<double>(StatusKb("VmHWM:") - before) / 1024.0, refused};
        (void)!write(fds[1], &r, sizeof r);
        _exit(0);
    }
    close(fds[1]);
    Reading r;
    const bool got = read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!got) r.peakMb = -1;  // the child died (out of memory)
    return r;
}

}  // namespace

int main() {
    using namespace workbookparts;
    // Large blocks are mapped and unmapped each time, so that what a shape's making freed is
    // not held resident for the reading to reuse.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const struct Shape {
        const char* name;
        std::function<std::string()> make;
        int cells;  // the cells its rows hold
    } shapes[] = {
        {"blanks 20 MB + 2439 far cells", [] { return BlanksThenFarCells(std::size_t{20} << 20, 2439); }, 2439},
        {"blanks 8 MB + 2439 far cells", [] { return BlanksThenFarCells(std::size_t{8} << 20, 2439); }, 2439},
        {"2439 far cells, no blanks", [] { return BlanksThenFarCells(0, 2439); }, 2439},
        {"60 entries on one 63-row part", [] { return EntriesOnOnePart(60, 63); }, 63},
        {"20 entries on one 63-row part", [] { return EntriesOnOnePart(20, 63); }, 63},
        {"3 million empty shared strings", [] { return EmptySharedStrings(3000000); }, 1},
        {"30 million empty shared strings", [] { return EmptySharedStrings(30000000); }, 1},
        {"2 million empty shared strings", [] { return EmptySharedStrings(2000000); }, 1},
    };
    std::printf("%-34s %10s %8s %10s %14s\n", "shape", "file, kB", "refused", "peak, MB", "ordinary, MB");
    for (const Shape& s : shapes) {
        const std::string bytes = s.make();
        const Reading hostile = Measure(bytes);
        const Reading plain = Measure(PlainBook(s.cells, 1));
        std::printf("%-34s %10.1f %8s %10.1f %14.1f\n", s.name, static_cast<double>(bytes.size()) / 1024.0,
                    hostile.refused ? "yes" : "no", hostile.peakMb, plain.peakMb);
    }
    return 0;
}
