#pragma once
// The order desk's check of signed texts: an OpenPGP clear-signed text (after the line that
// names the signing key, which the check passes over) verified by GPGME against the trusted
// public keys alone. The keys live in a key home of the check's own in the temporary folder,
// removed with the check; the engine is told not to start its agent, which importing public keys
// and verifying do not need. Written apart from the terminal's OpenPGP binding, so that a fault
// of that binding is not mirrored here.
//
// Not locked: one thread at a time (the desk serialises its calls).

#include <string>
#include <string_view>
#include <vector>

struct gpgme_context;

namespace appserver {

class SignatureCheck {
public:
    // Imports the ASCII-armoured public keys; raises std::runtime_error when the home cannot be
    // made or no key is imported.
    explicit SignatureCheck(std::string_view armouredKeys);
    ~SignatureCheck();
    SignatureCheck(const SignatureCheck&) = delete;
    SignatureCheck& operator=(const SignatureCheck&) = delete;

    // The text that a trusted key signed (bytes as signed, the line end that closes the signed
    // block dropped); false, with a Russian fault, for an unsigned text, a signature that does not
    // read or verify, or one by another key.
    bool Verify(std::string_view signedText, std::string& text, std::string& fault);

private:
    std::string home_;
    gpgme_context* context_ = nullptr;
    std::vector<std::string> trusted_;  // fingerprints of the trusted keys and their subkeys
};

}  // namespace appserver
