#pragma once
// OpenPGP keys for the tests, made once per test process by the engine in a home of its own
// (ed25519, which is quick to make) and handed out in exported form.

#include <string>

namespace pgptest {

struct TestKey {
    std::string fingerprint;
    std::string publicKey;  // ASCII-armoured export
    std::string secretKey;  // ASCII-armoured export of the private key
};

// The passphrase that protects KeyC.
inline constexpr char kKeyCPassphrase[] = "Пароль ключа C";

// Binds the engine when it is not bound (a test that switched it off binds it again).
void BindEngine();
// A and B are not protected; C is protected by kKeyCPassphrase.
const TestKey& KeyA();
const TestKey& KeyB();
const TestKey& KeyC();
// The public keys of A and B in one block.
std::string PublicKeysAB();

// Whether any running process was started for the given key home.
bool ProcessUsesHome(const std::string& home);

}  // namespace pgptest
