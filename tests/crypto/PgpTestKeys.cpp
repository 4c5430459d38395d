#include "tests/crypto/PgpTestKeys.h"

#include "crypto/acPGPCore.h"
#include "platform/TextCodec.h"

#include <QProcess>
#include <QStringList>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <iterator>
#include <fstream>
#include <stdexcept>

namespace pgptest {
namespace {

struct KeySet {
    TestKey a, b, c;
};

// Runs the engine on home; a passphrase, as bytes, goes through its standard input.
std::string Run(const std::string& home, QStringList args, const std::string& passphrase = {}) {
    QProcess gpg;
    const QStringList common = {
        "--homedir", QString::fromStdString(home), "--batch", "--pinentry-mode", "loopback", "--passphrase-fd", "0"};
    gpg.start(QString::fromStdString(PGPData().path), common + args);
    gpg.write(passphrase.data(), static_cast<qint64>(passphrase.size()));
    gpg.write("\n");
    gpg.closeWriteChannel();
    if (!gpg.waitForFinished(60000) || gpg.exitStatus() != QProcess::NormalExit || gpg.exitCode() != 0)
        throw std::runtime_error("gpg failed: " + gpg.readAllStandardError().toStdString());
    return gpg.readAllStandardOutput().toStdString();
}

TestKey Make(const std::string& home, const char* uid, const std::string& passphrase) {
    Run(home, {"--quick-gen-key", uid, "ed25519", "sign", "never"}, passphrase);
    TestKey key;
    const std::string listing = Run(home, {"--with-colons", "--list-keys", QString("=") + uid});
    for (const QString& line : QString::fromStdString(listing).split('\n'))
        if (line.startsWith("fpr:")) {
            key.fingerprint = line.section(':', 9, 9).toStdString();
            break;
        }
    key.publicKey = Run(home, {"--armor", "--export", QString::fromStdString(key.fingerprint)});
    key.secretKey = Run(home, {"--armor", "--export-secret-keys", QString::fromStdString(key.fingerprint)}, passphrase);
    return key;
}

KeySet MakeAll() {
    BindEngine();
    std::string home = (std::filesystem::temp_directory_path() / "pgptestkeys-XXXXXX").string();
    if (!mkdtemp(home.data())) throw std::runtime_error("no key home");
    // A light protection count keeps the protected key quick to make and to use.
    std::ofstream(home + "/gpg-agent.conf") << "allow-loopback-pinentry\ns2k-count 65536\n";
    KeySet keys;
    keys.a = Make(home, "Test key A", "");
    keys.b = Make(home, "Test key B", "");
    // The engine reads passphrases as bytes; the program hands over their 1251 bytes.
    keys.c = Make(home, "Test key C", Utf8ToCp1251(kKeyCPassphrase));
    QProcess::execute(QString::fromStdString(PGPData().gpgconfPath),
                      {"--homedir", QString::fromStdString(home), "--kill", "all"});
    // The agent may still write into the home as it ends: try again until it is gone (the
    // limit only ends a hang).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::filesystem::exists(home) && std::chrono::steady_clock::now() < end) {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
        if (std::filesystem::exists(home)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return keys;
}

const KeySet& Keys() {
    static const KeySet keys = MakeAll();
    return keys;
}

}  // namespace

void BindEngine() {
    PGPSetEngineMissing(false);
    if (!PGPLoaded()) PGPLoadAndInit();
}

const TestKey& KeyA() { return Keys().a; }
const TestKey& KeyB() { return Keys().b; }
const TestKey& KeyC() { return Keys().c; }

std::string PublicKeysAB() { return KeyA().publicKey + KeyB().publicKey; }

bool ProcessUsesHome(const std::string& home) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        // A process may end while it is read: its command line then reads as an error.
        try {
            std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
            std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
            if (args.find(home) != std::string::npos) return true;
        } catch (const std::exception&) {}
    }
    return false;
}

}  // namespace pgptest
