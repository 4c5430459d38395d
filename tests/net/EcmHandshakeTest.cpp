// The secure socket protocol's handshake, the real client against the real server on
// 127.0.0.1, plain, over TLS and through tinyproxy: every provider group with keys made for the
// session and stored in the key table, one side only, and the refusals (the server's key record
// under another password, a signing key unlike the stored one). An authorised pair then
// exchanges an answer each way under its session key.

#include "tests/net/EcmLoopback.h"

#include "platform/cryptoapi/CryptoApi.h"

#include <gtest/gtest.h>

using namespace ecmpeers;

namespace {

enum class Outcome { Authorised, Refused, TestFailed };

constexpr const char* kPin = "ПИН-контейнера-4321";

using Rows = std::function<std::vector<KeyTableRow>(const EcmPair&)>;

struct HandshakeCase {
    const char* name;
    int signCsp;
    int crypCsp;
    Rows rows;
    Outcome outcome;
};

std::vector<KeyTableRow> NoRows(const EcmPair&) { return {}; }

// Client and server rows of a stored-key provider; the server's record under serverPassword,
// and the client's signing public key (as the server reads it) from another pair when foreign.
Rows StoredRows(unsigned type, unsigned crypAlg, int csp, const char* serverPassword = "", bool foreign = false) {
    return [=](const EcmPair&) {
        const KeyBlobs sign = MakeKeyBlobs(type, AT_SIGNATURE, 1024), cryp = MakeKeyBlobs(type, crypAlg, 1024),
                       serverCryp = MakeKeyBlobs(type, crypAlg, 1024);
        KeyTableRow client = Row("client", csp, EcmPair::kClientPassword), server = Row("server", csp, serverPassword);
        client.signPin = client.crypPin = kPin;
        client.signPr = sign.priv;
        client.signPu = foreign ? MakeKeyBlobs(type, AT_SIGNATURE, 1024).pub : sign.pub;
        client.crypPr = cryp.priv;
        client.crypPu = cryp.pub;
        server.crypPr = serverCryp.priv;
        server.crypPu = serverCryp.pub;
        return std::vector<KeyTableRow>{client, server};
    };
}

// GOST containers for the client's two pairs and the server's, and the client's signing public
// key in the server's view of the client's record.
std::vector<KeyTableRow> GostRows(const EcmPair& pair) {
    const std::string folder = pair.dir.path().string();
    KeyTableRow client = Row("client", 10, EcmPair::kClientPassword), server = Row("server", 10, "");
    client.signCon = MakeGostContainer(folder);
    client.crypCon = MakeGostContainer(folder);
    client.signPu = GostContainerPublicKey(client.signCon, AT_SIGNATURE, folder);
    server.crypCon = MakeGostContainer(folder);
    return {client, server};
}

const HandshakeCase kCases[] = {
    {"NoProviders", 0, 0, NoRows, Outcome::Authorised},
    {"RsaSessionKeys", -1, -1, NoRows, Outcome::Authorised},
    {"RsaStored", 1, 1, StoredRows(PROV_RSA_FULL, AT_KEYEXCHANGE, 1), Outcome::Authorised},
    {"DssDhSessionKeys", -2, -2, NoRows, Outcome::Authorised},
    {"DssDhStored", 2, 2, StoredRows(PROV_DSS_DH, CALG_DH_EPHEM, 2), Outcome::Authorised},
    {"Gost", 10, 10, GostRows, Outcome::Authorised},
    {"SigningOnly", -1, 0, NoRows, Outcome::Authorised},
    {"EncryptionOnly", 0, -1, NoRows, Outcome::Authorised},
    {"ServerRecordUnderAnotherPassword", 1, 1, StoredRows(PROV_RSA_FULL, AT_KEYEXCHANGE, 1, "другой"),
     Outcome::Refused},
    {"SigningKeyUnlikeTheStoredOne", 1, 1, StoredRows(PROV_RSA_FULL, AT_KEYEXCHANGE, 1, "", true), Outcome::TestFailed},
};

void PrintTo(const HandshakeCase& c, std::ostream* os) { *os << c.name; }

class EcmHandshake : public ::testing::TestWithParam<std::tuple<HandshakeCase, Transport>> {};

TEST_P(EcmHandshake, EndsAsTheKeysDecide) {
    const auto& [c, transport] = GetParam();
    EcmPair pair(transport);
    pair.WriteKeys(c.rows(pair));
    ASSERT_TRUE(pair.StartServer());
    ASSERT_TRUE(pair.Connect(c.signCsp, c.crypCsp)) << pair.log.Dump();
    Handled handled;
    switch (c.outcome) {
        case Outcome::Authorised: {
            ASSERT_TRUE(pair.Authorised());
            EXPECT_TRUE(pair.Logged("ecmServer: тест соединения прошел удачно UserID:"));
            // An answer each way, enciphered under the session key when there is one.
            EXPECT_TRUE(pair.client->SendResponce(0, 501, "от клиента"));
            EXPECT_TRUE(pair.Logged("|rID:501 от клиента")) << pair.log.Dump();
            EXPECT_TRUE(pair.server->SendResponceTo(pair.Connection(), 1, "от сервера", 502));
            EXPECT_TRUE(pair.Logged("error|rID:502 от сервера")) << pair.log.Dump();
            break;
        }
        case Outcome::Refused:
            // The reply is logged and changes nothing; then the server closes.
            ASSERT_TRUE(pair.client->WaitHandled(kEcmAuthRequestReply, handled)) << pair.log.Dump();
            EXPECT_EQ(handled.param2, 1);
            EXPECT_EQ(handled.status, '2');
            EXPECT_TRUE(pair.Logged("txt|ecmServer: запрос на авторизацию не принят"));
            EXPECT_TRUE(pair.Logged("txt|ecmClient: запрос на авторизацию не принят UserID:"));
            EXPECT_TRUE(pair.Logged("ecmClient:TCP/IP соединение разорвано")) << pair.log.Dump();
            break;
        case Outcome::TestFailed:
            // The server does not close: the client does.
            ASSERT_TRUE(pair.client->WaitHandled(kEcmTestResult, handled)) << pair.log.Dump();
            EXPECT_EQ(handled.param2, 1);
            EXPECT_EQ(handled.status, '0');
            EXPECT_TRUE(pair.Logged("error|ecmServer: тест соединения провалился UserID:"));
            EXPECT_TRUE(pair.Logged("error|ecmClient: тест соединения провалился"));
            EXPECT_TRUE(Eventually([&] { return !pair.client->Connected.load(); }));
            break;
    }
    // Neither the store password nor a PIN of the key records is ever written.
    EXPECT_EQ(pair.log.Containing(EcmPair::kClientPassword), 0);
    EXPECT_EQ(pair.log.Containing(kPin), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, EcmHandshake,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Transport::Plain, Transport::Tls, Transport::Proxy)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    TransportName(std::get<1>(info.param));
                         });

// Neither side: an empty request, and a test of the suffix alone with the no-signature text.
TEST(EcmHandshakeFrames, WithoutProvidersTheTestCarriesTheSuffixAndTheNoSignatureText) {
    EcmPair pair;
    ASSERT_TRUE(pair.StartServer());
    ASSERT_TRUE(pair.Connect(0, 0));
    ASSERT_TRUE(pair.Authorised());
    ASSERT_TRUE(pair.serverFrames.WaitFrames(2));
    const std::vector<sockpeers::Frame> frames = pair.serverFrames.Frames();
    EXPECT_EQ(frames[0].param1, kEcmAuthRequest);
    EXPECT_EQ(frames[0].param2, 0);
    EXPECT_TRUE(pair.Logged("|ecmClient: запрос на авторизацию client:? P:0 G:0 X:0 S:0"));
    EXPECT_TRUE(pair.Logged("|ecmClient: подтверждение запроса на авторизацию UserID:"));
    T_TransportDataPacket test;
    ASSERT_EQ(frames[1].param1, kEcmConnectionTest);
    ASSERT_TRUE(test.Load(frames[1].payload.data(), static_cast<std::uint32_t>(frames[1].payload.size()), 4));
    EXPECT_EQ(test.GetString("data", ""), kEcmTestSuffix);
    EXPECT_EQ(test.GetString("sign", ""), kEcmNoSignature);
    EXPECT_EQ(test.GetInteger("userid", 0), pair.client->UserID());
}

// Without the GOST engine the client's configuration fails with the provider's text, and a
// server without it refuses a GOST client.
TEST(EcmHandshakeFrames, WithoutTheGostEngineTheClientFailsToConfigure) {
    EcmPair pair;
    pair.WriteKeys(GostRows(pair));
    CryptSetGostEngineOffForTest(true);
    const bool configured = pair.client->SetCrypto({}, false, false, pair.Context(10), pair.Context(10));
    CryptSetGostEngineOffForTest(false);
    EXPECT_FALSE(configured);
    EXPECT_EQ(pair.log.Count("error|Не создан криптоконтекст шифрования"), 1) << pair.log.Dump();
    EXPECT_EQ(pair.log.Containing("error|CryptAcquireContext: "), 1) << pair.log.Dump();
    EXPECT_TRUE(pair.client->IsNotReady());
}

// The server's handlers run without the GOST engine.
class GostlessServer : public TecmServerSocket {
public:
    using TecmServerSocket::TecmServerSocket;
    void OnMessage(TsvBaseSocket* socket, const TsvMsgHeader& header, std::int32_t length,
                   const char* payload) override {
        CryptSetGostEngineOffForTest(true);
        TecmServerSocket::OnMessage(socket, header, length, payload);
        CryptSetGostEngineOffForTest(false);
    }
};

TEST(EcmHandshakeFrames, AServerWithoutTheGostEngineRefusesAGostClient) {
    EcmPair pair(Transport::Plain, [](TEcmServerSettings s) { return new GostlessServer(std::move(s)); });
    pair.WriteKeys(GostRows(pair));
    ASSERT_TRUE(pair.StartServer());
    ASSERT_TRUE(pair.Connect(10, 10));
    Handled handled;
    ASSERT_TRUE(pair.client->WaitHandled(kEcmAuthRequestReply, handled)) << pair.log.Dump();
    EXPECT_EQ(handled.param2, 1);
    EXPECT_EQ(pair.log.Count("error|ecmServer: не создан криптоконтекст шифрования"), 1) << pair.log.Dump();
}

}  // namespace
