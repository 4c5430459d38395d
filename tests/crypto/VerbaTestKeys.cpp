/*
 * Prepares the temporary folders and key pairs the Verba tests run on, and switches engine state
 * for the length of a scope. KeyFolders comes first and Make fills it through the key command.
 * OpenEngine or a signature context then reads the keys from its two folders.
 */
#include "tests/crypto/VerbaTestKeys.h"

#include "crypto/VerbaDefs.h"
#include "crypto/VerbaGost.h"
#include "platform/cryptoapi/CryptoApi.h"
#include "tests/support/TestSupport.h"

#include <filesystem>

namespace verbatest {

KeyFolders::KeyFolders() : private_(dir_.file("private")), public_(dir_.file("public")) {
    std::filesystem::create_directory(private_);
    // Leaves the private folder to its owner alone, whatever rights it was created with.
    std::filesystem::permissions(private_, std::filesystem::perms::owner_all);
    std::filesystem::create_directory(public_);
}

bool KeyFolders::Make(const std::string& name) const {
    return testsupport::Run({testsupport::BuildPath(TORG_VERBA_KEYGEN), private_, public_, name},
                            dir_.file("keygen.log")) == 0;
}

std::string KeyFolders::PrivateKey(const std::string& name) const { return VerbaPrivateKeyFile(private_, name); }

std::string KeyFolders::PublicKey(const std::string& name) const { return VerbaPublicKeyFile(public_, name); }

OpenEngine::OpenEngine(const KeyFolders& folders)
    : ok_(VerbaInit(folders.privateDir(), folders.publicDir()) == kVerbaOk) {}

OpenEngine::~OpenEngine() {
    // Closes only an opening that succeeded here, so a failed OpenEngine leaves the engine to
    // whoever holds it.
    if (ok_) VerbaDone();
}

GostEngineOff::GostEngineOff() { CryptSetGostEngineOffForTest(true); }

GostEngineOff::~GostEngineOff() { CryptSetGostEngineOffForTest(false); }

}  // namespace verbatest
