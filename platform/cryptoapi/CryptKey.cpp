// Session keys of the CryptoAPI stand-in: derivation from a hash value as the Microsoft
// providers do it, and RC4 / 3DES-CBC / GOST 28147-89-CFB encipherment with their
// final-flag semantics; key parameters and encipherment of pairs go to CryptPairs.cpp.
#define OPENSSL_SUPPRESS_DEPRECATED  // ENGINE: the GOST engine's cipher

#include "platform/cryptoapi/CryptObjects.h"
#include "platform/cryptoapi/CryptPairs.h"
#include "platform/cryptoapi/OsslProviders.h"

#include <openssl/engine.h>
#include <openssl/obj_mac.h>

#include <climits>

using cryptoapi_detail::CheckHandle;
using cryptoapi_detail::Fail;

namespace {

// Also serves as the block and IV length of GOST 28147-89, not just of DES.
constexpr std::size_t kDesBlock = 8;
constexpr std::size_t kGostKeyLen = 32;

// The key bytes for keyLen when the hash value is shorter: the start of
// hash(value ^ 64 x 0x36) || hash(value ^ 64 x 0x5C).
bool ExpandHashValue(ALG_ID hashAlg, const std::string& value, std::size_t keyLen, std::string& out) {
    // The SHA-1 branch takes everything that is not MD5. A GOST hash is 32 bytes, as long as the
    // longest key, so CryptDeriveKey never expands one.
    EVP_MD* md = EVP_MD_fetch(nullptr, hashAlg == CALG_MD5 ? "MD5" : "SHA1", nullptr);
    if (!md) return false;
    out.clear();
    bool ok = true;
    for (unsigned char pad : {0x36, 0x5C}) {
        unsigned char buf[64];
        // The value is treated as zero-extended to 64 bytes, so positions past its end hold the
        // bare pad byte.
        for (std::size_t i = 0; i < sizeof buf; ++i)
            buf[i] = static_cast<unsigned char>(pad ^ (i < value.size() ? static_cast<unsigned char>(value[i]) : 0));
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        ok = ok && EVP_Digest(buf, sizeof buf, digest, &len, md, nullptr) == 1;
        out.append(reinterpret_cast<const char*>(digest), len);
    }
    EVP_MD_free(md);
    // Two MD5 digests give 32 bytes and two SHA-1 digests give 40, enough for the 24 bytes of 3DES
    // and the 32 of GOST. The surplus at the end is cut off.
    if (!ok || out.size() < keyLen) return false;
    out.resize(keyLen);
    return true;
}

// DES keys carry odd parity in the low bit of every byte.
void SetOddParity(std::string& key) {
    // The low bit is cleared first and set only if the other seven hold an even number of ones:
    // 0x03 becomes 0x02, and 0x00 becomes 0x01.
    for (char& ch : key) {
        unsigned char c = static_cast<unsigned char>(ch) & 0xFE;
        if (__builtin_popcount(c) % 2 == 0) c |= 1;
        ch = static_cast<char>(c);
    }
}

// Keys the cipher context only when a chain begins or changes direction. While the direction stays
// the same the running state is kept, so data may arrive in several calls. Anything that must
// restart from the IV sets the chain to Idle, and the next call here reinitialises. OpenSSL's own
// padding is turned off because Transform adds and strips it.
bool StartChain(CryptKeyObject& k, CryptKeyObject::Chain want) {
    if (k.chain == want) return true;
    const int enc = want == CryptKeyObject::Chain::Encrypting ? 1 : 0;
    const auto* key = reinterpret_cast<const unsigned char*>(k.key.data());
    // RC4 keys have no IV and pass null.
    const auto* iv = k.iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(k.iv.data());
    EVP_CIPHER_CTX* ctx = k.ctx.get();
    // RC4's key length must be set before the key is, or OpenSSL takes its default.
    const bool ok = EVP_CIPHER_CTX_reset(ctx) == 1 &&
                    EVP_CipherInit_ex2(ctx, k.cipher.get(), nullptr, nullptr, enc, nullptr) == 1 &&
                    EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(k.key.size())) == 1 &&
                    EVP_CipherInit_ex2(ctx, nullptr, key, iv, enc, nullptr) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) == 1;
    // A half-initialised context must not pass for a running chain, so a failure goes back to
    // Idle.
    k.chain = ok ? want : CryptKeyObject::Chain::Idle;
    return ok ? true : Fail(NTE_FAIL);
}

// Works on a copy so that a failing call leaves the caller's data as it was.
bool Transform(CryptKeyObject& k, bool final, std::string& io, CryptKeyObject::Chain dir) {
    std::string data = io;
    const bool block = k.alg == CALG_3DES;
    const bool encrypt = dir == CryptKeyObject::Chain::Encrypting;
    // Leaves room for a full block of padding, so that the padded length still fits the int that
    // EVP_CipherUpdate takes.
    if (data.size() > static_cast<std::size_t>(INT_MAX) - kDesBlock) return Fail(ERROR_INVALID_PARAMETER);
    if (block) {
        if (encrypt && final) {
            // Padding is always added, and each added byte holds the count: 5 bytes get three of
            // 0x03, while 8 bytes get a whole extra block of 0x08.
            const std::size_t pad = kDesBlock - data.size() % kDesBlock;
            data.append(pad, static_cast<char>(pad));
        }
        // Without the final flag 3DES accepts whole blocks only, since nothing is buffered between
        // calls. A final decryption also needs at least one block, because the padding is read
        // from its last byte.
        if (data.size() % kDesBlock != 0 || (!encrypt && final && data.empty())) {
            k.chain = CryptKeyObject::Chain::Idle;
            return Fail(NTE_BAD_DATA);
        }
    }
    if (!StartChain(k, dir)) return false;
    int outLen = 0;
    auto* buf = reinterpret_cast<unsigned char*>(data.data());
    // Runs in place. With whole blocks and no OpenSSL padding, or with a stream-like cipher, the
    // output is as long as the input, so the size of data stays right. Empty input skips the call.
    if (!data.empty() && EVP_CipherUpdate(k.ctx.get(), buf, &outLen, buf, static_cast<int>(data.size())) != 1) {
        k.chain = CryptKeyObject::Chain::Idle;
        return Fail(NTE_FAIL);
    }
    // Done before the padding check, so a message with bad padding still ends its chain and the
    // next call starts from the IV.
    if (final) k.chain = CryptKeyObject::Chain::Idle;
    if (block && !encrypt && final) {
        const std::size_t pad = static_cast<unsigned char>(data.back());
        bool good = pad >= 1 && pad <= kDesBlock;
        // Each of the last pad bytes must equal pad; a tail of 02 03 03 fails because its third
        // byte from the end is not 03.
        for (std::size_t i = 0; good && i < pad; ++i)
            good = static_cast<unsigned char>(data[data.size() - 1 - i]) == pad;
        if (!good) return Fail(NTE_BAD_DATA);
        data.resize(data.size() - pad);
    }
    io = std::move(data);
    return true;
}

}  // namespace

// Takes the key from the start of the hash value, or from its expansion when the value is too
// short. MD5's 16 bytes serve RC4 directly but are expanded for the 24 of 3DES. The caller owns
// the resulting handle.
bool CryptDeriveKey(HCRYPTPROV prov, ALG_ID alg, HCRYPTHASH base, std::uint32_t flags, HCRYPTKEY& key) {
    key = nullptr;
    if (!CheckHandle(prov) || !CheckHandle(base)) return false;
    std::size_t keyLen = 0;
    if (alg == CALG_RC4)
        keyLen = 16;
    else if (alg == CALG_3DES)
        keyLen = 24;
    else if (alg == CALG_G28147 && prov->type == PROV_GOST_INFOTECS)
        keyLen = kGostKeyLen;
    else
        return Fail(NTE_BAD_ALGID);
    // The upper half of flags may name the key length in bits. Zero accepts the algorithm's fixed
    // length, and any other number must match it: 0x00800000 asks for 128 bits, which only RC4
    // satisfies.
    const std::uint32_t bits = flags >> 16;
    if ((flags & 0xFFFF & ~CRYPT_EXPORTABLE) || (bits != 0 && bits != keyLen * 8)) return Fail(NTE_BAD_FLAGS);
    // Finishes the base hash as a side effect, so it takes no more data afterwards, even if a
    // later step here fails.
    if (!CryptFinishHash(*base)) return false;

    std::string bytes;
    if (base->value.size() >= keyLen)
        bytes = base->value.substr(0, keyLen);
    else if (!ExpandHashValue(base->alg, base->value, keyLen, bytes))
        return Fail(NTE_FAIL);
    std::unique_ptr<CryptKeyObject> k = cryptoapi_detail::MakeSessionKey(alg, std::move(bytes));
    if (!k) return false;
    key = k.release();
    return true;
}

namespace cryptoapi_detail {

// Only picks the cipher and allocates its context; StartChain sets the key at first use. The
// length of keyBytes is not checked here, so callers must pass the right number of bytes for alg.
std::unique_ptr<CryptKeyObject> MakeSessionKey(ALG_ID alg, std::string keyBytes) {
    auto k = std::make_unique<CryptKeyObject>();
    k->alg = alg;
    k->key = std::move(keyBytes);
    if (alg == CALG_RC4) {
        // OpenSSL 3 keeps RC4 in its legacy provider, so the fetch below depends on that provider
        // being loaded.
        if (!LegacyProviderLoaded()) return Fail(NTE_PROV_DLL_NOT_FOUND), nullptr;
        k->cipher.reset(EVP_CIPHER_fetch(nullptr, "RC4", nullptr));
    } else if (alg == CALG_3DES) {
        SetOddParity(k->key);
        // The IV is all zeros until KP_IV sets another.
        k->iv.assign(kDesBlock, '\0');
        k->cipher.reset(EVP_CIPHER_fetch(nullptr, "DES-EDE3-CBC", nullptr));
    } else if (alg == CALG_G28147) {
        ENGINE* e = GostEngine();
        if (!e) return Fail(NTE_PROVIDER_DLL_FAIL), nullptr;
        k->iv.assign(kDesBlock, '\0');
        k->cipher.reset(const_cast<EVP_CIPHER*>(ENGINE_get_cipher(e, NID_id_Gost28147_89)));
    } else {
        return Fail(NTE_BAD_ALGID), nullptr;
    }
    if (!k->cipher) return Fail(NTE_PROV_DLL_NOT_FOUND), nullptr;
    k->ctx.reset(EVP_CIPHER_CTX_new());
    if (!k->ctx) return Fail(NTE_FAIL), nullptr;
    return k;
}

}  // namespace cryptoapi_detail

// The object's destructor wipes the key bytes and any agreed secret before the memory is freed.
bool CryptDestroyKey(HCRYPTKEY key) {
    if (!CheckHandle(key)) return false;
    delete key;
    return true;
}

// Handles parameters given as bytes. A session key takes only KP_IV, of which the first 8 bytes
// are used and any further ones ignored. RC4 ignores the value altogether, and the call merely
// restarts its chain.
bool CryptSetKeyParam(HCRYPTKEY key, std::uint32_t param, std::string_view value) {
    if (!CheckHandle(key)) return false;
    if (key->asym) return cryptoapi_detail::SetPairParam(*key, param, value);
    if (param != KP_IV) return Fail(NTE_BAD_TYPE);
    if (key->alg == CALG_3DES || key->alg == CALG_G28147) {
        if (value.size() < kDesBlock) return Fail(NTE_BAD_DATA);
        key->iv.assign(value.substr(0, kDesBlock));
    }
    // StartChain reads the IV only when a chain begins, so without this reset a new IV would not
    // take effect in a running chain.
    key->chain = CryptKeyObject::Chain::Idle;
    return true;
}

bool CryptSetKeyParam(HCRYPTKEY key, std::uint32_t param, std::uint32_t value) {
    if (!CheckHandle(key)) return false;
    // An agreed key has no cipher until its algorithm is chosen here.
    if (param == KP_ALGID && key->alg == CALG_AGREEDKEY_ANY) return cryptoapi_detail::SetAgreedAlg(*key, value);
    // Each block cipher has one fixed mode, so setting KP_MODE can only confirm it and restart the
    // chain. Zero marks keys without a mode, such as RC4.
    const std::uint32_t mode = key->alg == CALG_3DES ? CRYPT_MODE_CBC : key->alg == CALG_G28147 ? CRYPT_MODE_CFB : 0;
    if (param != KP_MODE || mode == 0) return Fail(NTE_BAD_TYPE);
    if (value != mode) return Fail(NTE_BAD_DATA);
    key->chain = CryptKeyObject::Chain::Idle;
    return true;
}

bool CryptGetKeyParam(HCRYPTKEY key, std::uint32_t param, std::uint32_t& value) {
    if (!CheckHandle(key)) return false;
    if (key->asym) return cryptoapi_detail::GetPairParam(*key->asym, param, value);
    const bool block = key->alg == CALG_3DES || key->alg == CALG_G28147;
    switch (param) {
        case KP_ALGID: value = key->alg; return true;
        case KP_KEYLEN: value = static_cast<std::uint32_t>(key->key.size() * 8); return true;
        // Reported in bits, like the key length: 64 for 3DES and GOST, 0 for RC4.
        case KP_BLOCKLEN: value = block ? kDesBlock * 8 : 0; return true;
        case KP_MODE:
            if (!block) return Fail(NTE_BAD_TYPE);
            value = key->alg == CALG_3DES ? CRYPT_MODE_CBC : CRYPT_MODE_CFB;
            return true;
    }
    return Fail(NTE_BAD_TYPE);
}

// Byte-valued parameters exist only for pairs. On entry size is the caller's room and on return
// the full length, as HandOut sets it.
bool CryptGetKeyParam(HCRYPTKEY key, std::uint32_t param, std::string* value, std::uint32_t& size) {
    if (!CheckHandle(key)) return false;
    if (!key->asym) return Fail(NTE_BAD_TYPE);
    std::string bytes;
    if (!cryptoapi_detail::GetPairBytes(*key->asym, param, bytes)) return false;
    return cryptoapi_detail::HandOut(std::move(bytes), value, size);
}

// RSA keys ignore the final flag, since each call is one complete block operation. A key without a
// cipher, such as an agreed key with no algorithm chosen yet, is refused.
bool CryptEncrypt(HCRYPTKEY key, bool final, std::string& data) {
    if (!CheckHandle(key)) return false;
    if (key->asym) return cryptoapi_detail::RsaTransform(*key->asym, true, data);
    if (!key->cipher) return Fail(NTE_BAD_KEY);
    return Transform(*key, final, data, CryptKeyObject::Chain::Encrypting);
}

bool CryptDecrypt(HCRYPTKEY key, bool final, std::string& data) {
    if (!CheckHandle(key)) return false;
    if (key->asym) return cryptoapi_detail::RsaTransform(*key->asym, false, data);
    if (!key->cipher) return Fail(NTE_BAD_KEY);
    return Transform(*key, final, data, CryptKeyObject::Chain::Decrypting);
}

// Computes the output length without encrypting. Only the final 3DES call grows the data, by the
// same rule as Transform: 5 becomes 8 and 8 becomes 16. For RSA the answer is the modulus size
// whatever len was.
bool CryptEncryptSize(HCRYPTKEY key, bool final, std::uint32_t& len) {
    if (!CheckHandle(key)) return false;
    if (key->asym) return cryptoapi_detail::RsaBlockSize(*key->asym, len);
    if (!key->cipher) return Fail(NTE_BAD_KEY);
    if (key->alg == CALG_3DES && final) {
        if (len > UINT32_MAX - kDesBlock) return Fail(ERROR_INVALID_PARAMETER);
        len += static_cast<std::uint32_t>(kDesBlock - len % kDesBlock);
    }
    return true;
}
