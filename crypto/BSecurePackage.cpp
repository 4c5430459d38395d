/*
 * Holds a security context for one side of a conversation: it proves the two sides to each other
 * by an exchange of text tokens, then enciphers and deciphers messages. UsedSecureParam must come
 * first, since it sets the name and value that the steps send and compare and the default message
 * key. The caller then carries the output of ClientStep to the peer's ServerStep and back until
 * both answer SCTX_COMPLETED. A side 'A' context that has completed can also issue a credential
 * record, with which its client opens a shorter exchange with another server. Messages go through
 * Transform, which picks the key and then either the OpenPGP package or a plain frame.
 */
#include "crypto/BSecurePackage.h"

#include "crypto/CryptoConstants.h"
#include "crypto/AnswerOr.h"
#include "platform/TextCodec.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

constexpr std::string_view kClientS1 = "CLIENT_SCTX_STATE_S1";
constexpr std::string_view kClientS2 = "CLIENT_SCTX_STATE_S2";
constexpr std::string_view kClientS3 = "CLIENT_SCTX_STATE_S3";
constexpr std::string_view kClientK1 = "CLIENT_SCTX_STATE_K1";
constexpr std::string_view kClientK2 = "CLIENT_SCTX_STATE_K2";
constexpr std::string_view kServerS1 = "SERVER_SCTX_STATE_S1";
constexpr std::string_view kServerS2 = "SERVER_SCTX_STATE_S2";
constexpr std::string_view kServerS3 = "SERVER_SCTX_STATE_S3";
constexpr std::string_view kServerK1 = "SERVER_SCTX_STATE_K1";
constexpr std::string_view kCredentialRecord = "CREDENTIALRECORD";
// Tokens travel in buffers of fixed sizes, the bytes after their text zero: a client's first
// token of the credential mode is the largest, since it carries the start of the record.
constexpr std::size_t kClientK1TokenSize = 1024;
constexpr std::size_t kClientTokenSize = 512;
constexpr std::size_t kServerTokenSize = 512;
constexpr std::size_t kCredentialRecordSize = 1024;
// The part of a credential record that the client's first token carries.
constexpr std::size_t kCredentialInToken = 200;
constexpr std::string_view kDummyFrame = "ENCODED_BY_WITH_PSW";
// Frames with short headers keep the data at this offset, as every earlier peer expects.
constexpr std::size_t kDummyHeaderSize = 100;
// DummyDecrypt's refusals: not a frame, a frame of another peer.
constexpr int kDummyNotFramed = 10;
constexpr int kDummyOtherPeer = 11;

bool Accepted(std::string_view name) { return name == kAnyPkg || name == kDummySecuPkg || name == kPGPSecuPkgA; }

// An unknown side becomes a client, so side_ is 'S', 'A' or 'C' after this.
char NormalSide(char side) { return side == 'S' || side == 'A' ? side : 'C'; }

// The next field of a token: up to the next ';', which is consumed, or the rest.
std::string_view NextField(std::string_view& rest) {
    // "A;B" gives "A", then "B", then empty fields for as long as it is asked. A missing field
    // therefore looks like an empty one, and callers compare the value instead of testing for the
    // end.
    const std::size_t semi = rest.find(';');
    const std::string_view field = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    return field;
}

// A token's text: its bytes up to the first zero. Peers that send only the text are read the same.
std::string_view TokenText(std::string_view token) { return token.substr(0, token.find('\0')); }

// The text in a buffer of `size` bytes, zero after it. A longer text (a name or password longer
// than the buffer allows) is sent whole rather than cut, so that such a user can still log on.
std::string Sized(std::string text, std::size_t size) {
    if (text.size() < size) text.resize(size, '\0');
    return text;
}

// A state token is accepted when it begins with the whole state text; shorter tokens are not.
bool BeginsWith(std::string_view token, std::string_view state) {
    return token.size() >= state.size() && token.substr(0, state.size()) == state;
}

// Closes each field, the last too: "A" and "B" give "A;B;". A field must not hold a ';' itself, as
// NextField would split it and shift the fields after it.
std::string Join(std::initializer_list<std::string_view> fields) {
    std::string out;
    for (std::string_view f : fields) {
        out += f;
        out += ';';
    }
    return out;
}

// Four hexadecimal digits of the key's SHA-256: enough to tell keys apart in a log line.
std::string KeyLabel(const char* source, std::string_view key) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // When no digest can be made the label is the source alone; the size test guards the two bytes
    // read below.
    if (EVP_Digest(key.data(), key.size(), digest, &size, EVP_sha256(), nullptr) != 1 || size < 2) return source;
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X", digest[0], digest[1]);
    return std::string(source) + " #" + text;
}

void Wipe(std::string& s) {
    // Cleansed before clear(), which sets the size to 0 and would leave nothing to overwrite.
    OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

}  // namespace

TSecurityContext::TSecurityContext(std::string_view packageName, char side) {
    // An unknown name does not raise. The object exists with an empty package name, and errorText_
    // is what tells the caller, who must look at it after creation.
    if (!Accepted(packageName)) {
        errorText_ = "Create:'Unknown SecPkgName'";
        return;
    }
    packageName_ = std::string(packageName);
    side_ = NormalSide(side);
    if (IsPGP() && InitSecurePkg(package_) != kSecuPkgOk) errorText_ = "Create:'InitSecurePkg returned ERROR'";
}

TSecurityContext::~TSecurityContext() {
    if (package_) DoneSecurePkg(package_);
    // The value is wiped along with the keys because the default key is made from it.
    Wipe(paramValue_);
    Wipe(defaultKey_);
    Wipe(encryptKey_);
    Wipe(decryptKey_);
}

// Only this exact name selects the OpenPGP package; under another accepted name Transform uses the
// plain frames.
bool TSecurityContext::IsPGP() const { return packageName_ == kPGPSecuPkgA; }

// Makes the context ready for a new UsedSecureParam and a new exchange. The keys set by
// SetEncryptKey and SetDecryptKey are kept.
void TSecurityContext::ResetSession() {
    paramName_.clear();
    Wipe(paramValue_);
    Wipe(defaultKey_);
    peerName_.clear();
    completed_ = false;
    mode_ = 0;
    step_ = 0;
}

// Unlike the constructor, takes an unknown name as kDummySecuPkg and reports no error.
void TSecurityContext::Init(std::string_view packageName, char side) {
    packageName_ = Accepted(packageName) ? std::string(packageName) : std::string(kDummySecuPkg);
    side_ = NormalSide(side);
    ResetSession();
    errorText_.clear();
    // A change away from OpenPGP releases the package and its imported keys; staying with OpenPGP
    // keeps the package that is there.
    if (!IsPGP()) {
        if (package_) DoneSecurePkg(package_);
    } else if (!package_ && InitSecurePkg(package_) != kSecuPkgOk) {
        errorText_ = "Create:'InitSecurePkg returned ERROR'";
    }
}

TSecCtxStatus TSecurityContext::UsedSecureParam(std::string_view name, std::string_view value) {
    // The parameter can be set once per session; a second call fails until ResetSession has
    // cleared paramName_.
    if (!paramName_.empty() || name.empty() || value.empty()) return SCTX_GENERAL_ERROR;
    paramName_ = std::string(name);
    paramValue_ = std::string(value);
    // In mode 'S' the steps compare the value on both sides, so both hold the same default key
    // afterwards without sending it as a key.
    defaultKey_ = std::string(kSessionKeyPrefix) + paramValue_;
    return SCTX_OK;
}

// Vouches for the client that this side has just completed with. first and second must be the name
// and value of the server the client will go to, since ServerStep there compares them with its
// own.
TSecCtxStatus TSecurityContext::MakeCredentialRecord(std::string_view first, std::string_view second,
                                                     std::string& out) {
    return AnswerOr(SCTX_GENERAL_ERROR, out, [&]() -> TSecCtxStatus {
        out.clear();
        if (side_ != 'A' || first.empty() || second.empty()) return SCTX_GENERAL_ERROR;
        if (!completed_) return SCTX_NOT_AUTHORIZED;
        out = Sized(Join({kCredentialRecord, peerName_, paramValue_, first, second}), kCredentialRecordSize);
        return SCTX_OK;
    });
}

// An empty first token starts mode 'S', with three tokens each way; a credential record as first
// token starts mode 'K', with two tokens from the client and one from the server. In mode 'K' the
// last call answers SCTX_COMPLETED with a token in out, which must still be sent, or the server
// never completes.
TSecCtxStatus TSecurityContext::ClientStep(std::string_view token, std::string& out) {
    return AnswerOr(SCTX_GENERAL_ERROR, out, [&]() -> TSecCtxStatus {
        out.clear();
        if (side_ != 'C' || completed_ || paramName_.empty()) return SCTX_GENERAL_ERROR;
        // A refusal goes back to step 0, so the next call starts the exchange anew; name and value
        // stay set.
        const auto refuse = [&] {
            step_ = 0;
            return SCTX_INVALID_TOKEN;
        };
        const std::string_view text = TokenText(token);
        if (step_ == 0) {
            if (!token.empty()) {
                // A credential record with no text proves nothing.
                if (text.empty()) return refuse();
                // The start of the record travels after this side's own fields; a record whose
                // text runs longer goes whole, since a cut one could never be accepted.
                out = Join({kClientK1, paramName_, paramValue_});
                // At least 200 bytes of the record go, if it has them, and more when its text is
                // longer: a text of 60 bytes travels with zeros up to 200, one of 260 travels as
                // 260.
                out += token.substr(0, std::max(kCredentialInToken, text.size()));
                out = Sized(std::move(out), kClientK1TokenSize);
                mode_ = 'K';
            } else {
                out = Sized(Join({kClientS1, paramName_, paramValue_}), kClientTokenSize);
                mode_ = 'S';
            }
            step_ = 1;
            return SCTX_CONTINUE_NEEDED;
        }
        if (mode_ == 'S' && step_ == 1) {
            std::string_view rest = text;
            if (NextField(rest) != kServerS1) return refuse();
            // Kept aside until the value has matched, so a refused token does not change
            // peerName_.
            const std::string_view peer = NextField(rest);
            if (NextField(rest) != paramValue_) return refuse();
            peerName_ = std::string(peer);
            out = Sized(std::string(kClientS2), kClientTokenSize);
            step_ = 2;
            return SCTX_CONTINUE_NEEDED;
        }
        if (mode_ == 'S' && step_ == 2) {
            if (!BeginsWith(text, kServerS2)) return refuse();
            out = Sized(std::string(kClientS3), kClientTokenSize);
            step_ = 3;
            return SCTX_CONTINUE_NEEDED;
        }
        if (mode_ == 'S' && step_ == 3) {
            if (!BeginsWith(text, kServerS3)) return refuse();
            // The last server token needs no answer, so out stays empty here.
            step_ = 4;
            completed_ = true;
            return SCTX_COMPLETED;
        }
        if (mode_ == 'K' && step_ == 1) {
            std::string_view rest = text;
            if (NextField(rest) != kServerK1) return refuse();
            // In this mode the server sends its name and no value.
            peerName_ = std::string(NextField(rest));
            out = Sized(std::string(kClientK2), kClientTokenSize);
            step_ = 2;
            completed_ = true;
            return SCTX_COMPLETED;
        }
        return refuse();
    });
}

// The counterpart of ClientStep for sides 'S' and 'A'. The client always begins, so an empty token
// is an error. A refused token leaves step_ as it was, unlike on the client side, and the awaited
// token can still follow.
TSecCtxStatus TSecurityContext::ServerStep(std::string_view token, std::string& out) {
    return AnswerOr(SCTX_GENERAL_ERROR, out, [&]() -> TSecCtxStatus {
        out.clear();
        if ((side_ != 'S' && side_ != 'A') || completed_ || token.empty() || paramName_.empty())
            return SCTX_GENERAL_ERROR;
        const std::string_view text = TokenText(token);
        if (step_ == 0) {
            std::string_view rest = text;
            const std::string_view first = NextField(rest);
            if (first == kClientS1) {
                const std::string_view peer = NextField(rest);
                if (NextField(rest) != paramValue_) return SCTX_INVALID_TOKEN;
                // The name is needed later: DummyDecrypt accepts frames from this peer only, and
                // MakeCredentialRecord writes it into the record.
                peerName_ = std::string(peer);
                out = Sized(Join({kServerS1, paramName_, paramValue_}), kServerTokenSize);
                mode_ = 'S';
                step_ = 1;
                return SCTX_CONTINUE_NEEDED;
            }
            if (first == kClientK1) {
                const std::string_view name = NextField(rest);
                const std::string_view value = NextField(rest);
                // Each NextField call consumes a field and || runs left to right, so the
                // comparisons must stay in the order of the token. For a server "srv" with value
                // "p2", the client "ann" must send
                // CLIENT_SCTX_STATE_K1;ann;p1;CREDENTIALRECORD;ann;p1;srv;p2; where the record
                // repeats the client's own name and value and then names this server.
                if (NextField(rest) != kCredentialRecord || NextField(rest) != name || NextField(rest) != value ||
                    NextField(rest) != paramName_ || NextField(rest) != paramValue_)
                    return SCTX_INVALID_TOKEN;
                out = Sized(Join({kServerK1, paramName_}), kServerTokenSize);
                peerName_ = std::string(name);
                mode_ = 'K';
                step_ = 1;
                return SCTX_CONTINUE_NEEDED;
            }
            return SCTX_INVALID_TOKEN;
        }
        if (mode_ == 'S' && step_ == 1 && BeginsWith(text, kClientS2)) {
            out = Sized(std::string(kServerS2), kServerTokenSize);
            step_ = 2;
            return SCTX_CONTINUE_NEEDED;
        }
        if (mode_ == 'S' && step_ == 2 && BeginsWith(text, kClientS3)) {
            out = Sized(std::string(kServerS3), kServerTokenSize);
            step_ = 3;
            // Completed on this side, but out still holds the token for which the client is
            // waiting.
            completed_ = true;
            return SCTX_COMPLETED;
        }
        if (mode_ == 'K' && step_ == 1 && BeginsWith(text, kClientK2)) {
            step_ = 2;
            completed_ = true;
            return SCTX_COMPLETED;
        }
        return SCTX_INVALID_TOKEN;
    });
}

// Gives 32 upper-case hexadecimal digits from 16 random bytes, or an empty text without the
// OpenPGP package or when the generator fails; the caller must test for empty.
std::string TSecurityContext::RandomKeyText() {
    if (!IsPGP() || !package_) return {};
    unsigned char bytes[16];
    if (SP_GetRandom(package_.get(), bytes, sizeof bytes) != kSecuPkgOk) return {};
    std::string text;
    for (int half = 0; half < 2; ++half) {
        unsigned long long v = 0;
        // Each half is read with its lowest byte first, whatever the machine's byte order: 01 02
        // 03 04 05 06 07 08 is written as 0807060504030201.
        for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[half * 8 + i];
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llX", v);
        text += digits;
    }
    OPENSSL_cleanse(bytes, sizeof bytes);
    return text;
}

TSecCtxStatus TSecurityContext::SetEncryptKey(std::string_view key) {
    // An empty key is allowed and removes the own key, so that Transform falls back to the default
    // one. A key that is too short is refused and the earlier key stays.
    if (!key.empty() && Utf8Length(key) < kMessageKeyChars) return SCTX_GENERAL_ERROR;
    Wipe(encryptKey_);
    encryptKey_ = std::string(key);
    return SCTX_OK;
}

TSecCtxStatus TSecurityContext::SetDecryptKey(std::string_view key) {
    // The same rule for the other direction; the two keys are independent, and setting one does
    // not touch the other.
    if (!key.empty() && Utf8Length(key) < kMessageKeyChars) return SCTX_GENERAL_ERROR;
    Wipe(decryptKey_);
    decryptKey_ = std::string(key);
    return SCTX_OK;
}

// The data follow the header unchanged. With name "ann" and value "p1" the header text is 27
// bytes, padded with zeros to 100; a header of 130 bytes is not cut, and the data start at 130.
int TSecurityContext::DummyEncrypt(std::string_view data, std::string& out) {
    out = Join({kDummyFrame, paramName_, paramValue_});
    if (out.size() < kDummyHeaderSize) out.resize(kDummyHeaderSize, '\0');
    out += data;
    return 0;
}

int TSecurityContext::DummyDecrypt(std::string_view data, std::string& out) {
    out.clear();
    std::string_view rest = data;
    if (data.size() < kDummyHeaderSize || NextField(rest) != kDummyFrame) return kDummyNotFramed;
    if (NextField(rest) != peerName_) return kDummyOtherPeer;
    // Skips the value field, so that rest begins just after the header text.
    NextField(rest);
    // data.size() - rest.size() is the length of the header text read so far. The larger of it and
    // 100 is where DummyEncrypt put the data: 100 for a header of 27 bytes, 130 for one of 130.
    const std::size_t start = std::max(kDummyHeaderSize, data.size() - rest.size());
    out = std::string(data.substr(start));
    return 0;
}

// Both directions share this path so that they choose the key and the cipher by the same rules.
// The mode is not recorded in the result, so decryption must be given the mode used for
// encryption.
TSecCtxStatus TSecurityContext::Transform(bool encrypt, std::string_view data, std::uint32_t lengthAndMode,
                                          std::string_view keyText, std::string& out) {
    return AnswerOr(SCTX_GENERAL_ERROR, out, [&]() -> TSecCtxStatus {
        errorText_.clear();
        lastKey_.clear();
        out.clear();
        // The top byte is the mode and the low 24 bits the length: 0x03000010 means mode 3 and 16
        // bytes. One message can thus hold 16,777,215 bytes at most.
        const int mode = static_cast<int>(lengthAndMode >> 24);
        const std::size_t length = lengthAndMode & 0xFFFFFFu;
        const std::string& ownKey = encrypt ? encryptKey_ : decryptKey_;
        const bool messageKey = Utf8Length(keyText) == kMessageKeyChars;
        // With a shorter key text and no own key the default key would serve, and that is allowed
        // only after the exchange has completed.
        if (Utf8Length(keyText) < kMessageKeyChars && ownKey.empty() && !completed_) return SCTX_NOT_AUTHORIZED;
        if (data.empty() || length == 0 || length > data.size()) return SCTX_GENERAL_ERROR;
        data = data.substr(0, length);

        std::string_view key;
        // The message key comes first, then the own key for this direction, then the default.
        // lastKey_ gets a label for the log, never the key.
        if (messageKey) {
            key = keyText;
            lastKey_ = KeyLabel("ключ сообщения", key);
        } else if (!ownKey.empty()) {
            key = ownKey;
            lastKey_ = KeyLabel(encrypt ? "ключ шифрования" : "ключ расшифровки", key);
        } else {
            key = defaultKey_;
            lastKey_ = "ключ по умолчанию";
        }

        std::string result;
        int code = 0;
        if (IsPGP()) {
            TPGPPrivContext* p = package_.get();
            switch (mode) {
                case kMessageModeRC4:
                    code = encrypt ? SP_EncryptRC4(p, key, data, result) : SP_DecryptRC4(p, key, data, result);
                    break;
                case kMessageModeRC4Mixed:
                    code =
                        encrypt ? SP_EncryptRC4Mixed(p, key, data, result) : SP_DecryptRC4Mixed(p, key, data, result);
                    break;
                case kMessageModeCFB:
                    code = encrypt ? SP_EncryptCFB(p, key, data, result) : SP_DecryptCFB(p, key, data, result);
                    break;
                // An unlisted mode is not an error: it means an OpenPGP message, in binary form
                // because of the 'B'.
                default:
                    code = encrypt ? SP_EncryptPsw(p, key, data, 'B', result) : SP_DecryptPsw(p, key, data, result);
                    break;
            }
        } else {
            // The frames use neither the mode nor the key, but the checks above apply to them as
            // well.
            code = encrypt ? DummyEncrypt(data, result) : DummyDecrypt(data, result);
        }
        // A decrypted message with nothing in it counts as a failure, even when the code is 0.
        if (code != 0 || (!encrypt && result.empty())) return SCTX_GENERAL_ERROR;
        out = std::move(result);
        return SCTX_OK;
    });
}

TSecCtxStatus TSecurityContext::EncryptMessage(std::string_view data, std::uint32_t lengthAndMode,
                                               std::string_view keyText, std::string& out) {
    return Transform(true, data, lengthAndMode, keyText, out);
}

TSecCtxStatus TSecurityContext::DecryptMessage(std::string_view data, std::uint32_t lengthAndMode,
                                               std::string_view keyText, std::string& out) {
    return Transform(false, data, lengthAndMode, keyText, out);
}

const char* SecCtxStatusName(int status) {
    // The status is the index, so the names must stay in the order of the status values. A status
    // outside the table gives a null pointer, which the caller must test before printing.
    static constexpr const char* kNames[] = {
        "SCTX_GENERAL_ERROR",   "SCTX_INVALID_TOKEN",
        "SCTX_CONTINUE_NEEDED", "SCTX_COMPLETED",
        "SCTX_NOT_AUTHORIZED",  "SCTX_MESSAGE_ALTERED",
        "SCTX_BAD_IN_DATA",     "SCTX_NOT_FIND_KEY",
        "SCTX_NOT_VERIFIED",    "SCTX_OK",
    };
    return status >= 0 && status < static_cast<int>(std::size(kNames)) ? kNames[status] : nullptr;
}

// The pointer is never null, even for a package name that was refused; the error text of the
// context tells that.
std::unique_ptr<TSecurityContext> SecurityContextCreate(std::string_view packageName, char side) {
    return std::make_unique<TSecurityContext>(packageName, side);
}

// Runs the destructor, which wipes the keys, and leaves the caller's pointer empty; a second call
// does nothing.
void SP_DestroySecuContext(std::unique_ptr<TSecurityContext>& context) { context.reset(); }
