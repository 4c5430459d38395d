// The server with TLS on every connection: records both ways over a session whose handshake
// the server's poll loop drives (also when it arrives a byte at a time), writes that fill the
// socket and go on when the client reads, and callers that do not speak TLS.

#include "tests/appserver/AppServer.h"

#include "tests/net/peers/RealPeers.h"
#include "tests/appserver/tests/RawClient.h"
#include "tests/appserver/tests/TlsClient.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestRecords.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace appserver;
using apptest::Bytes;
using apptest::RawClient;
using apptest::TlsClient;

namespace {

using testsupport::Spec;

// Each test gets a new server with its own journal, so connection and record indexes start at 0
// and the first client a test connects is connection 0.
class TlsServerTest : public testsupport::WithTestCertificates<> {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test's body, so no test runs with server_
        // still null.
        ASSERT_TRUE(CertificatesMade());
        server_ = std::make_unique<AppServer>(Options());
        server_->Start();
    }

    // Takes file names without their extensions; the defaults are a certificate and its own key.
    // It is static so that the captureless lambda in the refusal test can call it.
    static ServerOptions Options(const std::string& certificate = "server", const std::string& key = "server") {
        ServerOptions options;
        options.tlsCertificate = CertificateFile(certificate + ".pem");
        options.tlsKey = CertificateFile(key + ".key");
        return options;
    }

    std::unique_ptr<AppServer> server_;
};

TEST_F(TlsServerTest, RecordsTravelBothWaysOverTheSession) {
    TlsClient client(server_->Port());
    ASSERT_TRUE(client.Handshake());
    // Two records go in one write, and the server has to cut them apart. The first answer the
    // client reads is the one to "tcp"/"1", so "conn" draws none before it.
    client.Write(Bytes("syst", "conn", 1, "привет") + Bytes("tcp", "1", 2));

    const auto answer = client.Next();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->Is("tcp", "2"));
    // The server fills its journal on its own time, so the test waits for both records before it
    // takes the snapshot.
    ASSERT_TRUE(server_->WaitRecords(2));
    Journal j = server_->Snapshot();
    EXPECT_EQ(j.records[0].record.data, "привет");
    EXPECT_EQ(j.records[1].record.n, 2);
    // rfind from position 0 is a prefix test: the journal's text must begin with the protocol
    // version the client negotiated, followed by a space.
    EXPECT_EQ(j.connections[0].security.rfind(client.Version() + " ", 0), 0u) << j.connections[0].security;
    // The log counts connections from 1, so "#1" is index 0 here. The text stops after "TLSv1." to
    // match whichever minor version was agreed.
    EXPECT_TRUE(j.Logged("#1 TLS установлен: TLSv1."));

    // Two records in one transmission, then one sent byte by byte: either way the client must get
    // whole records in the order they were sent.
    Transmission merged;
    merged.pieces = {Spec("txt ", " ", "a"), Spec("txt ", " ", "b")};
    server_->Send(0, merged);
    server_->Send(0, Transmission{{Spec("txt ", " ", "по байту")}, Split::EveryByte, {}, 0});
    for (const char* expected : {"a", "b", "по байту"}) {
        const auto r = client.Next();
        ASSERT_TRUE(r) << expected;
        EXPECT_EQ(r->data, expected);
    }

    server_->Close(0);
    EXPECT_TRUE(client.ClosedByServer());
    // The client can see the end before the server has noted it, so the state is read only after
    // this wait.
    ASSERT_TRUE(server_->WaitClosed(1));
    EXPECT_EQ(server_->Snapshot().connections[0].state, ConnectionState::ClosedOnCommand);
}

TEST_F(TlsServerTest, HandshakeArrivingByteByByteCompletes) {
    TlsClient client(server_->Port());
    // Set before the handshake so that it cuts the handshake too. It stays in force, so the record
    // written afterwards also arrives a byte at a time.
    client.CutWritesInto(1);
    ASSERT_TRUE(client.Handshake());
    client.Write(Bytes("txt ", " ", 1, "после"));
    ASSERT_TRUE(server_->WaitRecords(1));
    EXPECT_EQ(server_->Snapshot().records[0].record.data, "после");
}

TEST_F(TlsServerTest, WritesThatFillTheSocketGoOnWhenTheClientReads) {
    // The client reads nothing while the server writes megabytes: the server's writes wait for
    // the socket, and the server still reads what the client sends meanwhile.
    TlsClient client(server_->Port(), 4096);
    ASSERT_TRUE(client.Handshake());
    // 64 records of 60000 data bytes, each 60015 bytes with its header, make 3840960 bytes, far
    // more than the client's small receive buffer takes in.
    constexpr int kRecords = 64;
    Transmission t;
    for (int i = 0; i < kRecords; ++i)
        t.pieces.push_back(Spec("tabl", "get2", std::string(60000, static_cast<char>('a' + i % 26))));
    server_->Send(0, t);
    // Waits until writing has begun, so that the client's record arrives in the middle of the
    // transmission and not before it.
    ASSERT_TRUE(server_->WaitUntil([](const Journal& j) { return j.connections[0].bytesOut > 0; }));
    client.Write(Bytes("txt ", " ", 1, "пока сервер ждёт"));
    ASSERT_TRUE(server_->WaitRecords(1));
    // With the client's record already journaled, fewer than 3840960 bytes are out: the server
    // read while its own writing was unfinished.
    EXPECT_LT(server_->Snapshot().connections[0].bytesOut, kRecords * 60015u);

    for (int i = 0; i < kRecords; ++i) {
        const auto r = client.Next();
        ASSERT_TRUE(r) << i;
        // The server numbers its records from 1 on the connection, and the letter changes with
        // each record, so a lost, repeated or swapped one shows at once.
        EXPECT_EQ(r->n, i + 1);
        EXPECT_EQ(r->data, std::string(60000, static_cast<char>('a' + i % 26)));
    }
    // The server journals a write after it returns, which may be after the client has read it.
    EXPECT_TRUE(server_->WaitUntil([](const Journal& j) { return j.connections[0].bytesOut == kRecords * 60015u; }))
        << server_->Snapshot().connections[0].bytesOut;
}

TEST_F(TlsServerTest, CallersThatDoNotSpeakTlsAreClosed) {
    {
        RawClient plain(server_->Port());
        // A plain record stands where the server expects the start of a TLS handshake, so the
        // handshake fails and the server closes the connection.
        plain.Write(Bytes("syst", "conn", 1));
        EXPECT_TRUE(plain.ClosedByServer());
    }
    // Waiting for the first close before the second caller connects keeps the order certain: index
    // 0 is the plain caller, index 1 the one that left.
    ASSERT_TRUE(server_->WaitClosed(1));
    {
        RawClient gone(server_->Port());  // leaves before its handshake begins
    }
    ASSERT_TRUE(server_->WaitClosed(2));
    const Journal j = server_->Snapshot();
    // The two endings are told apart: bytes that are not TLS are a fault with a text, while a
    // caller that just leaves is a close by the peer.
    EXPECT_EQ(j.connections[0].state, ConnectionState::ClosedOnFault);
    EXPECT_NE(j.connections[0].fault.find("TLS handshake"), std::string::npos) << j.connections[0].fault;
    EXPECT_EQ(j.connections[1].state, ConnectionState::ClosedByPeer);
    // The plain caller's bytes formed a valid record, yet it must not reach the journal, since no
    // session was established.
    EXPECT_TRUE(j.records.empty());
    EXPECT_EQ(j.connections[0].security, "");
}

TEST_F(TlsServerTest, StartRefusesFilesThatCannotServe) {
    const struct {
        const char* name;
        ServerOptions options;
    } cases[] = {
        {"missing certificate", Options("missing", "server")},
        {"key of another certificate", Options("server", "wrongname")},
        {"certificate without key",
         [] {
             ServerOptions o = Options();
             o.tlsKey.clear();
             return o;
         }()},
    };
    for (const auto& c : cases) {
        // Construction is outside EXPECT_THROW: bad files are to be reported by Start, not by the
        // constructor. The fixture's own server keeps running meanwhile.
        AppServer server(c.options);
        EXPECT_THROW(server.Start(), std::runtime_error) << c.name;
    }
}

}  // namespace
