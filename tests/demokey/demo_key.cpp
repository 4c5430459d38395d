// torg_demo_key: the demo user's order-signing key, made afresh for each run of the demo day
// (scripts/demo-common.sh).
//
//   torg_demo_key PROGRAM PASSWORD PUBLIC_KEY_FILE
//
// Makes an OpenPGP signing key (ed25519) with the engine that the terminal binds, in a key home
// under the system temporary folder (TMPDIR) that goes with the key's agent once the key is out.
// Its private part, protected by a random passphrase that the store keeps sealed with PASSWORD
// (the logon profile's cryptpass), and its public part go into the signing-key store where the
// terminal's copy PROGRAM looks for it: ".\CRIPTOXRAN\SecuKeyStore.CDS" beside it, named in
// section CRYPTO of its main settings file, whose trader preferences then name the private key
// as the order-signing key and keep the messages window where the trader left it on a new
// message (the demo's market prints a deal every few seconds: brought up for each, the window
// would take the keyboard from the order the trader types). The public key is written in ASCII
// armour to PUBLIC_KEY_FILE, for the server that checks the orders' signatures. Exits 0 when all
// is done, 2 on wrong arguments and 1 on any other failure, which it names on stderr.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "crypto/BSecureDigiSign.h"
#include "crypto/BSecureKeyStore.h"
#include "crypto/acPGPCore.h"
#include "crypto/acPGPProcs.h"
#include "crypto/acPGPUtils.h"
#include "crypto/autorize_tarvo.h"
#include "foundation/ConfigPaths.h"
#include "foundation/DebugLog.h"
#include "foundation/StartParams.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/TTorgClientParams.h"

namespace {

namespace fs = std::filesystem;

constexpr char kKeyId[] = "P/R/KTarvo/1";
constexpr char kPublicKeyId[] = "P/U/KTarvo/1";
constexpr char kUserId[] = "Демо-трейдер <demo@localhost>";
constexpr char kStoreFolder[] = "CRIPTOXRAN";
constexpr char kStoreName[] = "SecuKeyStore.CDS";
// Bytes of randomness in the private key's passphrase, written as hexadecimal digits.
constexpr std::size_t kPassphraseBytes = 24;
// An exported key of this kind takes under a kilobyte; the limit only stops a runaway engine.
constexpr std::size_t kExportLimit = 1 << 20;

// Attempts at making the key. The engine's agent, a daemon of its own, has been seen to fail
// once in a while on a loaded machine as it made the key ("Corrupted protection" reading back the
// key it had just stored), with nothing of this program's at fault.
constexpr int kMakeAttempts = 3;

[[noreturn]] void Fail(const std::string& text) { throw std::runtime_error(text); }

// A failure that the engine reports as its own.
struct EngineFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void Check(PGPError code, const char* what) {
    if (code == kPGPError_NoErr) return;
    const std::string text = std::string(what) + ": " + PGPErrorText(code);
    if (code == kPGPError_EngineFailed) throw EngineFault(text);
    Fail(text);
}

std::string Hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

struct MadeKey {
    std::string passphrase;
    std::string privateKey;  // ASCII armour, protected by the passphrase
    std::string publicKey;   // ASCII armour
};

// The engine's context (and with it the key home and its agent) ends before this returns.
MadeKey MakeKeyOnce() {
    PGPContextRef context;
    Check(PGPNewContext(context), "не создан контекст OpenPGP");
    MadeKey made;
    unsigned char random[kPassphraseBytes];
    Check(PGPContextGetRandomBytes(context.get(), random, sizeof random), "нет случайных чисел");
    made.passphrase = Hex(random, sizeof random);
    TPGPKey key;
    Check(PGPGenerateKey(context.get(), kUserId, made.passphrase, key), "ключ не создан");
    Check(PGPExport(context.get(), key, true, made.passphrase, kExportLimit, made.privateKey),
          "закрытый ключ не выгружен");
    Check(PGPExport(context.get(), key, false, {}, kExportLimit, made.publicKey), "открытый ключ не выгружен");
    return made;
}

// A fault of the engine's agent ends only that attempt: the next makes a new key in a new key
// home, with an agent of its own.
MadeKey MakeKey() {
    for (int attempt = 1;; ++attempt) {
        try {
            return MakeKeyOnce();
        } catch (const EngineFault& e) {
            if (attempt == kMakeAttempts) throw;
            std::fprintf(stderr, "torg_demo_key: попытка %d: %s; ключ создаётся заново\n", attempt, e.what());
        }
    }
}

// The store of the program's copy, holding the key's two parts.
void WriteStore(const MadeKey& made, const std::string& password) {
    const fs::path folder = fs::path(ProgramDir()) / kStoreFolder;
    fs::create_directories(folder);
    const fs::path file = folder / kStoreName;
    if (fs::exists(file)) Fail("хранилище ключей уже есть: " + file.string());
    TClientDataSet dataSet;
    CreateKeyStoreDataSet(dataSet);
    dataSet.SetFileName(file.string());
    TSecurityKeyStore store;
    if (store.OpenStore(&dataSet) != kKeyStoreOk) Fail("хранилище ключей не открыто");

    // The terminal deciphers the passphrase with the signing password it is given at logon.
    TDigiSignContext sealer(kPGPSecuPkgA);
    sealer.SetPassword(password);
    TSecurityKeyRecord privateKey;
    privateKey.purpose = "Подпись заявок";
    privateKey.keyData = made.privateKey;
    if (sealer.EncryptWithPassword(made.passphrase, privateKey.passphrase) != SCTX_OK)
        Fail("пароль ключа не зашифрован паролем подписи (нужно не меньше 8 знаков)");
    if (store.AddKey(ParseSecurityKeyId(kKeyId), privateKey) != kKeyStoreOk) Fail("закрытый ключ не записан");
    TSecurityKeyRecord publicKey;
    publicKey.purpose = privateKey.purpose;
    publicKey.keyData = made.publicKey;
    if (store.AddKey(ParseSecurityKeyId(kPublicKeyId), publicKey) != kKeyStoreOk) Fail("открытый ключ не записан");
    store.CloseStore();
}

// The settings as the terminal reads them: the store in section CRYPTO (the Verba folders left
// to their defaults), and the trader preferences naming the key and keeping the messages window
// in its place.
void WriteSettings() {
    autorize_tarvo_write_settings({std::string(".\\") + kStoreFolder + "\\", kStoreName, kKeyId, "", ""});
    ResetTorgClientParams();
    LoadTorgClientParams();
    TorgClientParams.zavdsignkeyident = kKeyId;
    TorgClientParams.infoautoactivate = false;
    if (!SaveTorgClientParams()) Fail("не записан файл настроек " + GetMainIniName());
}

void WritePublicKey(const std::string& path, const std::string& key) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << key;
    if (!out.flush()) Fail("не записан файл " + path);
}

void Run(const std::string& program, const std::string& password, const std::string& publicKeyFile) {
    SetProgramPath(fs::absolute(program).string());
    PGPLoadAndInit();
    if (!PGPLoaded()) Fail("не найдена программа OpenPGP (gpg)");
    const MadeKey made = MakeKey();
    WriteStore(made, password);
    WriteSettings();
    WritePublicKey(publicKeyFile, made.publicKey);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "torg_demo_key PROGRAM PASSWORD PUBLIC_KEY_FILE\n");
        return 2;
    }
    // The reasons that the crypto units log go to stderr.
    InstallLogState(
        std::make_unique<TTuz_global_var>([](int, int, const std::string& text, const std::string& category) {
            if (category == "error") std::fprintf(stderr, "torg_demo_key: %s\n", text.c_str());
        }));
    SetLogReady();
    int status = 0;
    try {
        Run(argv[1], argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "torg_demo_key: %s\n", e.what());
        status = 1;
    }
    PGPCleanup();
    InstallLogState(nullptr);
    return status;
}
