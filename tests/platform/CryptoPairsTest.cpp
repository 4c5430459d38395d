// Key pairs, blobs, agreements and signatures of the CryptoAPI stand-in.
#include "platform/cryptoapi/CryptoApi.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

namespace {

// A provider context and the keys made in it, released at the end of the test.
class Prov {
public:
    // Any type other than the RSA and DSS ones selects the GOST provider. The outcome is stored
    // and not asserted, so that a test can expect an open to fail.
    explicit Prov(std::uint32_t type, const std::string& container = "", std::uint32_t flags = CRYPT_VERIFYCONTEXT) {
        const char* name = type == PROV_RSA_FULL ? MS_STRONG_PROV
                           : type == PROV_DSS_DH ? MS_ENH_DSS_DH_PROV
                                                 : INFOTECS_GOST_PROV;
        ok_ = CryptAcquireContext(prov_, container, name, type, flags);
    }
    ~Prov() {
        // Keys go before the context they were made in.
        for (HCRYPTKEY k : keys_) CryptDestroyKey(k);
        if (prov_) CryptReleaseContext(prov_);
    }
    // A copy would destroy the same handles a second time.
    Prov(const Prov&) = delete;
    Prov& operator=(const Prov&) = delete;
    bool ok() const { return ok_; }
    HCRYPTPROV get() const { return prov_; }
    // Takes over the release of the key. Null is passed through without being stored, so a failed
    // result can be handed in unchecked.
    HCRYPTKEY Keep(HCRYPTKEY k) {
        if (k) keys_.push_back(k);
        return k;
    }
    // The upper 16 bits of the flags carry the key length, as in 1024 << 16; the default leaves
    // them zero and the provider picks the length. A failure is recorded here with its error code.
    HCRYPTKEY Gen(ALG_ID alg, std::uint32_t flags = CRYPT_EXPORTABLE) {
        HCRYPTKEY k = nullptr;
        EXPECT_TRUE(CryptGenKey(prov_, alg, flags, k)) << std::hex << CryptGetLastError();
        return Keep(k);
    }
    // A refusal returns null without failing the test, so the caller can check it and read the
    // last error. The key in under is the caller's own pair when a peer's public blob is to become
    // an agreed key, or the agreed key when a wrapped session key is opened.
    HCRYPTKEY Import(const std::string& blob, HCRYPTKEY under = nullptr) {
        HCRYPTKEY k = nullptr;
        return CryptImportKey(prov_, blob, under, 0, k) ? Keep(k) : nullptr;
    }

private:
    HCRYPTPROV prov_ = nullptr;
    bool ok_ = false;
    std::vector<HCRYPTKEY> keys_;
};

// The call without a buffer only asks for the size; the second call writes the blob, which must
// have exactly that size.
std::string Export(HCRYPTKEY key, std::uint32_t type, HCRYPTKEY under = nullptr) {
    std::uint32_t size = 0;
    std::string blob;
    EXPECT_TRUE(CryptExportKey(key, under, type, 0, nullptr, size)) << std::hex << CryptGetLastError();
    EXPECT_TRUE(CryptExportKey(key, under, type, 0, &blob, size)) << std::hex << CryptGetLastError();
    EXPECT_EQ(blob.size(), size);
    return blob;
}

// No key is passed: the signature is made with the AT_SIGNATURE pair of the context, so one must
// have been generated or imported there first.
std::string Sign(Prov& p, ALG_ID hashAlg, const std::string& text) {
    HCRYPTHASH h = nullptr;
    EXPECT_TRUE(CryptCreateHash(p.get(), hashAlg, h));
    EXPECT_TRUE(CryptHashData(h, text));
    std::uint32_t size = 0;
    std::string sig;
    EXPECT_TRUE(CryptSignHash(h, AT_SIGNATURE, nullptr, size)) << std::hex << CryptGetLastError();
    EXPECT_TRUE(CryptSignHash(h, AT_SIGNATURE, &sig, size));
    CryptDestroyHash(h);
    return sig;
}

// Returns the verdict without failing the test. Callers read the last error afterwards, so this
// relies on a successful CryptDestroyHash leaving the code as it was.
bool Verify(Prov& p, ALG_ID hashAlg, const std::string& text, const std::string& sig, HCRYPTKEY pub) {
    HCRYPTHASH h = nullptr;
    EXPECT_TRUE(CryptCreateHash(p.get(), hashAlg, h));
    EXPECT_TRUE(CryptHashData(h, text));
    const bool ok = CryptVerifySignature(h, sig, pub);
    CryptDestroyHash(h);
    return ok;
}

// Reads a parameter of variable length in two steps, size first, as Export does.
std::string KeyParam(HCRYPTKEY key, std::uint32_t param) {
    std::uint32_t size = 0;
    std::string value;
    EXPECT_TRUE(CryptGetKeyParam(key, param, nullptr, size));
    EXPECT_TRUE(CryptGetKeyParam(key, param, &value, size));
    return value;
}

TEST(CryptoPairs, RsaEnciphersOneBlockACallAndSignsSha1) {
    Prov owner(PROV_RSA_FULL), peer(PROV_RSA_FULL);
    HCRYPTKEY pair = owner.Gen(AT_KEYEXCHANGE, 1024 << 16 | CRYPT_EXPORTABLE);
    HCRYPTKEY pub = peer.Import(Export(pair, PUBLICKEYBLOB));
    ASSERT_NE(pub, nullptr);
    // The start value is overwritten: a 1024-bit key gives blocks of 128 bytes, whatever the
    // length of the data.
    std::uint32_t block = 5;
    ASSERT_TRUE(CryptEncryptSize(pub, true, block));
    EXPECT_EQ(block, 128u);

    // PKCS #1 v1.5 padding takes at least 11 bytes, so 128 - 11 = 117 is the longest input for one
    // block, and the 118 bytes tried below are refused.
    std::string data(117, 'x');
    ASSERT_TRUE(CryptEncrypt(pub, true, data));
    EXPECT_EQ(data.size(), 128u);
    // The attempt with the public half works on a copy, so that data is still the ciphertext when
    // the pair deciphers it.
    std::string copy = data;
    EXPECT_FALSE(CryptDecrypt(pub, true, copy));
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_KEY);
    ASSERT_TRUE(CryptDecrypt(pair, true, data));
    EXPECT_EQ(data, std::string(117, 'x'));
    std::string tooLong(118, 'x');
    EXPECT_FALSE(CryptEncrypt(pub, true, tooLong));
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_LEN);
    std::string cut(127, 'x');
    EXPECT_FALSE(CryptDecrypt(pair, true, cut));
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_DATA);

    // Made without CRYPT_EXPORTABLE: the public half can still be exported for the peer, and the
    // private one is refused at the end.
    HCRYPTKEY signer = owner.Gen(AT_SIGNATURE, 1024 << 16);
    const std::string sig = Sign(owner, CALG_SHA1, "text");
    EXPECT_EQ(sig.size(), 128u);
    HCRYPTKEY signerPub = peer.Import(Export(signer, PUBLICKEYBLOB));
    EXPECT_TRUE(Verify(peer, CALG_SHA1, "text", sig, signerPub));
    EXPECT_FALSE(Verify(peer, CALG_SHA1, "texT", sig, signerPub));
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_SIGNATURE);
    // A pair made without CRYPT_EXPORTABLE keeps its private half.
    std::uint32_t size = 0;
    EXPECT_FALSE(CryptExportKey(signer, nullptr, PRIVATEKEYBLOB, 0, nullptr, size));
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_KEY_STATE);
}

TEST(CryptoPairs, DssSignaturesOverTheFixedGroup) {
    Prov owner(PROV_DSS_DH), peer(PROV_DSS_DH);
    HCRYPTKEY pair = owner.Gen(AT_SIGNATURE);
    std::uint32_t bits = 0;
    ASSERT_TRUE(CryptGetKeyParam(pair, KP_KEYLEN, bits));
    EXPECT_EQ(bits, 1024u);
    const std::string sig = Sign(owner, CALG_SHA1, "text");
    // A DSA signature is two numbers of 20 bytes each.
    EXPECT_EQ(sig.size(), 40u);
    const std::string blob = Export(pair, PUBLICKEYBLOB);
    HCRYPTKEY pub = peer.Import(blob);
    ASSERT_NE(pub, nullptr);
    EXPECT_TRUE(Verify(peer, CALG_SHA1, "text", sig, pub));
    EXPECT_FALSE(Verify(peer, CALG_SHA1, "other", sig, pub));

    // A private blob gives the same pair in another context.
    Prov again(PROV_DSS_DH);
    // The imported pair becomes the signature pair of this context, which is what lets Sign use it
    // without being given a key.
    ASSERT_NE(again.Import(Export(pair, PRIVATEKEYBLOB)), nullptr);
    EXPECT_TRUE(Verify(peer, CALG_SHA1, "more", Sign(again, CALG_SHA1, "more"), pub));

    // A blob of other parameters is refused.
    std::string other = blob;
    // The parameters start after 16 bytes of header, so this changes the lowest byte of P.
    // Flipping bit 1 keeps P odd and the blob's length the same.
    other[16] = static_cast<char>(other[16] ^ 0x02);
    EXPECT_EQ(peer.Import(other), nullptr);
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_DATA);
    HCRYPTKEY none = nullptr;
    EXPECT_FALSE(CryptGenKey(owner.get(), AT_SIGNATURE, 512 << 16, none));
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_FLAGS);
}

// The two halves of the handshake: the client's pair, the server's prepared key set to
// the client's P and G, and the agreed RC4 keys of both.
TEST(CryptoPairs, DiffieHellmanPeersAgreeOnAnRc4Key) {
    Prov client(PROV_DSS_DH), server(PROV_DSS_DH);
    HCRYPTKEY mine = client.Gen(CALG_DH_EPHEM, 1024 << 16 | CRYPT_EXPORTABLE);
    const std::string p = KeyParam(mine, KP_P), g = KeyParam(mine, KP_G);
    EXPECT_EQ(p.size(), 128u);
    EXPECT_EQ(g.size(), 128u);

    // With CRYPT_PREGEN the key is made without its values, so there is no public half to export
    // until P, G and X have been set.
    HCRYPTKEY prepared = server.Gen(CALG_DH_EPHEM, 1024 << 16 | CRYPT_PREGEN);
    std::uint32_t size = 0;
    EXPECT_FALSE(CryptExportKey(prepared, nullptr, PUBLICKEYBLOB, 0, nullptr, size));
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_KEY_STATE);
    ASSERT_TRUE(CryptSetKeyParam(prepared, KP_P, p));
    ASSERT_TRUE(CryptSetKeyParam(prepared, KP_G, g));
    // X must come last, because it completes the key from the P and G already set. Only then can
    // the public blob be exported below.
    ASSERT_TRUE(CryptSetKeyParam(prepared, KP_X, std::string_view()));

    // Each side imports the other's public blob under its own pair, which yields the agreed key
    // and not a public key.
    HCRYPTKEY atServer = server.Import(Export(mine, PUBLICKEYBLOB), prepared);
    HCRYPTKEY atClient = client.Import(Export(prepared, PUBLICKEYBLOB), mine);
    ASSERT_NE(atServer, nullptr);
    ASSERT_NE(atClient, nullptr);
    // Both sides must choose the same cipher for the agreed key before using it.
    ASSERT_TRUE(CryptSetKeyParam(atServer, KP_ALGID, CALG_RC4));
    ASSERT_TRUE(CryptSetKeyParam(atClient, KP_ALGID, CALG_RC4));
    std::string data = "the session's first message";
    ASSERT_TRUE(CryptEncrypt(atServer, true, data));
    ASSERT_TRUE(CryptDecrypt(atClient, true, data));
    EXPECT_EQ(data, "the session's first message");
}

TEST(CryptoPairs, PeerValuesAndParametersOutsideTheGroupsAreRefused) {
    Prov own(PROV_DSS_DH);
    HCRYPTKEY mine = own.Gen(CALG_DH_EPHEM, 1024 << 16);
    const std::string good = Export(mine, PUBLICKEYBLOB);
    const std::string p = KeyParam(mine, KP_P);
    std::string pMinus1 = p;
    // The number is stored lowest byte first. As P is odd, its first byte is at least 1 and the
    // subtraction needs no borrow.
    pMinus1[0] = static_cast<char>(pMinus1[0] - 1);  // P is odd
    struct Case {
        const char* what;
        std::string blob;
    };
    // The values 1 and P - 1 would confine the agreed secret to 1 or P - 1, whatever the own
    // private value is, and P itself is outside the range. The last case declares 2048 bits, the
    // bytes 00 08 00 00 read lowest first, over a value of only 128 bytes.
    const Case cases[] = {
        {"y = 1", good.substr(0, 16) + std::string("\x01", 1) + std::string(127, '\0')},
        {"y = P - 1", good.substr(0, 16) + pMinus1},
        {"y = P", good.substr(0, 16) + p},
        {"one byte short", good.substr(0, good.size() - 1)},
        {"one byte long", good + "x"},
        {"another size", good.substr(0, 12) + std::string("\x00\x08\x00\x00", 4) + good.substr(16)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(own.Import(c.blob, mine), nullptr) << c.what;
        EXPECT_EQ(CryptGetLastError(), NTE_BAD_DATA) << c.what;
    }
    HCRYPTKEY prepared = own.Gen(CALG_DH_EPHEM, CRYPT_PREGEN);
    std::string otherP = p;
    // One changed bit keeps the length right, so it is the value of P that is refused.
    otherP[5] = static_cast<char>(otherP[5] ^ 1);
    EXPECT_FALSE(CryptSetKeyParam(prepared, KP_P, otherP));
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_DATA);
    // The refused P was not taken over, so the key still lacks its parameters and X cannot be
    // made.
    EXPECT_FALSE(CryptSetKeyParam(prepared, KP_X, std::string_view()));
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_KEY_STATE);
}

TEST(CryptoPairs, RsaBlobsOutsideTheSizesOrShortOfTheirBytesAreRefused) {
    Prov p(PROV_RSA_FULL);
    const std::string blob = Export(p.Gen(AT_KEYEXCHANGE, 512 << 16), PUBLICKEYBLOB);
    // Overwrites the bit length, which sits at offset 12 of the blob, and leaves the key bytes as
    // they are.
    auto withBits = [&](std::uint32_t bits) {
        std::string b = blob;
        std::memcpy(b.data() + 12, &bits, 4);
        return b;
    };
    // The first two lengths lie on either side of the accepted sizes, and 1u << 31 claims far more
    // bytes than the blob holds. The 10-byte piece ends before the length field at offset 12.
    const std::string cases[] = {withBits(256), withBits(8192),    withBits(1u << 31), blob.substr(0, blob.size() - 1),
                                 blob + "x",    blob.substr(0, 10)};
    for (const std::string& b : cases) {
        EXPECT_EQ(p.Import(b), nullptr) << b.size();
        EXPECT_EQ(CryptGetLastError(), NTE_BAD_DATA);
    }
    // The unaltered blob is accepted, so the refusals above come from the changes.
    EXPECT_NE(p.Import(blob), nullptr);
}

TEST(CryptoPairs, ContainerKeepsItsPairsInAPrivateFile) {
    testsupport::TempDir dir;
    // Set before the first context opens, because the container's file is placed in this folder.
    CryptSetKeyContainerFolder(dir.file("csp"));
    std::string pub;
    {
        // The inner scope closes this context, so the pair found later has to come from the file.
        Prov made(PROV_RSA_FULL, "user-1", CRYPT_NEWKEYSET);
        ASSERT_TRUE(made.ok());
        pub = Export(made.Gen(AT_SIGNATURE, 512 << 16), PUBLICKEYBLOB);
    }
    // The file name joins the provider type, 1 for PROV_RSA_FULL, to the container name.
    const std::string file = dir.file("csp") + "/1-user-1.csp";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Read and write for the owner and nothing for anyone else, as the file holds private keys.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Prov opened(PROV_RSA_FULL, "user-1", 0);
    ASSERT_TRUE(opened.ok());
    HCRYPTKEY k = nullptr;
    ASSERT_TRUE(CryptGetUserKey(opened.get(), AT_SIGNATURE, k));
    // Handed over before k is passed to the next call, so that the handle is released even if k
    // changes.
    opened.Keep(k);
    EXPECT_EQ(Export(k, PUBLICKEYBLOB), pub);
    EXPECT_FALSE(CryptGetUserKey(opened.get(), AT_KEYEXCHANGE, k));
    EXPECT_EQ(CryptGetLastError(), NTE_NO_KEY);
    CryptSetKeyContainerFolder("");
}

TEST(CryptoPairs, GostSignsAgreesAndWrapsSessionKeys) {
    Prov client(PROV_GOST_INFOTECS), server(PROV_GOST_INFOTECS);
    ASSERT_TRUE(client.ok()) << CryptErrorText(CryptGetLastError());
    HCRYPTKEY clientPair = client.Gen(AT_KEYEXCHANGE);
    HCRYPTKEY serverPair = server.Gen(AT_KEYEXCHANGE);
    HCRYPTKEY signer = client.Gen(AT_SIGNATURE);
    std::uint32_t bits = 0;
    ASSERT_TRUE(CryptGetKeyParam(clientPair, KP_KEYLEN, bits));
    EXPECT_EQ(bits, 512u);

    const std::string sig = Sign(client, CALG_GR3411, "order");
    HCRYPTKEY signerPub = server.Import(Export(signer, PUBLICKEYBLOB));
    ASSERT_NE(signerPub, nullptr);
    EXPECT_TRUE(Verify(server, CALG_GR3411, "order", sig, signerPub));
    EXPECT_FALSE(Verify(server, CALG_GR3411, "orders", sig, signerPub));

    // The server wraps a new session key for the client under their agreement.
    HCRYPTKEY serverAgreed = server.Import(Export(clientPair, PUBLICKEYBLOB), serverPair);
    ASSERT_NE(serverAgreed, nullptr);
    // Wrapping needs the agreed key set to the export algorithm, and the client sets the same one
    // before it unwraps.
    ASSERT_TRUE(CryptSetKeyParam(serverAgreed, KP_ALGID, CALG_PRO_EXPORT));
    // Exportable, because wrapping is an export under the agreed key.
    HCRYPTKEY session = server.Gen(CALG_G28147, CRYPT_EXPORTABLE);
    const std::string wrapped = Export(session, SIMPLEBLOB, serverAgreed);

    HCRYPTKEY clientAgreed = client.Import(Export(serverPair, PUBLICKEYBLOB), clientPair);
    ASSERT_NE(clientAgreed, nullptr);
    ASSERT_TRUE(CryptSetKeyParam(clientAgreed, KP_ALGID, CALG_PRO_EXPORT));
    HCRYPTKEY unwrapped = client.Import(wrapped, clientAgreed);
    ASSERT_NE(unwrapped, nullptr);
    // Both copies get the same mode and starting vector; otherwise the client would not recover
    // the text even with the right key.
    for (HCRYPTKEY k : {session, unwrapped}) {
        ASSERT_TRUE(CryptSetKeyParam(k, KP_MODE, CRYPT_MODE_CFB));
        ASSERT_TRUE(CryptSetKeyParam(k, KP_IV, std::string("12345678")));
    }
    // Nine bytes are one more than a GOST 28147 block of 8. CFB works without padding, so the size
    // must stay 9.
    std::string data = "nine byte";
    ASSERT_TRUE(CryptEncrypt(session, true, data));
    EXPECT_EQ(data.size(), 9u);
    ASSERT_TRUE(CryptDecrypt(unwrapped, true, data));
    EXPECT_EQ(data, "nine byte");

    std::string altered = wrapped;
    // One flipped bit must make the import fail, not yield a different session key.
    altered[20] = static_cast<char>(altered[20] ^ 1);
    EXPECT_EQ(client.Import(altered, clientAgreed), nullptr);
    EXPECT_EQ(CryptGetLastError(), NTE_BAD_DATA);
}

TEST(CryptoPairs, WithoutTheGostEngineTheGostProviderDoesNotOpen) {
    // The engine is off only while the context opens and is switched on again before any check, so
    // that later tests find it. The error code of the failed open must outlast that second call.
    CryptSetGostEngineOffForTest(true);
    Prov p(PROV_GOST_INFOTECS);
    CryptSetGostEngineOffForTest(false);
    EXPECT_FALSE(p.ok());
    EXPECT_EQ(CryptGetLastError(), NTE_PROVIDER_DLL_FAIL);
    // The message has to name the library, so that a user can tell what to install.
    EXPECT_NE(CryptErrorText(NTE_PROVIDER_DLL_FAIL).find("libengine-gost-openssl1.1"), std::string::npos);
}

}  // namespace
