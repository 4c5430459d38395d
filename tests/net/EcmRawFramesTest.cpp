// The secure socket protocol's server fed raw frames by a blocking POSIX peer, and its client
// answered by a raw server: requests that cannot be read, tests out of turn, data before the
// test, key changes, a failing random generator, a reply without a password, frames longer
// than the protocol allows.

#include "tests/net/EcmLoopback.h"

#include "platform/cryptoapi/CryptoApi.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <cerrno>
#include <unistd.h>

using namespace ecmpeers;

namespace {

// One connection to a listening port, read and written frame by frame.
class RawPeer {
public:
    explicit RawPeer(int fd) : fd_(fd) {
        timeval tv{kHungMs / 1000, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    static RawPeer To(std::uint16_t port) { return RawPeer(sockpeers::RawConnect(port)); }
    RawPeer(RawPeer&& other) noexcept : fd_(other.fd_), closed_(other.closed_) { other.fd_ = -1; }
    ~RawPeer() {
        if (fd_ >= 0) close(fd_);
    }

    bool Send(std::int32_t code, std::int32_t param1, std::int32_t param2, const std::string& payload = {}) {
        return sockpeers::RawSendAll(fd_, Frame(code, param1, param2, payload));
    }
    static std::string Frame(std::int32_t code, std::int32_t param1, std::int32_t param2,
                             const std::string& payload = {}) {
        return BuildFrame(code, param1, param2, payload.data(), static_cast<std::int32_t>(payload.size()));
    }
    bool SendBytes(const std::string& bytes) { return sockpeers::RawSendAll(fd_, bytes); }
    // The peer closed the connection (a read found its end).
    bool Closed() const { return closed_; }
    // The next frame; false when the peer closed first (or nothing came in time).
    bool Read(sockpeers::Frame& frame) {
        std::string header;
        if (!ReadExactly(SV_FRAME_HEADER_SIZE, header)) return false;
        const TsvMsgHeader h = ReadFrameHeader(header.data());
        frame = {h.Code, h.Param1, h.Param2, h.Length - SV_FRAME_HEADER_SIZE, false, {}};
        return ReadExactly(static_cast<std::size_t>(frame.payloadLength), frame.payload);
    }
    // The frames until the peer closes (or nothing more comes in time: see Closed).
    std::vector<sockpeers::Frame> ReadToClose() {
        std::vector<sockpeers::Frame> frames;
        for (sockpeers::Frame f; Read(f);) frames.push_back(f);
        return frames;
    }

private:
    bool ReadExactly(std::size_t n, std::string& out) {
        out.assign(n, '\0');
        for (std::size_t done = 0; done < n;) {
            const ssize_t got = recv(fd_, out.data() + done, n - done, 0);
            if (got == 0 || (got < 0 && errno == ECONNRESET)) closed_ = true;
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

    int fd_;
    bool closed_ = false;
};

std::string AuthRequest(int sCsp, int cCsp, const std::string& x = {}, bool complete = true) {
    std::vector<std::pair<std::string, std::string>> fields = {
        {"user", "client"}, {"svc", Int32(3)}, {"s_csp", Int32(sCsp)}, {"c_csp", Int32(cCsp)}, {"p", ""},
        {"g", ""},          {"x", x}};
    if (complete) fields.push_back({"s", ""});
    return PacketImage(fields);
}

std::string ConnectionTest(std::int32_t userId) {
    return PacketImage({{"userid", Int32(userId)}, {"pin", ""}, {"data", kEcmTestSuffix}, {"sign", kEcmNoSignature}});
}

std::string KeyChange(std::int32_t userId, const std::string& x) {
    return PacketImage({{"userid", Int32(userId)}, {"p", ""}, {"g", ""}, {"x", x}});
}

std::int32_t UserIdOf(const sockpeers::Frame& reply) {
    T_TransportDataPacket packet;
    packet.Load(reply.payload.data(), static_cast<std::uint32_t>(reply.payload.size()), 4);
    return packet.GetInteger("userid", -1);
}

class EcmServerFrames : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pair.StartServer()); }
    RawPeer Peer() { return RawPeer::To(pair.server->GetLocalPort()); }

    EcmPair pair;
};

TEST_F(EcmServerFrames, ARequestOfSevenFieldsGetsNoReply) {
    RawPeer peer = Peer();
    peer.Send(kEcmControlCode, kEcmAuthRequest, 0, AuthRequest(0, 0, {}, false));
    peer.Send(kEcmControlCode, kEcmAuthRequest, 0, AuthRequest(0, 0));
    sockpeers::Frame reply, result;
    ASSERT_TRUE(peer.Read(reply));
    peer.Send(kEcmControlCode, kEcmConnectionTest, 0, ConnectionTest(UserIdOf(reply)));
    // The reply in front of the result is the one to the complete request.
    ASSERT_TRUE(peer.Read(result));
    EXPECT_EQ(reply.param1, kEcmAuthRequestReply);
    EXPECT_EQ(reply.param2, 0);
    EXPECT_EQ(result.param1, kEcmTestResult);
    EXPECT_EQ(result.param2, 0);
    EXPECT_EQ(pair.log.Count("error|ecmServer: ошибка обработки данных: T_TransportDataPacket.Load"), 1);
}

TEST_F(EcmServerFrames, ATestBeforeAnyRequestGetsNoResult) {
    RawPeer peer = Peer();
    peer.Send(kEcmControlCode, kEcmConnectionTest, 0, ConnectionTest(1));
    peer.Send(kEcmControlCode, kEcmAuthRequest, 0, AuthRequest(0, 0));
    sockpeers::Frame first;
    ASSERT_TRUE(peer.Read(first));
    EXPECT_EQ(first.param1, kEcmAuthRequestReply);
    EXPECT_EQ(pair.log.Count("error|Не определен криптоконтекст клиента"), 1);
}

// The set is freed before the refusal goes out: the test behind the request finds none, and
// the only frame before the close is the refusal.
TEST_F(EcmServerFrames, ARefusedRequestLeavesNoSetForTheTestBehindIt) {
    RawPeer peer = Peer();
    peer.SendBytes(RawPeer::Frame(kEcmControlCode, kEcmAuthRequest, 0, AuthRequest(0, 5)) +
                   RawPeer::Frame(kEcmControlCode, kEcmConnectionTest, 0, ConnectionTest(1)));
    const std::vector<sockpeers::Frame> frames = peer.ReadToClose();
    EXPECT_TRUE(peer.Closed());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].param1, kEcmAuthRequestReply);
    EXPECT_EQ(frames[0].param2, 1);
    EXPECT_TRUE(pair.Logged("error|Не найден криптопровайдер server:3:5"));
    EXPECT_TRUE(pair.Logged("txt|ecmServer: запрос на авторизацию не принят"));
}

TEST_F(EcmServerFrames, DataBeforeTheTestIsDropped) {
    RawPeer peer = Peer();
    peer.Send(kEcmControlCode, kEcmAuthRequest, 0, AuthRequest(0, 0));
    sockpeers::Frame reply, result;
    ASSERT_TRUE(peer.Read(reply));
    const std::string early = Message(0, 1, "до теста"), late = Message(0, 2, "после теста");
    peer.Send(kEcmDataCode, 81, static_cast<std::int32_t>(early.size()), early);
    peer.Send(kEcmControlCode, kEcmConnectionTest, 0, ConnectionTest(UserIdOf(reply)));
    ASSERT_TRUE(peer.Read(result));
    ASSERT_EQ(result.param2, 0);
    peer.Send(kEcmDataCode, 82, static_cast<std::int32_t>(late.size()), late);
    EXPECT_TRUE(pair.Logged("|rID:2 после теста"));
    EXPECT_EQ(pair.log.Count("error|Данные сессии до авторизации отброшены: rID:81"), 1);
    EXPECT_EQ(pair.log.Containing("до теста"), 0);
}

TEST_F(EcmServerFrames, AKeyChangeNeedsTheSetsUserId) {
    const std::string exchange = MakeKeyBlobs(PROV_RSA_FULL, AT_KEYEXCHANGE, 1024).pub;
    RawPeer peer = Peer();
    peer.Send(kEcmControlCode, kEcmAuthRequest, 1024, AuthRequest(0, -1, exchange));
    sockpeers::Frame reply, change;
    ASSERT_TRUE(peer.Read(reply));
    ASSERT_EQ(reply.param2, 0) << pair.log.Dump();
    const std::int32_t id = UserIdOf(reply);
    peer.Send(kEcmControlCode, kEcmKeyChangeRequest, 1024, KeyChange(id + 1, exchange));
    peer.Send(kEcmControlCode, kEcmKeyChangeRequest, 1024, KeyChange(id, exchange));
    ASSERT_TRUE(peer.Read(change));
    EXPECT_EQ(change.param1, kEcmKeyExchangeReply);
    EXPECT_EQ(change.param2, 0);
    EXPECT_EQ(UserIdOf(change), id);
    EXPECT_EQ(pair.log.Count("error|Плохие данные (UserID) " + std::to_string(id) + "!=" + std::to_string(id + 1)), 1);
    EXPECT_TRUE(pair.Logged("|ecmServer: запрос на изменение сессионного ключа server:RSA/RT P:0 G:0 X:"));
}

// The server's handlers run with a random generator that fails.
class RandomlessServer : public TecmServerSocket {
public:
    using TecmServerSocket::TecmServerSocket;
    void OnMessage(TsvBaseSocket* socket, const TsvMsgHeader& header, std::int32_t length,
                   const char* payload) override {
        CryptSetRandomFailureForTest(true);
        TecmServerSocket::OnMessage(socket, header, length, payload);
        CryptSetRandomFailureForTest(false);
    }
};

TEST(EcmServerRandom, WithoutRandomBytesTheRsaRequestIsRefused) {
    EcmPair pair(Transport::Plain, [](TEcmServerSettings s) { return new RandomlessServer(std::move(s)); });
    ASSERT_TRUE(pair.StartServer());
    RawPeer peer = RawPeer::To(pair.server->GetLocalPort());
    peer.Send(kEcmControlCode, kEcmAuthRequest, 1024,
              AuthRequest(0, -1, MakeKeyBlobs(PROV_RSA_FULL, AT_KEYEXCHANGE, 1024).pub));
    const std::vector<sockpeers::Frame> frames = peer.ReadToClose();
    EXPECT_TRUE(peer.Closed());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].param2, 1);
    EXPECT_TRUE(pair.Logged("error|CryptGenRandom: ")) << pair.log.Dump();
}

// ---- The client against a raw server ----------------------------------------------------------

class EcmClientFrames : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(listener.Port(), 0); }
    // The client connected, configured with RSA keys of the session; its request read.
    RawPeer Accept() {
        pair.client->SetHost("127.0.0.1");
        pair.client->SetPort(listener.Port());
        pair.client->SetCrypto({}, false, false, pair.Context(0), pair.Context(-1));
        pair.client->Open();
        RawPeer peer(listener.Accept());
        sockpeers::Frame request;
        EXPECT_TRUE(peer.Read(request));
        EXPECT_EQ(request.param1, kEcmAuthRequest);
        return peer;
    }

    EcmPair pair;
    sockpeers::RawListener listener;
};

// An accepted reply without a password would make a session key of the public suffix alone.
TEST_F(EcmClientFrames, AReplyWithoutAPasswordMakesNoKeyAndDataBeforeTheTestIsDropped) {
    RawPeer peer = Accept();
    const std::string early = Message(0, 1, "раньше времени");
    peer.Send(kEcmDataCode, 91, static_cast<std::int32_t>(early.size()), early);
    peer.Send(kEcmControlCode, kEcmAuthRequestReply, 0,
              PacketImage({{"userid", Int32(4)}, {"p", ""}, {"g", ""}, {"x", ""}}));
    Handled handled;
    ASSERT_TRUE(pair.client->WaitHandled(kEcmAuthRequestReply, handled));
    EXPECT_EQ(handled.status, '2');
    EXPECT_EQ(pair.log.Count("error|Пустой пароль сессионного ключа"), 1) << pair.log.Dump();
    EXPECT_EQ(pair.log.Count("error|Данные сессии до авторизации отброшены: rID:91"), 1);
    // No test follows the reply: the next thing the server sees is the client closing.
    pair.client->Close();
    EXPECT_TRUE(peer.ReadToClose().empty());
    EXPECT_TRUE(peer.Closed());
}

// A result that the client's test did not ask for makes no session.
TEST_F(EcmClientFrames, APassedResultOutOfTurnMakesNoSession) {
    RawPeer peer = Accept();
    peer.Send(kEcmControlCode, kEcmTestResult, 0);
    Handled handled;
    ASSERT_TRUE(pair.client->WaitHandled(kEcmTestResult, handled));
    EXPECT_EQ(handled.status, '2');
    EXPECT_EQ(pair.log.Count("txt|status: 2!=4"), 1);
}

// Neither side takes a frame longer than the protocol's largest: the connection goes.
TEST_F(EcmClientFrames, TheClientRefusesAFrameLongerThanTheLargestPart) {
    RawPeer peer = Accept();
    std::string header(SV_FRAME_HEADER_SIZE, '\0');
    WriteFrameHeader(header.data(), {kEcmMaxFrameLength + 1, kEcmDataCode, 1, 0});
    peer.SendBytes(header);
    EXPECT_TRUE(peer.ReadToClose().empty());
    EXPECT_TRUE(peer.Closed());
}

TEST_F(EcmServerFrames, TheServerRefusesAFrameLongerThanTheLargestPart) {
    RawPeer peer = Peer();
    std::string header(SV_FRAME_HEADER_SIZE, '\0');
    WriteFrameHeader(header.data(), {kEcmMaxFrameLength + 1, kEcmDataCode, 1, 0});
    peer.SendBytes(header);
    EXPECT_TRUE(peer.ReadToClose().empty());
    EXPECT_TRUE(peer.Closed());
}

}  // namespace
