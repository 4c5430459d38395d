/*
 * Turns a user, service and provider number into a ready cryptographic context. CreateSignCSP and
 * CreateCrypCSP share one template: LocateProvider finds the provider, key record and container
 * name, the context is made from them, and then it is bound to the user. Where the provider needs
 * a container file, LocateProvider writes it and notes it in a process-wide list guarded by a
 * lock, from which ReleaseMaterialisedKeys deletes. The packet functions at the end work with a
 * context that already has its session key.
 */
#include "crypto/ecm/ecmCSP.h"

#include "crypto/CryptHelpers.h"
#include "crypto/ecm/mxDataPacket.h"
#include "foundation/ConfigPaths.h"
#include "foundation/ThreadSafety.h"

#include <openssl/crypto.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

struct WrittenLists {
    // LocateProvider runs on every server connection's thread at once.
    Mutex lock;
    // A set keeps the paths sorted and drops repeats, which gives the Ecm... list functions their
    // order without further work.
    std::set<std::string> containerFiles GUARDED_BY(lock);
    std::set<std::string> cryptoProKeys GUARDED_BY(lock);
    std::set<std::string> validataKeys GUARDED_BY(lock);
};

// A function-local static is initialised once even when several threads arrive together; its
// contents still need the lock.
WrittenLists& Lists() {
    static WrittenLists lists;
    return lists;
}

// At the end of the process the container files go: they hold keys in clear.
struct ReleaseAtExit {
    ~ReleaseAtExit() { ReleaseMaterialisedKeys(); }
};

void RememberContainerFile(const std::string& path) {
    static ReleaseAtExit releaser;
    WrittenLists& l = Lists();
    MutexLock<Mutex> g(l.lock);
    l.containerFiles.insert(path);
}

// Writes the container data as a new file of this user (0600); false when it exists.
bool WriteContainerFile(const std::string& path, const std::string& data) {
    // O_EXCL makes the existence test and the creation one step, so of two threads racing for the
    // same path only one gets true. O_NOFOLLOW refuses a symbolic link as the last part of the
    // path, and 0600 applies from the moment of creation.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throw std::runtime_error("LocateProvider: не создан файл контейнера " + path);
    }
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop continues from done. An interrupted call
    // is repeated; any other error or a zero result ends the loop.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A short file is removed before the throw, because a later LocateProvider would otherwise
    // find it and take it for a complete container.
    if (done != data.size()) {
        ::unlink(path.c_str());
        throw std::runtime_error("LocateProvider: не записан файл контейнера " + path);
    }
    return true;
}

// The Infotecs container folder, created when missing; the program folder without it.
std::string InfotecsFolder() {
    const std::string program = ProgramDir();
    const std::string folder = program + "CSP/";
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The result of creation isn't tested; what counts is whether a folder stands there now, which
    // also covers one made earlier.
    return fs::is_directory(folder, ec) ? folder : program;
}

// A container name is a file name here: it may not leave its folder.
bool SafeBaseName(const std::string& name) {
    // The zero byte is refused because open() takes a C string and would cut the name there.
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos && name != "." && name != "..";
}

std::vector<std::string> Copy(const std::set<std::string>& s) { return {s.begin(), s.end()}; }

template <class Context>
std::unique_ptr<Context> CreateCSP(bool signingSide, bool publicOnly, const TEcmSecureContext& context,
                                   std::string& errorText) {
    // Failure gives null with errorText filled from the step that failed; success clears
    // errorText.
    TEcmProviderLocation loc;
    if (!LocateProvider(signingSide, publicOnly, context, loc)) {
        errorText = loc.ErrorText;
        return nullptr;
    }
    errorText.clear();
    std::unique_ptr<Context> csp = TCSPBaseContext::Create<Context>(loc.Container, loc.ProviderName, loc.ProviderType,
                                                                    loc.KeySpec, loc.Pin, false, true);
    // The PIN has been handed over by now, so this local copy is overwritten before the result is
    // tested, on both outcomes.
    OPENSSL_cleanse(loc.Pin.data(), loc.Pin.size());
    if (!csp->HasContext()) {
        errorText = csp->LastErrorText;
        return nullptr;
    }
    // Binding comes after the HasContext test, so Assigned becomes true only on a context that was
    // really made.
    csp->KeyFromData = loc.KeyFromData;
    csp->BindToUser(context, loc.Record);
    return csp;
}

template <class Context>
void Bind(Context& csp, const TEcmSecureContext& context, const TecmCSPTable& record) {
    csp.Assigned = true;
    csp.Record = record;
    csp.UserName = context.User;
    csp.Service = context.Svc;
    csp.ProviderId = context.Csp;
}

}  // namespace

void TecmSignCSP::InitDefaults() { TCSPSignContext::InitDefaults(); }
void TecmSignCSP::BindToUser(const TEcmSecureContext& context, const TecmCSPTable& record) {
    Bind(*this, context, record);
}

void TecmCrypCSP::InitDefaults() { TCSPCrypContext::InitDefaults(); }
void TecmCrypCSP::BindToUser(const TEcmSecureContext& context, const TecmCSPTable& record) {
    Bind(*this, context, record);
}

bool LocateProvider(bool signingSide, bool publicOnly, const TEcmSecureContext& context, TEcmProviderLocation& out) {
    out = TEcmProviderLocation();
    // Clears a code left by earlier work on the thread, so that the handler below doesn't attach
    // an old failure to a new exception.
    CryptSetLastError(0);
    try {
        if (!FindProvider(context, out.ProviderName, out.ProviderType)) {
            char text[64];
            // User "ivanov" with service 3 and provider 5 gives "ivanov:3:5".
            std::snprintf(text, sizeof text, ":%d:%d", context.Svc, context.Csp);
            out.ErrorText = "Не найден криптопровайдер " + context.User + text;
            return false;
        }
        std::string guid, containerData;
        // Negative numbers name a provider without a key record, so Record, Guid and Pin stay
        // empty. Zero doesn't get this far, as FindProvider refuses it.
        if (context.Csp <= 0) {
            out.KeyFromData = true;
        } else {
            // The public part is read in every case, the private part only when publicOnly is
            // false.
            if (!ReadKeyRecordFromStore(context, out.Record, !publicOnly, true)) {
                out.ErrorText = "Ошибка доступа к базе данных " + fs::path(context.StoreFile).filename().string();
                return false;
            }
            const TecmCSPTableObject& side = signingSide ? out.Record.Sign : out.Record.Cryp;
            guid = side.Guid;
            containerData = side.Con;
            out.Pin = side.Pin;
            // With publicOnly the private fields aren't read, so Con is empty and the flag becomes
            // true even when the stored record has a container.
            out.KeyFromData = containerData.empty();
        }
        // Signing uses AT_SIGNATURE whatever the provider. The encryption side takes the ephemeral
        // Diffie-Hellman algorithm for numbers 2 and -2, and the ordinary exchange key for the
        // others.
        out.KeySpec = signingSide                               ? AT_SIGNATURE
                      : (context.Csp == 2 || context.Csp == -2) ? CALG_DH_EPHEM
                                                                : AT_KEYEXCHANGE;
        const std::string base = context.User + "-" + guid;
        switch (CryptProvTypeFamily(context.Csp)) {
            case 10: {
                // User and Guid become part of a path here, so a slash in either is refused before
                // the folder is put in front.
                if (!SafeBaseName(base))
                    throw std::runtime_error("LocateProvider: недопустимое имя контейнера " + base);
                out.Container = InfotecsFolder() + base + ".CSP";
                std::error_code ec;
                // symlink_status looks at the link itself, so a dangling link counts as existing.
                // A file already there is neither rewritten nor listed, and therefore isn't
                // deleted at release; only the call that created a file remembers it.
                if (!fs::exists(fs::symlink_status(out.Container, ec)) &&
                    WriteContainerFile(out.Container, containerData))
                    RememberContainerFile(out.Container);
                break;
            }
            case 20: out.Container = "\\\\.\\REGISTRY\\" + base; break;
            case 30: out.Container = base; break;
            default: break;
        }
        OPENSSL_cleanse(containerData.data(), containerData.size());
        return true;
    } catch (const std::exception& e) {
        out.ErrorText = e.what();
        // The code is added only when a call since the reset above has set one; a plain C++ error
        // keeps just its own text.
        if (const std::uint32_t code = CryptGetLastError()) out.ErrorText += " ¶ " + CryptErrorText(code);
        return false;
    }
}

std::unique_ptr<TecmSignCSP> CreateSignCSP(bool publicOnly, const TEcmSecureContext& context, std::string& errorText) {
    return CreateCSP<TecmSignCSP>(true, publicOnly, context, errorText);
}

std::unique_ptr<TecmCrypCSP> CreateCrypCSP(bool publicOnly, const TEcmSecureContext& context, std::string& errorText) {
    return CreateCSP<TecmCrypCSP>(false, publicOnly, context, errorText);
}

void ReleaseMaterialisedKeys() {
    WrittenLists& l = Lists();
    // Held across both the deletion and the clearing, so no path can be added in between and then
    // be forgotten.
    MutexLock<Mutex> g(l.lock);
    for (const std::string& path : l.containerFiles) {
        std::error_code ec;
        // The error code form doesn't throw, so one file that is gone or can't be removed doesn't
        // keep the others from being tried.
        fs::remove(path, ec);
    }
    l.containerFiles.clear();
    l.cryptoProKeys.clear();
    l.validataKeys.clear();
}

std::vector<std::string> EcmWrittenContainerFiles() {
    WrittenLists& l = Lists();
    MutexLock<Mutex> g(l.lock);
    return Copy(l.containerFiles);
}

std::vector<std::string> EcmWrittenCryptoProKeys() {
    WrittenLists& l = Lists();
    MutexLock<Mutex> g(l.lock);
    return Copy(l.cryptoProKeys);
}

std::vector<std::string> EcmWrittenValidataKeys() {
    WrittenLists& l = Lists();
    MutexLock<Mutex> g(l.lock);
    return Copy(l.validataKeys);
}

// Callers share this one counter by reference; message ids have a separate one, so the two
// sequences don't disturb each other.
T_InterlockedInteger& EcmProviderSetIds() {
    static T_InterlockedInteger ids;
    return ids;
}

T_InterlockedInteger& EcmMessageIds() {
    static T_InterlockedInteger ids;
    return ids;
}

bool EncryptDataPacket(const T_TransportDataPacket& packet, std::string* stream, TCSPCrypContext& context) {
    try {
        // The plain image is written first and then enciphered in the same stream. The stream's
        // content is meant for use only when the result is true.
        return packet.SaveToStream(stream) && context.EncryptSessionStream(stream);
    } catch (const std::exception&) {
        return false;
    }
}

bool DecryptDataPacket(T_TransportDataPacket& packet, const void* bytes, std::int32_t count, std::int32_t expectedCount,
                       TCSPCrypContext& context) {
    try {
        std::string plain;
        // A failed decipherment leaves the packet untouched, since loading starts only afterwards.
        if (!context.DecryptSessionToStream(bytes, count, &plain)) return false;
        const bool ok = packet.LoadFromStream(&plain, expectedCount);
        OPENSSL_cleanse(plain.data(), plain.size());
        // A text the context already holds is kept, and the packet's own text fills in only when
        // there is none.
        if (!ok && context.LastErrorText.empty()) context.LastErrorText = packet.LastErrorText;
        return ok;
    } catch (const std::exception&) {
        return false;
    }
}
