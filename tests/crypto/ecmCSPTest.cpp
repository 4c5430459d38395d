// The provider contexts of both peers of the secure socket protocol, made from key records
// and used as its handshake uses them: key agreement by the provider's group, the
// connection test's signature and the enciphered packets.
#include "crypto/ecm/ecmCSP.h"

#include "tests/crypto/KeyTableWriter.h"
#include "crypto/CryptoConstants.h"
#include "crypto/ecm/mxDataPacket.h"
#include "foundation/StartParams.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class EcmPeers : public ::testing::Test {
protected:
    void SetUp() override {
        savedProgram_ = ProgramPath();
        SetProgramPath(dir_.file("prog/torgclient"));
        std::filesystem::create_directories(dir_.file("prog"));
    }
    void TearDown() override {
        ReleaseMaterialisedKeys();
        SetProgramPath(savedProgram_);
    }
    TEcmSecureContext Context(const std::string& user, int csp) const {
        TEcmSecureContext c;
        c.User = user;
        c.Svc = 3;
        c.Csp = csp;
        c.StoreKind = 1;
        c.StoreFile = dir_.file("keys.db");
        c.StorePassword = "pw";
        return c;
    }
    KeyTableRow Row(const std::string& user, int csp) const {
        KeyTableRow r;
        r.user = user;
        r.svc = 3;
        r.csp = csp;
        r.storePassword = "pw";
        r.signGuid = "{A}";
        r.crypGuid = "{B}";
        return r;
    }

    // The connection test: the client signs its name, sends it enciphered in a packet, and
    // the server deciphers and verifies it.
    static void ConnectionTest(TecmSignCSP& clientSign, TCSPCrypContext& client, TecmSignCSP& serverSign,
                               TCSPCrypContext& server) {
        const std::string text = clientSign.UserName + kEcmTestSuffix;
        std::string sign, data, stream;
        ASSERT_TRUE(clientSign.SignData(text, sign)) << clientSign.LastErrorText;
        ASSERT_TRUE(client.EncryptSessionData(text, data)) << client.LastErrorText;
        T_TransportDataPacket out;
        for (const char* name : {"userid", "pin", "data", "sign"}) out.AddField(name);
        out.SetInteger("userid", 1);
        out.SetFieldString("data", data);
        out.SetFieldString("sign", sign);
        ASSERT_TRUE(EncryptDataPacket(out, &stream, client)) << client.LastErrorText;

        T_TransportDataPacket in;
        ASSERT_TRUE(DecryptDataPacket(in, stream.data(), static_cast<std::int32_t>(stream.size()), 4, server))
            << server.LastErrorText;
        std::string plain;
        ASSERT_TRUE(server.DecryptSessionData(in.GetString("data", ""), plain)) << server.LastErrorText;
        EXPECT_EQ(plain, text);
        EXPECT_TRUE(serverSign.VerifyData(plain, in.GetString("sign", ""))) << serverSign.LastErrorText;
        EXPECT_FALSE(serverSign.VerifyData(plain + "x", in.GetString("sign", "")));
    }

    testsupport::TempDir dir_;
    std::string savedProgram_;
};

// RSA with stored keys: the client sends its exchange key, the server a password under it.
TEST_F(EcmPeers, RsaRecordsEndToEnd) {
    KeyTableRow client = Row("client", 1), server = Row("server", 1);
    const KeyBlobs cs = MakeKeyBlobs(PROV_RSA_FULL, AT_SIGNATURE, 512),
                   cc = MakeKeyBlobs(PROV_RSA_FULL, AT_KEYEXCHANGE, 1024);
    const KeyBlobs sc = MakeKeyBlobs(PROV_RSA_FULL, AT_KEYEXCHANGE, 1024);
    client.signPu = cs.pub;
    client.signPr = cs.priv;
    client.crypPu = cc.pub;
    client.crypPr = cc.priv;
    server.crypPu = sc.pub;
    server.crypPr = sc.priv;
    WriteKeyTable(dir_.file("keys.db"), {client, server});

    std::string error;
    auto clientCryp = CreateCrypCSP(false, Context("client", 1), error);
    auto clientSign = CreateSignCSP(false, Context("client", 1), error);
    ASSERT_TRUE(clientCryp && clientSign) << error;
    ASSERT_TRUE(clientCryp->PrepareUserKey(clientCryp->Record.Cryp.Pr)) << clientCryp->LastErrorText;
    ASSERT_TRUE(clientSign->PrepareUserKey(clientSign->Record.Sign.Pr)) << clientSign->LastErrorText;
    std::string x;
    ASSERT_TRUE(clientCryp->GetKeyPublicKey(&x));

    auto serverCryp = CreateCrypCSP(false, Context("server", 1), error);
    auto serverSign = CreateSignCSP(true, Context("client", 1), error);
    ASSERT_TRUE(serverCryp && serverSign) << error;
    ASSERT_TRUE(serverCryp->PrepareUserKey(serverCryp->Record.Cryp.Pr));
    ASSERT_TRUE(serverSign->PrepareUserKey(serverSign->Record.Sign.Pu, "")) << serverSign->LastErrorText;
    ASSERT_TRUE(serverCryp->ImportKeyFromData(x));
    std::string password, p;
    ASSERT_TRUE(serverCryp->GenRandom(64, password));
    password += "{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}";
    ASSERT_TRUE(serverCryp->GenSessionKey(password + kEcmSessionKeySuffix));
    ASSERT_TRUE(serverCryp->EncryptData(password, p)) << serverCryp->LastErrorText;

    std::string received;
    ASSERT_TRUE(clientCryp->DecryptData(p, received)) << clientCryp->LastErrorText;
    EXPECT_EQ(received, password);
    ASSERT_TRUE(clientCryp->GenSessionKey(received + kEcmSessionKeySuffix));
    ConnectionTest(*clientSign, *clientCryp, *serverSign, *serverCryp);
}

// DSS/DH with keys made for the session ("RT"): the server sets its key to the client's group.
TEST_F(EcmPeers, DiffieHellmanSessionKeysEndToEnd) {
    std::string error;
    auto clientCryp = CreateCrypCSP(false, Context("client", -2), error);
    auto clientSign = CreateSignCSP(false, Context("client", -2), error);
    ASSERT_TRUE(clientCryp && clientSign) << error;
    ASSERT_TRUE(clientCryp->PrepareUserKey(""));
    ASSERT_TRUE(clientSign->PrepareUserKey(""));
    std::string p, g, x;
    ASSERT_TRUE(clientCryp->GetKeyPValue(&p) && clientCryp->GetKeyGValue(&g) && clientCryp->AssignKeyXValue() &&
                clientCryp->GetKeyPublicKey(&x))
        << clientCryp->LastErrorText;

    auto serverCryp = CreateCrypCSP(false, Context("server", -2), error);
    auto serverSign = CreateSignCSP(true, Context("client", -2), error);
    ASSERT_TRUE(serverCryp && serverSign) << error;
    ASSERT_TRUE(serverSign->PrepareUserKey("", clientSign->PublicKeyBlob)) << serverSign->LastErrorText;
    ASSERT_TRUE(serverCryp->GenEmptyKey(clientCryp->GetKeySize()) && serverCryp->SetKeyPValue(p) &&
                serverCryp->SetKeyGValue(g) && serverCryp->AssignKeyXValue())
        << serverCryp->LastErrorText;
    std::string reply;
    ASSERT_TRUE(serverCryp->GetKeyPublicKey(&reply));
    ASSERT_TRUE(serverCryp->GenDHSessionKey(&x)) << serverCryp->LastErrorText;
    ASSERT_TRUE(clientCryp->GenDHSessionKey(&reply)) << clientCryp->LastErrorText;
    ConnectionTest(*clientSign, *clientCryp, *serverSign, *serverCryp);
}

// GOST with Infotecs containers: the server wraps a session key for the client.
TEST_F(EcmPeers, GostContainersEndToEnd) {
    KeyTableRow client = Row("client", 10), server = Row("server", 10);
    client.signCon = MakeGostContainer(dir_.path().string());
    client.crypCon = MakeGostContainer(dir_.path().string());
    server.crypCon = MakeGostContainer(dir_.path().string());
    WriteKeyTable(dir_.file("keys.db"), {client, server});

    std::string error;
    auto clientCryp = CreateCrypCSP(false, Context("client", 10), error);
    auto clientSign = CreateSignCSP(false, Context("client", 10), error);
    ASSERT_TRUE(clientCryp && clientSign) << error;
    ASSERT_TRUE(clientCryp->PrepareUserKey("")) << clientCryp->LastErrorText;
    ASSERT_TRUE(clientSign->PrepareUserKey("")) << clientSign->LastErrorText;
    std::string x;
    ASSERT_TRUE(clientCryp->GetKeyPublicKey(&x));

    auto serverCryp = CreateCrypCSP(false, Context("server", 10), error);
    ASSERT_TRUE(serverCryp) << error;
    ASSERT_TRUE(serverCryp->GetUserKey()) << serverCryp->LastErrorText;
    std::string p;
    ASSERT_TRUE(serverCryp->GetKeyPublicKey(&p));
    ASSERT_TRUE(serverCryp->GenGOSTSessionKey(&x, nullptr)) << serverCryp->LastErrorText;
    ASSERT_TRUE(clientCryp->GenGOSTSessionKey(&p, &x)) << clientCryp->LastErrorText;

    // The server checks the client's signature with the public key of the client's container.
    auto serverSign =
        TCSPBaseContext::Create<TecmSignCSP>("", INFOTECS_GOST_PROV, PROV_GOST_INFOTECS, AT_SIGNATURE, "", false, true);
    ASSERT_TRUE(serverSign->ImportKeyFromData(clientSign->PublicKeyBlob)) << serverSign->LastErrorText;
    ConnectionTest(*clientSign, *clientCryp, *serverSign, *serverCryp);
}

TEST(EcmPackets, EncipheredPacketsRoundTripAndACutOneFails) {
    auto a =
        TCSPBaseContext::Create<TCSPCrypContext>("", MS_STRONG_PROV, PROV_RSA_FULL, AT_KEYEXCHANGE, "", false, true);
    auto b =
        TCSPBaseContext::Create<TCSPCrypContext>("", MS_STRONG_PROV, PROV_RSA_FULL, AT_KEYEXCHANGE, "", false, true);
    ASSERT_TRUE(a->GenSessionKey("k") && b->GenSessionKey("k"));
    for (bool block : {false, true}) {
        a->BlockMode = b->BlockMode = block;
        T_TransportDataPacket out;
        out.AddField("userid", "\x01\x00\x00\x00", 4);
        out.AddField("data", "payload", 7);
        std::string stream;
        ASSERT_TRUE(EncryptDataPacket(out, &stream, *a));
        T_TransportDataPacket in;
        ASSERT_TRUE(DecryptDataPacket(in, stream.data(), static_cast<std::int32_t>(stream.size()), 2, *b));
        EXPECT_EQ(in.GetString("data", ""), "payload");
        EXPECT_FALSE(DecryptDataPacket(in, stream.data(), static_cast<std::int32_t>(stream.size()) - 9, 2, *b))
            << block;
        EXPECT_FALSE(DecryptDataPacket(in, stream.data(), static_cast<std::int32_t>(stream.size()), 3, *b));
        EXPECT_EQ(b->LastErrorText, "Плохие данные: count=2 (!=3)");
    }
    EXPECT_FALSE(EncryptDataPacket(T_TransportDataPacket(), nullptr, *a));
}

TEST(EcmCounters, GiveOneTwoThree) {
    const std::int32_t first = EcmMessageIds().Increment();
    EXPECT_EQ(EcmMessageIds().Increment(), first + 1);
    EXPECT_GE(first, 1);
}

}  // namespace
