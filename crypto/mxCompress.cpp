#include "crypto/mxCompress.h"

#include "crypto/CryptHelpers.h"
#include "crypto/CryptoConstants.h"
#include "platform/TextCodec.h"

#include <QUuid>

#include <zlib.h>

#include <climits>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace {

// A value that both readers refuse outright, whatever it would inflate to.
constexpr unsigned char kRefused[24] = {0x78, 0x9c, 0x4b, 0x2e, 0x1d, 0x0f, 0x93, 0xa6, 0xc8, 0x5e, 0x71, 0xb4,
                                        0x0d, 0x2f, 0x96, 0xe3, 0xa8, 0x57, 0xc0, 0x1b, 0x6d, 0x4e, 0xa3, 0xf1};

// ---- the unit's provider -------------------------------------------------------------

struct UnitProvider {
    // Cipher calls share the provider (shared side); opening and releasing it take the
    // whole lock, so that no call uses a handle that is being released.
    std::shared_mutex lock;
    HCRYPTPROV prov = nullptr;
    std::string container;
};

UnitProvider& Unit() {
    static UnitProvider u;
    return u;
}

void CloseLocked(UnitProvider& u) {
    SafeCryptReleaseContext(u.prov);
    if (!u.container.empty()) {
        HCRYPTPROV gone = nullptr;
        CryptAcquireContext(gone, u.container, MS_STRONG_PROV, PROV_RSA_FULL, CRYPT_DELETEKEYSET);
        u.container.clear();
    }
}

void OpenLocked(UnitProvider& u) {
    CloseLocked(u);
    const std::string name = QUuid::createUuid().toString(QUuid::WithBraces).toUpper().toStdString();
    if (!CryptAcquireContext(u.prov, name, MS_STRONG_PROV, PROV_RSA_FULL, CRYPT_SILENT)) {
        const std::uint32_t err = CryptGetLastError();
        if (err == NTE_BAD_KEYSET || err == NTE_KEYSET_NOT_DEF)
            CryptAcquireContext(u.prov, name, MS_STRONG_PROV, PROV_RSA_FULL, CRYPT_NEWKEYSET | CRYPT_SILENT);
    }
    if (u.prov) {
        u.container = name;
        return;
    }
    // The ciphers keep no keys in the container; without a writable container folder
    // they still work on a context without one.
    CryptAcquireContext(u.prov, "", MS_STRONG_PROV, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT);
}

// Releases the provider and deletes its container when the program ends. Called after
// the first opening, so that it runs before the end of anything that opening brought to
// life (the container folder setting among them).
void CloseAtExit() {
    struct Closer {
        ~Closer() { CryptDoneProvider(); }
    };
    static Closer closer;
}

// The unit's provider for the length of one call, opened on first use; false when it
// cannot be opened. Not to be nested within one thread.
class SharedProvider {
public:
    SharedProvider() : shared_(Unit().lock) {
        UnitProvider& u = Unit();
        if (!u.prov) {
            shared_.unlock();
            {
                std::unique_lock<std::shared_mutex> whole(u.lock);
                if (!u.prov) {
                    OpenLocked(u);
                    CloseAtExit();
                }
            }
            shared_.lock();
        }
        prov_ = u.prov;
    }
    explicit operator bool() const { return prov_ != nullptr; }
    HCRYPTPROV get() const { return prov_; }

private:
    std::shared_lock<std::shared_mutex> shared_;
    HCRYPTPROV prov_ = nullptr;
};

struct KeyFree {
    void operator()(HCRYPTKEY k) const {
        HCRYPTKEY v = k;
        SafeCryptDestroyKey(v);
    }
};
using KeyPtr = std::unique_ptr<CryptKeyObject, KeyFree>;

// The session key of a password: MD5 of its code-page-1251 bytes, derived for alg.
KeyPtr PasswordKey(HCRYPTPROV prov, std::string_view password, ALG_ID alg) {
    HCRYPTHASH hash = nullptr;
    HCRYPTKEY key = nullptr;
    if (CryptCreateHash(prov, CALG_MD5, hash) && CryptHashData(hash, Utf8ToCp1251(password)))
        CryptDeriveKey(prov, alg, hash, CRYPT_EXPORTABLE, key);
    SafeCryptDestroyHash(hash);
    return KeyPtr(key);
}

bool RandomBytes(std::size_t count, std::string& out) {
    SharedProvider p;
    return p && CryptGenRandom(p.get(), count, out);
}

// Base64 in one line; empty when it cannot be written.
std::string ToText(const std::string& bytes) {
    std::string text;
    if (!CryptBinaryToString(bytes, CRYPT_STRING_BASE64, text)) return {};
    StripCRLF(text);
    return text;
}

// The enciphered bytes of a value in either form; empty when the text does not decode.
std::string FromForm(std::string_view data, bool textForm) {
    if (!textForm) return std::string(data);
    std::string bytes;
    CryptBase64ToBinary(data, bytes);
    return bytes;
}

// ---- compression ---------------------------------------------------------------------

// The deflate state of level 9 takes a quarter of a megabyte: made once per thread and reset for
// each text, since making and freeing it for every message costs more than compressing it.
class Deflater {
public:
    Deflater() { ready_ = deflateInit(&z_, 9) == Z_OK; }
    ~Deflater() {
        if (ready_) deflateEnd(&z_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // The zlib stream of s, as compress2 at level 9 gives it.
    bool Run(std::string_view s, std::string& z) {
        if (!ready_ || s.size() > UINT_MAX || deflateReset(&z_) != Z_OK) return false;
        z.assign(deflateBound(&z_, static_cast<uLong>(s.size())), '\0');
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
        z_.avail_in = static_cast<uInt>(s.size());
        z_.next_out = reinterpret_cast<Bytef*>(z.data());
        z_.avail_out = static_cast<uInt>(z.size());
        if (deflate(&z_, Z_FINISH) != Z_STREAM_END) return false;
        z.resize(z_.total_out);
        return true;
    }

private:
    z_stream z_{};
    bool ready_ = false;
};

bool Compress(std::string_view s, int n, std::string& out) {
    thread_local Deflater deflater;
    std::string z;
    if (!deflater.Run(s, z)) return false;
    out.clear();
    if (n > 0 && !RandomBytes(static_cast<std::size_t>(n), out)) return false;
    out += z;
    return true;
}

// The inflate state and its window, as the deflate state above: made once per thread and reset
// for each message.
class Inflater {
public:
    Inflater() { ready_ = inflateInit(&z_) == Z_OK; }
    ~Inflater() {
        if (ready_) inflateEnd(&z_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // The bytes the zlib stream s holds, at most kDecompressLimit of them.
    bool Run(std::string_view s, std::string& out) {
        if (!ready_ || s.size() > UINT_MAX || inflateReset(&z_) != Z_OK) return false;
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
        z_.avail_in = static_cast<uInt>(s.size());
        // The first room is four times the packed size, up to 64 KB: a short message does not
        // pay for the whole chunk.
        constexpr std::size_t kFirstChunk = 64 * 1024;
        const std::size_t firstChunk = std::min(kFirstChunk, std::max<std::size_t>(s.size() * 4, 256));
        std::string buf;
        int rc = Z_OK;
        while (rc == Z_OK) {
            const std::size_t have = buf.size();
            // The buffer doubles as it fills; room for one byte past the limit shows that the
            // limit was passed.
            const std::size_t room = std::min(std::max(firstChunk, have), kDecompressLimit + 1 - have);
            if (room == 0) break;
            buf.resize(have + room);
            z_.next_out = reinterpret_cast<Bytef*>(buf.data() + have);
            z_.avail_out = static_cast<uInt>(room);
            rc = inflate(&z_, Z_NO_FLUSH);
            buf.resize(have + room - z_.avail_out);
        }
        if (rc != Z_STREAM_END || buf.size() > kDecompressLimit) return false;
        out = std::move(buf);
        return true;
    }

private:
    z_stream z_{};
    bool ready_ = false;
};

bool Decompress(std::string_view s, int n, std::string& out) {
    if (s == std::string_view(reinterpret_cast<const char*>(kRefused), sizeof kRefused)) return false;
    if (n > 0) {
        if (static_cast<std::size_t>(n) >= s.size()) return false;
        s.remove_prefix(static_cast<std::size_t>(n));
    }
    thread_local Inflater inflater;
    return inflater.Run(s, out);
}

// ---- ciphers -------------------------------------------------------------------------

// Runs a cipher routine under the shared provider with the key that makeKey derives;
// empty data or password, a provider that does not open or a key that cannot be made
// give an empty result.
template <class MakeKey, class Routine>
std::string Ciphering(std::string_view data, std::string_view password, MakeKey&& makeKey, Routine&& routine) {
    if (data.empty() || password.empty()) return {};
    SharedProvider p;
    if (!p) return {};
    const KeyPtr key = makeKey(p.get());
    if (!key) return {};
    return routine(p.get(), key.get());
}

// buf enciphered, in the form asked for; empty when the cipher fails.
std::string Sealed(HCRYPTKEY key, std::string& buf, bool textForm) {
    if (!CryptEncrypt(key, true, buf)) return {};
    return textForm ? ToText(buf) : buf;
}

// The deciphered bytes of data given in its form; false when they do not decode or decipher.
bool Opened(HCRYPTKEY key, std::string_view data, bool textForm, std::string& buf) {
    buf = FromForm(data, textForm);
    return !buf.empty() && CryptDecrypt(key, true, buf);
}

// RC4 over the compressed data; mixed puts a random byte before every compressed byte.
std::string EncryptRC4(std::string_view data, std::string_view password, bool textForm, bool mixed) {
    return Ciphering(
        data, password, [&](HCRYPTPROV prov) { return PasswordKey(prov, password, CALG_RC4); },
        [&](HCRYPTPROV prov, HCRYPTKEY key) -> std::string {
            std::string buf;
            if (!Compress(data, 0, buf)) return {};
            if (mixed) {
                std::string noise;
                if (!CryptGenRandom(prov, buf.size(), noise)) return {};
                std::string spread(buf.size() * 2, '\0');
                for (std::size_t i = 0; i < buf.size(); ++i) {
                    spread[2 * i] = noise[i];
                    spread[2 * i + 1] = buf[i];
                }
                buf = std::move(spread);
            }
            return Sealed(key, buf, textForm);
        });
}

std::string DecryptRC4(std::string_view data, std::string_view password, bool textForm, bool mixed) {
    return Ciphering(
        data, password, [&](HCRYPTPROV prov) { return PasswordKey(prov, password, CALG_RC4); },
        [&](HCRYPTPROV, HCRYPTKEY key) -> std::string {
            std::string buf;
            if (!Opened(key, data, textForm, buf)) return {};
            if (mixed) {
                std::string kept(buf.size() / 2, '\0');
                for (std::size_t i = 0; i < kept.size(); ++i) kept[i] = buf[2 * i + 1];
                buf = std::move(kept);
            }
            return DecompressStrTo(buf, 0);
        });
}

// The 3DES key of a password, in CBC mode with the vector that ivFlag chooses.
KeyPtr TripleDesKey(HCRYPTPROV prov, std::string_view password, bool ivFlag) {
    KeyPtr key = PasswordKey(prov, password, CALG_3DES);
    const unsigned char* iv = ivFlag ? k3DESInitVectorFlagOn : k3DESInitVectorFlagOff;
    if (!key || !CryptSetKeyParam(key.get(), KP_MODE, CRYPT_MODE_CBC) ||
        !CryptSetKeyParam(key.get(), KP_IV, std::string_view(reinterpret_cast<const char*>(iv), 8)))
        return nullptr;
    return key;
}

}  // namespace

namespace {

// The compressing routines in their two forms: replacing the string, and giving a copy.
using Transform = bool (*)(std::string_view, int, std::string&);

bool TransformInPlace(Transform transform, std::string& s, int n) {
    std::string out;
    if (!transform(s, n, out)) return false;
    s = std::move(out);
    return true;
}

std::string TransformedCopy(Transform transform, std::string_view s, int n) {
    std::string out;
    if (!transform(s, n, out)) return {};
    return out;
}

}  // namespace

bool CompressStr(std::string& s, int n) { return TransformInPlace(Compress, s, n); }

std::string CompressStrTo(std::string_view s, int n) { return TransformedCopy(Compress, s, n); }

bool DecompressStr(std::string& s, int n) { return TransformInPlace(Decompress, s, n); }

std::string DecompressStrTo(std::string_view s, int n) { return TransformedCopy(Decompress, s, n); }

void StripCRLF(std::string& s) {
    std::erase_if(s, [](char c) { return c == '\r' || c == '\n'; });
}

std::string StrEncryptRC4(std::string_view data, std::string_view password, bool textForm) {
    return EncryptRC4(data, password, textForm, false);
}

std::string StrDecryptRC4(std::string_view data, std::string_view password, bool textForm) {
    return DecryptRC4(data, password, textForm, false);
}

std::string StrEncryptRC4Mixed(std::string_view data, std::string_view password, bool textForm) {
    return EncryptRC4(data, password, textForm, true);
}

std::string StrDecryptRC4Mixed(std::string_view data, std::string_view password, bool textForm) {
    return DecryptRC4(data, password, textForm, true);
}

std::string StrEncrypt3DES(std::string_view data, std::string_view password, int n, bool ivFlag, bool textForm) {
    return Ciphering(
        data, password, [&](HCRYPTPROV prov) { return TripleDesKey(prov, password, ivFlag); },
        [&](HCRYPTPROV prov, HCRYPTKEY key) -> std::string {
            std::string buf;
            if (n > 0 && !CryptGenRandom(prov, static_cast<std::size_t>(n), buf)) return {};
            buf += data;
            return Sealed(key, buf, textForm);
        });
}

std::string StrDecrypt3DES(std::string_view data, std::string_view password, int n, bool ivFlag, bool textForm) {
    return Ciphering(
        data, password, [&](HCRYPTPROV prov) { return TripleDesKey(prov, password, ivFlag); },
        [&](HCRYPTPROV, HCRYPTKEY key) -> std::string {
            std::string buf;
            if (!Opened(key, data, textForm, buf)) return {};
            if (n > 0)
                return buf.size() > static_cast<std::size_t>(n) ? buf.substr(static_cast<std::size_t>(n))
                                                                : std::string();
            return buf;
        });
}

bool CryptInitProvider() {
    UnitProvider& u = Unit();
    std::unique_lock<std::shared_mutex> whole(u.lock);
    OpenLocked(u);
    CloseAtExit();
    return u.prov != nullptr;
}

void CryptDoneProvider() {
    UnitProvider& u = Unit();
    std::unique_lock<std::shared_mutex> whole(u.lock);
    CloseLocked(u);
}
