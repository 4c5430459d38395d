/*
 * Checks the file helpers on real files: cleaning names, sizes, creating, copying, writing,
 * appending, reading, path forms and the program's version data. Most tests fill a temporary
 * folder with known bytes, call a helper and look at the outcome through the test support or
 * std::filesystem, so a writer is not judged by its matching reader. The helpers report failure by
 * their results, such as false, 0 or an empty text, and the tests pin down those results next to
 * the successful ones.
 */
#include "foundation/mxFiles.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gnu/libc-version.h>
#include <cctype>
#include <string_view>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

TEST(FileNames, MakeValidFileName) {
    struct Case {
        const char* text;
        char replacement;
        const char* result;
    };
    // Characters are replaced one for one, so the eight of the second row give eight dashes. The
    // replaced characters are ASCII, whose bytes never occur inside a longer UTF-8 sequence, so
    // the Cyrillic letters and the quotation marks stay whole.
    const Case cases[] = {
        {"a:b?c", '_', "a_b?c"},
        {"\"*/:<>\\|", '-', "--------"},
        {"Отчёт: «итоги»", '_', "Отчёт_ «итоги»"},
        {"", '_', ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeValidFileName(c.text, c.replacement), c.result) << c.text;
        // The form that changes its argument must agree with the one that returns a new text.
        std::string inPlace = c.text;
        FixFileNameChars(inPlace, c.replacement);
        EXPECT_EQ(inPlace, c.result) << c.text;
    }
}

TEST(FileSizes, SizeEmptinessAndWildcards) {
    TempDir dir;
    WriteBytes(dir.file("b.txt"), "12345");
    WriteBytes(dir.file("a.txt"), "123");
    WriteBytes(dir.file("empty.dat"), "");
    fs::create_directory(dir.path() / "sub");

    struct Case {
        std::string path;
        std::int64_t size;
    };
    // A pattern answers for a single file: here a.txt with 3 bytes, not b.txt, which was made
    // earlier, and not the sum of 8. A missing file, a folder and an empty path count as 0, just
    // like an empty file.
    const Case cases[] = {
        {dir.file("b.txt"), 5}, {dir.file("*.txt"), 3},  {dir.file("?.txt"), 3}, {dir.file("empty.dat"), 0},
        {dir.file("none"), 0},  {dir.file("*.none"), 0}, {dir.file("sub"), 0},   {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetFileSize64(c.path), c.size) << c.path;
        EXPECT_EQ(FileMissingOrEmpty(c.path), c.size == 0) << c.path;
    }
}

TEST(FileCreation, EnsureCreateAndTruncate) {
    TempDir dir;
    const std::string kept = dir.file("kept");
    WriteBytes(kept, "data");
    // This call leaves existing contents alone, whereas CreateEmptyFile below discards them.
    EXPECT_TRUE(EnsureFileExists(kept));
    EXPECT_EQ(ReadBytes(kept), "data");

    const std::string fresh = dir.file("fresh");
    EXPECT_TRUE(EnsureFileExists(fresh));
    EXPECT_TRUE(fs::exists(fresh));

    EXPECT_TRUE(CreateEmptyFile(kept));
    EXPECT_EQ(fs::file_size(kept), 0u);
    // Neither call makes the folders on the way to the file.
    EXPECT_FALSE(CreateEmptyFile(dir.file("no/such/folder/f")));
    EXPECT_FALSE(EnsureFileExists(dir.file("no/such/folder/f")));

    const std::string cut = dir.file("cut");
    WriteBytes(cut, "0123456789");
    EXPECT_TRUE(TruncateFile(cut));
    EXPECT_EQ(fs::file_size(cut), 0u);
    // Truncating does not create: a missing file is a failure and stays missing.
    EXPECT_FALSE(TruncateFile(dir.file("missing")));
    EXPECT_FALSE(fs::exists(dir.file("missing")));
}

TEST(FileCopy, FailIfExistsAndModificationTime) {
    TempDir dir;
    const std::string source = dir.file("src");
    const std::string target = dir.file("dst");
    WriteBytes(source, "new");
    // Two days back, so a copy stamped with the time of copying could not match.
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(source, past);
    WriteBytes(target, "old contents");

    // With true as the last argument an existing target makes the copy fail and keeps its
    // contents.
    EXPECT_FALSE(FileCopy(source, target, true));
    EXPECT_EQ(ReadBytes(target), "old contents");
    EXPECT_TRUE(FileCopy(source, target, false));
    EXPECT_EQ(ReadBytes(target), "new");
    EXPECT_EQ(fs::last_write_time(target), past);
    EXPECT_FALSE(FileCopy(dir.file("missing"), dir.file("x"), false));
}

TEST(FileWrites, WriteTextFileReplacesALongerFile) {
    TempDir dir;
    const std::string path = dir.file("f.txt");
    WriteBytes(path, std::string(1000, 'x'));
    // Without cutting the old file, 995 of its 1000 characters would remain after the new text.
    EXPECT_EQ(WriteTextFile(path, "short"), 5);
    EXPECT_EQ(ReadBytes(path), "short");
    // The length is given because a plain literal would end at the zero byte; the result counts
    // that byte too.
    EXPECT_EQ(SaveTextFile(path, std::string("a\0b", 3)), 3);
    EXPECT_EQ(ReadBytes(path), std::string("a\0b", 3));
    EXPECT_EQ(WriteTextFile(path, ""), 0);
    EXPECT_EQ(fs::file_size(path), 0u);
    // Failure gives 0, the same as writing an empty text, so the result alone does not tell the
    // two apart.
    EXPECT_EQ(WriteTextFile(dir.file("no/folder/f"), "x"), 0);

    // 3 << 20 is 3145728 bytes, enough for a lost or repeated block to show if the text is written
    // in pieces.
    const std::string big(3 << 20, 'z');
    EXPECT_EQ(WriteTextFile(path, big), static_cast<std::int64_t>(big.size()));
    EXPECT_EQ(ReadBytes(path), big);
}

TEST(FileWrites, AppendToHandleWritesAtTheEnd) {
    TempDir dir;
    const std::string path = dir.file("log");
    WriteBytes(path, "first\n");
    // Opened without O_APPEND, so the position starts at 0 and the helper itself must move to the
    // end; otherwise it would overwrite the first line.
    const int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(AppendToHandle(fd, "second\n", false), 7);
    lseek(fd, 0, SEEK_SET);  // the append must not depend on the current position
    EXPECT_EQ(AppendToHandle(fd, "third\n", true), 6);
    EXPECT_EQ(AppendToHandle(fd, "", true), 0);
    close(fd);
    EXPECT_EQ(ReadBytes(path), "first\nsecond\nthird\n");
    EXPECT_EQ(AppendToHandle(-1, "x", true), 0);
}

TEST(FileReads, EmptyMissingAndUnreadableFilesGiveEmptyText) {
    TempDir dir;
    WriteBytes(dir.file("empty"), "");
    fs::create_directory(dir.path() / "folder");  // opens, but every read fails
    const std::string cases[] = {dir.file("empty"), dir.file("missing"), dir.file("folder"), ""};
    for (const std::string& path : cases) {
        // The old text shows that a reader clears its output even when it cannot open or read the
        // file.
        std::string text = "stale";
        ReadFileText(path, text);
        EXPECT_EQ(text, "") << path;
        text = "stale";
        ReadWholeFile(path, text);
        EXPECT_EQ(text, "") << path;
        EXPECT_EQ(LoadTextFile(path), "") << path;
    }
}

TEST(FileReads, WholeContentsWithAnyBytes) {
    TempDir dir;
    std::string bytes;
    // Every byte value occurs once, so a reader that stops at a zero or converts line ends would
    // be noticed.
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    WriteBytes(dir.file("bin"), bytes);
    std::string text;
    ReadFileText(dir.file("bin"), text);
    EXPECT_EQ(text, bytes);
    EXPECT_EQ(LoadTextFile(dir.file("bin")), bytes);
}

TEST(PathForms, LongShortAndModulePaths) {
    TempDir dir;
    fs::create_directories(dir.path() / "a" / "b");
    WriteBytes(dir.file("a/b/f.txt"), "x");
    // The temporary folder may itself lie behind a symbolic link, so the expected path is resolved
    // as well.
    const std::string canonical = fs::canonical(dir.path() / "a" / "b" / "f.txt").string();
    EXPECT_EQ(LongPathName(dir.file("a/./b/../b/f.txt")), canonical);
    // Only an existing path can be resolved; any other gives an empty text.
    EXPECT_EQ(LongPathName(dir.file("a/none")), "");
    EXPECT_EQ(LongPathName(""), "");
    EXPECT_EQ(LongPathNameW(fs::path(dir.file("a/b/f.txt")).wstring()), fs::path(canonical).wstring());

    int length = -1;
    EXPECT_EQ(GetShortPathText("/some/Длинный путь", length), "/some/Длинный путь");
    // The length counts bytes, not letters: a Cyrillic letter takes two in UTF-8.
    EXPECT_EQ(length, static_cast<int>(std::string("/some/Длинный путь").size()));

    EXPECT_EQ(GetModuleLongPath(), fs::canonical("/proc/self/exe").string());
    // An address selects the loaded module that contains it, here the C library; without one the
    // program itself is meant.
    const std::string libc = GetModuleLongPath(reinterpret_cast<const void*>(&gnu_get_libc_version));
    EXPECT_NE(libc.find("libc"), std::string::npos) << libc;
}

TEST(RelativePaths, TableOfCases) {
    struct Case {
        const char* base;
        const char* destination;
        int maxUp;
        const char* result;
    };
    // maxUp limits how many folders the result may climb. From /a/b/c to /a takes two steps, so
    // with 1 the destination comes back as given and with 2 it becomes "../..". -1 sets no limit.
    // Backslashes in the inputs come out as slashes.
    const Case cases[] = {
        {"/a/b", "/a/b/c/d.txt", 0, "./c/d.txt"},  // inside the base
        {"/a/b/", "/a/b/c/d.txt", 0, "./c/d.txt"},
        {"/a/b/c", "/a", 0, "/a"},  // two folders above with maxUp 0: as given
        {"/a/b/c", "/a", 1, "/a"},
        {"/a/b/c", "/a", 2, "../.."},
        {"/a/b/c", "/a/b/x", 0, "/a/b/x"},
        {"/a/b/c", "/a/b/x", 1, "../x"},
        {"/a/b/c", "/a/b/x", -1, "../x"},
        {"/a/b", "/a/b", -1, "./"},
        {"/a/b", "/a/b/", 0, "./"},
        {"\\a\\b", "\\a\\b\\c\\", 0, "./c/"},
        {"C:\\work\\cfg", "C:\\work\\cfg\\FORMS\\x.ini", 0, "./FORMS/x.ini"},
        {"/a/b", "c/d", 0, "./c/d"},  // no common root
        {"/a/b", "/a/b/.hidden", 0, "./.hidden"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeRelativePath(c.base, c.destination, c.maxUp), c.result) << c.base << " -> " << c.destination;
}

TEST(VersionInfo, ProgramDateAndVersion) {
    // Build and comments start with values that must be overwritten, even when there is no comment
    // to report.
    std::string date, version, comments = "stale";
    std::uint32_t build = 99;
    GetAppVersionInfoEx(date, version, comments, build);
    EXPECT_EQ(date.size(), 16u) << date;
    for (std::size_t i = 0; i < date.size(); ++i) {
        const char expected = std::string_view("00-00-0000 00:00")[i];
        EXPECT_TRUE(expected == '0' ? std::isdigit(static_cast<unsigned char>(date[i])) != 0 : date[i] == expected)
            << date;
    }
    unsigned parts[4] = {};
    char tail = 0;
    // The extra %c catches anything after the fourth number: it would raise the count to 5, so 4
    // means exactly four numbers.
    ASSERT_EQ(std::sscanf(version.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &tail), 4)
        << version;
    EXPECT_EQ(build, parts[3]);
    EXPECT_EQ(comments, "");

    std::string date2, version2, comments2;
    GetAppVersionInfo(date2, version2, comments2);
    EXPECT_EQ(date2, date);
    EXPECT_EQ(version2, version);

    std::uint32_t high = 0, low = 0;
    GetFileVersionNumbers("/proc/self/exe", high, low);
    EXPECT_EQ(high, parts[0] << 16 | parts[1]);
    EXPECT_EQ(low, parts[2] << 16 | parts[3]);
    TempDir dir;
    WriteBytes(dir.file("other"), "x");
    // A file without version data must set both numbers to 0, not leave them as they were.
    high = low = 7;
    GetFileVersionNumbers(dir.file("other"), high, low);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(low, 0u);
}

}  // namespace
