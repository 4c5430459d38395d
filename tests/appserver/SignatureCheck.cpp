#include "tests/appserver/SignatureCheck.h"

#include <openssl/evp.h>

#include "foundation/mxBase64.h"
#include "foundation/mxUtils.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace appserver {

namespace {

constexpr std::string_view kSignedBegin = "-----BEGIN PGP SIGNED MESSAGE-----";
constexpr std::string_view kSignatureBegin = "-----BEGIN PGP SIGNATURE-----";
constexpr std::string_view kKeyBegin = "-----BEGIN PGP PUBLIC KEY BLOCK-----";
constexpr std::string_view kArmourEnd = "-----END ";

constexpr int kSignatureTag = 2;
constexpr int kPublicKeyTag = 6;
constexpr int kPublicSubkeyTag = 14;
constexpr unsigned kEdDsa = 22;
constexpr unsigned kIssuerSubpacket = 16;
constexpr unsigned kIssuerFingerprintSubpacket = 33;
// The curve's object identifier as a key packet holds it (without its tag and length).
constexpr std::string_view kEd25519Oid = "\x2B\x06\x01\x04\x01\xDA\x47\x0F\x01";
constexpr unsigned char kNativePoint = 0x40;  // the prefix of a point in its native encoding

struct EvpMdContext {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct EvpKey {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

unsigned Byte(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

std::uint32_t BigEndian(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value << 8 | Byte(bytes, at + i);
    return value;
}

std::string Hex(std::string_view bytes) { return BinToHexText(bytes.data(), bytes.size()); }

// One line of a text and where the next begins; the line without its line end, the line end
// apart ("\n", "\r\n" or none at the end).
struct Line {
    std::string_view text;
    std::string_view end;
};

std::optional<Line> NextLine(std::string_view text, std::size_t& at) {
    if (at >= text.size()) return std::nullopt;
    const std::size_t newline = text.find('\n', at);
    const std::size_t stop = newline == std::string_view::npos ? text.size() : newline;
    Line line{text.substr(at, stop - at), {}};
    if (!line.text.empty() && line.text.back() == '\r') line.text.remove_suffix(1);
    const std::size_t textEnd = at + line.text.size();
    at = newline == std::string_view::npos ? text.size() : newline + 1;
    line.end = text.substr(textEnd, at - textEnd);
    return line;
}

std::string_view TrimmedRight(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// False for a text that is not whole Base64: a damaged block must not decode into other bytes.
bool Base64(std::string_view text, std::string& bytes) {
    try {
        bytes = Base64Decode(text);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// The bytes of the armoured block whose first line ends before at: armour headers up to an
// empty line, then base64 lines up to the checksum line or the block's end line. at is left
// after the block.
bool Dearmour(std::string_view text, std::size_t& at, std::string& bytes) {
    bytes.clear();
    bool inHeaders = true;
    std::string base64;
    while (const std::optional<Line> line = NextLine(text, at)) {
        const std::string_view l = TrimmedRight(line->text);
        if (l.substr(0, kArmourEnd.size()) == kArmourEnd) return !inHeaders && Base64(base64, bytes);
        if (inHeaders) {
            inHeaders = !l.empty();
            continue;
        }
        if (l.empty() || l.front() == '=') continue;  // the checksum line
        base64 += l;
    }
    return false;
}

struct Packet {
    int tag = 0;
    std::string_view body;
};

// A new-format length at at, as packets and signature subpackets both write it; at is left after
// it. A packet's first bytes 224 to 254 are partial lengths, which belong to streamed data and
// never to keys or signatures: refused. False when the length does not read.
bool NewFormatLength(std::string_view bytes, std::size_t& at, bool packet, std::size_t& length) {
    if (at >= bytes.size()) return false;
    const unsigned first = Byte(bytes, at++);
    if (first < 192) {
        length = first;
        return true;
    }
    if (first == 255) {
        if (bytes.size() - at < 4) return false;
        length = BigEndian(bytes, at, 4);
        at += 4;
        return true;
    }
    if ((packet && first >= 224) || at >= bytes.size()) return false;
    length = ((first - 192) << 8) + Byte(bytes, at++) + 192;
    return true;
}

// The packets of bytes; false when a header or a length does not read.
bool Packets(std::string_view bytes, std::vector<Packet>& packets) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const unsigned head = Byte(bytes, at++);
        if (!(head & 0x80)) return false;
        std::size_t length = 0;
        int tag = 0;
        if (head & 0x40) {
            tag = static_cast<int>(head & 0x3F);
            if (!NewFormatLength(bytes, at, true, length)) return false;
        } else {
            tag = static_cast<int>(head >> 2 & 0x0F);
            const unsigned kind = head & 3;
            if (kind == 3) {
                length = bytes.size() - at;
            } else {
                const std::size_t count = std::size_t{1} << kind;
                if (bytes.size() - at < count) return false;
                length = BigEndian(bytes, at, count);
                at += count;
            }
        }
        if (length > bytes.size() - at) return false;
        packets.push_back({tag, bytes.substr(at, length)});
        at += length;
    }
    return true;
}

// A multiprecision integer at at: its value's bytes; at is left after it.
bool Mpi(std::string_view body, std::size_t& at, std::string_view& value) {
    if (body.size() - std::min(at, body.size()) < 2) return false;
    const std::size_t bytes = (BigEndian(body, at, 2) + 7) / 8;
    at += 2;
    if (body.size() - at < bytes) return false;
    value = body.substr(at, bytes);
    at += bytes;
    return true;
}

// A version 4 Ed25519 key packet's key; nothing for a key of another kind.
std::optional<SignatureCheck::Key> ReadKey(std::string_view body) {
    if (body.size() < 7 || Byte(body, 0) != 4 || Byte(body, 5) != kEdDsa) return std::nullopt;
    std::size_t at = 6;
    const std::size_t oidLength = Byte(body, at++);
    if (body.substr(at, oidLength) != kEd25519Oid) return std::nullopt;
    at += oidLength;
    std::string_view point;
    if (!Mpi(body, at, point) || point.size() != 33 || Byte(point, 0) != kNativePoint) return std::nullopt;

    SignatureCheck::Key key;
    std::copy(point.begin() + 1, point.end(), key.publicKey.begin());
    // The fingerprint hashes the packet as an old-format key packet with a two-byte length.
    const unsigned char head[3] = {0x99, static_cast<unsigned char>(body.size() >> 8),
                                   static_cast<unsigned char>(body.size() & 0xFF)};
    unsigned char sha1[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    std::unique_ptr<EVP_MD_CTX, EvpMdContext> md(EVP_MD_CTX_new());
    if (!md || EVP_DigestInit_ex(md.get(), EVP_sha1(), nullptr) != 1 ||
        EVP_DigestUpdate(md.get(), head, sizeof head) != 1 ||
        EVP_DigestUpdate(md.get(), body.data(), body.size()) != 1 || EVP_DigestFinal_ex(md.get(), sha1, &size) != 1)
        return std::nullopt;
    key.fingerprint = Hex(std::string_view(reinterpret_cast<const char*>(sha1), size));
    return key;
}

// A version 4 signature packet's parts.
struct Signature {
    unsigned publicAlgorithm = 0;
    unsigned hashAlgorithm = 0;
    std::string_view hashedPart;  // from the version through the hashed subpackets
    std::string_view left16;      // the first two bytes of the digest
    std::string_view r, s;
    std::string issuerFingerprint;  // upper-case hexadecimal, empty when not named
    std::string issuerKeyId;
};

// Reads the issuer subpackets of one subpacket area into signature.
bool ReadIssuers(std::string_view area, Signature& signature) {
    std::size_t at = 0;
    while (at < area.size()) {
        std::size_t length = 0;
        if (!NewFormatLength(area, at, false, length)) return false;
        if (length == 0 || length > area.size() - at) return false;
        const unsigned type = Byte(area, at) & 0x7F;
        const std::string_view data = area.substr(at + 1, length - 1);
        if (type == kIssuerFingerprintSubpacket && data.size() == 21 && Byte(data, 0) == 4)
            signature.issuerFingerprint = Hex(data.substr(1));
        else if (type == kIssuerSubpacket && data.size() == 8)
            signature.issuerKeyId = Hex(data);
        at += length;
    }
    return true;
}

std::optional<Signature> ReadSignature(std::string_view body) {
    if (body.size() < 6 || Byte(body, 0) != 4) return std::nullopt;
    Signature signature;
    signature.publicAlgorithm = Byte(body, 2);
    signature.hashAlgorithm = Byte(body, 3);
    std::size_t at = 4;
    const std::size_t hashedLength = BigEndian(body, at, 2);
    at += 2;
    if (body.size() - at < hashedLength + 2) return std::nullopt;
    const std::string_view hashed = body.substr(at, hashedLength);
    signature.hashedPart = body.substr(0, at + hashedLength);
    at += hashedLength;
    const std::size_t unhashedLength = BigEndian(body, at, 2);
    at += 2;
    if (body.size() - at < unhashedLength + 2) return std::nullopt;
    const std::string_view unhashed = body.substr(at, unhashedLength);
    at += unhashedLength;
    signature.left16 = body.substr(at, 2);
    at += 2;
    if (!ReadIssuers(hashed, signature) || !ReadIssuers(unhashed, signature) || !Mpi(body, at, signature.r) ||
        !Mpi(body, at, signature.s))
        return std::nullopt;
    return signature;
}

const EVP_MD* DigestOf(unsigned algorithm) {
    switch (algorithm) {
        case 2: return EVP_sha1();
        case 8: return EVP_sha256();
        case 9: return EVP_sha384();
        case 10: return EVP_sha512();
        case 11: return EVP_sha224();
        default: return nullptr;
    }
}

// The digest that the signature signs: the canonical text, then the signature's hashed part and
// its trailer.
bool SignedDigest(const Signature& signature, std::string_view canonical, std::string& digest) {
    const EVP_MD* md = DigestOf(signature.hashAlgorithm);
    std::unique_ptr<EVP_MD_CTX, EvpMdContext> context(EVP_MD_CTX_new());
    if (!md || !context) return false;
    const std::size_t n = signature.hashedPart.size();
    const unsigned char trailer[6] = {4,
                                      0xFF,
                                      static_cast<unsigned char>(n >> 24 & 0xFF),
                                      static_cast<unsigned char>(n >> 16 & 0xFF),
                                      static_cast<unsigned char>(n >> 8 & 0xFF),
                                      static_cast<unsigned char>(n & 0xFF)};
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (EVP_DigestInit_ex(context.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), canonical.data(), canonical.size()) != 1 ||
        EVP_DigestUpdate(context.get(), signature.hashedPart.data(), n) != 1 ||
        EVP_DigestUpdate(context.get(), trailer, sizeof trailer) != 1 ||
        EVP_DigestFinal_ex(context.get(), out, &size) != 1)
        return false;
    digest.assign(reinterpret_cast<const char*>(out), size);
    return true;
}

// Whether key made signature over digest: EdDSA signs the digest itself, its two halves each a
// number whose leading zero bytes the packet leaves out.
bool Verified(const SignatureCheck::Key& key, const Signature& signature, std::string_view digest) {
    if (signature.publicAlgorithm != kEdDsa || signature.r.size() > 32 || signature.s.size() > 32 ||
        digest.substr(0, 2) != signature.left16)
        return false;
    unsigned char bytes[64] = {};
    std::copy(signature.r.begin(), signature.r.end(), bytes + 32 - signature.r.size());
    std::copy(signature.s.begin(), signature.s.end(), bytes + 64 - signature.s.size());
    std::unique_ptr<EVP_PKEY, EvpKey> publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.publicKey.data(), key.publicKey.size()));
    std::unique_ptr<EVP_MD_CTX, EvpMdContext> context(EVP_MD_CTX_new());
    return publicKey && context &&
           EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) == 1 &&
           EVP_DigestVerify(context.get(), bytes, sizeof bytes, reinterpret_cast<const unsigned char*>(digest.data()),
                            digest.size()) == 1;
}

// The clear-signed message that follows its first line (ending before at): the signed text as
// written (dash escapes taken off, the line end before the signature dropped), the text as it is
// hashed (trailing blanks dropped, lines joined by CR LF) and the signature's packets.
bool ReadClearSigned(std::string_view message, std::size_t at, std::string& text, std::string& canonical,
                     std::string& packets) {
    // The armour headers ("Hash: ...") up to an empty line.
    for (;;) {
        const std::optional<Line> line = NextLine(message, at);
        if (!line) return false;
        if (TrimmedRight(line->text).empty()) break;
    }
    std::string_view pendingEnd;
    bool first = true;
    for (;;) {
        const std::optional<Line> line = NextLine(message, at);
        if (!line) return false;
        std::string_view l = line->text;
        if (TrimmedRight(l) == kSignatureBegin) break;
        if (l.substr(0, 2) == "- ") l.remove_prefix(2);
        if (!first) {
            text += pendingEnd;
            canonical += "\r\n";
        }
        first = false;
        text += l;
        canonical += TrimmedRight(l);
        pendingEnd = line->end;
    }
    return Dearmour(message, at, packets);
}

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("SignatureCheck: " + what); }

}  // namespace

SignatureCheck::SignatureCheck(std::string_view armouredKeys) {
    for (std::size_t begin = armouredKeys.find(kKeyBegin); begin != std::string_view::npos;
         begin = armouredKeys.find(kKeyBegin, begin)) {
        std::size_t at = begin;
        NextLine(armouredKeys, at);
        std::string bytes;
        std::vector<Packet> packets;
        if (!Dearmour(armouredKeys, at, bytes) || !Packets(bytes, packets)) Fail("ключи не читаются");
        for (const Packet& p : packets)
            if (p.tag == kPublicKeyTag || p.tag == kPublicSubkeyTag)
                if (std::optional<Key> key = ReadKey(p.body)) trusted_.push_back(std::move(*key));
        begin = at;
    }
    if (trusted_.empty()) Fail("в файле нет открытых ключей");
}

bool SignatureCheck::Verify(std::string_view signedText, std::string& text, std::string& fault) const {
    text.clear();
    const std::size_t begin = signedText.find(kSignedBegin);
    if (begin == std::string_view::npos) {
        fault = "текст не подписан";
        return false;
    }
    std::size_t at = begin;
    NextLine(signedText, at);
    std::string written, canonical, bytes;
    std::vector<Packet> packets;
    std::vector<Signature> signatures;
    if (ReadClearSigned(signedText, at, written, canonical, bytes) && Packets(bytes, packets))
        for (const Packet& p : packets)
            if (p.tag == kSignatureTag)
                if (std::optional<Signature> s = ReadSignature(p.body)) signatures.push_back(*s);
    if (signatures.empty()) {
        fault = "подпись не читается";
        return false;
    }
    bool good = false;
    bool bad = false;
    for (const Signature& s : signatures) {
        // A signature names its key by fingerprint, or by the key id that ends it.
        const auto named = [&](const Key& k) {
            return s.issuerFingerprint.empty()
                       ? !s.issuerKeyId.empty() && k.fingerprint.size() >= 16 &&
                             k.fingerprint.compare(k.fingerprint.size() - 16, 16, s.issuerKeyId) == 0
                       : k.fingerprint == s.issuerFingerprint;
        };
        const auto key = std::find_if(trusted_.begin(), trusted_.end(), named);
        if (key == trusted_.end()) continue;
        std::string digest;
        (SignedDigest(s, canonical, digest) && Verified(*key, s, digest) ? good : bad) = true;
    }
    if (!good) {
        fault = bad ? "подпись неверна" : "текст подписан не доверенным ключом";
        return false;
    }
    text = std::move(written);
    return true;
}

}  // namespace appserver
