/*
 * Signs and verifies buffers and files through one of two back ends, picked once by package name:
 * the PGP package or the Verba engine. PGP signing and verifying depend on FindKey, which searches
 * keys_ and then the attached store; the package is then addressed by the text that KeyName makes.
 * A signed PGP buffer opens with a prefix, which VerifyBuff reads back to learn which key to ask
 * for. Verba signing needs a successful InitVerba first, and verifying takes the signer's name
 * from the engine's result. SetPassword has to precede the fetch of a private key from the store,
 * whose passphrase is deciphered with that password.
 */
#include "crypto/BSecureDigiSign.h"

#include "crypto/AnswerOr.h"
#include "foundation/mxFiles.h"
#include "platform/TextCodec.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>

namespace {

constexpr std::string_view kPrefixWord = "BSecurityKeyId";
constexpr std::size_t kMinPasswordChars = 8;
// Signed data shorter than this cannot carry a prefix.
constexpr std::size_t kMinSignedSize = 30;
// The longest prefix up to its ')': the word, '(', kind, '/', type, '/', six name bytes,
// '/', eleven digits of a signed 32-bit number, ')'.
constexpr std::size_t kPrefixScan = 14 + 1 + 1 + 1 + 1 + 1 + 6 + 1 + 11 + 1;
// A file's prefix is looked for in its last bytes.
constexpr std::size_t kFileTail = 50;
// Identifier texts shorter than this ("P/R/A/1") cannot name a key.
constexpr std::size_t kMinIdText = 7;

// Keeps the identifier's own type: signing with P/R/ABC/5 writes BSecurityKeyId(P/R/ABC/5) and a
// line end, and it is ReadPrefix that turns the type into 'U' later.
std::string Prefix(const BSecurityKeyId& id) {
    return Utf8ToCp1251(std::string(kPrefixWord) + "(" + FormatSecurityKeyId(id) + ")\r\n");
}

// The key identifier of a prefix found in text, with type 'U'; false when text carries none.
bool ReadPrefix(std::string_view text, BSecurityKeyId& id) {
    // The bracket has to follow the word at once. For BSecurityKeyId(P/R/ABC/5) at the start of
    // text, open is 14 and close is 24, so 24 - 14 - 1 = 9 characters are parsed, above the
    // minimum of 7.
    const std::size_t word = text.find(kPrefixWord);
    if (word == std::string_view::npos) return false;
    const std::size_t open = word + kPrefixWord.size();
    if (open >= text.size() || text[open] != '(') return false;
    const std::size_t close = text.find(')', open);
    if (close == std::string_view::npos || close - open - 1 < kMinIdText) return false;
    id = ParseSecurityKeyId(Cp1251ToUtf8(text.substr(open + 1, close - open - 1)));
    // The prefix may name the private key that signed, while checking needs the public key of the
    // same name and number.
    id.type = 'U';
    return true;
}

// The last kFileTail bytes of a file; false when it cannot be read or is shorter.
bool ReadTail(const std::string& path, std::string& tail) {
    std::ifstream f(path, std::ios::binary);
    if (!f || !f.seekg(0, std::ios::end)) return false;
    // A failed tellg gives -1, which the size test below refuses together with files under 50
    // bytes; a file of exactly 50 is read whole.
    const std::streamoff size = f.tellg();
    if (size < static_cast<std::streamoff>(kFileTail) || !f.seekg(size - static_cast<std::streamoff>(kFileTail)))
        return false;
    // Sized before the read, because read fills existing characters and does not grow the string.
    tail.assign(kFileTail, '\0');
    return static_cast<bool>(f.read(tail.data(), static_cast<std::streamsize>(kFileTail)));
}

// The overwrite must come before clear, which sets the size to 0 and would leave nothing to
// overwrite. OPENSSL_cleanse is used since a plain memset of a buffer about to be dropped may be
// optimised away.
void Wipe(std::string& s) {
    OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

}  // namespace

// Failures are told through errorText_ only. An unknown name leaves packageName_ empty, so IsPGP
// and IsVerba both answer false; a failed InitSecurePkg still leaves the context marked as PGP.
// The Verba engine is not started here but by InitVerba.
TDigiSignContext::TDigiSignContext(std::string_view packageName) {
    if (packageName == kPGPSecuPkgA) {
        packageName_ = kPGPSecuPkgA;
        if (InitSecurePkg(package_) != kSecuPkgOk) errorText_ = "Create:'InitSecurePkg returned ERROR'";
    } else if (packageName == kVERBASecuPkgA) {
        packageName_ = kVERBASecuPkgA;
    } else {
        errorText_ = "Create:'Unknown SecPkgName'";
    }
}

TDigiSignContext::~TDigiSignContext() {
    if (package_) DoneSecurePkg(package_);
    // The engine is one per process: only the context that opened it closes it.
    if (IsVerba() && !verbaPrivatePath_.empty()) VerbaDone();
    // Freeing a string does not erase its characters, so the password and the passphrases are
    // overwritten while the strings still exist.
    Wipe(password_);
    for (TRegdDigiSignKeys& k : keys_) Wipe(k.passphrase);
}

bool TDigiSignContext::IsPGP() const { return packageName_ == kPGPSecuPkgA; }

bool TDigiSignContext::IsVerba() const { return packageName_ == kVERBASecuPkgA; }

// The type is not part of the name: P/R/ABC/5 and P/U/ABC/5 both give ABC_5, so the two halves of
// a pair go by one name in the package, though they are separate entries in keys_.
std::string TDigiSignContext::KeyName(const BSecurityKeyId& id) const {
    if (id.kind != 'P') return kDigiSignKeyNameError;
    return id.name + "_" + std::to_string(id.number);
}

// The name's length is counted in characters, since a Cyrillic letter takes two bytes in UTF-8.
// Number 123456 with name ABCDEF gives 1234ABCDEF56; number 7 is padded to 000007 and gives
// 0000ABCDEF07.
std::string TDigiSignContext::VerbaKeyName(const BSecurityKeyId& id) const {
    if (id.kind != 'V' || Utf8Length(id.name) != 6 || id.number < 0 || id.number > 999999) return kDigiSignKeyNameError;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%6.6d", static_cast<int>(id.number));
    const std::string_view d(digits, 6);
    return std::string(d.substr(0, 4)) + id.name + std::string(d.substr(4, 2));
}

std::string TDigiSignContext::VerbaKeyIdFromName(std::string_view name) const {
    if (Utf8Length(name) != 12) return kDigiSignKeyNameError;
    // Cuts by character positions, turned into byte offsets so that no multi-byte letter is split.
    // From 1234ABCDEF56 the pieces are ABCDEF, 1234 and 56, which make V/U/ABCDEF/123456.
    const auto chars = [&](std::size_t from, std::size_t count) {
        const std::size_t begin = Utf8Offset(name, from);
        return name.substr(begin, Utf8Offset(name, from + count) - begin);
    };
    return "V/U/" + std::string(chars(4, 6)) + "/" + std::string(chars(0, 4)) + std::string(chars(10, 2));
}

// Does not look for duplicates: callers come here only after FindKey or its search of keys_ has
// missed. It also does not import, so the package must already hold the key.
int TDigiSignContext::RegisterKey(const BSecurityKeyId& id, std::string_view passphrase) {
    keys_.push_back({id, std::string(passphrase)});
    return static_cast<int>(keys_.size()) - 1;
}

int TDigiSignContext::FindKey(const BSecurityKeyId& id) {
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i].id == id) return static_cast<int>(i);
    if (!store_) return kFindKeyNotRegistered;
    // An exception from the store or the import becomes a negative code too, so callers need only
    // test for an index below zero.
    return AnswerOr(kFindKeyImportFailed, [&] { return ImportStoredKey(id); });
}

// A key enters keys_ only after the package has accepted it, so that an index from FindKey stands
// for an imported key. Each step has its own negative code, which tells a store failure from a
// wrong password or a refused import.
int TDigiSignContext::ImportStoredKey(const BSecurityKeyId& id) {
    std::string stored;
    std::string keyData;
    if (store_->GetKey(id, stored, keyData) != 0) return kFindKeyStoreFailed;
    if (id.type == 'R') {
        std::string passphrase;
        // Deciphered before the import, so a wrong signing password leaves the package and keys_
        // untouched. A password under 8 characters ends here as well, because DecryptWithPassword
        // refuses it.
        if (DecryptWithPassword(stored, passphrase) != SCTX_OK) return kFindKeyBadPassphrase;
        const int imported = SP_ImportPrivateKey(package_.get(), KeyName(id), keyData);
        const int index = imported == kSecuPkgOk ? RegisterKey(id, passphrase) : kFindKeyImportFailed;
        // RegisterKey has made its own copy by now; this one is erased whether or not the import
        // succeeded.
        Wipe(passphrase);
        return index;
    }
    if (SP_ImportPublicKey(package_.get(), KeyName(id), keyData) != kSecuPkgOk) return kFindKeyImportFailed;
    return RegisterKey(id, {});
}

TSecCtxStatus TDigiSignContext::SetKeyStore(TSecurityKeyLookup* store) {
    if (IsVerba()) return SCTX_GENERAL_ERROR;
    // A null store detaches the current one: keys already registered stay usable, others then give
    // kFindKeyNotRegistered.
    store_ = store;
    return SCTX_OK;
}

TSecCtxStatus TDigiSignContext::InitVerba(const std::string& privatePath, const std::string& publicPath) {
    if (!IsVerba()) return SCTX_GENERAL_ERROR;
    // A non-empty private path is the mark that this context has the engine open. It is cleared
    // between VerbaDone and VerbaInit, so that if the new start fails, the destructor does not
    // close the engine a second time. If VerbaDone fails, the paths stay and the engine still
    // counts as open.
    if (!verbaPrivatePath_.empty()) {
        if (VerbaDone() != kVerbaOk) return SCTX_GENERAL_ERROR;
        verbaPrivatePath_.clear();
        verbaPublicPath_.clear();
    }
    if (VerbaInit(privatePath, publicPath) != kVerbaOk) return SCTX_GENERAL_ERROR;
    verbaPrivatePath_ = privatePath;
    verbaPublicPath_ = publicPath;
    return SCTX_OK;
}

// The length is not checked here; a password that is too short shows only when EncryptWithPassword
// or DecryptWithPassword refuses it. Passphrases already in keys_ are not affected by a change.
void TDigiSignContext::SetPassword(std::string_view password) {
    Wipe(password_);
    password_ = std::string(password);
}

TSecCtxStatus TDigiSignContext::EncryptWithPassword(std::string_view text, std::string& out) {
    out.clear();
    // Eight Cyrillic letters are enough although they are 16 bytes in UTF-8, as characters are
    // counted.
    if (!IsPGP() || !package_ || Utf8Length(password_) < kMinPasswordChars) return SCTX_GENERAL_ERROR;
    std::string bytes = Utf8ToCp1251(text);
    const int code = SP_EncryptPsw(package_.get(), password_, bytes, 'A', out);
    Wipe(bytes);
    return code == kSecuPkgOk ? SCTX_OK : SCTX_GENERAL_ERROR;
}

TSecCtxStatus TDigiSignContext::DecryptWithPassword(std::string_view text, std::string& out) {
    out.clear();
    if (!IsPGP() || !package_ || Utf8Length(password_) < kMinPasswordChars) return SCTX_GENERAL_ERROR;
    std::string bytes;
    const int code = SP_DecryptPsw(package_.get(), password_, text, bytes);
    // The text is handed out only on success; the deciphered bytes are erased either way.
    if (code == kSecuPkgOk) out = Cp1251ToUtf8(bytes);
    Wipe(bytes);
    return code == kSecuPkgOk ? SCTX_OK : SCTX_GENERAL_ERROR;
}

TSecCtxStatus TDigiSignContext::AddPrivateKey(const BSecurityKeyId& id, std::string_view keyData,
                                              std::string_view passphrase) {
    // FindKey may itself fetch the key from the store. The key is then registered from there, and
    // the keyData and passphrase given here are not used.
    if (IsVerba() || FindKey(id) >= 0) return SCTX_OK;
    if (SP_ImportPrivateKey(package_.get(), KeyName(id), keyData) != kSecuPkgOk) return SCTX_GENERAL_ERROR;
    RegisterKey(id, passphrase);
    return SCTX_OK;
}

TSecCtxStatus TDigiSignContext::AddPublicKey(const BSecurityKeyId& id, std::string_view keyData) {
    if (IsVerba() || FindKey(id) >= 0) return SCTX_OK;
    if (SP_ImportPublicKey(package_.get(), KeyName(id), keyData) != kSecuPkgOk) return SCTX_GENERAL_ERROR;
    RegisterKey(id, {});
    return SCTX_OK;
}

TSecCtxStatus TDigiSignContext::SignBuff(std::string_view data, const BSecurityKeyId& id, std::string& out) {
    out.clear();
    return AnswerOr(SCTX_GENERAL_ERROR, out, [&]() -> TSecCtxStatus {
        if (IsVerba()) {
            if (verbaPrivatePath_.empty()) return SCTX_GENERAL_ERROR;
            std::string buffer(data);
            // Makes room behind the data for the signature; data.size() tells the engine where the
            // data end.
            buffer.append(kVerbaSignatureSize, '\0');
            if (VerbaSignBuffer(buffer, data.size(), VerbaKeyName(id)) != kVerbaOk) return SCTX_GENERAL_ERROR;
            out = std::move(buffer);
            return SCTX_OK;
        }
        const int index = FindKey(id);
        if (index < 0) return SCTX_NOT_FIND_KEY;
        // The key that FindKey named signs, whichever key was imported last.
        std::string signedText;
        if (SP_SignBuffer(package_.get(), KeyName(id), keys_[static_cast<std::size_t>(index)].passphrase, data,
                          signedText) != kSecuPkgOk)
            return SCTX_GENERAL_ERROR;
        // The prefix is added after signing, so it is not among the bytes given to SP_SignBuffer.
        out = Prefix(id) + signedText;
        return SCTX_OK;
    });
}

TSecCtxStatus TDigiSignContext::VerbaCheck(const TVerbaSignResult* result, std::uint8_t count, BSecurityKeyId& signer) {
    // Exactly one signature is accepted: with none or several there is no single signer to name.
    if (count != 1 || !result) return SCTX_GENERAL_ERROR;
    if (result->state == 2) return SCTX_NOT_FIND_KEY;
    if (result->state == 1) return SCTX_NOT_VERIFIED;
    // strnlen stops at the end of the field, so a name that fills it without a terminating zero is
    // still read within bounds.
    const std::string name(result->keyName, strnlen(result->keyName, sizeof result->keyName));
    signer = ParseSecurityKeyId(VerbaKeyIdFromName(Cp1251ToUtf8(name)));
    // A good signature by a key whose name gives no key identifier names no signer.
    return signer == BSecurityKeyId{} ? SCTX_NOT_VERIFIED : SCTX_OK;
}

TSecCtxStatus TDigiSignContext::VerifyBuffWithKey(std::string_view data, const BSecurityKeyId& id, std::string& out) {
    out.clear();
    return AnswerOr(SCTX_GENERAL_ERROR, out, [&]() -> TSecCtxStatus {
        if (IsVerba()) {
            BSecurityKeyId signer;
            const TSecCtxStatus status = VerifyBuff(data, signer, out);
            // VerifyBuff has already put the text into out, so it must be emptied here, or the
            // caller would get text signed by another key along with the refusal.
            if (status == SCTX_OK && !(signer == id)) {
                out.clear();
                return SCTX_NOT_VERIFIED;
            }
            return status;
        }
        if (FindKey(id) < 0) return SCTX_NOT_FIND_KEY;
        return SP_VerifyBuffer(package_.get(), KeyName(id), data, out) == kSecuPkgOk ? SCTX_OK : SCTX_NOT_VERIFIED;
    });
}

TSecCtxStatus TDigiSignContext::VerifyBuff(std::string_view data, BSecurityKeyId& id, std::string& out) {
    out.clear();
    return AnswerOr(SCTX_GENERAL_ERROR, out, [&]() -> TSecCtxStatus {
        if (IsVerba()) {
            TVerbaSignResult* result = nullptr;
            std::uint8_t count = 0;
            const std::int16_t rc = VerbaVerifyBuffer(data, count, result);
            const TSecCtxStatus status = rc == kVerbaOk ? VerbaCheck(result, count, id) : SCTX_GENERAL_ERROR;
            // Freed before the status is tested, so that failures release it too. VerbaCheck has
            // copied the signer's name out by then.
            VerbaFreeResult(result);
            if (status != SCTX_OK) return status;
            std::string buffer(data);
            std::size_t length = buffer.size();
            // The strip leaves the data alone in the buffer, length bytes.
            if (VerbaStripBuffer(buffer, length, kVerbaStripLimit) != kVerbaOk || length > buffer.size())
                return SCTX_GENERAL_ERROR;
            buffer.resize(length);
            out = std::move(buffer);
            return SCTX_OK;
        }
        // A buffer must begin with the word, whereas ReadPrefix alone would find it anywhere. The
        // cut to kPrefixScan, 38 bytes, lets the longest prefix keep its ')' at index 37 and keeps
        // a bracket further on in the signed text from being taken for it.
        if (data.size() < kMinSignedSize || !data.starts_with(kPrefixWord) ||
            !ReadPrefix(data.substr(0, kPrefixScan), id))
            return SCTX_BAD_IN_DATA;
        if (FindKey(id) < 0) return SCTX_NOT_FIND_KEY;
        return SP_VerifyBuffer(package_.get(), KeyName(id), data, out) == kSecuPkgOk ? SCTX_OK : SCTX_NOT_VERIFIED;
    });
}

TSecCtxStatus TDigiSignContext::SignFile(const std::string& inFile, const std::string& outFile,
                                         const BSecurityKeyId& id) {
    if (IsVerba()) {
        if (verbaPrivatePath_.empty()) return SCTX_GENERAL_ERROR;
        return VerbaSignFile(inFile, 0, VerbaKeyName(id)) == kVerbaOk ? SCTX_OK : SCTX_GENERAL_ERROR;
    }
    if (FindKey(id) < 0) return SCTX_NOT_FIND_KEY;
    return SP_SignFile(package_.get(), KeyName(id), inFile, outFile) == kSecuPkgOk ? SCTX_OK : SCTX_GENERAL_ERROR;
}

TSecCtxStatus TDigiSignContext::VerifyFileWithKey(const std::string& inFile, const std::string& outFile,
                                                  const BSecurityKeyId& id) {
    if (IsVerba()) {
        BSecurityKeyId signer;
        return VerbaVerifyFile(inFile, outFile, &id, signer);
    }
    if (FindKey(id) < 0) return SCTX_GENERAL_ERROR;
    return SP_VerifyFile(package_.get(), KeyName(id), inFile, outFile) == kSecuPkgOk ? SCTX_OK : SCTX_NOT_VERIFIED;
}

TSecCtxStatus TDigiSignContext::VerifyFile(const std::string& inFile, const std::string& outFile, BSecurityKeyId& id) {
    if (IsVerba()) return VerbaVerifyFile(inFile, outFile, nullptr, id);
    std::string tail;
    // In a file the prefix is looked for at the end, not at the start as in a buffer. With its
    // line end it takes at most 40 bytes, so it fits in the 50 that ReadTail gives.
    if (!ReadTail(inFile, tail) || !ReadPrefix(tail, id)) return SCTX_BAD_IN_DATA;
    if (FindKey(id) < 0) return SCTX_NOT_FIND_KEY;
    return SP_VerifyFile(package_.get(), KeyName(id), inFile, outFile) == kSecuPkgOk ? SCTX_OK : SCTX_NOT_VERIFIED;
}

TSecCtxStatus TDigiSignContext::VerbaVerifyFile(const std::string& inFile, const std::string& outFile,
                                                const BSecurityKeyId* wanted, BSecurityKeyId& signer) {
    TVerbaSignResult* result = nullptr;
    std::uint8_t count = 0;
    // The leading :: calls the engine's function; without it the name would mean this method.
    const std::int16_t rc = ::VerbaVerifyFile(inFile, 0, result, count);
    TSecCtxStatus status = rc == kVerbaOk ? VerbaCheck(result, count, signer) : SCTX_GENERAL_ERROR;
    VerbaFreeResult(result);
    // Another signer is refused before anything is written: the input keeps its signature.
    if (status == SCTX_OK && wanted && !(signer == *wanted)) status = SCTX_NOT_VERIFIED;
    if (status != SCTX_OK) return status;
    // The strip changes a file in place, so it is run on a copy unless the caller names the same
    // path for both, in which case the input itself loses its signature.
    if (outFile != inFile && !FileCopy(inFile, outFile, false)) return SCTX_GENERAL_ERROR;
    return VerbaStripFile(outFile, kVerbaStripLimit) == kVerbaOk ? SCTX_OK : SCTX_GENERAL_ERROR;
}
