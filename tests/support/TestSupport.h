#pragma once
// Fixtures shared by the test programs.

#include <filesystem>
#include <string>

class QCoreApplication;

namespace testsupport {

// The process's Qt core application, created on first use (never in main or a static
// initialiser: test discovery runs the program too).
QCoreApplication& CoreApp();

// A fresh folder under the system temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Whole file as bytes; empty when it cannot be read.
std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

}  // namespace testsupport
