#pragma once
// One side of a security session between the client and the application server: a short
// text-token handshake that proves both sides hold the same user name and password, and
// the encipherment of message data under a key text. The package decides only how data
// are enciphered: "PGPSecuPkgA" through the PGP security package, "AnyPkg" and
// "DummySecuPkg" by framing the data without enciphering them.
//
// Tokens are texts of fields separated by ';' in zero-filled buffers: 1024 bytes for the client's
// first token of the credential mode, 512 for every other token; credential records are 1024.
// A token is read up to its first zero byte, so a peer that sends the text alone is understood;
// a token with no text is refused.
// Token texts carry the user's name and password as the handshake has always sent them;
// they are never logged.
//
// A context has no lock; its owner serialises its use. Nothing here raises.

#include "crypto/BSecurePGP.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

enum TSecCtxStatus : std::uint8_t {
    SCTX_GENERAL_ERROR = 0,
    SCTX_INVALID_TOKEN = 1,
    SCTX_CONTINUE_NEEDED = 2,
    SCTX_COMPLETED = 3,
    SCTX_NOT_AUTHORIZED = 4,
    SCTX_MESSAGE_ALTERED = 5,
    SCTX_BAD_IN_DATA = 6,
    SCTX_NOT_FIND_KEY = 7,
    SCTX_NOT_VERIFIED = 8,
    SCTX_OK = 9,
};

// The status's name ("SCTX_OK" for 9); null for a value outside the enumeration.
const char* SecCtxStatusName(int status);

inline constexpr char kAnyPkg[] = "AnyPkg";
inline constexpr char kDummySecuPkg[] = "DummySecuPkg";
inline constexpr char kPGPSecuPkgA[] = "PGPSecuPkgA";
// Declared for the signature contexts; a security session does not accept it.
inline constexpr char kVERBASecuPkgA[] = "VERBASecuPkgA";

// Key texts of this length are message keys; shorter ones are refused as keys.
inline constexpr std::size_t kMessageKeyChars = 32;

// Message modes of "PGPSecuPkgA", carried in the high byte of the length argument.
inline constexpr int kMessageModePsw = 0;  // OpenPGP conventional encryption (any other value too)
inline constexpr int kMessageModeRC4 = 1;
inline constexpr int kMessageModeRC4Mixed = 2;
inline constexpr int kMessageModeCFB = 3;

class TSecurityContext {
public:
    TSecurityContext(std::string_view packageName, char side);
    ~TSecurityContext();
    TSecurityContext(const TSecurityContext&) = delete;
    TSecurityContext& operator=(const TSecurityContext&) = delete;

    // Frames data as "ENCODED_BY_WITH_PSW;" name ";" value ";", the header zero-filled to
    // 100 bytes when shorter, then the data; 0.
    int DummyEncrypt(std::string_view data, std::string& out);
    // The inverse: 10 for another first field or a frame shorter than 100 bytes, 11 when the
    // name is not the peer's; 0.
    int DummyDecrypt(std::string_view data, std::string& out);

    // Starts over with another package (an unaccepted name becomes "DummySecuPkg") and side;
    // clears the parameter, the peer, the flags, the mode and the step (the keys set by
    // SetEncryptKey and SetDecryptKey stay).
    void Init(std::string_view packageName, char side);
    // Once, with both texts non-empty: this side's name and password; 9, else 0.
    TSecCtxStatus UsedSecureParam(std::string_view name, std::string_view value);
    // Authority side, both texts non-empty, else 0; 4 before the handshake completed; 9 with
    // "CREDENTIALRECORD;" peer ";" value ";" first ";" second ";".
    TSecCtxStatus MakeCredentialRecord(std::string_view first, std::string_view second, std::string& out);

    // Handshake steps (statuses 2: send out and wait; 3: completed; 1: token refused; 0:
    // not allowed now). Both need UsedSecureParam first.
    TSecCtxStatus ClientStep(std::string_view token, std::string& out);
    TSecCtxStatus ServerStep(std::string_view token, std::string& out);

    // 32 random upper-case hexadecimal digits for "PGPSecuPkgA"; empty otherwise or on failure.
    std::string RandomKeyText();
    // A text of 32 or more characters becomes the key; an empty text clears it; 9. A shorter
    // text is refused: 0.
    TSecCtxStatus SetEncryptKey(std::string_view key);
    TSecCtxStatus SetDecryptKey(std::string_view key);

    // lengthAndMode: the data length in its low 24 bits (not more than data.size()), the
    // message mode in its high byte. Key: keyText when it is exactly 32 characters, else the
    // encipher (decipher) key, else the default key. 9 with out; 4 without a key before the
    // handshake completed; 0 otherwise.
    TSecCtxStatus EncryptMessage(std::string_view data, std::uint32_t lengthAndMode, std::string_view keyText,
                                 std::string& out);
    TSecCtxStatus DecryptMessage(std::string_view data, std::uint32_t lengthAndMode, std::string_view keyText,
                                 std::string& out);

    const std::string& PackageName() const { return packageName_; }
    char Side() const { return side_; }
    const std::string& ParamName() const { return paramName_; }
    const std::string& PeerName() const { return peerName_; }
    bool Completed() const { return completed_; }
    char Mode() const { return mode_; }
    int Step() const { return step_; }
    const std::string& ErrorText() const { return errorText_; }
    // Which key the last EncryptMessage or DecryptMessage used, by its source and, for keys
    // that are not the password's, a short fingerprint; never the key itself.
    const std::string& LastKey() const { return lastKey_; }

private:
    bool IsPGP() const;
    void ResetSession();
    TSecCtxStatus Transform(bool encrypt, std::string_view data, std::uint32_t lengthAndMode, std::string_view keyText,
                            std::string& out);

    std::string packageName_;
    char side_ = 0;
    std::string paramName_;
    std::string paramValue_;
    std::string peerName_;
    std::string defaultKey_;
    std::string encryptKey_;
    std::string decryptKey_;
    bool completed_ = false;
    char mode_ = 0;
    int step_ = 0;
    TPGPPrivContextRef package_;
    std::string errorText_;
    std::string lastKey_;
};

// A new context (never null). An unaccepted package name gives a context whose error text
// is "Create:'Unknown SecPkgName'"; a PGP context that cannot be made gives
// "Create:'InitSecurePkg returned ERROR'".
std::unique_ptr<TSecurityContext> SecurityContextCreate(std::string_view packageName, char side);
// Releases the context and its package context; an empty one is ignored.
void SP_DestroySecuContext(std::unique_ptr<TSecurityContext>& context);
