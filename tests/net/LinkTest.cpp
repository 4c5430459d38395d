// The link against the test application server on 127.0.0.1: connecting (directly and with
// fail-over), numbering and writing records, the write deadline, and the receive path that
// cuts the stream into records and answers keep-alive probes.

#include "net/TDataTCP.h"

#include "tests/net/LinkFakes.h"
#include "tests/support/LogRecorder.h"

#include "foundation/DebugLog.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"
#include "tests/support/TestSupport.h"
#include "tests/appserver/AppServer.h"
#include "tests/support/TestRecords.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

using namespace appserver;
using namespace linkfakes;

namespace {

// Records written together in one write.
Transmission Whole(std::vector<Piece> pieces) {
    Transmission t;
    t.pieces = std::move(pieces);
    return t;
}

using testsupport::Spec;

// A link, its session and a running server.
class LinkTest : public ::testing::Test {
protected:
    explicit LinkTest(ServerOptions options = {}) : server(std::move(options)) {}
    void SetUp() override {
        testsupport::CoreApp();
        server.Start();
        session.user.port = server.Port();
    }

    // Connects the link and waits until the server holds the connection, its `id`th.
    bool Connect(int id = 1) {
        return link.TCP_connect(false) && pumpFor(kHungMs, [this] { return link.is_ready(); }) &&
               server.WaitConnection(id);
    }
    bool WaitDelivered(std::size_t count) {
        return pumpFor(kHungMs, [&] { return Delivered().size() >= count; });
    }
    std::vector<std::string> Delivered() { return session.Delivered(); }

    // A test that drives time installs it; it outlives the link, whose threads read it.
    std::optional<ManualClock> manualClock;
    LogLines log;
    AppServer server;
    TestSession session;
    TestCrypto crypto;
    TDataTCP link{&session, &crypto};
};

TEST(LinkCreate, RefusesNoSession) { EXPECT_THROW(TDataTCP{nullptr}, std::runtime_error); }

TEST(LinkCrc, IsTheIeeeCrc) {
    EXPECT_EQ(MessageCRC32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(MessageCRC32("x", 0), 0u);
}

TEST_F(LinkTest, ConnectsSendsAndSaysGoodbye) {
    EXPECT_FALSE(link.send_text("рано"));  // not connected
    ASSERT_TRUE(Connect());
    EXPECT_EQ(link.get_state(), TDataTCP::kWorking);
    EXPECT_EQ(session.handshakes, 1);
    EXPECT_FALSE(session.sessionStopping);
    EXPECT_FALSE(link.send_message(nullptr));

    // The CRC line shows version, N, the bytes written and their CRC.
    for (int i = 1; i <= 6; ++i) ASSERT_TRUE(link.send_text(std::to_string(i)));
    PMessageRecord r = link.get_factory().create_spetial_message("tst ", "1");
    const std::string bytes(r->Bytes());
    ASSERT_TRUE(link.send_message(std::move(r)));
    std::string copy = bytes;
    copy[msgoff::N] = 7;
    char line[64];
    std::snprintf(line, sizeof line, "• 1:7:15:%.8X", MessageCRC32(copy.data(), copy.size()));
    EXPECT_EQ(log.Containing(line), 1);
    ASSERT_TRUE(link.send_text("привет"));
    ASSERT_TRUE(server.WaitRecords(8));
    const Journal j = server.Snapshot();
    EXPECT_EQ(j.records[6].record.n, 7);
    EXPECT_TRUE(j.records[6].record.Is("tst ", "1   "));
    EXPECT_EQ(j.records[7].record.n, 8);
    EXPECT_EQ(j.records[7].record.clas, "txt ");

    EXPECT_TRUE(link.TCP_disconnect(true));
    EXPECT_EQ(link.get_state(), TDataTCP::kIdle);
    EXPECT_TRUE(server.WaitClosed(1));
    EXPECT_EQ(server.Snapshot().Connection(1)->state, ConnectionState::ClosedByPeer);
}

TEST_F(LinkTest, SecondConnectWhileConnectingDoesNothing) {
    // A second link's connect, run from the first one's connect (as a pumped event could run
    // it), answers false at once and tries no server.
    class ReenteringSession : public TestSession {
    public:
        TLinkProxySettings proxy_settings() override {
            if (second) secondConnected = second->TCP_connect(false);
            return TestSession::proxy_settings();
        }
        TDataTCP* second = nullptr;
        std::optional<bool> secondConnected;
    };
    ReenteringSession first;
    first.user.port = server.Port();
    first.second = &link;
    TDataTCP firstLink{&first, &crypto};
    ASSERT_TRUE(firstLink.TCP_connect(false)) << log.Dump();
    EXPECT_EQ(first.secondConnected, false);
    EXPECT_EQ(log.Containing("Попытка соединения с "), 1);
    EXPECT_FALSE(TDataTCP::connecting.load());
    ASSERT_TRUE(server.WaitConnection(1));
    firstLink.TCP_disconnect(false);
    ASSERT_TRUE(server.WaitClosed(1));
    EXPECT_EQ(server.Snapshot().connections.size(), 1u);
}

// '1' writes the record one byte short, '2' with five zeros after it; the server captures each
// up to the next record's header and serves the record after it.
TEST_F(LinkTest, CorruptionModesWriteOneByteShortOrFiveZerosMore) {
    const struct Case {
        char mode;
        std::size_t arrived;  // of the 15-byte record
    } cases[] = {{'1', 14}, {'2', 20}};
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(Connect(++id));
        ASSERT_TRUE(link.send_message(link.get_factory().create_spetial_message("tst ", "1"), c.mode));
        ASSERT_TRUE(server.WaitUntil(
            [&](const Journal& j) { return j.Connection(id) && j.Connection(id)->bytesIn == c.arrived; }));
        EXPECT_EQ(link.get_factory().last_out_N.load(), 1);
        ASSERT_TRUE(link.send_message(link.get_factory().create_spetial_message("tcp ", "1")));
        ASSERT_TRUE(server.WaitUntil([&](const Journal& j) {
            return j.misframed.size() == static_cast<std::size_t>(id) &&
                   j.Count("tcp ", "1   ") == static_cast<std::size_t>(id);
        }));
        const Journal j = server.Snapshot();
        const appserver::MisframedRecord& m = j.misframed.back();
        EXPECT_EQ(m.connection, id);
        EXPECT_EQ(m.n, 1);
        EXPECT_EQ(m.clas, "tst ");
        EXPECT_EQ(m.len, 15);
        EXPECT_EQ(m.bytes.size(), c.arrived);
        if (c.arrived > 15) {
            EXPECT_EQ(m.bytes.substr(15), std::string(5, '\0'));
        }
        EXPECT_EQ(j.Connection(id)->state, ConnectionState::Open);
        EXPECT_EQ(j.Connection(id)->sequenceGaps, 0);
        link.TCP_disconnect(false);
        ASSERT_TRUE(server.WaitClosed(id));
    }
}

TEST_F(LinkTest, EnciphermentWithoutContextSendsNothing) {
    ASSERT_TRUE(Connect());
    link.set_crypto_output(true);
    EXPECT_FALSE(link.send_text("секрет"));
    EXPECT_EQ(log.Containing("при включенной криптозащите cripto_auth=nil"), 1);
    link.set_crypto_output(false);
    ASSERT_TRUE(link.send_text("открыто"));
    ASSERT_TRUE(server.WaitRecords(1));
    EXPECT_EQ(server.Snapshot().records[0].record.data, "\xEE\xF2\xEA\xF0\xFB\xF2\xEE");
}

TEST_F(LinkTest, NumbersStayConsecutiveWhenBothThreadsSend) {
    ASSERT_TRUE(Connect());
    constexpr int kProbes = 50;
    constexpr int kTexts = 200;
    std::thread probes([this] {
        for (int i = 0; i < kProbes; ++i) server.SendKeepAlive(0);
    });
    for (int i = 0; i < kTexts; ++i) ASSERT_TRUE(link.send_text("t" + std::to_string(i)));
    probes.join();
    ASSERT_TRUE(server.WaitRecords(kProbes + kTexts));
    const Journal j = server.Snapshot();
    EXPECT_EQ(j.Count("tcp ", "2   "), static_cast<std::size_t>(kProbes));
    for (std::size_t i = 0; i < j.records.size(); ++i) ASSERT_EQ(j.records[i].record.n, i + 1);
    EXPECT_EQ(j.connections[0].sequenceGaps, 0);
    EXPECT_TRUE(Delivered().empty());  // probes are answered, never buffered
}

// The server's receive buffer is small and fixed, so that a silent server stalls the link's
// writes after the same few records whatever the kernel's buffer sizes.
class LinkWriteDeadline : public LinkTest {
protected:
    LinkWriteDeadline() : LinkTest(SmallWindow()) {}
    static ServerOptions SmallWindow() {
        ServerOptions o;
        o.receiveBuffer = 4096;
        return o;
    }
};

TEST_F(LinkWriteDeadline, SilentServerTriggersTheWriteDeadline) {
    ASSERT_TRUE(Connect());
    server.Run(0, {Silence{}});
    // Long enough for the stalled write to say twice that it is still going on.
    constexpr int kDeadlineMs = 2200;
    constexpr int kWaitStepMs = 1000;  // the longest single wait for writability
    crypto.maxConnectMs = kDeadlineMs;
    const std::string big(60000, 'x');
    // Earlier records may block for a while and go out whole; only the failing call counts.
    bool failed = false;
    std::size_t callStart = 0;
    std::chrono::milliseconds took{0};
    for (int i = 0; i < 2000 && !failed; ++i) {
        callStart = log.Size();
        const auto started = std::chrono::steady_clock::now();
        failed = !link.send_text(big);
        took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(log.Containing("TDataTCP.send_message error: 10060", callStart), 1) << log.Dump();
    // The call kept the deadline: it gave up no sooner, and no later than one more wait.
    EXPECT_GE(took.count(), kDeadlineMs);
    EXPECT_LE(took.count(), kDeadlineMs + kWaitStepMs);
    // Once for every whole second that the call went on, and not more often.
    const int continues = log.Containing("debug|TDataTCP.send_message: Continue", callStart);
    EXPECT_GE(continues, kDeadlineMs / 1000) << log.Dump();
    EXPECT_LE(continues, took.count() / 1000) << log.Dump();
    EXPECT_TRUE(pumpFor(kHungMs, [this] { return !link.connected(); }));

    // What the failed write lost does not count against the next connection: its first record
    // goes out and is reported sent. The short deadline was the write's; a loaded machine may
    // take longer than it to connect again.
    crypto.maxConnectMs = TestCrypto::kDefaultConnectMs;
    ASSERT_TRUE(Connect(2)) << log.Dump();
    EXPECT_TRUE(link.send_text("после обрыва")) << log.Dump();
}

// ---- Receive path --------------------------------------------------------------------------

TEST_F(LinkTest, RecordsMergedInOneWriteAreEachDeliveredInOrder) {
    ASSERT_TRUE(Connect());
    Transmission t;
    for (int i = 0; i < 5; ++i) t.pieces.push_back(Spec("txt ", " ", "r" + std::to_string(i)));
    server.Send(0, t);
    ASSERT_TRUE(WaitDelivered(5));
    const std::vector<std::string> got = Delivered();
    ASSERT_EQ(got.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], "txt /    /r" + std::to_string(i));
    EXPECT_EQ(link.get_factory().last_in_N.load(), 5);
}

TEST_F(LinkTest, RecordsSplitAtEveryByteOfTheHeaderArriveWhole) {
    ASSERT_TRUE(Connect());
    for (std::size_t cut = 1; cut <= kMsgHeaderLen + 1; ++cut) {
        Transmission t{{Spec("txt ", " ", "a"), Spec("txt ", " ", "b")}, Split::At, {cut, 16 + cut}, 20};
        server.Send(0, t);
    }
    const std::size_t total = 2 * (kMsgHeaderLen + 1);
    ASSERT_TRUE(WaitDelivered(total));
    const std::vector<std::string> got = Delivered();
    ASSERT_EQ(got.size(), total);
    for (std::size_t i = 0; i < total; ++i) EXPECT_EQ(got[i], i % 2 == 0 ? "txt /    /a" : "txt /    /b");
    EXPECT_EQ(log.Containing("неверна последовательносить"), 0);
}

TEST_F(LinkTest, RecordSentByteByByteArrivesOnce) {
    ASSERT_TRUE(Connect());
    server.Send(0, Transmission{{Spec("txt ", " ", "по байту")}, Split::EveryByte, {}, 2});
    ASSERT_TRUE(WaitDelivered(1));
    pumpFor(100, {});
    EXPECT_EQ(Delivered().size(), 1u);
}

TEST_F(LinkTest, KeepAliveProbeIsAnsweredOnceAndOtherTcpRecordsAreBuffered) {
    ASSERT_TRUE(Connect());
    server.SendKeepAlive(0);
    ASSERT_TRUE(server.WaitUntil([](const Journal& j) { return j.Count("tcp ", "2   ") == 1; }));
    server.Send(0, Whole({Spec("tcp ", "3")}));
    ASSERT_TRUE(WaitDelivered(1));
    EXPECT_EQ(Delivered(), std::vector<std::string>{"tcp /3   /"});
    EXPECT_EQ(server.Snapshot().Count("tcp ", "2   "), 1u);
}

TEST_F(LinkTest, SequenceGapIsLoggedOnceAndTheRecordKept) {
    ASSERT_TRUE(Connect());
    RecordSpec skip = Spec("txt ", " ", "2");
    skip.n = 3;
    server.Send(0, Whole({Spec("txt ", " ", "1"), skip, Spec("txt ", " ", "3")}));
    ASSERT_TRUE(WaitDelivered(3));
    EXPECT_EQ(log.Containing("Error: неверна последовательносить входящих сообщений 2 поступило 3"), 1);
    EXPECT_EQ(log.Containing("неверна последовательносить"), 1);
}

// A record as the test cipher enciphers it whole: bit 7 set, every byte after the header flipped.
// Enciphered whole, as the link's test cipher deciphers.
RecordSpec Enciphered(const std::string& clas, const std::string& tip, const std::string& data) {
    RecordSpec r = Spec(clas, tip, data);
    r.enciphered = true;
    return r;
}

TEST_F(LinkTest, EncipheredInputRefusesPlainRecordsAndKeepsBodyEnciphered) {
    ASSERT_TRUE(Connect());
    crypto.Add(0, "APSERV");
    link.set_server_index(0);
    RecordSpec bodyOnly = Spec("txt ", " ", "тело");
    bodyOnly.flags = MSG_FLAG_CRIPT_TELO;
    server.Send(0, Whole({Enciphered("txt ", " ", "abc"), Spec("syst", "rec0"), Spec("syst", "rec1"), bodyOnly}));
    ASSERT_TRUE(WaitDelivered(3)) << log.Dump();
    EXPECT_EQ(Delivered(),
              (std::vector<std::string>{"txt /    /abc", "syst/rec1/", "txt /    /\xD1\x82\xD0\xB5\xD0\xBB\xD0\xBE"}));
    // Only the record deciphered here carries the mark; the body-only one is still enciphered.
    EXPECT_EQ(session.DecipheredWhole(), (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(link.crypto_input());
    EXPECT_EQ(log.Containing(
                  "obrab_message: поступило сообщение без криптозащиты при cripto_input=true    clas=syst tip=rec0"),
              1);
    // Statistics: every record arrived ("it"), three passed ("in").
    EXPECT_EQ(session.StatCount("it"), 4);
    EXPECT_EQ(session.StatCount("in"), 3);
}

TEST_F(LinkTest, EncipheredOutputGoesOutWholeEnciphered) {
    ASSERT_TRUE(Connect());
    crypto.Add(0, "APSERV");
    link.set_server_index(0);
    link.set_crypto_output(true);
    ASSERT_TRUE(link.send_text("abc"));
    crypto.failCipher = true;
    EXPECT_FALSE(link.send_text("не уйдёт"));
    ASSERT_TRUE(server.WaitRecords(1));
    pumpFor(100, {});
    const Journal j = server.Snapshot();
    ASSERT_EQ(j.records.size(), 1u);
    EXPECT_EQ(j.records[0].record.flags, MSG_FLAG_CRIPT_ALL);
    EXPECT_EQ(j.records[0].record.data,
              std::string({static_cast<char>(~'a'), static_cast<char>(~'b'), static_cast<char>(~'c')}));
    EXPECT_EQ(session.StatCount("ot"), 2);
    EXPECT_EQ(session.StatCount("on"), 1);
}

TEST_F(LinkTest, EncipheredInputWaitsForTheServerSlot) {
    ASSERT_TRUE(Connect());
    // The server enciphers before the handshake has stored its context: the read waits on the
    // socket's thread until the slot is set, then deciphers.
    server.Send(0, Whole({Enciphered("txt ", " ", "первая")}));
    ASSERT_TRUE(pumpFor(kHungMs, [this] { return log.Containing("Задержка с прохождением авторизации") == 1; }));
    pumpFor(200, {});
    EXPECT_TRUE(Delivered().empty());
    crypto.Add(3, "APSERV");
    // The waiting read must not see the slot before its context: while the context is looked
    // up, a read that went on too early would drop the record.
    crypto.onHasItem = [this] { pumpFor(200, [this] { return log.Containing("cripto_auth=nil") > 0; }); };
    link.set_server_index(3);
    crypto.onHasItem = nullptr;
    ASSERT_EQ(log.Containing("cripto_auth=nil"), 0) << log.Dump();
    ASSERT_TRUE(WaitDelivered(1)) << log.Dump();
    EXPECT_EQ(Delivered()[0], "txt /    /первая");

    // After a reset the slot is gone again and the one wait has been used: a set slot without
    // a context drops the record, and so does every later arrival. The reset waits for a read
    // still in progress.
    link.reset_session();
    EXPECT_EQ(session.clears, 1);
}

TEST_F(LinkTest, EncipheredInputWithoutContextIsDropped) {
    ASSERT_TRUE(Connect());
    link.set_server_index(4);  // a slot whose context does not exist
    server.Send(0, Whole({Enciphered("txt ", " ", "a"), Enciphered("txt ", " ", "b")}));
    ASSERT_TRUE(pumpFor(kHungMs, [this] { return log.Containing("cripto_auth=nil    clas=txt") == 2; })) << log.Dump();
    EXPECT_EQ(log.Containing("Задержка с прохождением авторизации"), 1);
    EXPECT_EQ(log.Containing("ожидание вернуло ошибку"), 0);
    EXPECT_TRUE(Delivered().empty());
}

TEST_F(LinkTest, EncipheredInputGivesUpOnTheServerSlotAfterTenSeconds) {
    ManualClock& clock = manualClock.emplace();
    ASSERT_TRUE(Connect());
    server.Send(0, Whole({Enciphered("txt ", " ", "a")}));
    // The read's wait for the slot ends at its deadline and not before.
    ASSERT_EQ(clock.WaitForWaiter(std::chrono::milliseconds(kHungMs)), std::chrono::milliseconds(10000));
    clock.Advance(std::chrono::milliseconds(9999));
    EXPECT_EQ(clock.WaitForWaiter(std::chrono::milliseconds(kHungMs)), std::chrono::milliseconds(1));
    EXPECT_EQ(log.Containing("ожидание вернуло ошибку"), 0);
    clock.Advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(pumpFor(kHungMs, [this] {
        return log.Containing("cripto_auth=nil ожидание вернуло ошибку    clas=txt") == 1;
    })) << log.Dump();
    // The one wait has been used: the next enciphered record is dropped at once.
    server.Send(0, Whole({Enciphered("txt ", " ", "b")}));
    ASSERT_TRUE(pumpFor(kHungMs, [this] { return log.Containing("cripto_auth=nil    clas=txt") == 1; })) << log.Dump();
    EXPECT_EQ(log.Containing("Задержка с прохождением авторизации"), 1);
    EXPECT_TRUE(Delivered().empty());
}

TEST_F(LinkTest, ShortLengthFieldWaitsForTheRestOfTheHeader) {
    ASSERT_TRUE(Connect());
    server.Send(0, Transmission{{Spec("txt ", " ", "x")}, Split::At, {4}, 50});
    ASSERT_TRUE(WaitDelivered(1));
    EXPECT_EQ(Delivered()[0], "txt /    /x");
}

TEST_F(LinkTest, ImpossibleLengthClosesTheLink) {
    int id = 0;
    for (const int len : {0, 14}) {
        SCOPED_TRACE(len);
        ASSERT_TRUE(Connect(++id));
        RecordSpec bad = Spec("txt ", " ");
        bad.len = static_cast<std::uint16_t>(len);
        server.Send(0, Whole({bad}));
        ASSERT_TRUE(server.WaitClosed(id));
        EXPECT_TRUE(pumpFor(kHungMs, [this] { return !link.connected(); }));
        EXPECT_TRUE(Delivered().empty());
    }
    EXPECT_EQ(log.Containing("CSocketRead: недопустимая длина записи"), 2);
}

TEST_F(LinkTest, ImpossibleLengthCompletedByTheNextReadClosesTheLink) {
    ASSERT_TRUE(Connect());
    // The first read ends inside the length field; the bad length shows only with the second.
    RecordSpec bad = Spec("txt ", " ");
    bad.len = 14;
    server.Send(0, Transmission{{Spec("txt ", " ", "a"), bad}, Split::At, {16 + 4}, 50});
    ASSERT_TRUE(server.WaitClosed(1));
    EXPECT_EQ(Delivered(), std::vector<std::string>{"txt /    /a"});
    EXPECT_EQ(log.Containing("CSocketRead: недопустимая длина записи 14"), 1);
}

TEST_F(LinkTest, ReadThatRunsLongerThanASecondIsLogged) {
    ManualClock& clock = manualClock.emplace();
    ASSERT_TRUE(Connect());
    // The wait for the server's crypto slot holds the read on the socket's thread while a
    // second passes.
    server.Send(0, Whole({Enciphered("txt ", " ", "long")}));
    ASSERT_TRUE(pumpFor(kHungMs, [this] { return log.Containing("Задержка с прохождением авторизации") == 1; }));
    clock.Advance(std::chrono::milliseconds(1000));
    crypto.Add(0, "APSERV");
    link.set_server_index(0);
    ASSERT_TRUE(WaitDelivered(1)) << log.Dump();
    EXPECT_EQ(log.Containing("debug|CSocketRead: obrab_message Continue"), 1) << log.Dump();
}

TEST_F(LinkTest, StatisticsTextsCanBeSwitchedOff) {
    // Keeps the texts that the statistics are given.
    class TextSession : public TestSession {
    public:
        void add_stat(const std::string& kind, const std::string& text, std::int32_t dataBytes,
                      std::int32_t bytes) override {
            {
                std::lock_guard<std::mutex> g(textLock);
                texts.push_back(kind + "|" + text);
            }
            TestSession::add_stat(kind, text, dataBytes, bytes);
        }
        std::vector<std::string> Texts() {
            std::lock_guard<std::mutex> g(textLock);
            return texts;
        }

    private:
        std::mutex textLock;  // texts, written by the socket's thread
        std::vector<std::string> texts;
    };
    TextSession counted;
    counted.user.port = server.Port();
    TDataTCP textLink{&counted, &crypto};
    ASSERT_TRUE(textLink.TCP_connect(false) && pumpFor(kHungMs, [&] { return textLink.is_ready(); }) &&
                server.WaitConnection(1));
    server.Send(0, Whole({Spec("txt ", " ", "text")}));
    // A record of version 4 carries the numbers of its message type and service in place of
    // the code's characters.
    RecordSpec numbered = Spec("torg", "", "body");
    numbered.ver = 4;
    numbered.typeCode = 12;
    numbered.serviceCode = 1;
    server.Send(0, Whole({numbered}));
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return counted.Delivered().size() == 2; }));
    textLink.set_stat_texts(false);
    server.Send(0, Whole({Spec("txt ", " ", "none")}));
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return counted.Delivered().size() == 3; }));

    // A row per class and code: two records of one kind share it.
    EXPECT_EQ(counted.Texts(), (std::vector<std::string>{"it|txt  :     ", "in|txt  :     ", "it|torg : 12 1",
                                                         "in|torg : 12 1", "it|", "in|"}));
    // The sizes are counted all the same: two text records' header of 15 bytes, one of 41.
    EXPECT_EQ(counted.StatCount("in"), 3);
    EXPECT_EQ(counted.StatBytes("in"), 2 * (15 + 4) + 41 + 4);
}

// The link counts as connected from its socket's connect to the reset of its session, across
// the socket's drop: the server may still hold the session.
TEST_F(LinkTest, PeerLostWhenTheServerClosesAndTheLinkConnectedUntilItsSessionIsReset) {
    EXPECT_FALSE(link.link_connected());
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(link.link_connected());
    EXPECT_FALSE(link.peer_lost());
    server.Close(0);
    EXPECT_TRUE(pumpFor(kHungMs, [this] { return link.peer_lost(); }));
    EXPECT_FALSE(link.connected());
    EXPECT_TRUE(link.link_connected());
    link.reset_session();
    EXPECT_FALSE(link.link_connected());
    EXPECT_FALSE(link.is_ready());
    EXPECT_EQ(session.clears, 1);
}

// ---- Fail-over -----------------------------------------------------------------------------

TEST_F(LinkTest, FailOverSkipsRefusingHostsAndBadEntries) {
    const testsupport::ClosedPort refusing;
    const std::uint16_t closed = refusing.port();
    // Three names of this computer's loopback address: the user's refuses, one entry is
    // unusable (port 80 is no application server's), one has the server.
    session.user.host = "localhost";
    session.user.port = closed;
    session.servers = {{"", 2000, false}, {"127.1", 80, false}, {"127.0.0.1", server.Port(), false}};
    ASSERT_TRUE(link.TCP_connect(true));
    EXPECT_TRUE(server.WaitConnection(1));
    EXPECT_EQ(session.user.host, "127.0.0.1");
    EXPECT_EQ(session.user.port, server.Port());
    EXPECT_EQ(session.saves, 1);
    ASSERT_EQ(session.servers.size(), 4u);  // the user's server joined the list
    EXPECT_EQ(session.connectedTo, std::vector<std::string>{"127.0.0.1:" + std::to_string(server.Port())});
    EXPECT_EQ(log.Containing("Попытка соединения с localhost:"), 0);
    EXPECT_EQ(log.Containing("Попытка соединения с 127.1:"), 0);
    EXPECT_EQ(log.Containing("Переопределяем сервер localhost:" + std::to_string(closed) + " --> 127.0.0.1:"), 1);
}

TEST_F(LinkTest, FailOverEndsFalseWhenEveryHostRefuses) {
    const testsupport::ClosedPort refusing;
    session.user.host = "localhost";
    session.user.port = refusing.port();
    session.servers = {{"127.1", session.user.port, false}, {"127.0.0.1", session.user.port, false}};
    // A pause of 888 ms after each host's refusal (the last one before no host is left), each
    // ended by the clock. The link's other waits for a time (the rounds of the connect wait)
    // reach less far ahead.
    ManualClock& clock = manualClock.emplace();
    std::vector<std::optional<std::chrono::milliseconds>> pauses;
    std::thread driver([&] {
        for (int i = 0; i < 3; ++i) {
            pauses.push_back(clock.WaitForWaiter(std::chrono::milliseconds(kHungMs), std::chrono::milliseconds(100)));
            if (!pauses.back()) return;
            clock.Advance(*pauses.back());
        }
    });
    EXPECT_FALSE(link.TCP_connect(true));
    driver.join();
    const std::optional<std::chrono::milliseconds> pause = std::chrono::milliseconds(888);
    EXPECT_EQ(pauses, (std::vector<std::optional<std::chrono::milliseconds>>{pause, pause, pause}));
    for (const char* host : {"localhost", "127.1", "127.0.0.1"})
        EXPECT_EQ(log.Containing(std::string("Попытка соединения с ") + host + ":"), 1) << host;
    EXPECT_EQ(session.saves, 0);
}

}  // namespace

// ---- Authorisation, reconnect and goodbye --------------------------------------------------

namespace {

// The process-wide flag of a failed authorisation outlives a test that ends with a refusal;
// each test starts with it clear and leaves it so.
struct AuthorisationFailedReset {
    AuthorisationFailedReset() { TDataTCP::authorisationFailed = false; }
    ~AuthorisationFailedReset() { TDataTCP::authorisationFailed = false; }
};

// Drops the connection from the server's side and lets the link notice, as the monitor's
// timer would.
void Drop(AppServer& server, TDataTCP& link) {
    server.Close(0);
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return link.peer_lost(); }));
    link.reset_session();
}

}  // namespace

TEST_F(LinkTest, RefusedAuthorisationEndsTheAttemptButNotTheNextConnect) {
    AuthorisationFailedReset clearFlag;
    session.authorise = false;
    EXPECT_FALSE(link.TCP_connect(false));
    EXPECT_TRUE(TDataTCP::authorisationFailed.load());
    EXPECT_EQ(log.Containing("error|Ош. авторизации"), 1);
    EXPECT_EQ(log.Containing("|Разорвано соединение с 127.0.0.1:"), 1);
    EXPECT_EQ(link.get_state(), TDataTCP::kIdle);
    EXPECT_TRUE(server.WaitClosed(1));

    // The next fail-over starts afresh: it tries every host, not only the first.
    session.authorise = true;
    link.pauseAfterFailureMs = 0;
    const testsupport::ClosedPort refusing;
    const std::uint16_t closed = refusing.port();
    session.user.host = "localhost";
    session.user.port = closed;
    session.servers = {{"127.1", closed, false}};
    EXPECT_FALSE(link.TCP_connect(true));
    EXPECT_EQ(log.Containing("Попытка соединения с "), 3);
    EXPECT_FALSE(TDataTCP::authorisationFailed.load());

    // And one after it connects.
    session.servers = {{"127.0.0.1", server.Port(), false}};
    EXPECT_TRUE(link.TCP_connect(true));
    EXPECT_TRUE(server.WaitConnection(2));
}

TEST_F(LinkTest, ReconnectWhileConnectedSendsNothing) {
    ASSERT_TRUE(Connect());
    EXPECT_FALSE(link.TCP_reconnect());
    EXPECT_EQ(log.Containing("error|TDataTCP.TCP_reconnect: соединение уже активно"), 1);
    pumpFor(100, {});
    EXPECT_TRUE(server.Snapshot().records.empty());
}

TEST_F(LinkTest, ReconnectWithoutContextResetsTheLink) {
    ASSERT_TRUE(Connect());
    Drop(server, link);
    EXPECT_FALSE(link.TCP_reconnect());
    EXPECT_EQ(log.Containing("error|не найден криптоконтекст для сервера приложений : APSERV"), 1);
    EXPECT_EQ(session.clears, 2);  // the drop's reset and the reconnect's
    ASSERT_TRUE(server.WaitConnection(2));
    EXPECT_TRUE(server.Snapshot().records.empty());
}

TEST_F(LinkTest, ReconnectSendsTheResumeRecordAndWaitsForTheServer) {
    ASSERT_TRUE(Connect());
    server.Send(0, Whole({Spec("txt ", " ", "1"), Spec("txt ", " ", "2")}));
    ASSERT_TRUE(WaitDelivered(2));
    Drop(server, link);
    crypto.Add(2, "APSERV");

    // The server answers the reconnect record; the session's handling of the answer makes the
    // link work again.
    server.AddRule(Rule{"syst", "reco", 1, Reply({Whole({Spec("syst", "rec1")})})});
    session.resumes = &link;
    ASSERT_TRUE(link.TCP_reconnect()) << log.Dump();
    EXPECT_EQ(link.get_state(), TDataTCP::kWorking);
    EXPECT_EQ(session.reconnectAsked.nomer_input, 2);
    EXPECT_EQ(session.reconnectAsked.user, "trader");
    EXPECT_EQ(session.reconnectAsked.server, "APSERV");
    EXPECT_EQ(session.reconnectAsked.wservis, "SYSSERV");
    const Journal j = server.Snapshot();
    const std::vector<const Record*> second = j.RecordsOf(2);
    ASSERT_EQ(second.size(), 1u);
    const Record& reco = *second[0];
    EXPECT_TRUE(reco.Is("syst", "reco"));
    EXPECT_EQ(reco.ver, 3);
    EXPECT_EQ(reco.server, "APSERV");
    EXPECT_EQ(reco.wservis, "SYSSERV");
    EXPECT_EQ(reco.clN, -1);
    EXPECT_EQ(reco.clA, -1);
    EXPECT_EQ(reco.sour, "");
    EXPECT_EQ(reco.sourN, 71);  // the session's thread numbers
    EXPECT_EQ(reco.sourA, 72);
    EXPECT_EQ(reco.flags, 0);  // the body is not enciphered
}

TEST_F(LinkTest, ReconnectRefusedByTheServerStartsAfresh) {
    ASSERT_TRUE(Connect());
    Drop(server, link);
    crypto.Add(0, "APSERV");
    server.AddRule(Rule{"syst", "reco", 1, Reply({CloseConnection{}})});
    EXPECT_FALSE(link.TCP_reconnect());
    EXPECT_EQ(log.Containing("error|Ошибка восстановления соединения - повторяем не в режиме реконнекта"), 1);
    EXPECT_EQ(link.get_state(), TDataTCP::kIdle);
    EXPECT_EQ(session.clears, 2);
}

TEST_F(LinkTest, ReconnectTimesOutWithTheConnectPanel) {
    ASSERT_TRUE(Connect());
    Drop(server, link);
    crypto.Add(0, "APSERV");
    crypto.maxConnectMs = 5600;  // the panel shows after 5 s
    // Once the server has the reconnect record, time moves on by each round that the link's
    // wait for the answer waits, until the limit has passed.
    ManualClock& clock = manualClock.emplace();
    const Clock::TimePoint started = clock.Now();
    std::thread driver([&] {
        if (!server.WaitUntil([](const Journal& j) { return j.Count("syst", "reco") == 1; })) return;
        while (clock.Now() - started < std::chrono::milliseconds(5600))
            if (const auto ahead = clock.WaitForWaiter(std::chrono::milliseconds(kHungMs)))
                clock.Advance(*ahead);
            else
                return;
    });
    EXPECT_FALSE(link.TCP_reconnect());
    driver.join();
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(clock.Now() - started);
    EXPECT_EQ(log.Containing("error|Попытка восстановления соединения прервана по тайм-ауту"), 1);
    EXPECT_GE(session.panelShows, 1);
    EXPECT_EQ(session.panelPrompt, "Ожидаем восстановления соединения с\r\nсервером приложений");
    // The ticker's last text: the whole seconds waited at the panel's last round, from the
    // fifth on and no more than the call took.
    const std::string& ticker = session.panelTicker;
    const std::size_t secondsAt = ticker.find_first_of("0123456789", ticker.find(' '));
    ASSERT_NE(secondsAt, std::string::npos) << ticker;
    const int minutes = std::atoi(ticker.c_str());
    const int seconds = std::atoi(ticker.c_str() + secondsAt);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%d мин. %02d сек.", minutes, seconds);
    EXPECT_EQ(ticker, expected);
    EXPECT_GE(minutes * 60 + seconds, 5) << session.panelTicker;
    EXPECT_LE(minutes * 60 + seconds, took.count()) << session.panelTicker;
    EXPECT_EQ(session.panelHides, 1);
}

TEST_F(LinkTest, GoodbyeIsSaidOnlyWhenAskedAndWithASessionContext) {
    struct Case {
        bool context;
        bool sayGoodbye;
        std::size_t goodbyes;
    };
    for (const Case c : {Case{true, true, 1}, Case{true, false, 0}, Case{false, true, 0}}) {
        SCOPED_TRACE(testing::Message() << c.context << c.sayGoodbye);
        const int id = static_cast<int>(server.Snapshot().connections.size()) + 1;
        ASSERT_TRUE(link.TCP_connect(false));
        ASSERT_TRUE(server.WaitConnection(id));
        if (c.context) crypto.Add(1, "APSERV");
        EXPECT_TRUE(link.TCP_disconnect(c.sayGoodbye));
        EXPECT_EQ(link.get_state(), TDataTCP::kIdle);
        ASSERT_TRUE(server.WaitClosed(id));
        const Journal j = server.Snapshot();
        const std::vector<const Record*> got = j.RecordsOf(id);
        ASSERT_EQ(got.size(), c.goodbyes);
        if (c.goodbyes == 1) {
            EXPECT_TRUE(got[0]->Is("syst", "end0"));
            EXPECT_EQ(got[0]->wservis, "SYSSERV");
            EXPECT_EQ(got[0]->server, "APSERV");
            EXPECT_EQ(got[0]->data, "trader");
        }
    }
}
