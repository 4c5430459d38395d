// The link's bounds against a server that misbehaves: a stream far longer than one read chunk
// (plain and over TLS) is taken in bounded chunks with nothing lost or reordered, records that
// the wire check refuses are dropped with the link kept, and the keep-alive answer neither
// waits behind nor holds up the user's write to a server that stopped reading.

#include "net/TDataTCP.h"

#include "tests/net/LinkFakes.h"
#include "tests/support/LogRecorder.h"
#include "tests/net/peers/RealPeers.h"

#include "crypto/OpenSSLBinding.h"
#include "platform/MessageLoop.h"
#include "tests/support/TestSupport.h"
#include "tests/appserver/AppServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestRecords.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace appserver;
using namespace linkfakes;

namespace {

using testsupport::Spec;

// The byte counts of the link's "CSocket.ReceiveLength = 1 048 576" lines.
std::vector<std::size_t> ReadLengths(const LogLines& log) {
    std::vector<std::size_t> lengths;
    std::istringstream lines(log.Dump());
    const std::string prefix = "tcp|CSocket.ReceiveLength = ";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::size_t n = 0;
        for (const char c : line.substr(prefix.size()))
            if (c >= '0' && c <= '9') n = n * 10 + static_cast<std::size_t>(c - '0');
        lengths.push_back(n);
    }
    return lengths;
}

class LinkBounds : public ::testing::Test {
protected:
    void SetUp() override { testsupport::CoreApp(); }

    // A server (over TLS with the test certificates when given) and the link's user pointed at it.
    void StartServer(const realpeers::TestCertificates* tls = nullptr) {
        ServerOptions options;
        if (tls) {
            ossl_SetLibrariesMissing(false);
            ASSERT_TRUE(ossl_LoadLibraries());
            options.tlsCertificate = tls->File("server.pem");
            options.tlsKey = tls->File("server.key");
        }
        server = std::make_unique<AppServer>(options);
        server->Start();
        session.user.port = server->Port();
        session.user.tls = tls != nullptr;
    }
    // Only ends a hung test: a loaded machine under the sanitizers takes the long stream slowly.
    static constexpr int kHungMs = 300000;
    bool Connect() {
        return link.TCP_connect(false) && pumpFor(kHungMs, [this] { return link.is_ready(); }) &&
               server->WaitConnection(1);
    }
    bool WaitDelivered(std::size_t count) {
        return pumpFor(kHungMs, [&] { return session.DeliveredCount() >= count; });
    }

    LogLines log;
    std::unique_ptr<AppServer> server;
    TestSession session;
    TestCrypto crypto;
    TDataTCP link{&session, &crypto};
};

// ---- A stream far longer than a chunk --------------------------------------------------------

class LinkLongStream : public testsupport::WithTestCertificates<LinkBounds>,
                       public ::testing::WithParamInterface<bool> {};

TEST_P(LinkLongStream, IsTakenInBoundedChunksWithNothingLostOrReordered) {
    const bool tls = GetParam();
    if (tls) {
        ASSERT_TRUE(CertificatesMade());
    }
    StartServer(tls ? &Certificates() : nullptr);
    session.keepDelivered = false;
    ASSERT_TRUE(Connect());

    // Over 16 chunks' worth of the largest records, with small ones between them.
    constexpr std::size_t kRecords = 600;
    const std::string big(65000, 'z');
    Transmission stream;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < kRecords; ++i) {
        const std::string& data = i % 2 == 0 ? big : std::to_string(i);
        stream.pieces.push_back(Spec("txt ", " ", data));
        bytes += kMsgHeaderLen + data.size();
    }
    ASSERT_GT(bytes, 16 * kSockRecvChunkBytes);
    server->Send(0, stream);
    ASSERT_TRUE(WaitDelivered(kRecords)) << session.DeliveredCount();

    // Every record arrived once and in order: the numbers ran on without a gap.
    EXPECT_EQ(session.DeliveredCount(), kRecords);
    EXPECT_EQ(link.get_factory().last_in_N.load(), kRecords);
    EXPECT_EQ(log.Containing("неверна последовательносить"), 0);
    EXPECT_EQ(session.StatBytes("in"), static_cast<std::int64_t>(bytes));
    // No read held more than a chunk, and the reads add up to the stream.
    const std::vector<std::size_t> reads = ReadLengths(log);
    std::size_t total = 0;
    for (const std::size_t n : reads) {
        EXPECT_LE(n, kSockRecvChunkBytes);
        total += n;
    }
    EXPECT_EQ(total, bytes);
    EXPECT_TRUE(link.connected());
}

INSTANTIATE_TEST_SUITE_P(Transport, LinkLongStream, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Tls" : "Plain"); });

// ---- Records the wire check refuses ------------------------------------------------------------

struct RefusedCase {
    const char* name;
    std::uint8_t ver;
    std::uint8_t hlen;
    const char* reason;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class LinkRefusedRecord : public LinkBounds, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(LinkRefusedRecord, IsLoggedWithItsHeaderAndDroppedWhileTheLinkStaysUp) {
    const RefusedCase c = GetParam();
    StartServer();
    ASSERT_TRUE(Connect());
    RecordSpec bad = Spec("txt ", " ", "bad");
    bad.ver = c.ver;
    bad.hlen = c.hlen;
    Transmission t;
    t.pieces = {Spec("txt ", " ", "before"), bad, Spec("txt ", " ", "after")};
    server->Send(0, t);
    ASSERT_TRUE(WaitDelivered(2));
    pumpFor(100, {});
    EXPECT_EQ(session.Delivered(), (std::vector<std::string>{"txt /    /before", "txt /    /after"}));
    EXPECT_EQ(log.Containing(std::string("error|obrab_message: запись отвергнута: ") + c.reason + "    clas=txt "), 1)
        << log.Dump();
    // Neither counted nor passed on: the statistics saw only the two good records.
    EXPECT_EQ(session.StatCount("it"), 2);
    EXPECT_EQ(session.StatBytes("in"), static_cast<std::int64_t>(2 * kMsgHeaderLen + 11));
    EXPECT_TRUE(link.connected());
    EXPECT_TRUE(link.send_text("still up"));
    EXPECT_TRUE(server->WaitUntil([](const Journal& j) { return j.Count("txt ", "    ") == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Table, LinkRefusedRecord,
                         ::testing::Values(RefusedCase{"Version7", 7, 15, "неизвестная версия формата сообщения: 7"},
                                           RefusedCase{"HeaderLongerThanRecord", 1, 200,
                                                       "неверная длина заголовка: 200"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The keep-alive answer and a server that stopped reading ---------------------------------

TEST_F(LinkBounds, KeepAliveIsAnsweredWhileTheUserWritesToAServerThatStoppedReading) {
    StartServer();
    ASSERT_TRUE(Connect());
    server->Run(0, {Silence{}});

    // The user's thread writes until one write stalls on the full connection.
    std::atomic<bool> stop{false};
    std::atomic<int> failed{0};
    std::thread user([&] {
        const std::string text(60000, 'u');
        while (!stop.load())
            if (!link.send_text(text)) ++failed;
    });
    ASSERT_TRUE(pumpFor(30000, [&] { return log.Containing("debug|TDataTCP.send_message: Continue") > 0; }));

    // The probe's answer cannot go out now; the socket's thread leaves it to the writing
    // thread and goes on with the records behind the probe.
    server->SendKeepAlive(0);
    Transmission after;
    after.pieces = {Spec("txt ", " ", "after the probe")};
    server->Send(0, after);
    EXPECT_TRUE(WaitDelivered(1)) << log.Dump();
    EXPECT_EQ(session.Delivered(), std::vector<std::string>{"txt /    /after the probe"});

    // Once the server reads again, the user's write ends and carries the answer along.
    stop = true;
    server->Run(0, {Silence{false}});
    user.join();
    EXPECT_EQ(failed.load(), 0);
    const std::uint16_t last = link.get_factory().last_out_N.load();
    ASSERT_TRUE(server->WaitRecords(last)) << log.Dump();
    const Journal j = server->Snapshot();
    EXPECT_EQ(j.Count("tcp ", "2   "), 1u);
    EXPECT_EQ(j.connections[0].sequenceGaps, 0);
    EXPECT_TRUE(link.connected());
}

TEST_F(LinkBounds, KeepAliveAnswerThatCannotGoOutDropsTheLink) {
    StartServer();
    ASSERT_TRUE(Connect());
    server->Run(0, {Silence{}});
    // Fills the connection behind the link's back until the kernel takes no more, then asks
    // for an answer. Bytes still on their way to the silent server can make room for one more
    // answer: the rounds go on until the connection is full for good and the answer fails.
    // A descriptor of the test's own: the link closes its own when it drops.
    const int handle = ::dup(link.get_socket().Handle.load());
    ASSERT_GE(handle, 0);
    const std::string filler(65536, 'f');
    for (int round = 0; round < 100 && link.connected(); ++round) {
        for (;;) {
            const ssize_t n = ::send(handle, filler.data(), filler.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0) break;
        }
        const std::uint16_t answered = link.get_factory().last_out_N.load();
        server->SendKeepAlive(0);
        ASSERT_TRUE(
            pumpFor(30000, [&] { return link.get_factory().last_out_N.load() != answered || !link.connected(); }));
    }
    ::close(handle);
    ASSERT_TRUE(pumpFor(30000, [&] { return !link.connected(); })) << log.Dump();
    EXPECT_EQ(log.Containing("error|TDataTCP: ответ на проверку связи не отправлен - закрываем соединение"), 1);
}

}  // namespace
