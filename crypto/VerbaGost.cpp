// ENGINE is deprecated in OpenSSL 3 but is the only way the GOST package makes and uses keys.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "crypto/VerbaGost.h"

#include "crypto/CryptoConstants.h"
#include "crypto/VerbaFiles.h"
#include "platform/TextCodec.h"
#include "platform/cryptoapi/OsslProviders.h"

#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxKeyNameChars = kVerbaKeyNameField - 1;
// Key files are a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxKeyFileBytes = 64 * 1024;

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, cryptoapi_detail::MdCtxFree>;

// Encrypted key files are refused rather than asked about on a terminal.
int NoPassphrase(char*, int, int, void*) { return -1; }

// A missing engine gives a null digest, so the md test in VerbaGostSign and VerbaGostVerify covers
// both cases.
const EVP_MD* Digest(ENGINE* e) { return e ? ENGINE_get_digest(e, NID_id_GostR3411_2012_256) : nullptr; }

// keyName must have passed VerbaKeyNameError: path's operator/ drops the folder when the right
// side is absolute. Folder "/k" and name "A1" with ".key" give "/k/A1.key".
std::string KeyFile(const std::string& folder, std::string_view keyName, const char* extension) {
    return (std::filesystem::path(folder) / (std::string(keyName) + extension)).string();
}

// Reads one PEM key and checks its kind. key is emptied first and is set only when the result is
// Ok. Missing leaves error unwritten, so the caller words that case itself.
VerbaKeyRead ReadKey(const std::string& file, bool priv, VerbaKeyPtr& key, std::string& error) {
    key.reset();
    if (::access(file.c_str(), F_OK) != 0) return VerbaKeyRead::Missing;
    // Loads the engine, whose key methods read GOST keys, on first use.
    VerbaGostMissingText();
    std::string text;
    if (!VerbaReadFile(file, text, error, priv, kMaxKeyFileBytes)) return VerbaKeyRead::Refused;
    // The memory BIO reads text in place without copying it; the size limit above keeps the cast
    // to int in range.
    BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    EVP_PKEY* pkey = nullptr;
    if (bio) {
        pkey = priv ? PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr)
                    : PEM_read_bio_PUBKEY(bio.get(), nullptr, NoPassphrase, nullptr);
    }
    // The BIO still points into text, so it goes before text is wiped.
    bio.reset();
    OPENSSL_cleanse(text.data(), text.size());
    ERR_clear_error();
    key = cryptoapi_detail::OwnPkey(pkey);
    // PEM can hold keys of other algorithms, such as RSA; those parse well and are refused here by
    // their id.
    if (!key || EVP_PKEY_get_base_id(key.get()) != NID_id_GostR3410_2012_256) {
        key.reset();
        error = "в файле «" + file + "» нет " + (priv ? "закрытого" : "открытого") +
                " ключа ГОСТ Р 34.10-2012 (256 бит) в виде PEM";
        return VerbaKeyRead::Refused;
    }
    return VerbaKeyRead::Ok;
}

// The PEM text of a key; empty when it cannot be written.
std::string Pem(EVP_PKEY* key, bool priv) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // The null cipher writes the private key unencrypted. ReadKey depends on that, since
    // NoPassphrase turns encrypted files away.
    if (!bio || (priv ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                      : PEM_write_bio_PUBKEY(bio.get(), key)) != 1)
        return {};
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    // data points into the BIO's own memory, so the text is copied out before that memory is wiped
    // and freed.
    std::string out(data, len > 0 ? static_cast<std::size_t>(len) : 0);
    // The memory BIO keeps its copy of a private key until it is freed.
    if (len > 0) OPENSSL_cleanse(data, static_cast<std::size_t>(len));
    return out;
}

}  // namespace

// Asking also loads the engine when it is not loaded yet, which is why ReadKey calls this and
// drops the text.
std::string VerbaGostMissingText() {
    if (cryptoapi_detail::GostEngine()) return {};
    const std::string why = cryptoapi_detail::GostEngineLoadText();
    return std::string("движок ГОСТ для OpenSSL не загружен (нужен пакет ") + cryptoapi_detail::kGostPackage + ")" +
           (why.empty() ? "" : ": " + why);
}

std::string VerbaKeyNameError(std::string_view keyName) {
    // The round trip leaves only characters of code page 1251 in the quoted name, so the message
    // can be shown even for a name refused for its characters.
    const std::string quoted = "«" + Cp1251ToUtf8(Utf8ToCp1251(keyName)) + "»";
    if (keyName.empty()) return "пустое имя ключа";
    if (!FitsCp1251(keyName) || Cp1251ToUtf8(Utf8ToCp1251(keyName)) != keyName)
        return "имя ключа " + quoted + " не записывается в кодировке 1251";
    // Counts characters, not UTF-8 bytes: 12 Cyrillic letters take 24 bytes here but 12 in code
    // page 1251, and are accepted.
    if (Utf8Length(keyName) > kMaxKeyNameChars)
        return "имя ключа " + quoted + " длиннее " + std::to_string(kMaxKeyNameChars) + " знаков";
    for (const char c : keyName)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "в имени ключа " + quoted + " управляющий знак";
    // The name becomes part of a file path in KeyFile; a separator or ".." could lead out of the
    // key folder.
    if (keyName.find_first_of("/\\") != std::string_view::npos || keyName.find("..") != std::string_view::npos)
        return "имя ключа " + quoted + " содержит путь";
    return {};
}

std::string VerbaPrivateKeyFile(const std::string& folder, std::string_view keyName) {
    return KeyFile(folder, keyName, ".key");
}

std::string VerbaPublicKeyFile(const std::string& folder, std::string_view keyName) {
    return KeyFile(folder, keyName, ".pub");
}

VerbaKeyRead VerbaReadPrivateKey(const std::string& file, VerbaKeyPtr& key, std::string& error) {
    return ReadKey(file, true, key, error);
}

VerbaKeyRead VerbaReadPublicKey(const std::string& file, VerbaKeyPtr& key, std::string& error) {
    return ReadKey(file, false, key, error);
}

// signature must have room for kVerbaGostSignatureSize bytes. len goes in as that room and comes
// back as the length written, and any other length is a failure.
bool VerbaGostSign(EVP_PKEY* key, std::string_view data, unsigned char* signature) {
    ENGINE* e = cryptoapi_detail::GostEngine();
    const EVP_MD* md = Digest(e);
    MdCtxPtr ctx(EVP_MD_CTX_new());
    std::size_t len = kVerbaGostSignatureSize;
    const bool ok = md && ctx && EVP_DigestSignInit(ctx.get(), nullptr, md, e, key) == 1 &&
                    EVP_DigestSign(ctx.get(), signature, &len, reinterpret_cast<const unsigned char*>(data.data()),
                                   data.size()) == 1 &&
                    len == kVerbaGostSignatureSize;
    if (!ok) ERR_clear_error();
    return ok;
}

// False covers both a signature that does not match and an engine that fails: EVP_DigestVerify
// returns 1 for a match only. The error queue is cleared either way, so that later OpenSSL calls
// do not find old entries.
bool VerbaGostVerify(EVP_PKEY* key, std::string_view data, const unsigned char* signature) {
    ENGINE* e = cryptoapi_detail::GostEngine();
    const EVP_MD* md = Digest(e);
    MdCtxPtr ctx(EVP_MD_CTX_new());
    const bool ok = md && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, md, e, key) == 1 &&
                    EVP_DigestVerify(ctx.get(), signature, kVerbaGostSignatureSize,
                                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    if (!ok) ERR_clear_error();
    return ok;
}

bool VerbaMakeKeyPair(const std::string& privateFolder, const std::string& publicFolder, std::string_view keyName,
                      std::string& error) {
    error = VerbaKeyNameError(keyName);
    if (!error.empty()) return false;
    error = VerbaGostMissingText();
    if (!error.empty()) return false;
    ENGINE* e = cryptoapi_detail::GostEngine();
    cryptoapi_detail::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_id(NID_id_GostR3410_2012_256, e));
    EVP_PKEY* made = nullptr;
    // The parameter set is a control of the key generation, so it goes between the init and the
    // generation itself.
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_ctrl_str(ctx.get(), "paramset", "A") <= 0 ||
        EVP_PKEY_keygen(ctx.get(), &made) != 1) {
        ERR_clear_error();
        error = "движок ГОСТ не создал пару ключей";
        return false;
    }
    const VerbaKeyPtr key = cryptoapi_detail::OwnPkey(made);
    std::string privateText = Pem(key.get(), true);
    const std::string publicText = Pem(key.get(), false);
    const std::string privateFile = VerbaPrivateKeyFile(privateFolder, keyName);
    bool ok = !privateText.empty() && !publicText.empty();
    if (!ok) error = "ключи не записаны в виде PEM";
    // An existing private file makes this fail, and ok then keeps the steps below from writing the
    // public file or removing the old private one.
    ok = ok && VerbaWriteNewFile(privateFile, privateText, 0600, error);
    OPENSSL_cleanse(privateText.data(), privateText.size());
    // Half a pair is not kept: when the public file cannot be made, the private file just written
    // is removed.
    if (ok && !VerbaWriteNewFile(VerbaPublicKeyFile(publicFolder, keyName), publicText, 0644, error)) {
        ::unlink(privateFile.c_str());
        ok = false;
    }
    return ok;
}
