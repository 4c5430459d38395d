#include "crypto/acPGPProcs.h"

#include "crypto/acPGPCore.h"
#include "crypto/acPGPUtils.h"
#include "foundation/DebugLog.h"
#include "platform/cryptoapi/OsslProviders.h"

#include <gpgme.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>
#include <thread>

extern char** environ;

struct TPGPContext {
    std::string home;
    std::string gpgconf;
    gpgme_ctx_t gpg = nullptr;
    // The bytes that the passphrase callback hands over during one operation; wiped after it.
    std::string passphrase;
    // The signing key last looked up and its fingerprint, kept for the signatures after it:
    // each look-up runs the engine program twice (its version, then the key listing), which
    // would more than double the time of every signature. Dropped when the key ring changes.
    gpgme_key_t signer = nullptr;
    std::string signerFingerprint;
};

namespace {

// The engine's settings for a context's home. Conventional encryption uses CAST5; the
// engine keeps no passphrase of a message, fetches no key from outside, and takes every
// key of the home at face value (the callers decide which keys they trust).
constexpr char kGpgConf[] =
    "s2k-cipher-algo CAST5\n"
    "no-symkey-cache\n"
    "no-auto-key-retrieve\n"
    "trust-model always\n";
// The agent forgets every passphrase at once and accepts them from the callback. The
// private keys it keeps in the home live only as long as the context, so it protects them
// with a light iteration count (which also sets the count of conventional encryption,
// the one OpenPGP SDK peers use).
constexpr char kAgentConf[] =
    "allow-loopback-pinentry\n"
    "default-cache-ttl 0\n"
    "max-cache-ttl 0\n"
    "s2k-count 65536\n";

// The binding's code for an engine result. Failures that the codes do not explain are
// logged with the engine's own words (which never carry data or passphrases).
PGPError FromEngine(gpgme_error_t err, const char* place) {
    switch (gpgme_err_code(err)) {
        case GPG_ERR_NO_ERROR: return kPGPError_NoErr;
        case GPG_ERR_BAD_PASSPHRASE:
        case GPG_ERR_NO_PASSPHRASE:
        case GPG_ERR_CANCELED: return kPGPError_BadPassphrase;
        case GPG_ERR_NO_DATA:
        case GPG_ERR_BAD_DATA:
        case GPG_ERR_INV_DATA:
        case GPG_ERR_DECRYPT_FAILED:
        case GPG_ERR_INV_ARMOR:
        case GPG_ERR_INV_PACKET: return kPGPError_CorruptData;
        case GPG_ERR_NO_SECKEY:
        case GPG_ERR_UNUSABLE_SECKEY:
        case GPG_ERR_EOF: return kPGPError_KeyNotFound;
        case GPG_ERR_ENOMEM: return kPGPError_OutOfMemory;
        default: {
            const std::string text = gpgme_strerror(err);
            PGPSetEngineErrorText(text);
            WriteLog(1, 1, std::string(place) + ": ошибка программы OpenPGP: " + text, "error");
            return kPGPError_EngineFailed;
        }
    }
}

bool Usable(const TPGPContext* context) { return context && context->gpg && PGPLoaded(); }

PGPError CheckContext(const TPGPContext* context) {
    if (!PGPLoaded()) return kPGPError_EngineMissing;
    return context && context->gpg ? kPGPError_NoErr : kPGPError_BadParams;
}

gpgme_error_t PassphraseCallback(void* hook, const char*, const char*, int previousWasBad, int fd) {
    // A wrong passphrase stays wrong: refuse at once instead of letting the engine ask again.
    if (previousWasBad) return gpg_error(GPG_ERR_BAD_PASSPHRASE);
    const auto* context = static_cast<const TPGPContext*>(hook);
    if (gpgme_io_writen(fd, context->passphrase.data(), context->passphrase.size()) != 0 ||
        gpgme_io_writen(fd, "\n", 1) != 0)
        return gpg_error_from_syserror();
    return 0;
}

// The passphrase of one operation, wiped when the operation ends.
class PassphraseScope {
public:
    PassphraseScope(TPGPContext* context, std::string_view passphrase) : context_(context) {
        context_->passphrase.assign(passphrase.data(), passphrase.size());
    }
    ~PassphraseScope() {
        OPENSSL_cleanse(context_->passphrase.data(), context_->passphrase.size());
        context_->passphrase.clear();
    }
    PassphraseScope(const PassphraseScope&) = delete;
    PassphraseScope& operator=(const PassphraseScope&) = delete;

private:
    TPGPContext* context_;
};

// Input handed to the engine without copying.
class InData {
public:
    explicit InData(std::string_view bytes) {
        if (gpgme_data_new_from_mem(&data_, bytes.data(), bytes.size(), 0) != 0) data_ = nullptr;
    }
    ~InData() { gpgme_data_release(data_); }
    InData(const InData&) = delete;
    InData& operator=(const InData&) = delete;
    gpgme_data_t get() const { return data_; }

private:
    gpgme_data_t data_ = nullptr;
};

// Output collected up to a limit; past it the engine's writes fail.
class OutData {
public:
    explicit OutData(std::size_t limit) : limit_(limit) {
        static gpgme_data_cbs callbacks{nullptr, &OutData::Write, nullptr, nullptr};
        if (gpgme_data_new_from_cbs(&data_, &callbacks, this) != 0) data_ = nullptr;
    }
    ~OutData() { gpgme_data_release(data_); }
    OutData(const OutData&) = delete;
    OutData& operator=(const OutData&) = delete;
    gpgme_data_t get() const { return data_; }
    bool overflow() const { return overflow_; }
    bool empty() const { return bytes_.empty(); }
    std::string take() { return std::move(bytes_); }

private:
    static ssize_t Write(void* handle, const void* buffer, std::size_t size) {
        auto* self = static_cast<OutData*>(handle);
        if (size > self->limit_ - std::min(self->limit_, self->bytes_.size()) || size > SSIZE_MAX) {
            self->overflow_ = true;
            errno = ENOSPC;
            return -1;
        }
        try {
            self->bytes_.append(static_cast<const char*>(buffer), size);
        } catch (const std::bad_alloc&) {
            errno = ENOMEM;
            return -1;
        }
        return static_cast<ssize_t>(size);
    }

    gpgme_data_t data_ = nullptr;
    std::string bytes_;
    std::size_t limit_;
    bool overflow_ = false;
};

// The result of an engine operation that wrote into out.
PGPError Finish(gpgme_error_t err, OutData& out, std::string& output, const char* place) {
    if (out.overflow()) return kPGPError_OutputTooLarge;
    if (err) return FromEngine(err, place);
    output = out.take();
    return kPGPError_NoErr;
}

bool WriteFile(const std::filesystem::path& file, const char* text) {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f << text;
    return static_cast<bool>(f.flush());
}

bool MakeHome(std::string& home) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return false;
    std::string pattern = (base / "pgpkeys-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))  // creates the folder with mode 0700
        return false;
    home = pattern;
    if (WriteFile(std::filesystem::path(home) / "gpg.conf", kGpgConf) &&
        WriteFile(std::filesystem::path(home) / "gpg-agent.conf", kAgentConf))
        return true;
    std::filesystem::remove_all(home, ec);
    home.clear();
    return false;
}

void RunGpgconf(const std::string& gpgconf, const std::string& home, const char* option, const char* value) {
    std::string args[] = {"gpgconf", "--homedir", home, option, value ? value : ""};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), value ? args[4].data() : nullptr,
                    nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, gpgconf.c_str(), nullptr, nullptr, argv, environ) != 0) return;
    int status = 0;
    // The tool ends as soon as it has told the home's helpers to stop.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

// Where the system offers a per-user runtime folder, the engine puts the sockets of its
// helpers there; otherwise into the home itself.
bool SocketsOutsideHome() {
    const std::string uid = std::to_string(::getuid());
    std::error_code ec;
    return std::filesystem::exists("/run/user/" + uid, ec) || std::filesystem::exists("/var/run/user/" + uid, ec);
}

// Stops whatever the engine started for the home, then removes the home.
void RemoveHome(const std::string& gpgconf, const std::string& home) {
    if (home.empty()) return;
    std::error_code ec;
    const bool outside = SocketsOutsideHome();
    // With the sockets in the home, a home without the agent's socket has no helper to stop.
    if (!gpgconf.empty() && (outside || std::filesystem::exists(std::filesystem::path(home) / "S.gpg-agent", ec))) {
        RunGpgconf(gpgconf, home, "--kill", "all");
        if (outside) RunGpgconf(gpgconf, home, "--remove-socketdir", nullptr);
    }
    // The agent saves its state into the home as it ends, after the kill has returned, so
    // removing may meet a file that appeared meanwhile: wait and try again, 2 s at most.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::remove_all(home, ec);
        if (!std::filesystem::exists(home, ec)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool SameKeyId(const std::string& fingerprint, std::string_view signer) {
    // A signature names its key by fingerprint or, for a bad one, by the 16-digit key id
    // that ends the fingerprint.
    if (signer.size() < 16 || signer.size() > fingerprint.size()) return false;
    return std::equal(signer.begin(), signer.end(), fingerprint.end() - static_cast<std::ptrdiff_t>(signer.size()),
                      [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
}

bool SignedBy(const TPGPKeyDB& db, std::string_view signer) {
    for (const TPGPKey& key : db.keys)
        for (const std::string& fpr : key.keyFingerprints)
            if (SameKeyId(fpr, signer)) return true;
    return false;
}

std::string Upper(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

void ForgetSigner(TPGPContext* context) {
    gpgme_key_unref(context->signer);
    context->signer = nullptr;
    context->signerFingerprint.clear();
}

// The key of the fingerprint with its private part: the one kept from the signature before,
// else looked up in the key ring and kept.
gpgme_error_t SignerKey(TPGPContext* context, const std::string& fingerprint, gpgme_key_t& key) {
    if (!context->signer || context->signerFingerprint != fingerprint) {
        ForgetSigner(context);
        gpgme_key_t found = nullptr;
        if (const gpgme_error_t err = gpgme_get_key(context->gpg, fingerprint.c_str(), &found, 1)) return err;
        context->signer = found;
        context->signerFingerprint = fingerprint;
    }
    key = context->signer;
    return 0;
}

// The key of the context's ring with that fingerprint, as the binding names it.
gpgme_error_t ReadKey(TPGPContext* context, const std::string& fpr, TPGPKey& k) {
    gpgme_key_t key = nullptr;
    if (const gpgme_error_t err = gpgme_get_key(context->gpg, fpr.c_str(), &key, 0)) return err;
    k.fingerprint = Upper(fpr.c_str());
    k.keyFingerprints.clear();
    for (gpgme_subkey_t sub = key->subkeys; sub; sub = sub->next)
        if (sub->fpr) k.keyFingerprints.push_back(Upper(sub->fpr));
    gpgme_key_unref(key);
    return 0;
}

// One line of text fit for an armour header.
std::string HeaderText(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    return line;
}

}  // namespace

void TPGPContextRelease::operator()(TPGPContext* context) const {
    if (!context) return;
    ForgetSigner(context);
    gpgme_release(context->gpg);
    RemoveHome(context->gpgconf, context->home);
    OPENSSL_cleanse(context->passphrase.data(), context->passphrase.size());
    delete context;
}

PGPError PGPNewContext(PGPContextRef& context) {
    context.reset();
    if (!PGPLoaded()) return kPGPError_EngineMissing;
    PGPContextRef made(new (std::nothrow) TPGPContext);
    if (!made) return kPGPError_OutOfMemory;
    const TPGPLibraryData& lib = PGPData();
    made->gpgconf = lib.gpgconfPath;
    if (!MakeHome(made->home)) {
        WriteLog(1, 1, "PGPNewContext: не создана папка ключей во временной папке", "error");
        return kPGPError_FileOpFailed;
    }
    gpgme_ctx_t gpg = nullptr;
    gpgme_error_t err = gpgme_new(&gpg);
    if (err) return FromEngine(err, "PGPNewContext");
    made->gpg = gpg;
    err = gpgme_set_protocol(gpg, GPGME_PROTOCOL_OpenPGP);
    if (!err)
        // The engine bound at start by name: without one GPGME takes its default engine.
        err = gpgme_ctx_set_engine_info(gpg, GPGME_PROTOCOL_OpenPGP, lib.path.empty() ? nullptr : lib.path.c_str(),
                                        made->home.c_str());
    if (!err) err = gpgme_set_pinentry_mode(gpg, GPGME_PINENTRY_MODE_LOOPBACK);
    if (!err) err = gpgme_set_keylist_mode(gpg, GPGME_KEYLIST_MODE_LOCAL);
    if (err) return FromEngine(err, "PGPNewContext");
    gpgme_set_offline(gpg, 1);
    gpgme_set_ctx_flag(gpg, "no-symkey-cache", "1");
    gpgme_set_passphrase_cb(gpg, &PassphraseCallback, made.get());
    context = std::move(made);
    return kPGPError_NoErr;
}

std::string PGPContextHome(const TPGPContext* context) { return context ? context->home : std::string(); }

PGPError PGPContextGetRandomBytes(TPGPContext* context, void* buffer, std::size_t length) {
    if (const PGPError err = CheckContext(context)) return err;
    if (!buffer || length > INT_MAX) return kPGPError_BadParams;
    return RAND_bytes(static_cast<unsigned char*>(buffer), static_cast<int>(length)) == 1 ? kPGPError_NoErr
                                                                                          : kPGPError_EngineFailed;
}

PGPError PGPImport(TPGPContext* context, std::string_view keyData, TPGPKeyDB& db) {
    db.keys.clear();
    if (const PGPError err = CheckContext(context)) return err;
    if (keyData.empty()) return kPGPError_BadParams;
    InData in(keyData);
    if (!in.get()) return kPGPError_OutOfMemory;
    ForgetSigner(context);
    if (const gpgme_error_t err = gpgme_op_import(context->gpg, in.get())) return FromEngine(err, "PGPImport");
    // The result lives only until the next operation: take the fingerprints out first. A
    // private key is reported twice, once for its public part.
    std::vector<std::string> imported;
    if (gpgme_import_result_t result = gpgme_op_import_result(context->gpg))
        for (gpgme_import_status_t s = result->imports; s; s = s->next)
            if (s->fpr && !s->result && std::find(imported.begin(), imported.end(), s->fpr) == imported.end())
                imported.push_back(s->fpr);
    for (const std::string& fpr : imported) {
        TPGPKey k;
        if (const gpgme_error_t err = ReadKey(context, fpr, k)) {
            db.keys.clear();
            return FromEngine(err, "PGPImport");
        }
        db.keys.push_back(std::move(k));
    }
    return kPGPError_NoErr;
}

PGPError PGPGenerateKey(TPGPContext* context, std::string_view userId, std::string_view passphrase, TPGPKey& key) {
    key = TPGPKey{};
    if (const PGPError err = CheckContext(context)) return err;
    if (userId.empty()) return kPGPError_BadParams;
    const std::string uid(userId);
    unsigned flags = GPGME_CREATE_SIGN | GPGME_CREATE_NOEXPIRE;
    if (passphrase.empty()) flags |= GPGME_CREATE_NOPASSWD;
    PassphraseScope pass(context, passphrase);
    if (const gpgme_error_t err = gpgme_op_createkey(context->gpg, uid.c_str(), "ed25519", 0, 0, nullptr, flags))
        return FromEngine(err, "PGPGenerateKey");
    // The result lives only until the next operation: its fingerprint is copied out first.
    gpgme_genkey_result_t made = gpgme_op_genkey_result(context->gpg);
    const std::string fpr = made && made->fpr ? made->fpr : "";
    if (fpr.empty()) return FromEngine(gpg_error(GPG_ERR_GENERAL), "PGPGenerateKey");
    if (const gpgme_error_t err = ReadKey(context, fpr, key)) return FromEngine(err, "PGPGenerateKey");
    return kPGPError_NoErr;
}

PGPError PGPExport(TPGPContext* context, const TPGPKey& key, bool exportPrivate, std::string_view passphrase,
                   std::size_t outputLimit, std::string& output) {
    output.clear();
    if (const PGPError err = CheckContext(context)) return err;
    gpgme_key_t held = nullptr;
    if (key.fingerprint.empty() || gpgme_get_key(context->gpg, key.fingerprint.c_str(), &held, exportPrivate) != 0)
        return kPGPError_KeyNotFound;
    gpgme_key_unref(held);
    OutData out(outputLimit);
    if (!out.get()) return kPGPError_OutOfMemory;
    gpgme_set_armor(context->gpg, 1);
    PassphraseScope pass(context, passphrase);
    gpgme_error_t err =
        gpgme_op_export(context->gpg, key.fingerprint.c_str(), exportPrivate ? GPGME_EXPORT_MODE_SECRET : 0, out.get());
    // The engine reports no failure of an export, it writes nothing: of a private key that the
    // ring holds, because the passphrase did not unlock it.
    if (!err && !out.overflow() && out.empty())
        err = gpg_error(exportPrivate ? GPG_ERR_BAD_PASSPHRASE : GPG_ERR_GENERAL);
    return Finish(err, out, output, "PGPExport");
}

PGPError PGPEncryptConventional(TPGPContext* context, std::string_view input, std::string_view passphrase,
                                int cipherAlgorithm, bool armor, std::size_t outputLimit, std::string& output) {
    output.clear();
    if (const PGPError err = CheckContext(context)) return err;
    if (cipherAlgorithm != kPGPCipherAlgorithm_CAST5) return kPGPError_UnknownAlgorithm;
    InData in(input);
    OutData out(outputLimit);
    if (!in.get() || !out.get()) return kPGPError_OutOfMemory;
    gpgme_set_armor(context->gpg, armor ? 1 : 0);
    gpgme_set_textmode(context->gpg, 0);
    PassphraseScope pass(context, passphrase);
    const gpgme_error_t err = gpgme_op_encrypt(context->gpg, nullptr, GPGME_ENCRYPT_SYMMETRIC, in.get(), out.get());
    return Finish(err, out, output, "PGPEncryptConventional");
}

PGPError PGPDecryptConventional(TPGPContext* context, std::string_view input, std::string_view passphrase,
                                std::size_t outputLimit, std::string& output) {
    output.clear();
    if (const PGPError err = CheckContext(context)) return err;
    InData in(input);
    OutData out(outputLimit);
    if (!in.get() || !out.get()) return kPGPError_OutOfMemory;
    PassphraseScope pass(context, passphrase);
    const gpgme_error_t err = gpgme_op_decrypt(context->gpg, in.get(), out.get());
    return Finish(err, out, output, "PGPDecryptConventional");
}

PGPError PGPClearSign(TPGPContext* context, std::string_view input, const TPGPKey& key, std::string_view passphrase,
                      std::string_view comment, std::size_t outputLimit, std::string& output) {
    output.clear();
    if (const PGPError err = CheckContext(context)) return err;
    if (key.fingerprint.empty()) return kPGPError_KeyNotFound;
    gpgme_key_t signer = nullptr;
    if (SignerKey(context, key.fingerprint, signer) != 0) return kPGPError_KeyNotFound;
    gpgme_signers_clear(context->gpg);
    if (const gpgme_error_t added = gpgme_signers_add(context->gpg, signer)) {
        ForgetSigner(context);
        return FromEngine(added, "PGPClearSign");
    }

    InData in(input);
    OutData out(outputLimit);
    PGPError result = kPGPError_OutOfMemory;
    if (in.get() && out.get()) {
        PassphraseScope pass(context, passphrase);
        gpgme_error_t err = gpgme_op_sign(context->gpg, in.get(), out.get(), GPGME_SIG_MODE_CLEAR);
        if (!err) {
            gpgme_sign_result_t signed_ = gpgme_op_sign_result(context->gpg);
            if (!signed_ || !signed_->signatures || signed_->invalid_signers) err = gpg_error(GPG_ERR_GENERAL);
        }
        result = Finish(err, out, output, "PGPClearSign");
    }
    gpgme_signers_clear(context->gpg);
    // A key that failed to sign is looked up afresh next time (it may have left the key ring).
    if (result) ForgetSigner(context);
    if (result || comment.empty()) return result;

    // Armour headers are not covered by the signature.
    static constexpr std::string_view kBegin = "-----BEGIN PGP SIGNATURE-----";
    const std::size_t begin = output.rfind(kBegin);
    const std::size_t lineEnd = begin == std::string::npos ? begin : output.find('\n', begin);
    if (lineEnd == std::string::npos) return kPGPError_NoErr;
    const std::string header = "Comment: " + HeaderText(comment) + "\n";
    if (output.size() + header.size() > outputLimit) {
        output.clear();
        return kPGPError_OutputTooLarge;
    }
    output.insert(lineEnd + 1, header);
    return kPGPError_NoErr;
}

PGPError PGPVerifyClearSigned(TPGPContext* context, std::string_view input, const TPGPKeyDB& db,
                              std::size_t outputLimit, std::string& output, TPGPSignatureEvent& event) {
    output.clear();
    event = TPGPSignatureEvent{};
    if (const PGPError err = CheckContext(context)) return err;
    InData in(input);
    OutData out(outputLimit);
    if (!in.get() || !out.get()) return kPGPError_OutOfMemory;
    const gpgme_error_t err = gpgme_op_verify(context->gpg, in.get(), nullptr, out.get());
    if (const PGPError result = Finish(err, out, output, "PGPVerifyClearSigned")) return result;
    gpgme_verify_result_t verified = gpgme_op_verify_result(context->gpg);
    if (!verified || !verified->signatures) {
        output.clear();
        return kPGPError_CorruptData;
    }
    for (gpgme_signature_t sig = verified->signatures; sig; sig = sig->next) {
        const std::string signer = sig->fpr ? sig->fpr : "";
        if (event.signer.empty()) event.signer = signer;
        if (!SignedBy(db, signer)) continue;
        event.signer = signer;
        event.checked = true;
        event.verified = gpgme_err_code(sig->status) == GPG_ERR_NO_ERROR;
        break;
    }
    return kPGPError_NoErr;
}

// ---- ciphers and hashes over OpenSSL ------------------------------------------------

struct TPGPSymmetricCipher {
    EVP_CIPHER* cfb = nullptr;
    std::size_t keySize = 0;
    std::size_t blockSize = 0;
};

struct TPGPCFB {
    const TPGPSymmetricCipher* cipher = nullptr;
    EVP_CIPHER_CTX* ctx = nullptr;
    unsigned char key[32] = {};
    unsigned char iv[16] = {};
    bool keySet = false;
    int direction = -1;  // -1 until the first call: 1 encrypt, 0 decrypt
};

struct TPGPHash {
    EVP_MD* md = nullptr;
    EVP_MD_CTX* ctx = nullptr;
};

void TPGPCipherRelease::operator()(TPGPSymmetricCipher* cipher) const {
    if (!cipher) return;
    EVP_CIPHER_free(cipher->cfb);
    delete cipher;
}

void TPGPCipherRelease::operator()(TPGPCFB* cfb) const {
    if (!cfb) return;
    EVP_CIPHER_CTX_free(cfb->ctx);
    OPENSSL_cleanse(cfb->key, sizeof cfb->key);
    delete cfb;
}

void TPGPCipherRelease::operator()(TPGPHash* hash) const {
    if (!hash) return;
    EVP_MD_CTX_free(hash->ctx);
    EVP_MD_free(hash->md);
    delete hash;
}

PGPError PGPNewSymmetricCipherContext(TPGPContext* context, int algorithm, PGPSymmetricCipherRef& cipher) {
    cipher.reset();
    if (!Usable(context)) return CheckContext(context);
    const char* name = algorithm == kPGPCipherAlgorithm_CAST5  ? "CAST5-CFB"
                       : algorithm == kPGPCipherAlgorithm_3DES ? "DES-EDE3-CFB"
                                                               : nullptr;
    if (!name) return kPGPError_UnknownAlgorithm;
    // CAST5 lives in OpenSSL's legacy provider, which the platform loads once.
    cryptoapi_detail::LegacyProviderLoaded();
    PGPSymmetricCipherRef made(new (std::nothrow) TPGPSymmetricCipher);
    if (!made) return kPGPError_OutOfMemory;
    made->cfb = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (!made->cfb) return kPGPError_UnknownAlgorithm;
    made->keySize = static_cast<std::size_t>(EVP_CIPHER_get_key_length(made->cfb));
    made->blockSize = algorithm == kPGPCipherAlgorithm_CAST5 || algorithm == kPGPCipherAlgorithm_3DES ? 8 : 16;
    cipher = std::move(made);
    return kPGPError_NoErr;
}

PGPError PGPGetSymmetricCipherSizes(const TPGPSymmetricCipher* cipher, std::size_t& keySize, std::size_t& blockSize) {
    keySize = blockSize = 0;
    if (!cipher) return kPGPError_BadParams;
    keySize = cipher->keySize;
    blockSize = cipher->blockSize;
    return kPGPError_NoErr;
}

PGPError PGPNewCFBContext(const TPGPSymmetricCipher* cipher, int interleave, PGPCFBRef& cfb) {
    cfb.reset();
    if (!cipher || interleave != 1) return kPGPError_BadParams;
    PGPCFBRef made(new (std::nothrow) TPGPCFB);
    if (!made) return kPGPError_OutOfMemory;
    made->cipher = cipher;
    made->ctx = EVP_CIPHER_CTX_new();
    if (!made->ctx) return kPGPError_OutOfMemory;
    cfb = std::move(made);
    return kPGPError_NoErr;
}

PGPError PGPInitCFB(TPGPCFB* cfb, const void* key, const void* iv) {
    if (!cfb || !key || !iv) return kPGPError_BadParams;
    std::copy_n(static_cast<const unsigned char*>(key), cfb->cipher->keySize, cfb->key);
    std::copy_n(static_cast<const unsigned char*>(iv), cfb->cipher->blockSize, cfb->iv);
    cfb->keySet = true;
    cfb->direction = -1;
    return kPGPError_NoErr;
}

namespace {

PGPError CFBRun(TPGPCFB* cfb, int direction, const void* in, std::size_t length, void* out) {
    if (!cfb || !cfb->keySet || (length && (!in || !out)) || length > INT_MAX) return kPGPError_BadParams;
    if (cfb->direction != direction) {
        if (cfb->direction != -1) return kPGPError_BadParams;
        if (EVP_CipherInit_ex2(cfb->ctx, cfb->cipher->cfb, cfb->key, cfb->iv, direction, nullptr) != 1)
            return kPGPError_EngineFailed;
        cfb->direction = direction;
    }
    int written = 0;
    if (length && EVP_CipherUpdate(cfb->ctx, static_cast<unsigned char*>(out), &written,
                                   static_cast<const unsigned char*>(in), static_cast<int>(length)) != 1)
        return kPGPError_EngineFailed;
    return static_cast<std::size_t>(written) == length ? kPGPError_NoErr : kPGPError_EngineFailed;
}

}  // namespace

PGPError PGPCFBEncrypt(TPGPCFB* cfb, const void* in, std::size_t length, void* out) {
    return CFBRun(cfb, 1, in, length, out);
}

PGPError PGPCFBDecrypt(TPGPCFB* cfb, const void* in, std::size_t length, void* out) {
    return CFBRun(cfb, 0, in, length, out);
}

PGPError PGPNewHashContext(TPGPContext* context, int algorithm, PGPHashRef& hash) {
    hash.reset();
    if (!Usable(context)) return CheckContext(context);
    const char* name = algorithm == kPGPHashAlgorithm_MD5    ? "MD5"
                       : algorithm == kPGPHashAlgorithm_SHA1 ? "SHA1"
                                                             : nullptr;
    if (!name) return kPGPError_UnknownAlgorithm;
    cryptoapi_detail::DefaultProviderLoaded();
    PGPHashRef made(new (std::nothrow) TPGPHash);
    if (!made) return kPGPError_OutOfMemory;
    made->md = EVP_MD_fetch(nullptr, name, nullptr);
    made->ctx = EVP_MD_CTX_new();
    if (!made->md || !made->ctx) return kPGPError_UnknownAlgorithm;
    if (EVP_DigestInit_ex2(made->ctx, made->md, nullptr) != 1) return kPGPError_EngineFailed;
    hash = std::move(made);
    return kPGPError_NoErr;
}

std::size_t PGPGetHashSize(const TPGPHash* hash) {
    return hash ? static_cast<std::size_t>(EVP_MD_get_size(hash->md)) : 0;
}

PGPError PGPContinueHash(TPGPHash* hash, const void* data, std::size_t length) {
    if (!hash || (length && !data)) return kPGPError_BadParams;
    return EVP_DigestUpdate(hash->ctx, data, length) == 1 ? kPGPError_NoErr : kPGPError_EngineFailed;
}

PGPError PGPFinalizeHash(TPGPHash* hash, void* out) {
    if (!hash || !out) return kPGPError_BadParams;
    if (EVP_DigestFinal_ex(hash->ctx, static_cast<unsigned char*>(out), nullptr) != 1 ||
        EVP_DigestInit_ex2(hash->ctx, hash->md, nullptr) != 1)
        return kPGPError_EngineFailed;
    return kPGPError_NoErr;
}
