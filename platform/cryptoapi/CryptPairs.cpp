// Key pairs of the CryptoAPI stand-in: RSA, DSS and Diffie-Hellman through OpenSSL's
// default provider, GOST R 34.10-2001 through the GOST engine.
#define OPENSSL_SUPPRESS_DEPRECATED  // ENGINE: the GOST engine's keys

#include "platform/cryptoapi/CryptPairs.h"

#include "platform/cryptoapi/OsslProviders.h"

#include <openssl/core_names.h>
#include <openssl/engine.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <mutex>

namespace cryptoapi_detail {
namespace {

constexpr std::uint32_t kRsaMinBits = 512;
constexpr std::uint32_t kRsaMaxBits = 4096;
constexpr std::uint32_t kRsaDefaultBits = 2048;
constexpr std::uint32_t kDhDefaultBits = 2048;
constexpr std::uint32_t kDssBits = 1024;
constexpr std::uint32_t kGostBits = 512;
// PKCS#1 v1.5 encryption padding takes at least 11 bytes of the block: three fixed ones and eight
// or more random ones.
constexpr std::size_t kRsaPaddingRoom = 11;

struct Groups {
    FfcGroup dh[4];
    FfcGroup dss;
};

// Has OpenSSL build the named group and copies out its numbers. If that fails the entry is left
// untouched, with a null p. The name pointer is kept, not the text, so callers must pass a string
// that lives as long as the table.
bool LoadGroup(FfcGroup& group, std::uint32_t bits, const char* name) {
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr));
    EVP_PKEY* params = nullptr;
    const bool ok = ctx && EVP_PKEY_paramgen_init(ctx.get()) == 1 &&
                    EVP_PKEY_CTX_set_group_name(ctx.get(), name) == 1 && EVP_PKEY_paramgen(ctx.get(), &params) == 1;
    // Takes ownership before the result is tested, so the parameters are freed on both paths.
    const PkeyPtr held = OwnPkey(params);
    if (!ok) return false;
    group.bits = bits;
    group.name = name;
    group.p = KeyNumber(params, OSSL_PKEY_PARAM_FFC_P);
    group.q = KeyNumber(params, OSSL_PKEY_PARAM_FFC_Q);
    group.g = KeyNumber(params, OSSL_PKEY_PARAM_FFC_G);
    return group.p && group.q && group.g;
}

// Results of LoadGroup are not checked here. A group that this OpenSSL cannot build keeps a null
// p, and the lookups below skip it, so its size is simply not offered.
const Groups& AllGroups() {
    static Groups groups;
    static std::once_flag once;  // the first caller of any thread builds them; the others wait
    std::call_once(once, [] {
        // RFC 5114's 1024-bit group has a 160-bit subgroup, so it also serves DSS.
        LoadGroup(groups.dh[0], 1024, "dh_1024_160");
        LoadGroup(groups.dh[1], 2048, "ffdhe2048");
        LoadGroup(groups.dh[2], 3072, "ffdhe3072");
        LoadGroup(groups.dh[3], 4096, "ffdhe4096");
        LoadGroup(groups.dss, kDssBits, "dh_1024_160");
    });
    return groups;
}

// P and G must both match. A null q means the caller does not know it and skips that comparison.
// Null input numbers or a group that was not loaded never match.
bool SameGroup(const FfcGroup& group, const BIGNUM* p, const BIGNUM* q, const BIGNUM* g) {
    return group.p && p && g && BN_cmp(group.p.get(), p) == 0 && BN_cmp(group.g.get(), g) == 0 &&
           (!q || BN_cmp(group.q.get(), q) == 0);
}

// Consumes the context. A null groupName means that the context already carries its domain
// parameters, as in GenerateDss.
PkeyPtr GenerateIn(PkeyCtxPtr ctx, const char* groupName) {
    EVP_PKEY* pkey = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1) return nullptr;
    if (groupName && EVP_PKEY_CTX_set_group_name(ctx.get(), groupName) != 1) return nullptr;
    if (EVP_PKEY_keygen(ctx.get(), &pkey) != 1) return nullptr;
    return OwnPkey(pkey);
}

// DSA has no group names to select by, so this works in two steps: P, Q and G are built into a key
// holding only parameters, and the pair is then generated from that key.
PkeyPtr GenerateDss(const FfcGroup& group) {
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY* domain = nullptr;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
    const bool ok = bld && ctx && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_P, group.p.get()) == 1 &&
                    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_Q, group.q.get()) == 1 &&
                    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_G, group.g.get()) == 1 &&
                    (params = OSSL_PARAM_BLD_to_param(bld)) != nullptr && EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
                    EVP_PKEY_fromdata(ctx.get(), &domain, EVP_PKEY_KEY_PARAMETERS, params) == 1;
    // Reached on success and failure alike; both free functions accept null.
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    const PkeyPtr held = OwnPkey(domain);
    if (!ok) return nullptr;
    return GenerateIn(PkeyCtxPtr(EVP_PKEY_CTX_new_from_pkey(nullptr, domain, nullptr)), nullptr);
}

PkeyPtr GenerateGost() {
    ENGINE* e = GostEngine();
    if (!e) return nullptr;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_id(NID_id_GostR3410_2001, e));
    EVP_PKEY* pkey = nullptr;
    // The control call reports failure with zero or a negative number, hence the different
    // comparison. The parameter set must be chosen before the key is generated.
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_ctrl_str(ctx.get(), "paramset", "A") <= 0 ||
        EVP_PKEY_keygen(ctx.get(), &pkey) != 1)
        return nullptr;
    return OwnPkey(pkey);
}

// Marks the pair as having a private half without checking, so pkey must come from key generation.
std::shared_ptr<AsymKey> NewPair(KeyFamily family, ALG_ID alg, std::uint32_t spec, PkeyPtr pkey, bool exportable) {
    auto a = std::make_shared<AsymKey>();
    a->family = family;
    a->alg = alg;
    a->spec = spec;
    a->pkey = std::move(pkey);
    a->hasPrivate = true;
    a->exportable = exportable;
    return a;
}

// A new pair for the provider; a prepared Diffie-Hellman key with CRYPT_PREGEN.
bool MakePair(const CryptProvContext& prov, ALG_ID alg, std::uint32_t flags, std::shared_ptr<AsymKey>& out) {
    // The upper 16 bits of flags carry the key size: 0x08000000 asks for 2048 bits, and zero
    // leaves the choice to each branch.
    const std::uint32_t bits = flags >> 16;
    const bool exportable = (flags & CRYPT_EXPORTABLE) != 0;
    const bool pregen = (flags & CRYPT_PREGEN) != 0;
    // The argument may be a key specification or an algorithm identifier; for signing pairs only
    // the specification is recognised.
    const bool signature = alg == AT_SIGNATURE;
    if (prov.type == PROV_RSA_FULL && (alg == AT_KEYEXCHANGE || signature)) {
        const std::uint32_t size = bits ? bits : kRsaDefaultBits;
        // RSA sizes must be whole bytes within the limits, so 1000 passes and 1001 does not. RSA
        // has no prepared form, which rules out the pregen flag.
        if (pregen || size < kRsaMinBits || size > kRsaMaxBits || size % 8 != 0) return Fail(NTE_BAD_FLAGS);
        PkeyPtr pkey = OwnPkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(size)));
        if (!pkey) return Fail(NTE_FAIL);
        out = NewPair(KeyFamily::Rsa, signature ? CALG_RSA_SIGN : CALG_RSA_KEYX, alg, std::move(pkey), exportable);
        return true;
    }
    if (prov.type == PROV_DSS_DH && signature) {
        const FfcGroup* group = DssGroup(bits);
        if (pregen || !group) return Fail(NTE_BAD_FLAGS);
        PkeyPtr pkey = GenerateDss(*group);
        if (!pkey) return Fail(NTE_FAIL);
        out = NewPair(KeyFamily::Dss, CALG_DSS_SIGN, AT_SIGNATURE, std::move(pkey), exportable);
        return true;
    }
    if (prov.type == PROV_DSS_DH && (alg == AT_KEYEXCHANGE || alg == CALG_DH_EPHEM)) {
        // Checked before the split, so a prepared key cannot ask for a size that has no group
        // either.
        if (bits != 0 && !DhGroup(bits)) return Fail(NTE_BAD_FLAGS);
        // The prepared key has neither pkey nor private value. The caller sets KP_P and KP_G, then
        // KP_X makes the pair. A size of zero lets P and G choose any known group.
        if (pregen) {
            out = std::make_shared<AsymKey>();
            out->family = KeyFamily::Dh;
            out->alg = CALG_DH_EPHEM;
            out->spec = AT_KEYEXCHANGE;
            out->exportable = exportable;
            out->bits = bits;
            return true;
        }
        const FfcGroup* group = DhGroup(bits);
        PkeyPtr pkey =
            group ? GenerateIn(PkeyCtxPtr(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr)), group->name) : nullptr;
        if (!pkey) return Fail(NTE_FAIL);
        out = NewPair(KeyFamily::Dh, CALG_DH_EPHEM, AT_KEYEXCHANGE, std::move(pkey), exportable);
        return true;
    }
    if (prov.type == PROV_GOST_INFOTECS && (alg == AT_KEYEXCHANGE || signature)) {
        if (pregen || (bits != 0 && bits != kGostBits)) return Fail(NTE_BAD_FLAGS);
        PkeyPtr pkey = GenerateGost();
        // Asks for the engine again just to tell a missing engine from a failed generation.
        if (!pkey) return Fail(GostEngine() ? NTE_FAIL : NTE_PROVIDER_DLL_FAIL);
        out = NewPair(KeyFamily::Gost, signature ? CALG_GR3410EL : CALG_DH_EL_SF, alg, std::move(pkey), exportable);
        return true;
    }
    return Fail(NTE_BAD_ALGID);
}

// CALG_DH_EPHEM is accepted as another name for the exchange pair, since Slot maps everything but
// AT_SIGNATURE to it.
bool ValidSpec(std::uint32_t spec) { return spec == AT_KEYEXCHANGE || spec == AT_SIGNATURE || spec == CALG_DH_EPHEM; }

// The group of a Diffie-Hellman pair.
const FfcGroup* GroupOfPair(const AsymKey& a) {
    if (!a.pkey) return nullptr;
    const BnPtr p = KeyNumber(a.pkey.get(), OSSL_PKEY_PARAM_FFC_P);
    const BnPtr g = KeyNumber(a.pkey.get(), OSSL_PKEY_PARAM_FFC_G);
    return DhGroupOf(p.get(), g.get());
}

// KP_X: the private value of a prepared key, or a new one for a pair.
bool MakePrivateValue(AsymKey& a) {
    // Both paths end in a group from the table, and the key is generated by that group's name. A
    // finished pair gets a fresh private value in its own group; a prepared key must first have P
    // and G that belong together.
    const FfcGroup* group = nullptr;
    if (a.pkey) {
        group = GroupOfPair(a);
    } else {
        // Both numbers must be set before the private value can be made, in either order.
        if (a.p.empty() || a.g.empty()) return Fail(NTE_BAD_KEY_STATE);
        BnPtr p(BN_bin2bn(reinterpret_cast<const unsigned char*>(a.p.data()), static_cast<int>(a.p.size()), nullptr));
        BnPtr g(BN_bin2bn(reinterpret_cast<const unsigned char*>(a.g.data()), static_cast<int>(a.g.size()), nullptr));
        group = DhGroupOf(p.get(), g.get());
        // The size asked for at creation is binding: a key prepared for 2048 bits refuses the P
        // and G of the 3072-bit group.
        if (group && a.bits != 0 && group->bits != a.bits) return Fail(NTE_BAD_DATA);
    }
    if (!group) return Fail(NTE_BAD_DATA);
    PkeyPtr pkey = GenerateIn(PkeyCtxPtr(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr)), group->name);
    if (!pkey) return Fail(NTE_FAIL);
    // Replaced only after generation succeeded, so a failure keeps the previous pair.
    a.pkey = std::move(pkey);
    a.hasPrivate = true;
    return true;
}

// KP_P / KP_G of a prepared key: kept once they name a group together (each alone may
// still be checked against the other later).
bool SetPreparedNumber(AsymKey& a, std::uint32_t param, std::string_view value) {
    // Once the pair exists its group is fixed, so P and G can no longer be set.
    if (a.pkey || a.family != KeyFamily::Dh) return Fail(NTE_BAD_KEY_STATE);
    const BnPtr n = LeToBn(value);
    if (!n || BN_is_zero(n.get())) return Fail(NTE_BAD_DATA);
    // Input arrives little-endian and is stored big-endian at its minimal length, so zero bytes
    // padding the high end are dropped.
    std::string be(static_cast<std::size_t>(BN_num_bytes(n.get())), '\0');
    BN_bn2bin(n.get(), reinterpret_cast<unsigned char*>(be.data()));
    const Groups& all = AllGroups();
    // Each number is looked up on its own, because the other may not be set yet. P of one group
    // with G of another therefore passes here and is refused in MakePrivateValue.
    const bool known = std::any_of(std::begin(all.dh), std::end(all.dh), [&](const FfcGroup& group) {
        return group.p && BN_cmp(param == KP_P ? group.p.get() : group.g.get(), n.get()) == 0;
    });
    if (!known) return Fail(NTE_BAD_DATA);
    (param == KP_P ? a.p : a.g) = std::move(be);
    return true;
}

}  // namespace

// Zero stands for the default of 2048 bits, and a size outside the table, such as 1536, gives
// null. The pointer refers to the static table, so callers neither free it nor need to copy it.
const FfcGroup* DhGroup(std::uint32_t bits) {
    const std::uint32_t want = bits ? bits : kDhDefaultBits;
    for (const FfcGroup& group : AllGroups().dh)
        if (group.p && group.bits == want) return &group;
    return nullptr;
}

const FfcGroup* DssGroup(std::uint32_t bits) {
    const FfcGroup& group = AllGroups().dss;
    return group.p && (bits == 0 || bits == group.bits) ? &group : nullptr;
}

// Identifies a group by its numbers without needing q. Null numbers give a null result, so callers
// may pass on failed reads unchecked.
const FfcGroup* DhGroupOf(const BIGNUM* p, const BIGNUM* g) {
    for (const FfcGroup& group : AllGroups().dh)
        if (SameGroup(group, p, nullptr, g)) return &group;
    return nullptr;
}

// Here q is required, unlike in DhGroupOf, so a key that reveals only P and G does not count.
bool IsDssGroup(const EVP_PKEY* pkey) {
    const BnPtr p = KeyNumber(pkey, OSSL_PKEY_PARAM_FFC_P);
    const BnPtr q = KeyNumber(pkey, OSSL_PKEY_PARAM_FFC_Q);
    const BnPtr g = KeyNumber(pkey, OSSL_PKEY_PARAM_FFC_G);
    return q && SameGroup(AllGroups().dss, p.get(), q.get(), g.get());
}

// Builds a full pair when priv is given and a public key otherwise. With priv, the public value is
// recomputed as g^priv mod p and the pub argument is ignored; in small numbers, g = 5, p = 23 and
// priv = 6 give 8. Passing neither gives null.
PkeyPtr DhKeyFrom(const FfcGroup& group, const BIGNUM* priv, const BIGNUM* pub) {
    BnPtr computed;
    if (priv) {
        computed.reset(BN_new());
        BN_CTX* bnCtx = BN_CTX_new();
        const bool ok = computed && bnCtx && BN_mod_exp(computed.get(), group.g.get(), priv, group.p.get(), bnCtx) == 1;
        BN_CTX_free(bnCtx);
        if (!ok) return nullptr;
        // Points into computed, which must stay alive until the parameters are built below.
        pub = computed.get();
    }
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY* pkey = nullptr;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr));
    const bool ok = bld && ctx && pub &&
                    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, group.name, 0) == 1 &&
                    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PUB_KEY, pub) == 1 &&
                    (!priv || OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, priv) == 1) &&
                    (params = OSSL_PARAM_BLD_to_param(bld)) != nullptr && EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
                    EVP_PKEY_fromdata(ctx.get(), &pkey, priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) == 1;
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    PkeyPtr out = OwnPkey(pkey);
    return ok ? out : nullptr;
}

// Size in bits, with 0 when unknown. A prepared key reports the size asked for, or else the length
// of its P: 256 bytes count as 2048 bits. With neither set the answer is 0.
std::uint32_t PairBits(const AsymKey& a) {
    if (a.family == KeyFamily::Gost) return kGostBits;
    if (!a.pkey) return a.bits ? a.bits : static_cast<std::uint32_t>(a.p.size() * 8);
    const int bits = EVP_PKEY_get_bits(a.pkey.get());
    return bits > 0 ? static_cast<std::uint32_t>(bits) : 0;
}

// Writes exactly len bytes, least significant first, padded with zeros: 0x0102 in four bytes
// becomes 02 01 00 00. A number too wide for len fails and leaves out empty instead of being
// truncated.
bool BnToLe(const BIGNUM* n, std::size_t len, std::string& out) {
    out.assign(len, '\0');
    if (!n || len > static_cast<std::size_t>(INT32_MAX) ||
        BN_bn2lebinpad(n, reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(len)) < 0) {
        out.clear();
        return false;
    }
    return true;
}

// An empty input gives the number zero, not null, which is why SetPreparedNumber tests for zero
// separately.
BnPtr LeToBn(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
    return BnPtr(
        BN_lebin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr));
}

// Returns a fresh copy that the caller owns, or null when the key is null or lacks the number.
// OpenSSL allocates the result because n starts out null.
BnPtr KeyNumber(const EVP_PKEY* pkey, const char* name) {
    BIGNUM* n = nullptr;
    if (!pkey || EVP_PKEY_get_bn_param(pkey, name, &n) != 1) return nullptr;
    return BnPtr(n);
}

// Follows the platform's size-query convention. For 256 bytes, a null out sets size to 256 and
// succeeds; room for 100 fails with ERROR_MORE_DATA but still reports 256, so the caller can
// retry; enough room copies the bytes.
bool HandOut(std::string bytes, std::string* out, std::uint32_t& size) {
    const std::uint32_t room = size;
    size = static_cast<std::uint32_t>(bytes.size());
    bool ok = true;
    if (out) {
        if (room < bytes.size())
            ok = Fail(ERROR_MORE_DATA);
        else
            *out = bytes;
    }
    // The bytes may be secret key material, so the local copy is wiped on every path.
    Wipe(bytes);
    return ok;
}

// Writes the pair to the container before placing it in the slot, so a failed write leaves the
// context with its earlier pair. A verify context has no container and keeps the pair in memory
// only.
bool AdoptPair(CryptProvContext& prov, const std::shared_ptr<AsymKey>& pair) {
    if (!prov.container.empty()) {
        std::string blob;
        const bool ok = WriteKeyBlob(*pair, PRIVATEKEYBLOB, blob) && StoreContainerKey(prov, pair->spec, blob);
        Wipe(blob);
        if (!ok) return false;
    }
    prov.keys->Slot(pair->spec) = pair;
    return true;
}

bool SetPairParam(CryptKeyObject& k, std::uint32_t param, std::string_view value) {
    AsymKey& a = *k.asym;
    switch (param) {
        case KP_P:
        case KP_G: return SetPreparedNumber(a, param, value);
        case KP_X:
            // KP_X never imports a private value. It must come with an empty value and means that
            // one is to be generated.
            if (a.family != KeyFamily::Dh || !value.empty())
                return Fail(a.family != KeyFamily::Dh ? NTE_BAD_TYPE : NTE_BAD_DATA);
            return MakePrivateValue(a);
    }
    return Fail(NTE_BAD_TYPE);
}

// Completes an agreed key in one of two ways. A Diffie-Hellman secret turns into an ordinary RC4
// session key; a GOST agreement only records the wrapping algorithm and keeps its two keys for
// later use. Other combinations are refused.
bool SetAgreedAlg(CryptKeyObject& k, ALG_ID alg) {
    if (!k.secret.empty() && alg == CALG_RC4) {
        // The session key of a Diffie-Hellman agreement: SHA-1 of the secret, first 16 bytes.
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
        const bool ok = md && EVP_Digest(k.secret.data(), k.secret.size(), digest, &len, md, nullptr) == 1;
        EVP_MD_free(md);
        if (!ok) return Fail(NTE_FAIL);
        std::unique_ptr<CryptKeyObject> rc4 =
            MakeSessionKey(CALG_RC4, std::string(reinterpret_cast<char*>(digest), 16));
        // Comes before the null check so that the digest is wiped even when the RC4 key could not
        // be made.
        OPENSSL_cleanse(digest, sizeof digest);
        if (!rc4) return false;
        // The secret is wiped only now that the new key exists, so a failure above leaves the
        // agreement usable for another try.
        Wipe(k.secret);
        k.alg = CALG_RC4;
        // The parts are moved into the existing object because the caller's handle points to it
        // and must stay valid.
        k.key = std::move(rc4->key);
        k.cipher = std::move(rc4->cipher);
        k.ctx = std::move(rc4->ctx);
        k.chain = CryptKeyObject::Chain::Idle;
        return true;
    }
    if (k.own && alg == CALG_PRO_EXPORT) {
        k.alg = CALG_PRO_EXPORT;
        return true;
    }
    return Fail(NTE_BAD_ALGID);
}

bool GetPairParam(const AsymKey& a, std::uint32_t param, std::uint32_t& value) {
    switch (param) {
        case KP_ALGID: value = a.alg; return true;
        case KP_KEYLEN: value = PairBits(a); return true;
        // Bits again, not bytes: an RSA key's block is as long as its modulus, and the other
        // families have no block length.
        case KP_BLOCKLEN: value = a.family == KeyFamily::Rsa ? PairBits(a) : 0; return true;
    }
    return Fail(NTE_BAD_TYPE);
}

// Both numbers are returned little-endian and as long as P, whether they come from a prepared key
// or a finished pair.
bool GetPairBytes(const AsymKey& a, std::uint32_t param, std::string& out) {
    if ((param != KP_P && param != KP_G) || (a.family != KeyFamily::Dh && a.family != KeyFamily::Dss))
        return Fail(NTE_BAD_TYPE);
    if (!a.pkey) {
        // A prepared key gives what was set.
        const std::string& be = param == KP_P ? a.p : a.g;
        // P must be set even when G is asked for, since its length decides the length of the
        // answer.
        if (a.p.empty() || be.empty()) return Fail(NTE_BAD_KEY_STATE);
        // Reverses the stored big-endian bytes, then pads at the high end: a G of 2 beside a
        // 256-byte P gives 02 followed by 255 zeros.
        out.assign(be.rbegin(), be.rend());
        out.resize(a.p.size(), '\0');
        return true;
    }
    const BnPtr p = KeyNumber(a.pkey.get(), OSSL_PKEY_PARAM_FFC_P);
    const BnPtr n =
        param == KP_P ? KeyNumber(a.pkey.get(), OSSL_PKEY_PARAM_FFC_P) : KeyNumber(a.pkey.get(), OSSL_PKEY_PARAM_FFC_G);
    if (!p || !BnToLe(n.get(), static_cast<std::size_t>(BN_num_bytes(p.get())), out)) return Fail(NTE_FAIL);
    return true;
}

bool RsaBlockSize(const AsymKey& a, std::uint32_t& len) {
    if (a.family != KeyFamily::Rsa || !a.pkey) return Fail(NTE_BAD_KEY);
    len = static_cast<std::uint32_t>(EVP_PKEY_get_size(a.pkey.get()));
    return true;
}

// Handles one PKCS#1 v1.5 block per call. The platform keeps RSA ciphertext little-endian while
// OpenSSL expects big-endian, so the ciphertext is reversed, and the plaintext never is. On
// failure io is unchanged.
bool RsaTransform(const AsymKey& a, bool encrypt, std::string& io) {
    std::uint32_t block = 0;
    if (!RsaBlockSize(a, block)) return false;
    if (!encrypt && !a.hasPrivate) return Fail(NTE_BAD_KEY);
    // A 2048-bit key has a 256-byte block, so it encrypts at most 245 bytes and decrypts exactly
    // 256.
    if (encrypt ? io.size() > block - kRsaPaddingRoom : io.size() != block)
        return Fail(encrypt ? NTE_BAD_LEN : NTE_BAD_DATA);
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, a.pkey.get(), nullptr));
    std::string in = io;
    if (!encrypt) std::reverse(in.begin(), in.end());
    std::string out(block, '\0');
    std::size_t outLen = out.size();
    const auto* src = reinterpret_cast<const unsigned char*>(in.data());
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    const bool ok = ctx && (encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
                    (encrypt ? EVP_PKEY_encrypt(ctx.get(), dst, &outLen, src, in.size())
                             : EVP_PKEY_decrypt(ctx.get(), dst, &outLen, src, in.size())) == 1;
    // When encrypting, this copy is the plaintext, so it is wiped before the result is looked at.
    Wipe(in);
    if (!ok) {
        Wipe(out);
        return Fail(encrypt ? NTE_FAIL : NTE_BAD_DATA);
    }
    // Decryption yields fewer bytes than the block, because the padding is gone.
    out.resize(outLen);
    if (encrypt) std::reverse(out.begin(), out.end());
    io = std::move(out);
    return true;
}

// The handle shares the pair with the context's slot, so destroying it does not destroy a pair
// that the context still holds. The argument must not be null, and its alg is read before the
// pointer is moved away.
HCRYPTKEY AsymHandle(std::shared_ptr<AsymKey> asym) {
    auto k = std::make_unique<CryptKeyObject>();
    k->alg = asym->alg;
    k->asym = std::move(asym);
    return k.release();
}

}  // namespace cryptoapi_detail

using cryptoapi_detail::CheckHandle;
using cryptoapi_detail::Fail;

// Makes either a random GOST session key or a key pair. A finished pair also replaces the
// context's pair of the same specification, and the container's when there is one.
bool CryptGenKey(HCRYPTPROV prov, ALG_ID alg, std::uint32_t flags, HCRYPTKEY& key) {
    key = nullptr;
    if (!CheckHandle(prov)) return false;
    if (flags & 0xFFFF & ~(CRYPT_EXPORTABLE | CRYPT_PREGEN)) return Fail(NTE_BAD_FLAGS);
    if (alg == CALG_G28147) {
        // Session keys have one size, so the upper half of flags must be zero here.
        if (prov->type != PROV_GOST_INFOTECS || (flags & ~CRYPT_EXPORTABLE)) return Fail(NTE_BAD_FLAGS);
        std::string bytes;
        if (!CryptGenRandom(prov, 32, bytes)) return false;
        std::unique_ptr<CryptKeyObject> k = cryptoapi_detail::MakeSessionKey(CALG_G28147, std::move(bytes));
        if (!k) return false;
        key = k.release();
        return true;
    }
    std::shared_ptr<AsymKey> pair;
    if (!cryptoapi_detail::MakePair(*prov, alg, flags, pair)) return false;
    // A prepared Diffie-Hellman key has nothing to store yet, so it lives only behind its handle.
    if (pair->hasPrivate && !cryptoapi_detail::AdoptPair(*prov, pair)) return false;
    key = cryptoapi_detail::AsymHandle(std::move(pair));
    return true;
}

// Returns a new handle to the context's own pair, reading it from the container on first use. Each
// handle needs its own CryptDestroyKey.
bool CryptGetUserKey(HCRYPTPROV prov, std::uint32_t keySpec, HCRYPTKEY& key) {
    key = nullptr;
    if (!CheckHandle(prov)) return false;
    if (!cryptoapi_detail::ValidSpec(keySpec)) return Fail(NTE_BAD_KEY);
    // A reference, so that the assignment below fills the context's slot and later calls skip the
    // container.
    std::shared_ptr<AsymKey>& slot = prov->keys->Slot(keySpec);
    if (!slot) {
        if (prov->container.empty()) return Fail(NTE_NO_KEY);
        std::string blob;
        std::shared_ptr<AsymKey> pair;
        const bool ok =
            cryptoapi_detail::LoadContainerKey(*prov, keySpec == AT_SIGNATURE ? AT_SIGNATURE : AT_KEYEXCHANGE, blob) &&
            cryptoapi_detail::ReadKeyBlob(*prov, blob, pair);
        // The blob holds the private key, so it is wiped before either failure return.
        cryptoapi_detail::Wipe(blob);
        if (!ok) return false;
        if (!pair->hasPrivate) return Fail(NTE_BAD_KEYSET);
        slot = pair;
    }
    key = cryptoapi_detail::AsymHandle(slot);
    return true;
}
