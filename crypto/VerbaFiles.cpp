/*
 * Reads a whole file into memory, replaces an existing file and creates a new one, for the
 * engine's key and data files. Each routine holds its descriptor in an Fd, so an early return
 * closes it, and reports failure as false with a text in error. Both writers go through
 * WriteAndSync and an explicit Close, and remove the file they made when a later step fails.
 */
#include "crypto/VerbaFiles.h"

#include "foundation/mxFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A descriptor closed with the object.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now, so that a failing close is seen (written data may be lost there).
    bool Close() {
        const int fd = fd_;
        // Forgotten before the close, so that the destructor cannot close the same number again
        // when it may already belong to another file.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

std::string Reason(const std::string& path, const char* what, int err) {
    return "файл «" + path + "» " + what + ": " + std::strerror(err);
}

// A short write counts as failure, and fsync pushes the bytes out before the caller closes or
// renames the file.
bool WriteAndSync(int fd, std::string_view content) {
    return static_cast<std::size_t>(AppendToHandle(fd, content, false)) == content.size() && ::fsync(fd) == 0;
}

}  // namespace

bool VerbaReadFile(const std::string& path, std::string& bytes, std::string& error, bool ownerOnly,
                   std::size_t maxBytes) {
    bytes.clear();
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        error = Reason(path, "не открыт", errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "«" + path + "» не обычный файл";
        return false;
    }
    // One group or other bit is enough to refuse: 0600 passes, 0640 does not.
    if (ownerOnly && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        error = "файл «" + path + "» доступен не только владельцу (права " + mode + "), он не используется";
        return false;
    }
    if (static_cast<std::size_t>(st.st_size) > maxBytes) {
        error = "файл «" + path + "» слишком велик (" + std::to_string(st.st_size) + " байт)";
        return false;
    }
    // The size seen by fstat fixes how much is read: an empty file succeeds with no bytes, and
    // bytes appended later are not picked up.
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? Reason(path, "не прочитан", errno) : "файл «" + path + "» укоротился при чтении";
            bytes.clear();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool VerbaReplaceFile(const std::string& path, std::string_view content, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = Reason(path, "не найден", errno);
        return false;
    }
    const std::filesystem::path target(path);
    // rename is atomic only inside one file system, hence the temporary in the target's folder:
    // "/d/a.txt" gives "/d/.a.txt.XXXXXX", whose X's mkostemp fills in place.
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        error = Reason(temp, "не создан", errno);
        return false;
    }
    // The order matters: mode, content and close must all succeed before rename, the first step
    // that touches path.
    const bool ok = ::fchmod(fd.get(), st.st_mode & 07777) == 0 && WriteAndSync(fd.get(), content) && fd.Close() &&
                    ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        error = Reason(path, "не перезаписан", errno);
        ::unlink(temp.c_str());
    }
    return ok;
}

bool VerbaWriteNewFile(const std::string& path, std::string_view content, mode_t mode, std::string& error) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (fd.get() < 0) {
        error = errno == EEXIST ? "файл «" + path + "» уже есть" : Reason(path, "не создан", errno);
        return false;
    }
    // The mode given to open is narrowed by the umask; the key files get exactly theirs.
    const bool ok = ::fchmod(fd.get(), mode) == 0 && WriteAndSync(fd.get(), content) && fd.Close();
    // O_EXCL above proves that this call created the file, so removing it cannot destroy an
    // earlier one.
    if (!ok) {
        error = Reason(path, "не записан", errno);
        ::unlink(path.c_str());
    }
    return ok;
}
