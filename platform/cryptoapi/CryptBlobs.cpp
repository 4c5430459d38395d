// Key blobs of the CryptoAPI stand-in. RSA and DSS blobs are read and written by OpenSSL
// (b2i_/i2b_), Diffie-Hellman blobs by hand in the platform's layout; GOST keys and
// wrapped GOST session keys have layouts of our own:
//   PUBLICKEYBLOB / PRIVATEKEYBLOB: BLOBHEADER (version 0x20), "MAG1" / "MAG2", the size
//     in bits (512), the length of what follows, then the key's DER (SubjectPublicKeyInfo
//     / PKCS#8);
//   SIMPLEBLOB: BLOBHEADER (version 0x20, CALG_G28147), "GWK1", 8 random bytes (the UKM of
//     the VKO agreement that makes the key-encryption key), the session key enciphered
//     with GOST 28147-89 in CFB mode under that key with the UKM as vector, and the first
//     8 bytes of HMAC (GOST R 34.11-94) under that key over UKM and session key.
// Every declared size is checked against the bytes before anything is read.
#define OPENSSL_SUPPRESS_DEPRECATED  // ENGINE and HMAC over the GOST engine's digest

#include "platform/cryptoapi/CryptPairs.h"
#include "platform/cryptoapi/OsslProviders.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/engine.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <climits>

namespace cryptoapi_detail {
namespace {

// Magics are stored little-endian, so PutLe32 turns 0x31415352 into the bytes 'R', 'S', 'A', '1'.
// The final digit separates public (1) from private (2) blobs, and ReadKeyBlob holds it against
// the type byte of the header.
constexpr std::uint32_t kMagicRsaPub = 0x31415352;    // "RSA1"
constexpr std::uint32_t kMagicRsaPriv = 0x32415352;   // "RSA2"
constexpr std::uint32_t kMagicDssPub = 0x31535344;    // "DSS1"
constexpr std::uint32_t kMagicDssPriv = 0x32535344;   // "DSS2"
constexpr std::uint32_t kMagicDhPub = 0x31484400;     // "\0DH1"
constexpr std::uint32_t kMagicDhPriv = 0x32484400;    // "\0DH2"
constexpr std::uint32_t kMagicGostPub = 0x3147414D;   // "MAG1"
constexpr std::uint32_t kMagicGostPriv = 0x3247414D;  // "MAG2"
constexpr std::uint32_t kMagicWrapped = 0x314B5747;   // "GWK1"
constexpr unsigned char kBlobVersion = 2;
constexpr unsigned char kGostBlobVersion = 0x20;
constexpr std::size_t kHeadLen = 16;  // BLOBHEADER, magic, bits
constexpr std::size_t kDssSubgroupLen = 20;
constexpr std::size_t kDssSeedLen = 24;
constexpr std::size_t kUkmLen = 8;
constexpr std::size_t kGostKeyLen = 32;
constexpr std::size_t kWrapMacLen = 8;
// Comes to 60 bytes. There is no size-in-bits field here, so the UKM starts at offset 12, the
// enciphered key at 20 and the MAC at 52.
constexpr std::size_t kWrappedLen = 8 + 4 + kUkmLen + kGostKeyLen + kWrapMacLen;
constexpr std::uint32_t kRsaMinBits = 512;
constexpr std::uint32_t kRsaMaxBits = 4096;

// Makes no bounds check of its own: the caller must have made sure that at + 4 bytes exist. The
// cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the higher ones.
std::uint32_t Le32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

void PutLe32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}

// Builds the eight bytes of a BLOBHEADER: type, version, two reserved zero bytes and the
// algorithm, little-endian. The magic goes directly after it, at offset 8.
std::string Header(std::uint32_t blobType, unsigned char version, ALG_ID alg) {
    std::string h;
    h += static_cast<char>(blobType);
    h += static_cast<char>(version);
    h.append(2, '\0');
    PutLe32(h, alg);
    return h;
}

// The numbers of the platform's RSA and DSS blobs are (bits + 7) / 8 bytes long, RSA's
// prime-sized ones (bits + 15) / 16.
bool ReadRsaOrDss(std::string_view blob, std::uint32_t magic, std::uint32_t bits, bool priv, PkeyPtr& pkey) {
    // Computed before bits has been checked; a huge declared size may wrap around here, but it is
    // turned down below before either length is used.
    const std::size_t nbyte = (bits + 7) / 8, hnbyte = (bits + 15) / 16;
    std::size_t want = 0;
    if (magic == kMagicRsaPub || magic == kMagicRsaPriv) {
        if (bits < kRsaMinBits || bits > kRsaMaxBits) return Fail(NTE_BAD_DATA);
        // After the header come the 4-byte public exponent and the modulus; a private blob adds
        // five prime-sized numbers and the private exponent. For 1024 bits that is 16 + 4 + 128 =
        // 148 bytes public and 148 + 5 * 64 + 128 = 596 private.
        want = kHeadLen + 4 + nbyte + (priv ? 5 * hnbyte + nbyte : 0);
    } else {
        if (!DssGroup(bits)) return Fail(NTE_BAD_DATA);
        // A public blob holds P, G and Y at full length plus the 20-byte Q; a private one holds P
        // and G at full length, with Q and X at 20 bytes each. For 1024 bits the totals are 444
        // and 336 bytes.
        want = kHeadLen + (priv ? 2 * nbyte + 2 * kDssSubgroupLen : 3 * nbyte + kDssSubgroupLen) + kDssSeedLen;
    }
    // The length has to match exactly, so trailing bytes are refused as well as short blobs.
    if (blob.size() != want) return Fail(NTE_BAD_DATA);
    const auto* p = reinterpret_cast<const unsigned char*>(blob.data());
    pkey = OwnPkey(priv ? b2i_PrivateKey(&p, static_cast<long>(blob.size()))
                        : b2i_PublicKey(&p, static_cast<long>(blob.size())));
    if (!pkey) return Fail(NTE_BAD_DATA);
    // The declared size alone does not fix the group, so the numbers actually read are checked
    // too.
    if (magic == kMagicDssPub || magic == kMagicDssPriv) return IsDssGroup(pkey.get()) ? true : Fail(NTE_BAD_DATA);
    // The modulus may have leading zero bits and be shorter than the header declares, so the range
    // is checked again on the parsed key.
    const int real = EVP_PKEY_get_bits(pkey.get());
    return real >= static_cast<int>(kRsaMinBits) && real <= static_cast<int>(kRsaMaxBits) ? true : Fail(NTE_BAD_DATA);
}

// A DH2 blob: P, G, X, each of bits / 8 bytes.
bool ReadDhPrivate(std::string_view blob, std::uint32_t bits, PkeyPtr& pkey) {
    const FfcGroup* group = DhGroup(bits);
    // For 1024 bits the blob must be 16 + 3 * 128 = 400 bytes long. Once this holds, the three
    // substr calls below stay inside it.
    if (!group || bits == 0 || blob.size() != kHeadLen + 3 * (bits / 8)) return Fail(NTE_BAD_DATA);
    const std::size_t n = bits / 8;
    const BnPtr p = LeToBn(blob.substr(kHeadLen, n));
    const BnPtr g = LeToBn(blob.substr(kHeadLen + n, n));
    const BnPtr x = LeToBn(blob.substr(kHeadLen + 2 * n, n));
    // P and G must be those of the very group found by size, and the private number must satisfy 1
    // < X < Q.
    if (DhGroupOf(p.get(), g.get()) != group || !x || BN_cmp(x.get(), BN_value_one()) <= 0 ||
        BN_cmp(x.get(), group->q.get()) >= 0)
        return Fail(NTE_BAD_DATA);
    // A DH2 blob carries no public value, hence the nullptr in its place.
    pkey = DhKeyFrom(*group, x.get(), nullptr);
    return pkey ? true : Fail(NTE_FAIL);
}

// Reads both whole GOST pairs, for ReadKeyBlob, and a peer's public key, for ImportUnder. The DER
// starts at offset 20, after the common 16 bytes and its own 4-byte length.
bool ReadGost(std::string_view blob, std::uint32_t bits, bool priv, PkeyPtr& pkey) {
    if (!GostEngine()) return Fail(NTE_PROVIDER_DLL_FAIL);
    // The order matters: the length field at offset 16 may be read only after the size test, and
    // the subtraction would wrap on a shorter blob. The last test is there because the d2i
    // functions take a long.
    if (bits != 512 || blob.size() < kHeadLen + 4 || Le32(blob, kHeadLen) != blob.size() - kHeadLen - 4 ||
        blob.size() - kHeadLen - 4 > static_cast<std::size_t>(LONG_MAX))
        return Fail(NTE_BAD_DATA);
    const auto* p = reinterpret_cast<const unsigned char*>(blob.data()) + kHeadLen + 4;
    const long len = static_cast<long>(blob.size() - kHeadLen - 4);
    if (priv) {
        PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, len);
        // EVP_PKCS82PKEY builds a separate key, so the PKCS#8 structure is freed here in either
        // case; freeing a null one does nothing.
        pkey = OwnPkey(info ? EVP_PKCS82PKEY(info) : nullptr);
        PKCS8_PRIV_KEY_INFO_free(info);
    } else {
        pkey = OwnPkey(d2i_PUBKEY(nullptr, &p, len));
    }
    // The d2i call moves p past what it consumed, so comparing it with the blob's end refuses
    // bytes left over after the DER. The id test is needed because both DER forms can carry other
    // key types.
    if (!pkey || EVP_PKEY_get_base_id(pkey.get()) != NID_id_GostR3410_2001 ||
        p != reinterpret_cast<const unsigned char*>(blob.data()) + blob.size())
        return Fail(NTE_BAD_DATA);
    return true;
}

// Copies the BIO's contents, so out stays valid after the BIO is freed. An empty BIO counts as
// failure.
bool BioBytes(BIO* bio, std::string& out) {
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    if (len <= 0) return false;
    out.assign(data, static_cast<std::size_t>(len));
    return true;
}

bool WriteRsaOrDss(const AsymKey& a, bool priv, std::string& out) {
    BIO* bio = BIO_new(BIO_s_mem());
    const bool ok = bio && (priv ? i2b_PrivateKey_bio(bio, a.pkey.get()) : i2b_PublicKey_bio(bio, a.pkey.get())) > 0 &&
                    BioBytes(bio, out) && out.size() >= kHeadLen;
    if (bio) {
        // The memory BIO keeps a copy of a private blob until it is freed.
        char* data = nullptr;
        const long len = BIO_get_mem_data(bio, &data);
        if (len > 0) OPENSSL_cleanse(data, static_cast<std::size_t>(len));
        BIO_free(bio);
    }
    if (!ok) return Fail(NTE_FAIL);
    // OpenSSL writes its own algorithm id for the key type, which for RSA does not tell a
    // signature pair from an exchange pair. Bytes 4 to 7 are replaced by the pair's own id, so
    // that ReadKeyBlob can restore CALG_RSA_SIGN; the size test above guarantees these bytes
    // exist.
    for (int i = 0; i < 4; ++i) out[4 + static_cast<std::size_t>(i)] = static_cast<char>(a.alg >> (8 * i) & 0xFF);
    return true;
}

bool WriteDh(const AsymKey& a, bool priv, std::string& out) {
    const BnPtr p = KeyNumber(a.pkey.get(), OSSL_PKEY_PARAM_FFC_P);
    if (!p) return Fail(NTE_FAIL);
    // The byte length of P sets the width of each number in the blob; shorter values are written
    // at that same width. A 1024-bit P gives n = 128, a private blob of 400 bytes and a public one
    // of 144.
    const std::size_t n = static_cast<std::size_t>(BN_num_bytes(p.get()));
    out = Header(priv ? PRIVATEKEYBLOB : PUBLICKEYBLOB, kBlobVersion, a.alg);
    PutLe32(out, priv ? kMagicDhPriv : kMagicDhPub);
    PutLe32(out, static_cast<std::uint32_t>(n * 8));
    std::string part;
    const char* names[] = {OSSL_PKEY_PARAM_FFC_P, OSSL_PKEY_PARAM_FFC_G, OSSL_PKEY_PARAM_PRIV_KEY};
    if (priv) {
        for (const char* name : names) {
            const BnPtr v = KeyNumber(a.pkey.get(), name);
            // By the third round out already holds secret material if the write got that far, so
            // it is wiped before failing. The scratch string is wiped after each number for the
            // same reason.
            if (!BnToLe(v.get(), n, part)) return Wipe(out), Fail(NTE_FAIL);
            out += part;
            Wipe(part);
        }
        return true;
    }
    // A public blob carries Y alone, without P and G. The receiver must already have a pair of the
    // same group, which AgreeDh takes them from.
    const BnPtr y = KeyNumber(a.pkey.get(), OSSL_PKEY_PARAM_PUB_KEY);
    if (!BnToLe(y.get(), n, part)) return Fail(NTE_FAIL);
    out += part;
    return true;
}

bool WriteGost(const AsymKey& a, bool priv, std::string& out) {
    // Starting from null makes the i2d functions allocate the buffer, which is then owned here.
    unsigned char* der = nullptr;
    int len = 0;
    if (priv) {
        PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(a.pkey.get());
        len = info ? i2d_PKCS8_PRIV_KEY_INFO(info, &der) : -1;
        PKCS8_PRIV_KEY_INFO_free(info);
    } else {
        len = i2d_PUBKEY(a.pkey.get(), &der);
    }
    if (len <= 0) return Fail(NTE_FAIL);
    out = Header(priv ? PRIVATEKEYBLOB : PUBLICKEYBLOB, kGostBlobVersion, a.alg);
    PutLe32(out, priv ? kMagicGostPriv : kMagicGostPub);
    PutLe32(out, 512);
    // ReadGost requires this length to equal the number of bytes that follow it.
    PutLe32(out, static_cast<std::uint32_t>(len));
    out.append(reinterpret_cast<const char*>(der), static_cast<std::size_t>(len));
    // Clears the buffer before freeing it, as it may hold a private key.
    OPENSSL_clear_free(der, static_cast<std::size_t>(len));
    return true;
}

// The specification a pair of this algorithm belongs to.
std::uint32_t SpecOf(ALG_ID alg) {
    // Any algorithm not named here counts as key exchange, among them CALG_DH_EPHEM and
    // CALG_DH_EL_SF.
    return alg == CALG_RSA_SIGN || alg == CALG_DSS_SIGN || alg == CALG_GR3410EL ? AT_SIGNATURE : AT_KEYEXCHANGE;
}

// The key-encryption key of a wrapped GOST session key: VKO GOST R 34.10-2001 with the UKM.
bool GostKek(const CryptKeyObject& agreed, std::string_view ukm, std::string& kek) {
    ENGINE* e = GostEngine();
    if (!e) return Fail(NTE_PROVIDER_DLL_FAIL);
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(agreed.own.get(), e));
    unsigned char buf[64];
    std::size_t len = sizeof buf;
    // The UKM is handed over through the engine's SET_IV control, after derive_init and before the
    // derivation. Both sides reach the same key, each from its own private key, the other's public
    // key and the same UKM. Any length other than 32 bytes is a failure.
    const bool ok = ctx && EVP_PKEY_derive_init(ctx.get()) == 1 &&
                    EVP_PKEY_CTX_ctrl(ctx.get(), -1, EVP_PKEY_OP_DERIVE, EVP_PKEY_CTRL_SET_IV,
                                      static_cast<int>(ukm.size()), const_cast<char*>(ukm.data())) > 0 &&
                    EVP_PKEY_derive_set_peer(ctx.get(), agreed.peer.get()) == 1 &&
                    EVP_PKEY_derive(ctx.get(), buf, &len) == 1 && len == kGostKeyLen;
    if (ok) kek.assign(reinterpret_cast<char*>(buf), len);
    // Runs on failure too, since a derivation of the wrong length may have left secret bytes in
    // the buffer.
    OPENSSL_cleanse(buf, sizeof buf);
    return ok ? true : Fail(NTE_BAD_DATA);
}

// The MAC covers the session key in the clear, so Unwrap can check it only after deciphering. Only
// the first eight bytes of the digest are kept.
bool WrapMac(std::string_view kek, std::string_view ukm, std::string_view sessionKey, std::string& mac) {
    ENGINE* e = GostEngine();
    const EVP_MD* md = e ? ENGINE_get_digest(e, NID_id_GostR3411_94) : nullptr;
    if (!md) return Fail(NTE_PROVIDER_DLL_FAIL);
    std::string data = std::string(ukm) + std::string(sessionKey);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    const bool ok = HMAC(md, kek.data(), static_cast<int>(kek.size()),
                         reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len) != nullptr &&
                    len >= kWrapMacLen;
    // The joined buffer contains the session key and is wiped whether or not the HMAC succeeded.
    Wipe(data);
    if (ok) mac.assign(reinterpret_cast<char*>(out), kWrapMacLen);
    return ok ? true : Fail(NTE_FAIL);
}

// The session key's bytes enciphered (or deciphered) under the key-encryption key.
bool WrapCipher(const std::string& kek, std::string_view ukm, bool encrypt, std::string& io) {
    // A temporary key object lets the ordinary encrypt and decrypt calls do the work in place on
    // io. CFB keeps the length, so the 32-byte key stays 32 bytes, as the fixed blob length
    // requires.
    std::unique_ptr<CryptKeyObject> k = MakeSessionKey(CALG_G28147, kek);
    if (!k) return false;
    k->iv.assign(ukm);
    return encrypt ? CryptEncrypt(k.get(), true, io) : CryptDecrypt(k.get(), true, io);
}

// Accepts only a 32-byte CALG_G28147 key, under an agreed key whose algorithm is CALG_PRO_EXPORT.
// ImportUnder creates agreed keys as CALG_AGREEDKEY_ANY, so the algorithm has to be set before one
// can wrap or unwrap.
bool Wrap(const CryptKeyObject& session, const CryptKeyObject& agreed, std::string& blob) {
    if (session.alg != CALG_G28147 || session.key.size() != kGostKeyLen || agreed.alg != CALG_PRO_EXPORT)
        return Fail(NTE_BAD_KEY);
    // A fresh UKM is drawn for each wrapping, so the key-encryption key differs from one blob to
    // the next even between the same two parties.
    std::string ukm(kUkmLen, '\0');
    if (RandomFailsForTest() ||
        RAND_bytes(reinterpret_cast<unsigned char*>(ukm.data()), static_cast<int>(kUkmLen)) != 1)
        return Fail(NTE_FAIL);
    // enc begins as a plain copy of the session key and is enciphered in place. That is why it is
    // wiped if any step fails.
    std::string kek, mac, enc = session.key;
    const bool ok = GostKek(agreed, ukm, kek) && WrapMac(kek, ukm, session.key, mac) && WrapCipher(kek, ukm, true, enc);
    Wipe(kek);
    if (!ok) return Wipe(enc), false;
    blob = Header(SIMPLEBLOB, kGostBlobVersion, CALG_G28147);
    PutLe32(blob, kMagicWrapped);
    blob += ukm + enc + mac;
    return true;
}

bool Unwrap(std::string_view blob, const CryptKeyObject& agreed, std::unique_ptr<CryptKeyObject>& out) {
    if (agreed.alg != CALG_PRO_EXPORT) return Fail(NTE_BAD_KEY);
    // The size test comes first, which makes the reads at offsets 4 and 8 and all the fixed
    // offsets below valid.
    if (blob.size() != kWrappedLen || Le32(blob, 4) != CALG_G28147 || Le32(blob, 8) != kMagicWrapped)
        return Fail(NTE_BAD_DATA);
    const std::string_view ukm = blob.substr(12, kUkmLen);
    std::string kek, mac, key(blob.substr(12 + kUkmLen, kGostKeyLen));
    // Reverses Wrap: derive the key from the blob's UKM, decipher, then recompute the MAC over the
    // result. The order is forced, as the MAC needs the deciphered key.
    bool ok = GostKek(agreed, ukm, kek) && WrapCipher(kek, ukm, false, key) && WrapMac(kek, ukm, key, mac);
    // The comparison takes the same time wherever the first difference lies. If an earlier step
    // failed, mac may be empty, and the && keeps it from being read.
    ok = ok && CRYPTO_memcmp(mac.data(), blob.data() + 12 + kUkmLen + kGostKeyLen, kWrapMacLen) == 0;
    Wipe(kek);
    // A failed agreement, deciphering or MAC comparison all end in the same NTE_BAD_DATA, and the
    // unverified key bytes are wiped.
    if (!ok) return Wipe(key), Fail(NTE_BAD_DATA);
    out = MakeSessionKey(CALG_G28147, std::move(key));
    return out != nullptr;
}

// A peer's DH1 blob under the own pair: the agreed secret, big-endian to the length of P.
bool AgreeDh(const AsymKey& own, std::string_view blob, std::string& secret) {
    // The group comes from the own key, because the peer's blob brings only its public value. Own
    // keys outside the known groups are refused.
    const BnPtr p = KeyNumber(own.pkey.get(), OSSL_PKEY_PARAM_FFC_P);
    const BnPtr g = KeyNumber(own.pkey.get(), OSSL_PKEY_PARAM_FFC_G);
    const FfcGroup* group = DhGroupOf(p.get(), g.get());
    if (!group) return Fail(NTE_BAD_KEY);
    const std::size_t n = group->bits / 8;
    if (blob.size() != kHeadLen + n || Le32(blob, 12) != group->bits) return Fail(NTE_BAD_DATA);
    const BnPtr y = LeToBn(blob.substr(kHeadLen));
    // top becomes P - 2, so the test below accepts only 2 <= Y <= P - 2. The values 1 and P - 1
    // would confine the agreed secret to 1 or P - 1, whatever the private key.
    BnPtr top(BN_dup(group->p.get()));
    if (!y || !top || BN_sub_word(top.get(), 2) != 1) return Fail(NTE_FAIL);
    if (BN_cmp(y.get(), BN_value_one()) <= 0 || BN_cmp(y.get(), top.get()) > 0) return Fail(NTE_BAD_DATA);
    const PkeyPtr peer = DhKeyFrom(*group, nullptr, y.get());
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own.pkey.get(), nullptr));
    std::string z(n, '\0');
    std::size_t len = z.size();
    // The peer's value is checked against the group (its subgroup too) while it is set.
    const bool ok = peer && ctx && EVP_PKEY_derive_init(ctx.get()) == 1 && EVP_PKEY_CTX_set_dh_pad(ctx.get(), 1) == 1 &&
                    EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) == 1 &&
                    EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(z.data()), &len) == 1 && len == n;
    if (!ok) return Wipe(z), Fail(NTE_BAD_DATA);
    secret = std::move(z);
    return true;
}

// Tells two uses of a wrapping handle apart by the blob's type byte: a SIMPLEBLOB is unwrapped
// with an agreed key, while a PUBLICKEYBLOB is combined with an own private pair into a new agreed
// key. The blob must not be empty; CryptImportKey has already required eight bytes.
bool ImportUnder(std::string_view blob, const CryptKeyObject& wrapping, std::unique_ptr<CryptKeyObject>& out) {
    if (static_cast<unsigned char>(blob[0]) == SIMPLEBLOB) return Unwrap(blob, wrapping, out);
    const AsymKey* own = wrapping.asym.get();
    if (static_cast<unsigned char>(blob[0]) != PUBLICKEYBLOB || !own || !own->hasPrivate || !own->pkey)
        return Fail(NTE_BAD_KEY);
    // The caller guarantees only the 8-byte header, so this must precede reading the magic and the
    // bits.
    if (blob.size() < kHeadLen) return Fail(NTE_BAD_DATA);
    auto agreed = std::make_unique<CryptKeyObject>();
    agreed->alg = CALG_AGREEDKEY_ANY;
    const std::uint32_t magic = Le32(blob, 8);
    if (own->family == KeyFamily::Dh && magic == kMagicDhPub) {
        // Diffie-Hellman is finished at once and only its secret is kept. The GOST branch keeps
        // both keys instead, because its derivation also needs the UKM, known only when a session
        // key is wrapped or unwrapped.
        if (!AgreeDh(*own, blob, agreed->secret)) return false;
    } else if (own->family == KeyFamily::Gost && magic == kMagicGostPub) {
        if (!ReadGost(blob, Le32(blob, 12), false, agreed->peer)) return false;
        agreed->own = own->pkey;
    } else {
        return Fail(NTE_BAD_KEY);
    }
    out = std::move(agreed);
    return true;
}

}  // namespace

// Picks the reader by three things that must agree: the type byte, the magic and the provider's
// type. An RSA blob offered to a PROV_DSS_DH provider, or a private magic under a public type
// byte, is refused. out is assigned only on success.
bool ReadKeyBlob(const CryptProvContext& prov, std::string_view blob, std::shared_ptr<AsymKey>& out) {
    if (blob.size() < kHeadLen) return Fail(NTE_BAD_DATA);
    const unsigned char type = static_cast<unsigned char>(blob[0]);
    if (type != PUBLICKEYBLOB && type != PRIVATEKEYBLOB) return Fail(NTE_BAD_TYPE);
    const bool priv = type == PRIVATEKEYBLOB;
    const std::uint32_t magic = Le32(blob, 8), bits = Le32(blob, 12);
    auto a = std::make_shared<AsymKey>();
    a->hasPrivate = priv;
    bool ok = false;
    if ((magic == (priv ? kMagicRsaPriv : kMagicRsaPub)) && prov.type == PROV_RSA_FULL) {
        a->family = KeyFamily::Rsa;
        // Only an explicit CALG_RSA_SIGN makes a signature pair; any other id in the header is
        // read as key exchange. The GOST branch treats CALG_GR3410EL the same way.
        a->alg = Le32(blob, 4) == CALG_RSA_SIGN ? CALG_RSA_SIGN : CALG_RSA_KEYX;
        ok = ReadRsaOrDss(blob, magic, bits, priv, a->pkey);
    } else if ((magic == (priv ? kMagicDssPriv : kMagicDssPub)) && prov.type == PROV_DSS_DH) {
        a->family = KeyFamily::Dss;
        a->alg = CALG_DSS_SIGN;
        ok = ReadRsaOrDss(blob, magic, bits, priv, a->pkey);
    } else if (priv && magic == kMagicDhPriv && prov.type == PROV_DSS_DH) {
        a->family = KeyFamily::Dh;
        a->alg = CALG_DH_EPHEM;
        ok = ReadDhPrivate(blob, bits, a->pkey);
    } else if ((magic == (priv ? kMagicGostPriv : kMagicGostPub)) && prov.type == PROV_GOST_INFOTECS) {
        a->family = KeyFamily::Gost;
        a->alg = Le32(blob, 4) == CALG_GR3410EL ? CALG_GR3410EL : CALG_DH_EL_SF;
        ok = ReadGost(blob, bits, priv, a->pkey);
    } else {
        return Fail(magic == kMagicDhPub ? NTE_BAD_KEY : NTE_BAD_DATA);
    }
    if (!ok) return false;
    a->spec = SpecOf(a->alg);
    out = std::move(a);
    return true;
}

bool WriteKeyBlob(const AsymKey& a, std::uint32_t blobType, std::string& out) {
    const bool priv = blobType == PRIVATEKEYBLOB;
    // A pair may exist as an object without holding a key yet, which is reported differently from
    // a missing private half.
    if (!a.pkey) return Fail(NTE_BAD_KEY_STATE);
    if (priv && !a.hasPrivate) return Fail(NTE_BAD_KEY);
    switch (a.family) {
        case KeyFamily::Rsa:
        case KeyFamily::Dss: return WriteRsaOrDss(a, priv, out);
        case KeyFamily::Dh: return WriteDh(a, priv, out);
        case KeyFamily::Gost: return WriteGost(a, priv, out);
    }
    return Fail(NTE_BAD_KEY);
}

}  // namespace cryptoapi_detail

using cryptoapi_detail::CheckHandle;
using cryptoapi_detail::Fail;

bool CryptExportKey(HCRYPTKEY key, HCRYPTKEY expKey, std::uint32_t blobType, std::uint32_t flags, std::string* blob,
                    std::uint32_t& size) {
    if (!CheckHandle(key)) return false;
    if (flags != 0) return Fail(NTE_BAD_FLAGS);
    std::string bytes;
    if (blobType == SIMPLEBLOB) {
        if (!CheckHandle(expKey)) return false;
        if (!cryptoapi_detail::Wrap(*key, *expKey, bytes)) return false;
    } else if (blobType == PUBLICKEYBLOB || blobType == PRIVATEKEYBLOB) {
        // Pair blobs are written in the clear, so an export key is refused rather than ignored.
        if (expKey || !key->asym) return Fail(NTE_BAD_KEY);
        // The exportable mark restricts the private half only; the public key can be exported
        // either way.
        if (blobType == PRIVATEKEYBLOB && !key->asym->exportable) return Fail(NTE_BAD_KEY_STATE);
        if (!cryptoapi_detail::WriteKeyBlob(*key->asym, blobType, bytes)) return false;
    } else {
        return Fail(NTE_BAD_TYPE);
    }
    return cryptoapi_detail::HandOut(std::move(bytes), blob, size);
}

bool CryptImportKey(HCRYPTPROV prov, std::string_view blob, HCRYPTKEY pubKey, std::uint32_t flags, HCRYPTKEY& key) {
    // Cleared first, so that the caller holds a null handle after any failure.
    key = nullptr;
    if (!CheckHandle(prov)) return false;
    if (flags & ~CRYPT_EXPORTABLE) return Fail(NTE_BAD_FLAGS);
    // Eight bytes are the BLOBHEADER alone; the readers check for the longer lengths they need.
    if (blob.size() < 8) return Fail(NTE_BAD_DATA);
    // With a wrapping key the result is a session or agreed key. CRYPT_EXPORTABLE is accepted on
    // this path but not recorded.
    if (pubKey) {
        std::unique_ptr<CryptKeyObject> k;
        if (!cryptoapi_detail::ImportUnder(blob, *pubKey, k)) return false;
        // Ownership passes from the unique_ptr to the returned handle.
        key = k.release();
        return true;
    }
    std::shared_ptr<AsymKey> a;
    if (!cryptoapi_detail::ReadKeyBlob(*prov, blob, a)) return false;
    // Set before the pair is adopted, so that the provider receives it with its mark already in
    // place.
    a->exportable = (flags & CRYPT_EXPORTABLE) != 0;
    // Only pairs with a private half are handed to the provider; a bare public key just gets a
    // handle.
    if (a->hasPrivate && !cryptoapi_detail::AdoptPair(*prov, a)) return false;
    key = cryptoapi_detail::AsymHandle(std::move(a));
    return true;
}
