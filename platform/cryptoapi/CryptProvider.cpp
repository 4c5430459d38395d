// Provider contexts, key-container files and random bytes of the CryptoAPI stand-in.
//
// A container file: the line "TORGCSP 1", the provider's name, then one line per key pair:
// its specification, a blank and the Base64 of its PRIVATEKEYBLOB.
#include "platform/cryptoapi/CryptObjects.h"
#include "platform/cryptoapi/OsslProviders.h"

#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

using cryptoapi_detail::CheckHandle;
using cryptoapi_detail::Fail;
using cryptoapi_detail::Wipe;
namespace fs = std::filesystem;

namespace {

// One row of the provider table: a platform provider type and the name that CryptAcquireContext
// compares with the caller's.
struct InstalledProvider {
    std::uint32_t type;
    const char* name;
};
// Order matters: CryptEnumProviders hands the rows out by index, and an empty provider name in
// CryptAcquireContext takes the first row of the type.
constexpr InstalledProvider kInstalled[] = {
    {PROV_RSA_FULL, MS_STRONG_PROV},
    {PROV_DSS_DH, MS_ENH_DSS_DH_PROV},
    {PROV_GOST_INFOTECS, INFOTECS_GOST_PROV},
};

constexpr char kContainerHead[] = "TORGCSP 1\n";

// Compares without regard to case for A-Z only, whatever the locale; bytes above 0x7F must match
// exactly.
bool SameAsciiText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

struct ContainerFolder {
    std::mutex lock;  // the folder may be set by one thread while another opens a container
    std::string path;
};
ContainerFolder& Folder() {
    static ContainerFolder f;
    return f;
}

// The user id in the name keeps the folders of several users apart under one shared temporary
// folder.
std::string DefaultFolder() {
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    return (tmp / ("torgclient-csp-" + std::to_string(::getuid()))).string();
}

// Container names may hold any byte; the file name keeps letters, digits and the
// characters of GUID texts and escapes the rest as %XX.
std::string ContainerFileName(std::uint32_t type, std::string_view container) {
    // The type prefix separates equal names of different providers and keeps "." or ".." from
    // standing alone as a file name. For type 1, "My Key" becomes "1-My%20Key.csp".
    std::string out = std::to_string(type) + "-";
    for (unsigned char c : container) {
        // '%' is not in the plain set, so it becomes "%25" and two different names cannot end up
        // as one file. '/' becomes "%2F", which keeps the file inside the folder.
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '{' ||
                           c == '}' || c == '-' || c == '_' || c == '.';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            // Room for '%', two hex digits and the terminating zero.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out + ".csp";
}

// The folder, created private to the user when missing. It must be a real folder of this
// user: a shared temporary folder may hold a look-alike planted by someone else.
bool PrepareFolder(fs::path& folder) {
    folder = CryptKeyContainerFolder();
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing here and is then
    // refused by the lstat check below.
    if (!fs::exists(fs::symlink_status(folder, ec))) {
        if (!fs::create_directories(folder, ec) || ec) return false;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
        if (ec) return false;
    }
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// A new file of this user only (never one that exists, nor a link's target) with content.
bool WriteNewFile(const fs::path& file, std::string_view content) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // EEXIST has its own status because CryptAcquireContext passes it on for CRYPT_NEWKEYSET;
    // other failures to open give NTE_FAIL.
    if (fd < 0) return Fail(errno == EEXIST ? NTE_EXISTS : NTE_FAIL);
    std::size_t done = 0;
    // write may take only part of the bytes or be interrupted by a signal, so it goes on from done
    // until everything is out or a real error stops it.
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // fsync comes before success is reported because StoreContainerKey renames this file over the
    // old container next.
    const bool ok = done == content.size() && ::fsync(fd) == 0;
    ::close(fd);
    // A partly written file is removed; left behind, it would make the next attempt under this
    // name fail with NTE_EXISTS.
    if (!ok) {
        std::error_code ec;
        fs::remove(file, ec);
        return Fail(NTE_FAIL);
    }
    return true;
}

// A new container is the head and the provider line with no key lines. SplitContainer needs that
// provider line: it refuses a file that ends after the head.
bool CreateContainerFile(const fs::path& file, std::string_view provider) {
    return WriteNewFile(file, kContainerHead + std::string(provider) + "\n");
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    ssize_t n = 0;
    // An interrupted read is tried again without appending; the loop ends at end of file (0) or at
    // another error (negative).
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    // After a read error the bytes read so far stay in out, so callers wipe it whether or not the
    // read succeeded.
    return n == 0;
}

// The container's lines: provider and one per key pair, or false for a file of another kind.
bool SplitContainer(const std::string& content, std::string& provider, std::vector<std::string>& keyLines) {
    // sizeof counts the terminating zero: 11 - 1 = 10 bytes to compare.
    constexpr std::size_t headLen = sizeof kContainerHead - 1;
    if (content.compare(0, headLen, kContainerHead) != 0) return false;
    std::size_t pos = headLen;
    bool first = true;
    while (pos < content.size()) {
        std::size_t end = content.find('\n', pos);
        // A last line without a line feed is still taken; pos then passes the end and the loop
        // stops.
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(pos, end - pos);
        if (first)
            provider = std::move(line);
        else if (!line.empty())
            keyLines.push_back(std::move(line));
        first = false;
        pos = end + 1;
    }
    return !first;
}

// The blank is part of the prefix so that specification 1 matches "1 ..." but not a line starting
// with "10 ".
std::string SpecPrefix(std::uint32_t spec) { return std::to_string(spec) + " "; }

// GOST containers are files of their own; an absolute name is that file.
bool ContainerIsPath(std::uint32_t type, std::string_view container) {
    return type == PROV_GOST_INFOTECS && !container.empty() && container.front() == '/';
}

}  // namespace

bool CryptEnumProviders(std::uint32_t index, std::uint32_t& provType, std::string& provName) {
    if (index >= std::size(kInstalled)) return Fail(ERROR_NO_MORE_ITEMS);
    provType = kInstalled[index].type;
    provName = kInstalled[index].name;
    return true;
}

void CryptSetKeyContainerFolder(const std::string& folder) {
    ContainerFolder& f = Folder();
    std::lock_guard<std::mutex> g(f.lock);
    f.path = folder;
}

std::string CryptKeyContainerFolder() {
    ContainerFolder& f = Folder();
    std::lock_guard<std::mutex> g(f.lock);
    // The default is worked out on first need and then kept, so later calls agree even if the
    // temporary folder setting changes. Setting an empty folder brings the default back.
    if (f.path.empty()) f.path = DefaultFolder();
    return f.path;
}

bool CryptAcquireContext(HCRYPTPROV& prov, std::string_view container, std::string_view provider,
                         std::uint32_t provType, std::uint32_t flags) {
    prov = nullptr;
    constexpr std::uint32_t known = CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET | CRYPT_SILENT;
    // At most one action may be asked for. CRYPT_VERIFYCONTEXT covers four bits, so 0x80000000
    // alone passes the mask of known flags but equals no action and is refused. CRYPT_SILENT is
    // accepted and changes nothing.
    const std::uint32_t action = flags & (CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET);
    if ((flags & ~known) ||
        (action != 0 && action != CRYPT_VERIFYCONTEXT && action != CRYPT_NEWKEYSET && action != CRYPT_DELETEKEYSET))
        return Fail(NTE_BAD_FLAGS);

    const InstalledProvider* found = nullptr;
    // Kept apart from found so that an unknown type and a known type with the wrong provider name
    // give different status codes.
    bool typeKnown = false;
    for (const InstalledProvider& p : kInstalled) {
        if (p.type != provType) continue;
        typeKnown = true;
        if (provider.empty() || SameAsciiText(provider, p.name)) {
            found = &p;
            break;
        }
    }
    if (!typeKnown) return Fail(NTE_PROV_TYPE_NOT_DEF);
    if (!found) return Fail(NTE_KEYSET_NOT_DEF);
    // OpenSSL and the engine are checked before any file is touched, so a provider that cannot
    // work neither creates nor deletes a container.
    if (!cryptoapi_detail::DefaultProviderLoaded()) return Fail(NTE_PROV_DLL_NOT_FOUND);
    if (found->type == PROV_GOST_INFOTECS && !cryptoapi_detail::GostEngine()) return Fail(NTE_PROVIDER_DLL_FAIL);

    auto ctx = std::make_unique<CryptProvContext>();
    ctx->provider = found->name;
    ctx->type = found->type;
    // The container name is ignored here, even when given, and containerFile is left unset.
    if (action == CRYPT_VERIFYCONTEXT) {
        prov = ctx.release();
        return true;
    }
    if (container.empty()) return Fail(NTE_BAD_KEYSET_PARAM);
    fs::path file;
    if (ContainerIsPath(found->type, container)) {
        file = fs::path(container);
    } else {
        fs::path folder;
        if (!PrepareFolder(folder)) return Fail(NTE_FAIL);
        file = folder / ContainerFileName(found->type, container);
    }
    std::error_code ec;
    if (action == CRYPT_DELETEKEYSET) {
        // remove answers false without an error when there was no such file; that is a missing
        // container, not a failure.
        if (fs::remove(file, ec)) return true;
        return Fail(ec ? NTE_FAIL : NTE_BAD_KEYSET);
    }
    if (action == CRYPT_NEWKEYSET) {
        // WriteNewFile has already set the status, NTE_EXISTS or NTE_FAIL.
        if (!CreateContainerFile(file, found->name)) return false;
    } else if (!fs::is_regular_file(file, ec)) {
        return Fail(NTE_BAD_KEYSET);
    }
    ctx->container = container;
    ctx->containerFile = file.string();
    // Only now does the caller get the context; on the earlier failures prov stays null and ctx
    // frees the object.
    prov = ctx.release();
    return true;
}

bool CryptSetProvParam(HCRYPTPROV prov, std::uint32_t param, std::string_view value) {
    if (!CheckHandle(prov)) return false;
    if (param != PP_KEYEXCHANGE_PIN && param != PP_SIGNATURE_PIN) return Fail(NTE_BAD_TYPE);
    return true;
}

bool CryptReleaseContext(HCRYPTPROV prov) {
    if (!CheckHandle(prov)) return false;
    delete prov;
    return true;
}

bool CryptGenRandom(HCRYPTPROV prov, std::size_t count, std::string& out) {
    out.clear();
    if (!CheckHandle(prov)) return false;
    // RAND_bytes takes the count as an int.
    if (count > static_cast<std::size_t>(INT_MAX)) return Fail(ERROR_INVALID_PARAMETER);
    if (cryptoapi_detail::RandomFailsForTest()) return Fail(NTE_FAIL);
    // The bytes go to a local buffer first, so that out stays empty when the generator fails.
    std::string buf(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(buf.data()), static_cast<int>(count)) != 1)
        return Fail(NTE_FAIL);
    out = std::move(buf);
    return true;
}

namespace cryptoapi_detail {

bool LoadContainerKey(const CryptProvContext& prov, std::uint32_t spec, std::string& blob) {
    blob.clear();
    std::string content, provider;
    std::vector<std::string> lines;
    const bool read = ReadWholeFile(prov.containerFile, content) && SplitContainer(content, provider, lines);
    // The content holds private keys in clear, so it is wiped before the result of the read is
    // looked at.
    Wipe(content);
    if (!read) return Fail(NTE_BAD_KEYSET);
    bool found = false;
    // The loop does not stop at the match, because every line has to be wiped. A matching line
    // whose Base64 cannot be read does not count as found, and the search goes on.
    for (std::string& line : lines) {
        if (!found && line.rfind(SpecPrefix(spec), 0) == 0) {
            found =
                CryptStringToBinary(std::string_view(line).substr(SpecPrefix(spec).size()), CRYPT_STRING_BASE64, blob);
        }
        Wipe(line);
    }
    return found ? true : Fail(NTE_NO_KEY);
}

bool StoreContainerKey(const CryptProvContext& prov, std::uint32_t spec, const std::string& blob) {
    std::string content, provider, text;
    std::vector<std::string> lines;
    const bool read = ReadWholeFile(prov.containerFile, content) && SplitContainer(content, provider, lines);
    Wipe(content);
    if (!read || !CryptBinaryToString(blob, CRYPT_STRING_BASE64, text)) return Fail(NTE_FAIL);
    // The encoder breaks its text into lines, but a pair must stay on one line of the file. 100
    // bytes give 136 characters in lines of 64, 64 and 8, joined here into one.
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    std::string out = kContainerHead + provider + "\n";
    for (std::string& line : lines) {
        // The old line of this specification is left out and the new one added at the end, so a
        // specification is not stored twice: "1 A", "2 B" with a new pair 1 becomes "2 B", "1 C".
        if (line.rfind(SpecPrefix(spec), 0) != 0) out += line + "\n";
        Wipe(line);
    }
    out += SpecPrefix(spec) + text + "\n";
    Wipe(text);
    // The new content goes to a file of its own first, so that a failure keeps the old one.
    const fs::path file(prov.containerFile);
    // The new file lies beside the old one, so the rename stays within one folder and replaces the
    // container in one step.
    fs::path next = file;
    next += ".new";
    std::error_code ec;
    // A ".new" file left by an interrupted run would make WriteNewFile fail, as it refuses
    // existing files.
    fs::remove(next, ec);
    const bool written = WriteNewFile(next, out);
    Wipe(out);
    if (!written) return false;
    fs::rename(next, file, ec);
    if (ec) {
        fs::remove(next, ec);
        return Fail(NTE_FAIL);
    }
    return true;
}

}  // namespace cryptoapi_detail
