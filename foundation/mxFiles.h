#pragma once
// File operations in one call each. Paths are the program's UTF-8 texts; no routine
// raises: failure shows as an empty text, a zero size or false.

#include <cstdint>
#include <string>
#include <string_view>

// A file descriptor (negative: none) closed with the object.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// Copy of text with each of '"', '*', '/', ':', '<', '>', '\', '|' replaced ('?' stays).
std::string MakeValidFileName(std::string_view text, char replacement);
void FixFileNameChars(std::string& text, char replacement);

// Size of the first file matching path (wildcards '*' and '?' allowed in it); 0 when
// none matches or the match is not a regular file.
std::int64_t GetFileSize64(const std::string& path);
bool FileMissingOrEmpty(const std::string& path);
// True when the file exists or could be created empty.
bool EnsureFileExists(const std::string& path);
// Creates the file, or empties an existing one.
bool CreateEmptyFile(const std::string& path);
// Cuts an existing file to zero length; false when it cannot be opened or cut.
bool TruncateFile(const std::string& path);
// Copies contents and modification time.
bool FileCopy(const std::string& source, const std::string& destination, bool failIfExists);

// Creates or replaces the file with exactly text; answers the bytes written (0 when the
// file cannot be created).
std::int64_t WriteTextFile(const std::string& path, std::string_view text);
inline std::int64_t SaveTextFile(const std::string& path, std::string_view text) { return WriteTextFile(path, text); }
// Appends text at the end of an open file, then flushes it to the disk when flush is set.
// Answers the bytes written; the caller serialises writes to one descriptor.
std::int64_t AppendToHandle(int handle, std::string_view text, bool flush);

// The canonical absolute form of an existing path; empty when it cannot be resolved.
std::string LongPathName(const std::string& path);
std::wstring LongPathNameW(const std::wstring& path);
// The file of the program, or of the shared object holding addressInModule; empty on failure.
std::string GetModuleLongPath(const void* addressInModule = nullptr);
// Paths have no short form here: the path itself, and its length.
std::string GetShortPathText(const std::string& path, int& length);

// destination relative to the folder base, written with '/': "./" for the folder itself,
// "./" in front of a result that does not climb. When maxUp >= 0 and the result climbs
// more than maxUp folders, destination is answered as given. Both '\' and '/' are read.
std::string MakeRelativePath(const std::string& base, const std::string& destination, int maxUp);

// The running program's modification date ('dd"-"mm"-"yyyy hh":"nn'), version
// "major.minor.release.build", version comment and build number.
void GetAppVersionInfo(std::string& date, std::string& version, std::string& comments);
void GetAppVersionInfoEx(std::string& date, std::string& version, std::string& comments, std::uint32_t& build);
// Product version words (major << 16 | minor, release << 16 | build) of the running
// program; 0 and 0 for any other file, since executable files carry no version record.
void GetFileVersionNumbers(const std::string& path, std::uint32_t& high, std::uint32_t& low);

// The whole file in text; empty when it is missing, empty or cannot be read.
void ReadFileText(const std::string& path, std::string& text);
void ReadWholeFile(const std::string& path, std::string& text);
std::string LoadTextFile(const std::string& path);
