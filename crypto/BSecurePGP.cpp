/*
 * Wraps the OpenPGP engine, the CFB cipher and the RC4 string ciphers in calls that answer a plain
 * result code. InitSecurePkg builds the context that the other calls need, and DoneSecurePkg
 * releases it. Keys are imported under a name into one of the context's two lists, where signing
 * and verification later look them up by that name. The encipherment calls use only the context
 * and a passphrase, never the imported keys. Most routines clear the output first, work in a local
 * string and move it out on success, so a failed call leaves nothing half made.
 */
#include "crypto/BSecurePGP.h"

#include "crypto/AnswerOr.h"
#include "crypto/CryptoConstants.h"
#include "crypto/mxCompress.h"
#include "platform/TextCodec.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr std::size_t kMinPassphraseChars = 8;
constexpr std::size_t kMinOutputLimit = std::size_t{1} << 20;
constexpr unsigned char kInterleaveMask = 0x88;

// Output limit of the engine's encoding and decoding: max(32 x input, 1 MiB).
std::size_t OutputLimit(std::size_t inputSize) {
    // The test comes before the multiplication, which would wrap for a huge input and give a tiny
    // limit. The 1 MiB floor serves up to 32,768 bytes of input (32,768 x 32 = 1,048,576); 40,000
    // bytes give 1,280,000.
    if (inputSize > std::numeric_limits<std::size_t>::max() / 32) return std::numeric_limits<std::size_t>::max();
    return std::max(inputSize * 32, kMinOutputLimit);
}

// A passphrase's bytes wiped when they go out of scope.
class Secret {
public:
    // Holds the code-page-1251 copy made here; the caller's own text is not touched.
    explicit Secret(std::string_view text) : bytes_(Utf8ToCp1251(text)) {}
    ~Secret() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
    // Not copyable, so there is one buffer to wipe and one destructor that wipes it.
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    const std::string& bytes() const { return bytes_; }
    // The engine reads a passphrase as one line.
    bool fitsEngine() const { return bytes_.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos; }

private:
    std::string bytes_;
};

// The length is counted in characters of the UTF-8 text, not in bytes: eight Cyrillic letters take
// 16 bytes but count as 8.
bool CheckArgs(const TPGPPrivContext* ctx, std::string_view passphrase, std::string_view data) {
    return ctx && !data.empty() && Utf8Length(passphrase) >= kMinPassphraseChars;
}

// Answers end() for an unknown name. The iterator points into the vector, so an import or erase in
// the same list makes it invalid.
std::vector<TPGPImportedKey>::iterator FindKey(std::vector<TPGPImportedKey>& keys, std::string_view name) {
    return std::find_if(keys.begin(), keys.end(), [&](const TPGPImportedKey& k) { return k.name == name; });
}

int ImportKey(TPGPPrivContext* ctx, std::vector<TPGPImportedKey>& keys, std::string_view keyName,
              std::string_view keyData) {
    // The old key goes before the new data is even parsed. After a failed import the name
    // therefore finds nothing, and signing under it answers kPGPError_KeyNotFound instead of using
    // the replaced key.
    if (auto old = FindKey(keys, keyName); old != keys.end()) keys.erase(old);
    TPGPImportedKey key;
    key.name = std::string(keyName);
    if (const PGPError err = PGPImport(ctx->sdk.get(), keyData, key.db)) return err;
    // SP_SignBuffer takes keys.front() without looking further, so a set of none or of several
    // must not get into the list.
    if (key.db.keys.size() != 1) return kSecuPkgNotOneKey;
    keys.push_back(std::move(key));
    return kSecuPkgOk;
}

// CFB encipherment or decipherment of data under the hash of the passphrase bytes.
int CFBCipher(TPGPPrivContext* ctx, bool encrypt, int cipherAlgorithm, int hashAlgorithm, const std::string& passphrase,
              std::string_view data, std::string& out) {
    out.clear();
    if (data.empty()) return kSecuPkgCFBNoData;
    TPGPContext* sdk = ctx->sdk.get();
    PGPSymmetricCipherRef cipher;
    if (const PGPError err = PGPNewSymmetricCipherContext(sdk, cipherAlgorithm, cipher)) return err;
    std::size_t keySize = 0;
    std::size_t blockSize = 0;
    if (const PGPError err = PGPGetSymmetricCipherSizes(cipher.get(), keySize, blockSize)) return err;
    PGPCFBRef cfb;
    if (const PGPError err = PGPNewCFBContext(cipher.get(), 1, cfb)) return err;

    // Starts as zeros, so when the hash is shorter than the buffer the bytes after it are defined.
    unsigned char key[64] = {};
    // Declared right after the buffer, so that each later return, the error ones included, wipes
    // the key.
    struct Wipe {
        unsigned char* key;
        ~Wipe() { OPENSSL_cleanse(key, 64); }
    } wipe{key};
    PGPHashRef hash;
    if (const PGPError err = PGPNewHashContext(sdk, hashAlgorithm, hash)) return err;
    // Must stand before PGPFinalizeHash, which writes the whole digest into key and would run past
    // its 64 bytes.
    if (PGPGetHashSize(hash.get()) > sizeof key) return kSecuPkgHashTooLong;
    if (const PGPError err = PGPContinueHash(hash.get(), passphrase.data(), passphrase.size())) return err;
    if (const PGPError err = PGPFinalizeHash(hash.get(), key)) return err;
    if (const PGPError err = PGPInitCFB(cfb.get(), key, kCFBInitVector)) return err;

    try {
        out.resize(data.size());
    } catch (const std::bad_alloc&) {
        return kSecuPkgCFBNoMemory;
    }
    // The feedback state lives in cfb from one call to the next, so the pieces must go through in
    // order. The last may be short: with 8-byte blocks, 20 bytes go as 8, 8 and 4, and the output
    // is as long as the input.
    for (std::size_t pos = 0; pos < data.size(); pos += blockSize) {
        const std::size_t n = std::min(blockSize, data.size() - pos);
        const PGPError err = encrypt ? PGPCFBEncrypt(cfb.get(), data.data() + pos, n, out.data() + pos)
                                     : PGPCFBDecrypt(cfb.get(), data.data() + pos, n, out.data() + pos);
        // The CFB callers ignore the code and look only at whether the output is empty, so the
        // blocks already done must be dropped here.
        if (err) {
            out.clear();
            return err;
        }
    }
    return kSecuPkgOk;
}

}  // namespace

// The tag is compared over all 16 bytes, its closing zero included, before anything is released.
// The new context is built in a local and moved to ctx only when the engine has started.
int InitSecurePkg(TPGPPrivContextRef& ctx) {
    if (ctx && std::memcmp(ctx->tag, kPrivContextTag, sizeof kPrivContextTag) != 0) return kSecuPkgNotPrivContext;
    if (ctx) DoneSecurePkg(ctx);
    auto made = std::make_unique<TPGPPrivContext>();
    std::memcpy(made->tag, kPrivContextTag, sizeof kPrivContextTag);
    if (const PGPError err = PGPNewContext(made->sdk)) return err;
    ctx = std::move(made);
    return kSecuPkgOk;
}

int DoneSecurePkg(TPGPPrivContextRef& ctx) {
    if (!ctx) return kSecuPkgBadArgument;
    // The keys are released before the engine context through which they were imported.
    ctx->publicKeys.clear();
    ctx->privateKeys.clear();
    ctx->sdk.reset();
    ctx.reset();
    return kSecuPkgOk;
}

int SP_GetRandom(TPGPPrivContext* ctx, void* buffer, int length) {
    // Zero and negative lengths are refused before the cast, which would turn -1 into an enormous
    // size.
    if (!ctx || !buffer || length <= 0) return kSecuPkgBadArgument;
    return PGPContextGetRandomBytes(ctx->sdk.get(), buffer, static_cast<std::size_t>(length));
}

int SP_EncryptPsw(TPGPPrivContext* ctx, std::string_view passphrase, std::string_view data, char selector,
                  std::string& out) {
    return AnswerOr(kPGPError_OutOfMemory, out, [&] {
        out.clear();
        const Secret pass(passphrase);
        // Two forms of the passphrase are tested: the length on the text as given, the line breaks
        // and zero bytes on the converted copy that the engine will read.
        if (!CheckArgs(ctx, passphrase, data) || !pass.fitsEngine()) return kSecuPkgBadArgument;
        std::string result;
        // An engine error and an empty result both become kSecuPkgEncodeFailed; the engine's own
        // code is not passed on.
        if (PGPEncryptConventional(ctx->sdk.get(), data, pass.bytes(), kPGPCipherAlgorithm_CAST5, selector == 'A',
                                   OutputLimit(data.size()), result) ||
            result.empty())
            return kSecuPkgEncodeFailed;
        out = std::move(result);
        return kSecuPkgOk;
    });
}

int SP_DecryptPsw(TPGPPrivContext* ctx, std::string_view passphrase, std::string_view data, std::string& out) {
    return AnswerOr(kPGPError_OutOfMemory, out, [&] {
        out.clear();
        const Secret pass(passphrase);
        if (!CheckArgs(ctx, passphrase, data) || !pass.fitsEngine()) return kSecuPkgBadArgument;
        std::string result;
        // The limit follows from the enciphered size: a message of 1,000 bytes may decode to 1 MiB
        // at most.
        if (PGPDecryptConventional(ctx->sdk.get(), data, pass.bytes(), OutputLimit(data.size()), result))
            return kSecuPkgDecodeFailed;
        if (result.empty()) return kSecuPkgEncodeFailed;
        out = std::move(result);
        return kSecuPkgOk;
    });
}

// The context is only tested for presence, since the routine works without it. The passphrase goes
// to the routine as the text it is, not through Secret, so line breaks are not refused here.
int SP_StringCipher(TPGPPrivContext* ctx, TSecuStringCipher routine, std::string_view passphrase, std::string_view data,
                    std::string& out) {
    out.clear();
    if (!routine) return kSecuPkgNoCipherRoutine;
    if (!CheckArgs(ctx, passphrase, data)) return kSecuPkgBadArgument;
    out = routine(data, passphrase, false);
    // The routine reports no code, so an empty string is the one sign of failure.
    return out.empty() ? kSecuPkgFirstStepFailed : kSecuPkgOk;
}

int SP_EncryptRC4(TPGPPrivContext* ctx, std::string_view passphrase, std::string_view data, std::string& out) {
    return SP_StringCipher(ctx, &StrEncryptRC4, passphrase, data, out);
}

int SP_DecryptRC4(TPGPPrivContext* ctx, std::string_view passphrase, std::string_view data, std::string& out) {
    return SP_StringCipher(ctx, &StrDecryptRC4, passphrase, data, out);
}

int SP_EncryptRC4Mixed(TPGPPrivContext* ctx, std::string_view passphrase, std::string_view data, std::string& out) {
    return SP_StringCipher(ctx, &StrEncryptRC4Mixed, passphrase, data, out);
}

int SP_DecryptRC4Mixed(TPGPPrivContext* ctx, std::string_view passphrase, std::string_view data, std::string& out) {
    return SP_StringCipher(ctx, &StrDecryptRC4Mixed, passphrase, data, out);
}

// Compresses, interleaves filler bytes, then enciphers. The passphrase is only hashed, never read
// as a line, so fitsEngine is not asked.
int SP_EncryptCFB(TPGPPrivContext* ctx, std::string_view passphrase, std::string_view data, std::string& out) {
    return AnswerOr(kPGPError_OutOfMemory, out, [&] {
        out.clear();
        if (!CheckArgs(ctx, passphrase, data)) return kSecuPkgBadArgument;
        const std::string packed = CompressStrTo(data, 0);
        if (packed.empty()) return kSecuPkgFirstStepFailed;
        // Filler bytes that only hide the stream's structure; the generator's bytes serve.
        std::string mixed(packed.size() * 2, '\0');
        // The filler goes into the first half of mixed and is spread over the whole by the loop
        // below.
        if (SP_GetRandom(ctx, mixed.data(), static_cast<int>(packed.size())) != kSecuPkgOk)
            return kSecuPkgFirstStepFailed;
        // Runs from the end so that no filler byte is overwritten before it is read: step i writes
        // 2i and 2i+1, and later steps read below i. Three bytes turn r0 r1 r2 into r0 p0 r1 p1 r2
        // p2; going forward, step 0 would already have replaced r1.
        for (std::size_t i = packed.size(); i-- > 0;) {
            mixed[2 * i] = mixed[i];
            // The same XOR undoes itself in SP_DecryptCFB: 0x78 becomes 0xF0 here and 0x78 again
            // there.
            mixed[2 * i + 1] = static_cast<char>(static_cast<unsigned char>(packed[i]) ^ kInterleaveMask);
        }
        const Secret pass(passphrase);
        std::string result;
        CFBCipher(ctx, true, kPGPCipherAlgorithm_CAST5, kPGPHashAlgorithm_MD5, pass.bytes(), mixed, result);
        if (result.empty()) return kSecuPkgFirstStepFailed;
        out = std::move(result);
        return kSecuPkgOk;
    });
}

int SP_DecryptCFB(TPGPPrivContext* ctx, std::string_view passphrase, std::string_view data, std::string& out) {
    return AnswerOr(kPGPError_OutOfMemory, out, [&] {
        out.clear();
        if (!CheckArgs(ctx, passphrase, data)) return kSecuPkgBadArgument;
        const Secret pass(passphrase);
        std::string mixed;
        // CFB yields bytes under whatever passphrase it is given, so a wrong one is not noticed at
        // this step; the call is refused when decompression gives nothing.
        CFBCipher(ctx, false, kPGPCipherAlgorithm_CAST5, kPGPHashAlgorithm_MD5, pass.bytes(), data, mixed);
        std::string packed(mixed.size() / 2, '\0');
        // Takes the bytes at 1, 3, 5 and so on and skips the filler at the even places. An odd
        // last byte is ignored: 7 bytes give 3.
        for (std::size_t i = 0; i < packed.size(); ++i)
            packed[i] = static_cast<char>(static_cast<unsigned char>(mixed[2 * i + 1]) ^ kInterleaveMask);
        std::string result = DecompressStrTo(packed, 0);
        if (result.empty()) return kSecuPkgFirstStepFailed;
        out = std::move(result);
        return kSecuPkgOk;
    });
}

int SP_ImportPrivateKey(TPGPPrivContext* ctx, std::string_view keyName, std::string_view keyData) {
    // Each kind has its own list, so one name can hold a private and a public key, and replacing
    // one leaves the other.
    return AnswerOr(kPGPError_OutOfMemory,
                    [&] { return ctx ? ImportKey(ctx, ctx->privateKeys, keyName, keyData) : kSecuPkgBadArgument; });
}

int SP_ImportPublicKey(TPGPPrivContext* ctx, std::string_view keyName, std::string_view keyData) {
    return AnswerOr(kPGPError_OutOfMemory,
                    [&] { return ctx ? ImportKey(ctx, ctx->publicKeys, keyName, keyData) : kSecuPkgBadArgument; });
}

int SP_SignBuffer(TPGPPrivContext* ctx, std::string_view keyName, std::string_view passphrase, std::string_view data,
                  std::string& out) {
    return AnswerOr(kPGPError_OutOfMemory, out, [&] {
        out.clear();
        const Secret pass(passphrase);
        // CheckArgs is not used, so the 8-character minimum does not apply to a key's own
        // passphrase.
        if (!ctx || data.empty() || !pass.fitsEngine()) return kSecuPkgBadArgument;
        const auto key = FindKey(ctx->privateKeys, keyName);
        if (key == ctx->privateKeys.end()) return kPGPError_KeyNotFound;
        return PGPClearSign(ctx->sdk.get(), data, key->db.keys.front(), pass.bytes(), Utf8ToCp1251(keyName),
                            OutputLimit(data.size()), out);
    });
}

int SP_VerifyBuffer(TPGPPrivContext* ctx, std::string_view keyName, std::string_view data, std::string& out) {
    return AnswerOr(kPGPError_OutOfMemory, out, [&] {
        out.clear();
        if (!ctx || data.empty()) return kSecuPkgBadArgument;
        // An unknown name is not refused at once but verified against an empty key set, which ends
        // in kSecuPkgDecodeFailed because no signature gets checked.
        static const TPGPKeyDB kNoKeys;
        const auto key = FindKey(ctx->publicKeys, keyName);
        const TPGPKeyDB& keys = key == ctx->publicKeys.end() ? kNoKeys : key->db;
        std::string result;
        TPGPSignatureEvent event;
        // checked is tested before verified, which keeps "no signature by this key" (12) apart
        // from "the signature is bad" (13). The text reaches out only after both tests.
        if (PGPVerifyClearSigned(ctx->sdk.get(), data, keys, OutputLimit(data.size()), result, event) || !event.checked)
            return kSecuPkgDecodeFailed;
        if (!event.verified) return kSecuPkgEncodeFailed;
        out = std::move(result);
        return kSecuPkgOk;
    });
}

int SP_SignFile(TPGPPrivContext*, std::string_view, const std::string&, const std::string&) {
    return kSecuPkgNotImplemented;
}

int SP_VerifyFile(TPGPPrivContext*, std::string_view, const std::string&, const std::string&) {
    return kSecuPkgNotImplemented;
}
