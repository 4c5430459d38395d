/*
 * Exercises the CryptoAPI contexts for RSA, DSS with Diffie-Hellman and GOST: signatures,
 * encryption, key agreement, hashing, random bytes and key containers. Create returns an object
 * even when no provider could be acquired, and HasContext tells the two cases apart. A key has to
 * be made, agreed or imported before data can be signed or enciphered; where two sides must agree,
 * two contexts stand for them. The switches for the GOST engine, random failure and container
 * folder lie outside the contexts, so a test that sets one puts it back.
 */
#include "crypto/acCryptClasses.h"

#include "crypto/CryptoConstants.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

constexpr std::uint32_t kRsa = 1, kDssDh = 13, kGost = 2;
const char* ProviderOf(std::uint32_t type) {
    return type == kRsa ? MS_STRONG_PROV : type == kDssDh ? MS_ENH_DSS_DH_PROV : INFOTECS_GOST_PROV;
}

// Passes no container name and no PIN, so keys come from CreateUserKey, an import or a password
// and not from a named container. Signing is the default; tests that encipher name
// TCSPCrypContext.
template <class T = TCSPSignContext>
std::unique_ptr<T> Ephemeral(std::uint32_t type, std::uint32_t keySpec) {
    return TCSPBaseContext::Create<T>("", ProviderOf(type), type, keySpec, "", false, true);
}

// A session context keyed from a password, for the session encryption tests.
std::unique_ptr<TCSPCrypContext> Keyed(const std::string& password) {
    auto c = Ephemeral<TCSPCrypContext>(kRsa, AT_KEYEXCHANGE);
    EXPECT_TRUE(c->GenSessionKey(password)) << c->LastErrorText;
    return c;
}

TEST(CSPContexts, DefaultsByProviderType) {
    auto rsa = Ephemeral(kRsa, AT_SIGNATURE);
    auto gost = Ephemeral(kGost, AT_SIGNATURE);
    ASSERT_TRUE(rsa->HasContext());
    ASSERT_TRUE(gost->HasContext()) << gost->LastErrorText;
    EXPECT_FALSE(rsa->BlockMode);
    EXPECT_EQ(rsa->HashAlg, CALG_MD5);
    EXPECT_EQ(rsa->CipherAlg, CALG_RC4);
    EXPECT_EQ(rsa->SignHashAlg, CALG_SHA1);
    // RC4 on the RSA side is a stream cipher and needs no blocks; G28147 works on 64 bits at a
    // time, hence the block size of 8.
    EXPECT_TRUE(gost->BlockMode);
    EXPECT_EQ(gost->BlockSize, 8u);
    EXPECT_EQ(gost->HashAlg, CALG_GR3411);
    EXPECT_EQ(gost->CipherAlg, CALG_G28147);
    EXPECT_EQ(gost->SignHashAlg, CALG_GR3411);
    EXPECT_EQ(*gost->CipherMode, CRYPT_MODE_CFB);
    EXPECT_EQ(rsa->ProviderId, -3);
    EXPECT_EQ(rsa->Service, -1);
    EXPECT_TRUE(rsa->KeyFromData);
}

TEST(CSPContexts, RsaEncryptsInHalfBlocks) {
    auto ctx = Ephemeral<TCSPCrypContext>(kRsa, AT_KEYEXCHANGE);
    ASSERT_TRUE(ctx->CreateUserKey(1024)) << ctx->LastErrorText;
    EXPECT_EQ(ctx->GetKeySize(), 1024u);
    EXPECT_FALSE(ctx->PublicKeyBlob.empty());
    std::string text(200, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i);
    std::string cipher, plain;
    ASSERT_TRUE(ctx->EncryptData(text, cipher)) << ctx->LastErrorText;
    // A 1024-bit key gives blocks of 128 bytes. A piece takes at most half of that, 64, and
    // becomes one full block, so 200 bytes grow to 512.
    EXPECT_EQ(cipher.size(), 4u * 128);  // pieces of 64, 64, 64 and 8 bytes
    ASSERT_TRUE(ctx->DecryptData(cipher, plain)) << ctx->LastErrorText;
    EXPECT_EQ(plain, text);
    // No pieces, no blocks: empty input succeeds here, while EncryptSessionData refuses it.
    ASSERT_TRUE(ctx->EncryptData("", cipher));
    EXPECT_TRUE(cipher.empty());
    EXPECT_FALSE(ctx->DecryptData(std::string(100, 'x'), plain));
    EXPECT_EQ(ctx->LastErrorText, "CryptDecrypt: " + CryptErrorText(NTE_BAD_DATA));
    EXPECT_TRUE(plain.empty());
}

TEST(CSPContexts, OnePasswordGivesOneSessionKey) {
    auto a = Keyed("session password"), b = Keyed("session password");
    std::string cipher, plain;
    ASSERT_TRUE(a->EncryptSessionData("message", cipher));
    ASSERT_TRUE(b->DecryptSessionData(cipher, plain));
    EXPECT_EQ(plain, "message");
    EXPECT_EQ(a->Operations, 1u);
    EXPECT_EQ(a->TotalBytes, 7u);
}

TEST(CSPContexts, BlockModeFraming) {
    auto a = Keyed("pw"), b = Keyed("pw");
    // RSA contexts start with BlockMode off. Both sides need the same setting, since it decides
    // the layout of the enciphered data.
    a->BlockMode = b->BlockMode = true;
    struct Case {
        std::size_t in, out;
    };
    // The output is one byte, a lead block of 8, and the text filled up to whole blocks of 8. For
    // 8 bytes that is 1 + 8 + 8 = 17, for 9 it is 1 + 8 + 16 = 25; a text of exactly 16 gets no
    // extra block.
    for (const Case& c : {Case{8, 17}, Case{9, 25}, Case{1, 17}, Case{16, 25}}) {
        const std::string text(c.in, 'q');
        std::string cipher, plain;
        ASSERT_TRUE(a->EncryptSessionData(text, cipher)) << a->LastErrorText;
        EXPECT_EQ(cipher.size(), c.out) << c.in;
        ASSERT_TRUE(b->DecryptSessionData(cipher, plain)) << b->LastErrorText;
        EXPECT_EQ(plain, text);
    }
    // Equal messages differ by their random lead block.
    std::string one, two;
    ASSERT_TRUE(a->EncryptSessionData("same", one));
    ASSERT_TRUE(a->EncryptSessionData("same", two));
    EXPECT_NE(one, two);

    struct Bad {
        std::string data;
        const char* text;
    };
    // Each row passes the checks of the rows above and stops at the next one, L0 to L3. The last
    // has 9 bytes: one byte and the lead block of 8 use them up, which leaves 0.
    const Bad bad[] = {
        {"", "Плохие данные (L0) S=0 (<=0)"},
        {"x", "Плохие данные (L1) S=1 (<=1)"},
        {testsupport::Bytes({0x10, 0x18, 1, 2, 3, 4, 5, 6, 7, 8}), "Плохие данные (L2) S=8 (>=8)"},
        // Nothing but the lead block: no plain byte.
        {testsupport::Bytes({5, 5, 1, 2, 3, 4, 5, 6, 7}), "Плохие данные (L3) S=0 (<=0)"},
    };
    for (const Bad& c : bad) {
        std::string out = "kept";
        EXPECT_FALSE(b->DecryptSessionData(c.data, out));
        EXPECT_EQ(b->LastErrorText, c.text);
        EXPECT_TRUE(out.empty());
    }
    std::string out;
    EXPECT_FALSE(a->EncryptSessionData("", out));
    EXPECT_EQ(a->LastErrorText, "Плохие данные (L0) S=0 (<=0)");

    // The stream forms replace the stream only on success.
    std::string stream = "stream";
    ASSERT_TRUE(a->EncryptSessionStream(&stream));
    std::string source = stream, target = "target";
    ASSERT_TRUE(b->DecryptSessionStream(&source, &target));
    EXPECT_EQ(target, "stream");
    // One byte stops at L1. The target keeps its old value, whereas the string form above empties
    // its output.
    source = "x";
    EXPECT_FALSE(b->DecryptSessionStream(&source, &target));
    EXPECT_EQ(target, "stream");
}

// The client chooses P and G and hands them over with its public value; the server builds its key
// on them and answers with its own. Both then derive the same session key without it being sent.
TEST(CSPContexts, DiffieHellmanClientAndServerAgree) {
    auto client = Ephemeral<TCSPCrypContext>(kDssDh, CALG_DH_EPHEM);
    auto server = Ephemeral<TCSPCrypContext>(kDssDh, CALG_DH_EPHEM);
    ASSERT_TRUE(client->CreateUserKey(1024)) << client->LastErrorText;
    std::string p, g, x;
    ASSERT_TRUE(client->GetKeyPValue(&p));
    ASSERT_TRUE(client->GetKeyGValue(&g));
    ASSERT_TRUE(client->AssignKeyXValue());
    ASSERT_TRUE(client->GetKeyPublicKey(&x));

    // An empty key of the client's size comes first, since P and G are set into it; only then can
    // AssignKeyXValue make the server's private value.
    ASSERT_TRUE(server->GenEmptyKey(client->GetKeySize())) << server->LastErrorText;
    EXPECT_TRUE(server->LastErrorText.empty());
    ASSERT_TRUE(server->SetKeyPValue(p));
    ASSERT_TRUE(server->SetKeyGValue(g));
    ASSERT_TRUE(server->AssignKeyXValue()) << server->LastErrorText;
    std::string reply;
    ASSERT_TRUE(server->GetKeyPublicKey(&reply));
    ASSERT_TRUE(server->GenDHSessionKey(&x)) << server->LastErrorText;
    ASSERT_TRUE(client->GenDHSessionKey(&reply)) << client->LastErrorText;

    std::string cipher, plain;
    ASSERT_TRUE(server->EncryptSessionData("agreed", cipher));
    ASSERT_TRUE(client->DecryptSessionData(cipher, plain));
    EXPECT_EQ(plain, "agreed");
    // A missing peer value is a failure that also drops the session key, which had just deciphered
    // a message.
    EXPECT_FALSE(client->GenDHSessionKey(nullptr));
    EXPECT_FALSE(client->HasSessionKey());
    ASSERT_TRUE(server->GenEmptyKey(0));
    EXPECT_FALSE(server->SetKeyPValue("not a prime of ours"));
    EXPECT_EQ(server->LastErrorText, "CryptSetKeyParam.KP_P: " + CryptErrorText(NTE_BAD_DATA));
}

TEST(CSPContexts, SignaturesVerifyAndAnAlteredTextFails) {
    for (std::uint32_t type : {kRsa, kDssDh, kGost}) {
        auto signer = Ephemeral(type, AT_SIGNATURE);
        ASSERT_TRUE(signer->CreateUserKey(type == kRsa ? 1024 : 0)) << signer->LastErrorText;
        std::string sig;
        ASSERT_TRUE(signer->SignData("user{suffix}", sig)) << type << " " << signer->LastErrorText;
        auto checker = Ephemeral(type, AT_SIGNATURE);
        ASSERT_TRUE(checker->ImportKeyFromData(signer->PublicKeyBlob)) << checker->LastErrorText;
        EXPECT_TRUE(checker->VerifyData("user{suffix}", sig)) << type << " " << checker->LastErrorText;
        EXPECT_FALSE(checker->VerifyData("user{suffiX}", sig)) << type;
        EXPECT_EQ(checker->LastErrorText, "CryptVerifySignature: " + CryptErrorText(NTE_BAD_SIGNATURE));
    }
    // Without a pair of its own a context cannot sign.
    auto none = Ephemeral(kRsa, AT_SIGNATURE);
    std::string sig;
    EXPECT_FALSE(none->SignData("text", sig));
    // The missing key shows when the length of the signature is asked for, before any signing.
    EXPECT_EQ(none->LastErrorText, "CryptSignHash.GetSize: " + CryptErrorText(NTE_NO_KEY));
}

TEST(CSPContexts, GostContextsAgreeAndEncipher) {
    auto client = Ephemeral<TCSPCrypContext>(kGost, AT_KEYEXCHANGE);
    auto server = Ephemeral<TCSPCrypContext>(kGost, AT_KEYEXCHANGE);
    ASSERT_TRUE(client->CreateUserKey(0)) << client->LastErrorText;
    ASSERT_TRUE(server->CreateUserKey(0)) << server->LastErrorText;
    // The server makes the session key and wraps it for the client.
    std::string x = client->PublicKeyBlob;
    // x goes in as the client's public key and comes back as the wrapped session key. The null
    // second argument makes this the side that creates the key; the client passes the server's
    // public key and the wrapped one.
    ASSERT_TRUE(server->GenGOSTSessionKey(&x, nullptr)) << server->LastErrorText;
    std::string serverPublic = server->PublicKeyBlob;
    ASSERT_TRUE(client->GenGOSTSessionKey(&serverPublic, &x)) << client->LastErrorText;

    std::string cipher, plain;
    ASSERT_TRUE(client->EncryptSessionData("ГОСТ: девять", cipher)) << client->LastErrorText;
    ASSERT_TRUE(server->DecryptSessionData(cipher, plain)) << server->LastErrorText;
    EXPECT_EQ(plain, "ГОСТ: девять");

    // A key wrapped for someone else does not unwrap.
    auto stranger = Ephemeral<TCSPCrypContext>(kGost, AT_KEYEXCHANGE);
    ASSERT_TRUE(stranger->CreateUserKey(0));
    // The stranger combines its own private key with the server's public key, which gives a
    // different wrapping key, so the import fails.
    EXPECT_FALSE(stranger->GenGOSTSessionKey(&serverPublic, &x));
    EXPECT_EQ(stranger->LastErrorText, "CryptImportKey: " + CryptErrorText(NTE_BAD_DATA));
}

TEST(CSPContexts, WithoutTheGostEngineAGostContextHasNoProvider) {
    // Off only while the context is made, and on again before the checks, so that later tests in
    // the process find the engine.
    CryptSetGostEngineOffForTest(true);
    auto ctx = Ephemeral(kGost, AT_SIGNATURE);
    CryptSetGostEngineOffForTest(false);
    EXPECT_FALSE(ctx->HasContext());
    EXPECT_EQ(ctx->LastErrorText, "CryptAcquireContext: " + CryptErrorText(NTE_PROVIDER_DLL_FAIL));
}

TEST(CSPContexts, RandomBytesOrAFailure) {
    auto ctx = Ephemeral(kRsa, AT_SIGNATURE);
    std::string out;
    ASSERT_TRUE(ctx->GenRandom(16, out));
    EXPECT_EQ(out.size(), 16u);
    CryptSetRandomFailureForTest(true);
    EXPECT_FALSE(ctx->GenRandom(16, out));
    CryptSetRandomFailureForTest(false);
    // The 16 bytes of the first call are gone: a failure leaves nothing old that might pass for
    // random.
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ctx->LastErrorText, "CryptGenRandom: " + CryptErrorText(NTE_FAIL));
    const int b = ctx->RandomByte();
    EXPECT_TRUE(b >= 0 && b <= 255);
}

TEST(CSPContexts, HashDataInChunks) {
    auto ctx = Ephemeral(kRsa, AT_SIGNATURE);
    // The same bytes in one call, in pieces of 4 (4, 4, 2) and of 3 give one hash value.
    HCRYPTPROV prov = nullptr;
    ASSERT_TRUE(CryptAcquireContext(prov, "", MS_STRONG_PROV, kRsa, CRYPT_VERIFYCONTEXT));
    std::string values[3];
    const int chunks[3] = {0, 4, 3};
    for (int i = 0; i < 3; ++i) {
        HCRYPTHASH h = nullptr;
        ASSERT_TRUE(CryptCreateHash(prov, CALG_MD5, h));
        ASSERT_TRUE(ctx->HashData(h, "0123456789", chunks[i]));
        // Reading the value finishes the hash, so feeding it more bytes afterwards fails.
        ASSERT_TRUE(CryptGetHashParam(h, HP_HASHVAL, values[i]));
        EXPECT_TRUE(ctx->HashData(h, "", 4));  // nothing fed, so the finished hash does not mind
        EXPECT_FALSE(ctx->HashData(h, "more", 4));
        EXPECT_EQ(ctx->LastErrorText, "CryptHashData: " + CryptErrorText(NTE_BAD_HASH_STATE));
        CryptDestroyHash(h);
    }
    EXPECT_EQ(values[0], values[1]);
    EXPECT_EQ(values[0], values[2]);
    CryptReleaseContext(prov);
}

TEST(CSPContexts, ContainersPinsAndDeleteFirst) {
    testsupport::TempDir dir;
    CryptSetKeyContainerFolder(dir.file("csp"));
    // Nothing to delete: the container is made.
    auto made = TCSPBaseContext::Create<TCSPSignContext>("box", MS_STRONG_PROV, kRsa, AT_SIGNATURE,
                                                         std::string(1, '\0'), true, true);
    ASSERT_TRUE(made->HasContext()) << made->LastErrorText;
    EXPECT_TRUE(made->LastErrorText.empty());
    ASSERT_TRUE(made->CreateUserKey(512)) << made->LastErrorText;
    const std::string pub = made->PublicKeyBlob;
    // The first object goes before the container is opened again, so the key checked below must
    // come from storage.
    made.reset();

    auto opened =
        TCSPBaseContext::Create<TCSPSignContext>("box", MS_STRONG_PROV, kRsa, AT_SIGNATURE, "1234", false, true);
    ASSERT_TRUE(opened->HasContext()) << opened->LastErrorText;
    ASSERT_TRUE(opened->GetUserKey()) << opened->LastErrorText;
    EXPECT_EQ(opened->PublicKeyBlob, pub);
    EXPECT_TRUE(opened->SetPin("0000"));

    // Without a key of its kind the container is refused and cannot be made anew.
    auto exchange =
        TCSPBaseContext::Create<TCSPSignContext>("box", MS_STRONG_PROV, kRsa, AT_KEYEXCHANGE, "", false, true);
    EXPECT_FALSE(exchange->HasContext());
    // The container holds a signature pair only. The error is that of the attempt to make the
    // container, not that of the failed opening.
    EXPECT_EQ(exchange->LastErrorText, "CryptAcquireContext: " + CryptErrorText(NTE_EXISTS));
    CryptSetKeyContainerFolder("");
}

}  // namespace
