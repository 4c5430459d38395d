#pragma once
// The order desk's check of signed texts: an OpenPGP clear-signed text (after the line that
// names the signing key, which the check passes over) verified against the trusted public keys
// alone. The check reads the armour, the packets and the signature itself and verifies with
// OpenSSL in this process: the desk answers an order within the time of a loopback round trip,
// where running an engine program for each order would cost more than the rest of the call.
// Keys and signatures are version 4 EdDSA over Ed25519, the kind the terminal's keys are made
// of. Written apart from the terminal's OpenPGP binding, so that a fault of that binding is not
// mirrored here.
//
// Not locked: after it is made it only reads its keys.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace appserver {

class SignatureCheck {
public:
    // Reads the ASCII-armoured public keys; raises std::runtime_error when none of them is a
    // key that the check can verify with.
    explicit SignatureCheck(std::string_view armouredKeys);

    // The text that a trusted key signed (bytes as signed, the line end that closes the signed
    // block dropped); false, with a Russian fault, for an unsigned text, a signature that does not
    // read or verify, or one by another key.
    bool Verify(std::string_view signedText, std::string& text, std::string& fault) const;

    // One trusted key or subkey: its fingerprint (40 upper-case hexadecimal digits) and its
    // Ed25519 public key.
    struct Key {
        std::string fingerprint;
        std::array<unsigned char, 32> publicKey{};
    };

private:
    std::vector<Key> trusted_;
};

}  // namespace appserver
