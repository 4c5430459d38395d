/*
 * Wraps CryptoAPI-style calls in a chain of contexts: a base that opens a provider and holds the
 * user key, contexts that add decryption and a session key for bulk data, and one that signs and
 * verifies. CreateContext comes first, then a routine that fills userKey_ or, from a password,
 * sessionKey_; the encrypting and verifying methods work on these shared handles. Operations run
 * inside Guarded turn exceptions into false, and the reason for a failure is left in LastError and
 * LastErrorText.
 */
#include "crypto/acCryptClasses.h"

#include "crypto/CryptHelpers.h"
#include "crypto/CryptoConstants.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdio>
#include <exception>

namespace {

// The session contexts' fixed values.
constexpr std::uint32_t kModeCfb = CRYPT_MODE_CFB;
constexpr std::uint32_t kModeCbc = CRYPT_MODE_CBC;
// ExportAlg points here, and GenGOSTSessionKey skips the parameter when that pointer is null; the
// value therefore needs an address that outlives the contexts.
constexpr ALG_ID kProExport = CALG_PRO_EXPORT;

// Decides in the InitDefaults methods between the GOST algorithms and MD5, RC4 and SHA-1, by the
// type number alone.
bool IsGostType(std::uint32_t providerType) { return providerType == 2 || providerType == 75; }

// Views exactly 8 bytes, so iv must point at no fewer; the callers rule out a null iv.
std::string_view InitVectorBytes(const unsigned char* iv) { return {reinterpret_cast<const char*>(iv), 8}; }

// Keeps a hash object for the length of an operation.
class ScopedHash {
public:
    ScopedHash() = default;
    ~ScopedHash() { SafeCryptDestroyHash(hash_); }
    ScopedHash(const ScopedHash&) = delete;
    ScopedHash& operator=(const ScopedHash&) = delete;
    HCRYPTHASH& get() { return hash_; }

private:
    HCRYPTHASH hash_ = nullptr;
};

// A key that goes unless it is handed on.
class ScopedKey {
public:
    ScopedKey() = default;
    ~ScopedKey() { SafeCryptDestroyKey(key_); }
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;
    HCRYPTKEY& get() { return key_; }
    // Gives up ownership: the emptied member leaves the destructor no handle to destroy, so the
    // key lives on in sessionKey_.
    HCRYPTKEY release() {
        HCRYPTKEY k = key_;
        key_ = nullptr;
        return k;
    }

private:
    HCRYPTKEY key_ = nullptr;
};

// Runs step into a string of its own and hands that to target only when it succeeds, so that a
// failed step leaves target as it was.
template <class Step>
bool ReplaceOnSuccess(std::string* target, Step&& step) {
    if (!target) return false;
    std::string out;
    if (!step(out)) return false;
    *target = std::move(out);
    return true;
}

}  // namespace

// ---- TCSPBaseContext -------------------------------------------------------------------

TCSPBaseContext::~TCSPBaseContext() {
    // Keys belong to the provider, so the user key goes before prov_ is released. The session key
    // of a derived context is gone by then, because derived destructors run first.
    ClearError();
    DropUserKey();
    SafeCryptReleaseContext(prov_);
}

// With ProviderId below 1, PrepareUserKey generates a key or imports the fallback one; a positive
// id must be set after this call before the caller's blob or the container's key is used.
void TCSPBaseContext::InitDefaults() {
    Assigned = false;
    KeyFromData = true;
    UserName.clear();
    Service = -1;
    ProviderId = -3;
    PublicKeyBlob.clear();
}

// Resets the API's own last error too: Guarded adds that code to an exception's text, and a stale
// one would blame the wrong call.
void TCSPBaseContext::ClearError() {
    LastError = 0;
    LastErrorText.clear();
    CryptSetLastError(0);
}

// Must follow the failed call before another API call can change the last error. It always returns
// false, so callers can chain it with || after the call.
bool TCSPBaseContext::ApiFailed(const char* label) {
    LastError = CryptGetLastError();
    LastErrorText = label + CryptErrorText(LastError);
    return false;
}

// Runs body and passes its result on. A plain false keeps the error that body recorded; a thrown
// std::exception becomes false with the prefix and its text, followed by the API's error when that
// code is not 0.
template <class Body>
bool TCSPBaseContext::Guarded(const char* prefix, Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        LastErrorText = prefix + std::string(e.what());
        LastError = CryptGetLastError();
        if (LastError != 0) LastErrorText += " ¶ " + CryptErrorText(LastError);
        return false;
    }
}

// PublicKeyBlob describes userKey_, so the two go together.
void TCSPBaseContext::DropUserKey() {
    SafeCryptDestroyKey(userKey_);
    PublicKeyBlob.clear();
}

// Asks twice: a null buffer yields the size, and the second call fills out. A public key blob is
// not encrypted, hence the null export key.
bool TCSPBaseContext::ExportPublicKey(std::string& out) {
    out.clear();
    std::uint32_t size = 0;
    if (!CryptExportKey(userKey_, nullptr, PUBLICKEYBLOB, 0, nullptr, size))
        return ApiFailed("CryptExportKey.PUBLICKEYBLOB.GetSize: ");
    if (!CryptExportKey(userKey_, nullptr, PUBLICKEYBLOB, 0, &out, size))
        return ApiFailed("CryptExportKey.PUBLICKEYBLOB: ");
    return true;
}

// A failed export does not fail the caller: the user key stays in use, though LastError then tells
// of the export.
void TCSPBaseContext::RefreshPublicKeyBlob() {
    PublicKeyBlob.clear();
    if (userKey_) ExportPublicKey(PublicKeyBlob);
}

// Without a container name a temporary verification context is opened and pin is not used. With
// one, the steps are an optional deletion, a silent open kept only when the container holds a
// KeySpec key, creation of a container when that leaves no context, and, unless silent, a second
// open that may show the provider's dialogs. A container created here has no key yet;
// CreateUserKey or GenEmptyKey makes one.
bool TCSPBaseContext::CreateContext(std::string_view pin, bool deleteFirst, bool silent) {
    return Guarded("CreateContext: ", [&] {
        ClearError();
        if (Container.empty()) {
            const std::uint32_t flags = CRYPT_VERIFYCONTEXT | (silent ? CRYPT_SILENT : 0);
            return CryptAcquireContext(prov_, "", ProviderName, ProviderType, flags) ||
                   ApiFailed("CryptAcquireContext: ");
        }
        if (deleteFirst) {
            // Deletion yields no usable handle, so gone is not released.
            HCRYPTPROV gone = nullptr;
            if (!CryptAcquireContext(gone, Container, ProviderName, ProviderType, CRYPT_DELETEKEYSET)) {
                const std::uint32_t code = CryptGetLastError();
                // Nothing to delete.
                if (code != NTE_BAD_KEYSET && code != NTE_KEYSET_NOT_DEF && code != 2 && code != 3)
                    return ApiFailed("CryptAcquireContext: ");
                // The failed deletion counts as done, so its code must not remain as this method's
                // error.
                ClearError();
            }
        }
        if (CryptAcquireContext(prov_, Container, ProviderName, ProviderType, CRYPT_SILENT)) {
            if (!SetPin(pin)) return false;
            // The container must hold a key of this kind; an empty one is made anew below.
            HCRYPTKEY check = nullptr;
            // Only the key's existence matters here, so its handle is destroyed at once and
            // GetUserKey fetches it again later. The test of prov_ below counts on the release
            // leaving it null.
            if (CryptGetUserKey(prov_, KeySpec, check))
                SafeCryptDestroyKey(check);
            else
                SafeCryptReleaseContext(prov_);
        }
        if (!prov_) {
            ClearError();
            const std::uint32_t flags = CRYPT_NEWKEYSET | (silent ? CRYPT_SILENT : 0);
            if (!CryptAcquireContext(prov_, Container, ProviderName, ProviderType, flags))
                return ApiFailed("CryptAcquireContext: ");
            return SetPin(pin);
        }
        if (!silent) {
            // Once more without flags, so that the provider may ask the user itself.
            SafeCryptReleaseContext(prov_);
            ClearError();
            if (!CryptAcquireContext(prov_, Container, ProviderName, ProviderType, 0))
                return ApiFailed("CryptAcquireContext: ");
            return SetPin(pin);
        }
        return true;
    });
}

// An empty pin, or one that is a single zero byte, means none and succeeds without asking the
// provider. The explicit length 1 is needed, because a bare "\0" literal would convert to an empty
// view. Signature and exchange keys have separate pins, so KeySpec picks the parameter.
bool TCSPBaseContext::SetPin(std::string_view pin) {
    if (pin.empty() || pin == std::string_view("\0", 1)) return true;
    ClearError();
    if (KeySpec == AT_SIGNATURE)
        return CryptSetProvParam(prov_, PP_SIGNATURE_PIN, pin) || ApiFailed("CryptSetProvParam.PP_SIGNATURE_PIN: ");
    return CryptSetProvParam(prov_, PP_KEYEXCHANGE_PIN, pin) || ApiFailed("CryptSetProvParam.PP_KEYEXCHANGE_PIN: ");
}

bool TCSPBaseContext::CreateUserKey(std::uint32_t bits) {
    return Guarded("CreateUserKey: ", [&] {
        ClearError();
        DropUserKey();
        // The key length goes into the upper 16 bits of the flags: 1024 << 16 is 0x04000000. The 0
        // that PrepareUserKey passes leaves the length to the provider.
        if (!CryptGenKey(prov_, KeySpec, bits << 16 | CRYPT_EXPORTABLE, userKey_)) return ApiFailed("CryptGenKey: ");
        RefreshPublicKeyBlob();
        return true;
    });
}

// CRYPT_PREGEN makes a key that still lacks its parameters: SetKeyPValue and SetKeyGValue supply
// them, then AssignKeyXValue generates the secret part. There is no public key before that, so
// PublicKeyBlob stays empty.
bool TCSPBaseContext::GenEmptyKey(std::uint32_t bits) {
    return Guarded("GenEmptyKey: ", [&] {
        ClearError();
        DropUserKey();
        if (!CryptGenKey(prov_, KeySpec, bits << 16 | CRYPT_EXPORTABLE | CRYPT_PREGEN, userKey_))
            return ApiFailed("CryptGenKey: ");
        return true;
    });
}

bool TCSPBaseContext::GetUserKey() {
    return Guarded("GetUserKey: ", [&] {
        ClearError();
        DropUserKey();
        if (!CryptGetUserKey(prov_, KeySpec, userKey_)) return ApiFailed("CryptGetUserKey: ");
        RefreshPublicKeyBlob();
        return true;
    });
}

// 0 stands for failure, as no real key has that length; LastErrorText then tells why.
std::uint32_t TCSPBaseContext::GetKeySize() {
    std::uint32_t bits = 0;
    const bool ok = Guarded("GetKeySize: ", [&] {
        return CryptGetKeyParam(userKey_, KP_KEYLEN, bits) || ApiFailed("CryptGetKeyParam.KP_KEYLEN: ");
    });
    return ok ? bits : 0;
}

// The old key goes first, so it is lost even when blob is empty or refused. DropUserKey clears
// PublicKeyBlob, so blob must not be a view of that field. An empty blob fails without an error
// text.
bool TCSPBaseContext::ImportKeyFromData(std::string_view blob) {
    return Guarded("ImportKeyFromData: ", [&] {
        ClearError();
        DropUserKey();
        if (blob.empty()) return false;
        if (!CryptImportKey(prov_, blob, nullptr, 0, userKey_)) return ApiFailed("CryptImportKey: ");
        RefreshPublicKeyBlob();
        return true;
    });
}

// Serves the P and G readers. The first call, with a null buffer, asks for the size, and the two
// labels tell which call failed. A null stream fails without an error text.
bool TCSPBaseContext::GetKeyNumber(std::uint32_t param, std::string* stream, const char* sizeLabel, const char* label) {
    ClearError();
    if (!stream) return false;
    stream->clear();
    std::uint32_t size = 0;
    if (!CryptGetKeyParam(userKey_, param, nullptr, size)) return ApiFailed(sizeLabel);
    return CryptGetKeyParam(userKey_, param, stream, size) || ApiFailed(label);
}

bool TCSPBaseContext::GetKeyPValue(std::string* stream) {
    return Guarded("GetKeyPValue: ", [&] {
        return GetKeyNumber(KP_P, stream, "CryptGetKeyParam.KP_P.GetSize: ", "CryptGetKeyParam.KP_P: ");
    });
}

bool TCSPBaseContext::GetKeyGValue(std::string* stream) {
    return Guarded("GetKeyGValue: ", [&] {
        return GetKeyNumber(KP_G, stream, "CryptGetKeyParam.KP_G.GetSize: ", "CryptGetKeyParam.KP_G: ");
    });
}

bool TCSPBaseContext::GetKeyPublicKey(std::string* stream) {
    return Guarded("GetKeyPublicKey: ", [&] {
        ClearError();
        if (!stream) return false;
        return ExportPublicKey(*stream);
    });
}

bool TCSPBaseContext::SetKeyPValue(std::string_view stream) {
    return Guarded("SetKeyPValue: ", [&] {
        ClearError();
        return CryptSetKeyParam(userKey_, KP_P, stream) || ApiFailed("CryptSetKeyParam.KP_P: ");
    });
}

bool TCSPBaseContext::SetKeyGValue(std::string_view stream) {
    return Guarded("SetKeyGValue: ", [&] {
        ClearError();
        return CryptSetKeyParam(userKey_, KP_G, stream) || ApiFailed("CryptSetKeyParam.KP_G: ");
    });
}

// The empty value asks the provider to generate X for a key made by GenEmptyKey, so P and G must
// be set before. PublicKeyBlob is not refreshed here; GetKeyPublicKey exports the new public key.
bool TCSPBaseContext::AssignKeyXValue() {
    return Guarded("AssignKeyXValue: ", [&] {
        ClearError();
        return CryptSetKeyParam(userKey_, KP_X, std::string_view()) || ApiFailed("CryptSetKeyParam.KP_X: ");
    });
}

// Feeding the hash in pieces gives the same digest as one call: with chunk 4, ten bytes go in as
// 4, 4 and 2. A chunk of 0 or less means one call for the whole text.
bool TCSPBaseContext::HashData(HCRYPTHASH hash, std::string_view text, int chunk) {
    ClearError();
    if (chunk <= 0) return CryptHashData(hash, text) || ApiFailed("CryptHashData: ");
    const std::size_t step = static_cast<std::size_t>(chunk);
    for (std::size_t pos = 0; pos < text.size(); pos += step)
        if (!CryptHashData(hash, text.substr(pos, step))) return ApiFailed("CryptHashData: ");
    return true;
}

bool TCSPBaseContext::GenRandom(std::size_t count, std::string& out) {
    return Guarded("GenRandom: ", [&] {
        ClearError();
        out.clear();
        return CryptGenRandom(prov_, count, out) || ApiFailed("CryptGenRandom: ");
    });
}

// Draws from OpenSSL's generator, not from prov_, so no open context is needed. Bytes are 0 to
// 255, which leaves -1 free to mean failure.
int TCSPBaseContext::RandomByte() {
    unsigned char b = 0;
    return RAND_bytes(&b, 1) == 1 ? b : -1;
}

// Chooses where userKey_ comes from: a ProviderId of 0 or less generates a fresh key and ignores
// keyBlob, otherwise KeyFromData decides between the blob and the container's own key.
bool TCSPBaseContext::PrepareUserKey(std::string_view keyBlob) {
    if (ProviderId <= 0) return CreateUserKey(0);
    return KeyFromData ? ImportKeyFromData(keyBlob) : GetUserKey();
}

// The same choice, except that a ProviderId of 0 or less imports fallbackBlob instead of
// generating a key.
bool TCSPBaseContext::PrepareUserKey(std::string_view keyBlob, std::string_view fallbackBlob) {
    if (ProviderId <= 0) return ImportKeyFromData(fallbackBlob);
    return KeyFromData ? ImportKeyFromData(keyBlob) : GetUserKey();
}

// Runs text through the user key piece by piece. Encryption takes half a block at a time, which
// leaves room for padding, and decryption takes whole blocks. With block 64, 100 bytes go in as
// 32, 32, 32 and 4; when each piece grows to 64, out holds 256 bytes, which decryption takes as
// four pieces. Empty text succeeds with an empty out.
bool TCSPBaseContext::TransformPieces(std::string_view text, std::string& out, bool encrypt) {
    ClearError();
    out.clear();
    std::uint32_t block = 0;
    if (!CryptEncryptSize(userKey_, true, block)) return ApiFailed("CryptEncrypt.GetSize: ");
    if (block == 0) {
        LastErrorText = "CryptEncrypt.GetSize: Block=0";
        return false;
    }
    const std::size_t piece = encrypt ? block / 2 : block;
    std::string buf;
    buf.reserve(encrypt ? block : 2 * static_cast<std::size_t>(block));
    for (std::size_t pos = 0; pos < text.size(); pos += piece) {
        buf.assign(text.substr(pos, piece));
        const bool last = pos + piece >= text.size();
        if (!(encrypt ? CryptEncrypt(userKey_, last, buf) : CryptDecrypt(userKey_, last, buf))) {
            // A failure in the middle hands out no part of the result: what was decrypted so far
            // is wiped before out is emptied.
            OPENSSL_cleanse(out.data(), out.size());
            out.clear();
            return ApiFailed(encrypt ? "CryptEncrypt: " : "CryptDecrypt: ");
        }
        out += buf;
    }
    // After decryption buf still holds the last piece of plaintext.
    OPENSSL_cleanse(buf.data(), buf.size());
    return true;
}

bool TCSPBaseContext::EncryptData(std::string_view text, std::string& out) {
    return Guarded("EncryptData: ", [&] { return TransformPieces(text, out, true); });
}

// ---- TCSPBaseCrypContext ---------------------------------------------------------------

void TCSPBaseCrypContext::InitDefaults() { TCSPBaseContext::InitDefaults(); }

bool TCSPBaseCrypContext::DecryptData(std::string_view text, std::string& out) {
    return Guarded("DecryptData: ", [&] { return TransformPieces(text, out, false); });
}

// ---- TCSPCrypContext -------------------------------------------------------------------

TCSPCrypContext::~TCSPCrypContext() { DropSessionKey(); }

// ProviderType must be set before this call, since hash, cipher and mode follow from it. GOST
// types get BlockMode, where messages carry a lead block and padding; the others go through RC4,
// which keeps the length of the data.
void TCSPCrypContext::InitDefaults() {
    TCSPBaseCrypContext::InitDefaults();
    TotalBytes = 0;
    Operations = 0;
    InitVector = k3DESInitVectorFlagOff;
    ExportAlg = &kProExport;
    BlockSize = 8;
    if (IsGostType(ProviderType)) {
        BlockMode = true;
        HashAlg = CALG_GR3411;
        CipherAlg = CALG_G28147;
        CipherMode = &kModeCfb;
    } else {
        BlockMode = false;
        HashAlg = CALG_MD5;
        CipherAlg = CALG_RC4;
        CipherMode = &kModeCbc;
    }
}

void TCSPCrypContext::DropSessionKey() { SafeCryptDestroyKey(sessionKey_); }

// Derives the key from the password alone: its HashAlg digest gives a CipherAlg key, so two sides
// with the same password and settings get the same one. The key sits in a ScopedKey until its
// parameters are set, so a failure destroys it and leaves no half-prepared session key.
bool TCSPCrypContext::GenSessionKey(std::string_view password) {
    return Guarded("GenSessionKey: ", [&] {
        ClearError();
        DropSessionKey();
        ScopedHash hash;
        ScopedKey key;
        if (!CryptCreateHash(prov_, HashAlg, hash.get())) return ApiFailed("CryptCreateHash: ");
        if (!CryptHashData(hash.get(), password)) return ApiFailed("CryptHashData: ");
        if (!CryptDeriveKey(prov_, CipherAlg, hash.get(), CRYPT_EXPORTABLE, key.get()))
            return ApiFailed("CryptDeriveKey: ");
        if (InitVector && !CryptSetKeyParam(key.get(), KP_IV, InitVectorBytes(InitVector)))
            return ApiFailed("CryptSetKeyParam.KP_IV: ");
        sessionKey_ = key.release();
        return true;
    });
}

// Importing the peer's public blob under userKey_ gives the agreed key, the same on both sides
// when each imports the other's, so userKey_ must be ready first. KP_ALGID then makes it a
// CipherAlg key. Mode and initial vector are not set on this path.
bool TCSPCrypContext::GenDHSessionKey(const std::string* peerPublicBlob) {
    return Guarded("GenDHSessionKey: ", [&] {
        ClearError();
        DropSessionKey();
        if (!peerPublicBlob) return false;
        ScopedKey key;
        if (!CryptImportKey(prov_, *peerPublicBlob, userKey_, 0, key.get())) return ApiFailed("CryptImportKey: ");
        if (!CryptSetKeyParam(key.get(), KP_ALGID, CipherAlg)) return ApiFailed("CryptSetKeyParam.KP_ALGID: ");
        sessionKey_ = key.release();
        return true;
    });
}

// peerKey works both ways. The sender passes the receiver's public blob and no wrappedKey: a new
// session key is generated, and peerKey is overwritten with that key wrapped for the receiver. The
// receiver passes the sender's public blob and the wrapped key, and peerKey stays as it was. Both
// need their own key in userKey_.
bool TCSPCrypContext::GenGOSTSessionKey(std::string* peerKey, const std::string* wrappedKey) {
    return Guarded("GenGOSTSessionKey: ", [&] {
        ClearError();
        DropSessionKey();
        if (!peerKey) return false;
        ScopedKey agreement, session;
        if (!CryptImportKey(prov_, *peerKey, userKey_, 0, agreement.get())) return ApiFailed("CryptImportKey: ");
        // The agreed key has to know the wrapping algorithm before it can wrap or unwrap the
        // session key below.
        if (ExportAlg && !CryptSetKeyParam(agreement.get(), KP_ALGID, *ExportAlg))
            return ApiFailed("CryptSetKeyParam.KP_ALGID: ");
        if (wrappedKey) {
            if (!CryptImportKey(prov_, *wrappedKey, agreement.get(), 0, session.get()))
                return ApiFailed("CryptImportKey: ");
        } else {
            if (!CryptGenKey(prov_, CipherAlg, CRYPT_EXPORTABLE, session.get())) return ApiFailed("CryptGenKey: ");
            std::uint32_t size = 0;
            if (!CryptExportKey(session.get(), agreement.get(), SIMPLEBLOB, 0, nullptr, size))
                return ApiFailed("CryptExportKey.SIMPLEBLOB.GetSize: ");
            // The export goes to a string of its own, so that a failure there leaves the peer's
            // public blob in peerKey.
            std::string blob;
            if (!CryptExportKey(session.get(), agreement.get(), SIMPLEBLOB, 0, &blob, size))
                return ApiFailed("CryptExportKey.SIMPLEBLOB: ");
            *peerKey = std::move(blob);
        }
        if (CipherMode && !CryptSetKeyParam(session.get(), KP_MODE, *CipherMode))
            return ApiFailed("CryptSetKeyParam.KP_MODE: ");
        if (InitVector && !CryptSetKeyParam(session.get(), KP_IV, InitVectorBytes(InitVector)))
            return ApiFailed("CryptSetKeyParam.KP_IV: ");
        sessionKey_ = session.release();
        return true;
    });
}

// Reports input that this class itself refuses: only the text is set, and LastError keeps the 0
// that the callers' ClearError gave it. The buffer cuts longer texts at 95 bytes.
bool TCSPCrypContext::SetBadData(const char* format, long long a, long long b) {
    char buf[96];
    std::snprintf(buf, sizeof buf, format, a, b);
    LastErrorText = buf;
    return false;
}

// Called after the cipher succeeded, with the size of its buffer; in block mode that takes in the
// lead block and padding, but not the byte in front of them.
void TCSPCrypContext::Count(std::size_t bytes) {
    TotalBytes += static_cast<std::uint32_t>(bytes);
    Operations += 1;
}

// out is emptied before the input is read, so bytes must not point into out. data is only a view
// and lives as long as the caller's bytes.
bool TCSPCrypContext::SessionInput(const void* bytes, std::int32_t count, std::string& out, std::string_view& data) {
    ClearError();
    out.clear();
    if (count <= 0) return SetBadData("Плохие данные (L0) S=%lld (<=0)", count);
    data = std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(count));
    return true;
}

// The cipher works in place, so it gets a copy of the input. On failure out stays empty, as
// SessionInput left it.
bool TCSPCrypContext::SessionStream(std::string_view data, std::string& out, bool encrypt) {
    std::string buf(data);
    const bool done = encrypt ? CryptEncrypt(sessionKey_, true, buf) : CryptDecrypt(sessionKey_, true, buf);
    if (!done) return ApiFailed(encrypt ? "CryptEncrypt.Stream: " : "CryptDecrypt.Stream: ");
    Count(buf.size());
    out = std::move(buf);
    return true;
}

// The methods that take a byte pointer have a signed 32-bit count; a size above 2147483647 would
// not fit the cast, so it is refused here and reported as -1.
bool TCSPCrypContext::FitsSessionCount(std::size_t size) {
    if (size <= static_cast<std::size_t>(INT32_MAX)) return true;
    ClearError();
    return SetBadData("Плохие данные (L0) S=%lld (<=0)", -1);
}

// In block mode out gets one byte, then the encrypted lead block, data and padding. For 13 bytes
// and BlockSize 8, r is 5 and padding 3, so 8 + 13 + 3 = 24 bytes are encrypted and out takes 25.
// For 16 bytes r is 0 and no padding is added.
bool TCSPCrypContext::SessionEncrypt(const void* bytes, std::int32_t count, std::string& out) {
    std::string_view data;
    if (!SessionInput(bytes, count, out, data)) return false;
    if (!BlockMode) return SessionStream(data, out, true);
    const std::size_t b = BlockSize, n = data.size(), r = n % b;
    const std::size_t padding = r ? b - r : 0;
    // The lead block and the padding are random, so that equal messages differ.
    std::string lead, pad;
    if (!CryptGenRandom(prov_, b, lead) || !CryptGenRandom(prov_, padding, pad)) return ApiFailed("CryptGenRandom: ");
    std::string buf = lead;
    buf.reserve(b * (n / b + 2));
    buf += data;
    buf += pad;
    if (!CryptEncrypt(sessionKey_, true, buf)) {
        // Encryption works in place, so after a failure buf may still hold the plaintext.
        OPENSSL_cleanse(buf.data(), buf.size());
        return ApiFailed("CryptEncrypt.Block: ");
    }
    Count(buf.size());
    out.reserve(buf.size() + 1);
    // The padding length travels in front, XORed with the first encrypted byte: 0x5A there and
    // padding 3 give 0x59. SessionDecrypt XORs the two bytes again and gets 3 back.
    out += static_cast<char>(static_cast<unsigned char>(buf[0]) ^ static_cast<unsigned char>(padding));
    out += buf;
    return true;
}

// Undoes SessionEncrypt under the same BlockMode and BlockSize. The texts L0 to L3 tell which
// check refused the input: no data, no room for an encrypted byte after the first, an impossible
// padding, or nothing left after decryption.
bool TCSPCrypContext::SessionDecrypt(const void* bytes, std::int32_t count, std::string& out) {
    std::string_view data;
    if (!SessionInput(bytes, count, out, data)) return false;
    if (!BlockMode) return SessionStream(data, out, false);
    if (count <= 1) return SetBadData("Плохие данные (L1) S=%llu (<=1)", count);
    const unsigned padding = static_cast<unsigned char>(data[0]) ^ static_cast<unsigned char>(data[1]);
    // SessionEncrypt pads by less than a block, so with BlockSize 8 only 0 to 7 can be right, and
    // anything else is refused before decrypting.
    if (padding >= BlockSize) return SetBadData("Плохие данные (L2) S=%llu (>=%llu)", padding, BlockSize);
    std::string buf(data.substr(1));
    if (!CryptDecrypt(sessionKey_, true, buf)) return ApiFailed("CryptDecrypt.Block: ");
    Count(buf.size());
    // Takes off the lead block and the padding: 25 bytes of input leave 24 here, and 24 - 8 - 3
    // gives the 13 data bytes. Less than 1 is refused, as SessionEncrypt accepts no empty data.
    const long long plain = static_cast<long long>(buf.size()) - BlockSize - padding;
    if (plain < 1) {
        OPENSSL_cleanse(buf.data(), buf.size());
        return SetBadData("Плохие данные (L3) S=%lld (<=0)", plain);
    }
    out = buf.substr(BlockSize, static_cast<std::size_t>(plain));
    // out has its own copy by now; the decrypted bytes in buf are wiped before its memory is
    // freed.
    OPENSSL_cleanse(buf.data(), buf.size());
    return true;
}

bool TCSPCrypContext::EncryptSessionData(const void* bytes, std::int32_t count, std::string& out) {
    return Guarded("EncryptSessionData: ", [&] { return SessionEncrypt(bytes, count, out); });
}

bool TCSPCrypContext::EncryptSessionData(std::string_view text, std::string& out) {
    return FitsSessionCount(text.size()) &&
           EncryptSessionData(text.data(), static_cast<std::int32_t>(text.size()), out);
}

// The step reads *stream while the result grows in another string, so the input is not cleared
// under it, and a failure leaves the plaintext in stream. ReplaceOnSuccess turns a null stream
// away before the step uses it.
bool TCSPCrypContext::EncryptSessionStream(std::string* stream) {
    return ReplaceOnSuccess(stream, [&](std::string& out) { return EncryptSessionData(*stream, out); });
}

bool TCSPCrypContext::DecryptSessionData(const void* bytes, std::int32_t count, std::string& out) {
    return Guarded("DecryptSessionData: ", [&] { return SessionDecrypt(bytes, count, out); });
}

bool TCSPCrypContext::DecryptSessionData(std::string_view text, std::string& out) {
    return FitsSessionCount(text.size()) &&
           DecryptSessionData(text.data(), static_cast<std::int32_t>(text.size()), out);
}

bool TCSPCrypContext::DecryptSessionToStream(const void* bytes, std::int32_t count, std::string* stream) {
    return ReplaceOnSuccess(stream, [&](std::string& out) { return DecryptSessionData(bytes, count, out); });
}

// source and stream may be the same string, because the target is assigned only after decryption
// has finished. A null source fails and leaves the last error as it was.
bool TCSPCrypContext::DecryptSessionStream(const std::string* source, std::string* stream) {
    return source && FitsSessionCount(source->size()) &&
           DecryptSessionToStream(source->data(), static_cast<std::int32_t>(source->size()), stream);
}

// ---- TCSPSignContext -------------------------------------------------------------------

void TCSPSignContext::InitDefaults() {
    TCSPCrypContext::InitDefaults();
    // Kept apart from HashAlg, which serves keys made from passwords: for types other than GOST
    // that one is MD5, while signatures use SHA-1.
    SignHashAlg = IsGostType(ProviderType) ? CALG_GR3411 : CALG_SHA1;
}

// Signs with the AT_SIGNATURE key of the open container, whatever KeySpec says, and does not touch
// userKey_. The signature's size is asked for first, then the signature itself.
bool TCSPSignContext::SignData(std::string_view text, std::string& out) {
    return Guarded("SignData: ", [&] {
        ClearError();
        out.clear();
        ScopedHash hash;
        if (!CryptCreateHash(prov_, SignHashAlg, hash.get())) return ApiFailed("CryptCreateHash: ");
        if (!HashData(hash.get(), text, 0)) return false;
        std::uint32_t size = 0;
        if (!CryptSignHash(hash.get(), AT_SIGNATURE, nullptr, size)) return ApiFailed("CryptSignHash.GetSize: ");
        return CryptSignHash(hash.get(), AT_SIGNATURE, &out, size) || ApiFailed("CryptSignHash: ");
    });
}

// Checks against userKey_, so the signer's public key must be there first, for example through
// ImportKeyFromData, and SignHashAlg must be the one used for signing. A signature that does not
// match gives false with an API error, just as a failed call does.
bool TCSPSignContext::VerifyData(std::string_view text, std::string_view signature) {
    return Guarded("VerifyData: ", [&] {
        ClearError();
        ScopedHash hash;
        if (!CryptCreateHash(prov_, SignHashAlg, hash.get())) return ApiFailed("CryptCreateHash: ");
        if (!HashData(hash.get(), text, 0)) return false;
        return CryptVerifySignature(hash.get(), signature, userKey_) || ApiFailed("CryptVerifySignature: ");
    });
}
