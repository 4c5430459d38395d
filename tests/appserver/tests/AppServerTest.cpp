#include "tests/appserver/AppServer.h"

#include "tests/appserver/TableModel.h"
#include "tests/appserver/tests/RawClient.h"
#include "tests/support/TestRecords.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

using namespace appserver;
using apptest::Bytes;
using apptest::RawClient;

namespace {

using testsupport::Spec;

Transmission Of(std::vector<Piece> pieces, Split split = Split::Whole) {
    Transmission t;
    t.pieces = std::move(pieces);
    t.split = split;
    return t;
}

class AppServerTest : public ::testing::Test {
protected:
    void SetUp() override { StartWith({}); }

    void StartWith(ServerOptions options) {
        server_ = std::make_unique<AppServer>(options);
        server_->Start();
    }

    // A client whose connection the server has already taken up.
    std::unique_ptr<RawClient> Connect(int sendBuffer = 0) {
        const auto before = static_cast<int>(server_->Snapshot().connections.size());
        auto client = std::make_unique<RawClient>(server_->Port(), sendBuffer);
        EXPECT_TRUE(server_->WaitConnection(before + 1));
        return client;
    }

    bool WaitBytesIn(int connection, std::size_t bytes) {
        return server_->WaitUntil([&](const Journal& j) {
            const ConnectionInfo* c = j.Connection(connection);
            return c && c->bytesIn >= bytes;
        });
    }

    std::unique_ptr<AppServer> server_;
};

}  // namespace

// A record stream written one byte at a time, each byte read by the server before the next is
// written: every possible read boundary, the header's included, occurs once.
TEST_F(AppServerTest, RecordsWrittenByteByByteAreEachRecordedOnce) {
    auto client = Connect();
    const std::vector<std::string> records = {Bytes("syst", "end0", 1), Bytes("tabl", "get2", 2, "payload", 3),
                                              Bytes("tcp", "3", 3, std::string("\x05\0\0\0", 4))};
    const std::string stream = records[0] + records[1] + records[2];
    for (std::size_t i = 0; i < stream.size(); ++i) {
        client->Write(stream.substr(i, 1));
        ASSERT_TRUE(WaitBytesIn(1, i + 1));
    }
    const Journal j = server_->Snapshot();
    ASSERT_EQ(j.records.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(j.records[i].record.bytes, records[i]);
        EXPECT_EQ(j.records[i].record.fault, "");
        EXPECT_FALSE(j.records[i].sequenceGap);
    }
}

// One record in two writes, cut at every byte of the header and of the data.
TEST_F(AppServerTest, RecordSplitInTwoAnywhereIsRecordedOnce) {
    auto client = Connect();
    std::size_t sent = 0;
    std::uint16_t n = 0;
    const std::string shape = Bytes("syst", "conn", 1, "0123456789", 3);
    for (std::size_t at = 1; at < shape.size(); ++at) {
        const std::string record = Bytes("syst", "conn", ++n, "0123456789", 3);
        client->Write(record.substr(0, at));
        ASSERT_TRUE(WaitBytesIn(1, sent + at));
        client->Write(record.substr(at));
        sent += record.size();
        ASSERT_TRUE(server_->WaitRecords(n)) << "cut at " << at;
    }
    const Journal j = server_->Snapshot();
    EXPECT_EQ(j.records.size(), shape.size() - 1);
    EXPECT_EQ(j.Connection(1)->sequenceGaps, 0);
    for (const ReceivedRecord& r : j.records) EXPECT_EQ(r.record.fault, "");
}

TEST_F(AppServerTest, SeveralRecordsInOneWriteAreRecordedInOrder) {
    auto client = Connect();
    std::string stream;
    for (std::uint16_t n = 1; n <= 5; ++n) stream += Bytes("torg", "C", n, std::string(n * 10, 'd'));
    client->Write(stream);
    ASSERT_TRUE(server_->WaitRecords(5));
    const Journal j = server_->Snapshot();
    for (std::uint16_t n = 1; n <= 5; ++n) {
        EXPECT_EQ(j.records[n - 1].record.n, n);
        EXPECT_EQ(j.records[n - 1].record.data.size(), n * 10u);
    }
}

// The probe's answer is the first thing back, and the reply to the next record the second.
TEST_F(AppServerTest, KeepAliveProbeIsAnsweredExactlyOnce) {
    server_->AddRule({"txt", "", 0, Reply({Of({Spec("txt", "", "ok")})})});
    auto client = Connect();
    client->Write(Bytes("tcp", "1", 1));
    client->Write(Bytes("txt", "", 2, "hi"));
    const auto answer = client->Next();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->Is("tcp", "2"));
    EXPECT_EQ(answer->len, 15);
    EXPECT_EQ(answer->n, 1);
    const auto reply = client->Next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->data, "ok");
    EXPECT_EQ(reply->n, 2);
    EXPECT_EQ(server_->Snapshot().Count("tcp", "1"), 1u);
}

TEST_F(AppServerTest, KeepAliveAnswerCanBeSwitchedOff) {
    ServerOptions options;
    options.answerKeepAlive = false;
    StartWith(options);
    server_->AddRule({"txt", "", 0, Reply({Of({Spec("txt", "", "ok")})})});
    auto client = Connect();
    client->Write(Bytes("tcp", "1", 1) + Bytes("txt", "", 2));
    const auto first = client->Next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data, "ok");
}

TEST_F(AppServerTest, ServerProbesAndRecordsTheAnswer) {
    auto client = Connect();
    server_->SendKeepAlive(0);
    const auto probe = client->Next();
    ASSERT_TRUE(probe);
    EXPECT_TRUE(probe->Is("tcp", "1"));
    client->Write(Bytes("tcp", "2", 1));
    ASSERT_TRUE(server_->WaitRecords(1));
    EXPECT_EQ(server_->Snapshot().Count("tcp", "2"), 1u);
}

// A `len` below the header length can never be cut: the server logs it and closes.
TEST_F(AppServerTest, ImpossibleLengthIsLoggedAndClosesTheConnection) {
    int id = 0;
    for (int len : {0, 1, 14}) {
        ++id;
        auto client = Connect();
        client->Write(Bytes("tcp", "1", 1));
        std::string bad = Bytes("syst", "conn", 2);
        bad[3] = static_cast<char>(len);
        client->Write(bad);
        EXPECT_TRUE(client->ClosedByServer()) << len;
        ASSERT_TRUE(server_->WaitClosed(id));
        const Journal j = server_->Snapshot();
        const ConnectionInfo* c = j.Connection(id);
        EXPECT_EQ(c->state, ConnectionState::ClosedOnFault) << len;
        EXPECT_NE(c->fault.find("невозможная длина записи len=" + std::to_string(len)), std::string::npos) << c->fault;
        EXPECT_EQ(j.RecordsOf(id).size(), 1u) << len;
        EXPECT_TRUE(j.Logged("#" + std::to_string(id) + " ОШИБКА: невозможная длина записи"));
    }
}

// A record written one byte short or five bytes long is journaled as it arrived and not served;
// the keep-alive probe after it is answered on the same connection.
TEST_F(AppServerTest, ARecordOfAWrongLengthIsCapturedAndTheConnectionGoesOn) {
    const std::string faulty = Bytes("tst", "1", 1, std::string(50, 's'));
    const std::string cases[] = {faulty.substr(0, faulty.size() - 1), faulty + std::string(5, '\0')};
    int id = 0;
    for (const std::string& sent : cases) {
        SCOPED_TRACE(sent.size());
        auto client = Connect();
        ++id;
        client->Write(sent);
        client->Write(Bytes("tcp", "1", 2));
        const auto answer = client->Next();
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->Is("tcp", "2"));
        const Journal j = server_->Snapshot();
        ASSERT_EQ(j.misframed.size(), static_cast<std::size_t>(id));
        const MisframedRecord& m = j.misframed.back();
        EXPECT_EQ(m.connection, id);
        EXPECT_EQ(m.n, 1);
        EXPECT_EQ(m.clas, "tst ");
        EXPECT_EQ(m.len, faulty.size());
        EXPECT_EQ(m.bytes, sent);
        const std::vector<const Record*> served = j.RecordsOf(id);
        ASSERT_EQ(served.size(), 1u);
        EXPECT_TRUE(served[0]->Is("tcp", "1"));
        EXPECT_EQ(j.Connection(id)->sequenceGaps, 0);
        EXPECT_TRUE(j.Logged("#" + std::to_string(id) + " <- запись неверной длины N=1 tst /1   : len=" +
                             std::to_string(faulty.size()) + ", пришло " + std::to_string(sent.size()) + " байт"));
    }
}

// Four bytes do not hold `len` yet: the server waits instead of reading past them.
TEST_F(AppServerTest, FewerThanFiveBytesWaitForTheRest) {
    auto client = Connect();
    const std::string record = Bytes("syst", "conn", 1, "abc");
    client->Write(record.substr(0, 4));
    ASSERT_TRUE(WaitBytesIn(1, 4));
    EXPECT_EQ(server_->Snapshot().Connection(1)->state, ConnectionState::Open);
    client->Write(record.substr(4));
    ASSERT_TRUE(server_->WaitRecords(1));
    EXPECT_EQ(server_->Snapshot().records[0].record.bytes, record);
}

TEST_F(AppServerTest, PeerClosingInsideARecordIsLogged) {
    auto client = Connect();
    client->Write(Bytes("syst", "conn", 1).substr(0, 9));
    ASSERT_TRUE(WaitBytesIn(1, 9));
    client.reset();
    ASSERT_TRUE(server_->WaitClosed(1));
    const Journal j = server_->Snapshot();
    EXPECT_EQ(j.Connection(1)->state, ConnectionState::ClosedByPeer);
    EXPECT_TRUE(j.Logged("#1 обрыв посреди записи: не дошли 9 байт"));
    EXPECT_TRUE(j.records.empty());
}

TEST_F(AppServerTest, MalformedRecordIsRecordedWithItsFault) {
    auto client = Connect();
    std::string probe = Bytes("tcp", "1", 1);
    probe[0] = 3;  // version 3 without its address block
    client->Write(probe);
    const auto answer = client->Next();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->Is("tcp", "2"));
    EXPECT_EQ(server_->Snapshot().records[0].record.fault, "адресный блок версии 3 не помещается в 15 байт");
}

TEST_F(AppServerTest, SequenceGapIsMarkedOnTheRecord) {
    auto client = Connect();
    client->Write(Bytes("txt", "", 1) + Bytes("txt", "", 3) + Bytes("txt", "", 4));
    ASSERT_TRUE(server_->WaitRecords(3));
    const Journal j = server_->Snapshot();
    EXPECT_FALSE(j.records[0].sequenceGap);
    EXPECT_TRUE(j.records[1].sequenceGap);
    EXPECT_FALSE(j.records[2].sequenceGap);
    EXPECT_EQ(j.Connection(1)->sequenceGaps, 1);
    EXPECT_EQ(j.Connection(1)->lastInN, 4);
    EXPECT_TRUE(j.Logged("#1 нарушена последовательность: ожидался N=2, пришёл N=3"));
}

// A rule with turns answers that many times; later records fall through to the next rule.
TEST_F(AppServerTest, ScriptedRepliesFollowTheRulesInOrder) {
    RecordSpec con1 = Spec("syst", "con1", "packet");
    con1.ver = 3;
    con1.wservis = "W";
    con1.server = "Сервер";
    server_->AddRule({"syst", "conn", 1, Reply({Of({con1})})});
    server_->AddRule({"syst", "", 0, Reply({Of({Spec("syst", "txt1")})})});
    auto client = Connect();
    client->Write(Bytes("syst", "conn", 1));
    const auto first = client->Next();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->Is("syst", "con1"));
    EXPECT_EQ(first->server, "Сервер");
    EXPECT_EQ(first->data, "packet");
    EXPECT_EQ(first->sourN, -1);
    EXPECT_EQ(first->fault, "");
    client->Write(Bytes("syst", "conn", 2));
    const auto second = client->Next();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->Is("syst", "txt1"));
    EXPECT_EQ(second->n, 2);
}

TEST_F(AppServerTest, ResponderAnswersFromTheRecordItGot) {
    server_->AddRule({"tabl", "get2", 0,
                      [](const Record& r) { return std::vector<Action>{Of({Spec("tabl", "ans2", r.data + "!")})}; }});
    auto client = Connect();
    client->Write(Bytes("tabl", "get2", 1, "question", 3));
    const auto answer = client->Next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->data, "question!");
}

// What the server writes arrives byte for byte, however it was cut into writes.
TEST_F(AppServerTest, TransmissionsArriveWholeHoweverTheyAreCut) {
    const struct {
        Split split;
        std::vector<std::size_t> cuts;
        int pauseMs;
    } cases[] = {
        {Split::Whole, {}, 0},     {Split::EachPiece, {}, 0},
        {Split::EveryByte, {}, 0}, {Split::At, {3, 5, 40, 1000}, 2},
        {Split::EveryByte, {}, 1},
    };
    for (const auto& c : cases) {
        StartWith({});
        auto client = Connect();
        Transmission t = Of({Spec("torg", "C", "first"), Spec("tcp", "1"), RawBytes{std::string("\x01\x00", 2)},
                             Spec("torg", "A", "last")},
                            c.split);
        t.cuts = c.cuts;
        t.pauseMs = c.pauseMs;
        server_->Send(0, t);
        server_->Close(0);
        const std::string expected = Bytes("torg", "C", 1, "first") + Bytes("tcp", "1", 2) +
                                     std::string("\x01\x00", 2) + Bytes("torg", "A", 3, "last");
        EXPECT_EQ(client->ReadToEnd(), expected) << static_cast<int>(c.split);
        ASSERT_TRUE(server_->WaitClosed(1));
        EXPECT_EQ(server_->Snapshot().Connection(1)->bytesOut, expected.size());
    }
}

TEST_F(AppServerTest, NumbersRunOnFromAnExplicitOne) {
    auto client = Connect();
    RecordSpec jump = Spec("torg", "C");
    jump.n = 10;
    server_->Send(0, Of({Spec("torg", "C"), jump, Spec("torg", "C")}));
    for (std::uint16_t n : {1, 10, 11}) {
        const auto r = client->Next();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->n, n);
    }
}

TEST_F(AppServerTest, EachConnectionNumbersItsOwnRecords) {
    server_->AddConnectActions({Of({Spec("syst", "txt1", "hello")})});
    auto first = Connect();
    auto second = Connect();
    for (RawClient* client : {first.get(), second.get()}) {
        const auto r = client->Next();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->data, "hello");
        EXPECT_EQ(r->n, 1);
    }
}

// A silent server reads nothing, so the client's writes back up until its socket takes no
// more; once the server reads again, every record arrives.
TEST_F(AppServerTest, SilentServerReadsNothingUntilItSpeaksAgain) {
    ServerOptions options;
    options.receiveBuffer = 4096;
    StartWith(options);
    server_->AddConnectActions({Silence{true}});
    auto client = Connect(4096);
    ASSERT_TRUE(server_->WaitUntil([](const Journal& j) { return j.connections[0].silent; }));

    std::string unsent;
    std::uint16_t n = 0;
    for (;;) {
        const std::string record = Bytes("torg", "C", ++n, std::string(185, 'q'));
        const std::size_t put = client->WriteSome(record);
        if (put < record.size()) {
            unsent = record.substr(put);
            break;
        }
    }
    Journal j = server_->Snapshot();
    EXPECT_EQ(j.Connection(1)->bytesIn, 0u);
    EXPECT_TRUE(j.records.empty());

    server_->Run(0, {Silence{false}});
    client->Write(unsent);
    ASSERT_TRUE(server_->WaitRecords(n));
    j = server_->Snapshot();
    EXPECT_EQ(j.records.size(), n);
    EXPECT_EQ(j.Connection(1)->sequenceGaps, 0);
}

// A rule can silence the server: the probe after the trigger gets no answer.
TEST_F(AppServerTest, SilenceStopsTheAnswers) {
    server_->AddRule({"syst", "hush", 0, Reply({Silence{true}})});
    auto client = Connect();
    client->Write(Bytes("syst", "hush", 1) + Bytes("tcp", "1", 2));
    ASSERT_TRUE(server_->WaitRecords(1));
    server_->Close(0);
    EXPECT_EQ(client->ReadToEnd(), "");
    ASSERT_TRUE(server_->WaitClosed(1));
    EXPECT_EQ(server_->Snapshot().records.size(), 1u);
}

TEST_F(AppServerTest, CloseOnCommandComesAfterWhatWasQueued) {
    auto client = Connect();
    server_->Run(0, {Of({Spec("syst", "rec1", "bye")}), CloseConnection{}});
    const auto last = client->Next();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->data, "bye");
    EXPECT_TRUE(client->ClosedByServer());
    ASSERT_TRUE(server_->WaitClosed(1));
    EXPECT_EQ(server_->Snapshot().Connection(1)->state, ConnectionState::ClosedOnCommand);
}

// A client that leaves an answer unread and closes right after its last records is reset, and
// the server's answer to the first of them finds it gone, whether that answer is written whole
// after the records are read or streamed while they are: the records it sent before it went are
// journalled all the same, and the connection ends as closed by the peer.
TEST_F(AppServerTest, RecordsSentJustBeforeAResetAreJournalled) {
    for (const Split split : {Split::Whole, Split::EachPiece}) {
        SCOPED_TRACE(static_cast<int>(split));
        StartWith({});
        server_->AddRule({"txt", "", 0, Reply({Of({Spec("txt", "", "ok"), Spec("txt", "", "ok")}, split)})});
        auto client = Connect();
        server_->Run(0, {Of({Spec("syst", "news", "unread")})});
        pollfd readable{client->fd(), POLLIN, 0};
        ASSERT_EQ(::poll(&readable, 1, apptest::kWaitMs), 1);
        // The journal is held while the client writes and goes, so the server journals neither
        // record, nor answers the first, before the reset has reached it.
        server_->WaitUntil([&](const Journal&) {
            client->Write(Bytes("txt", "", 1, "hi") + Bytes("syst", "end0", 2));
            client.reset();
            return true;
        });
        ASSERT_TRUE(server_->WaitClosed(1));
        const Journal j = server_->Snapshot();
        ASSERT_EQ(j.records.size(), 2u);
        EXPECT_TRUE(j.records[0].record.Is("txt", ""));
        EXPECT_TRUE(j.records[1].record.Is("syst", "end0"));
        EXPECT_EQ(j.Connection(1)->state, ConnectionState::ClosedByPeer);
    }
}

TEST_F(AppServerTest, CommandsNeedAConnection) {
    EXPECT_THROW(server_->Close(0), std::runtime_error);
    auto client = Connect();
    EXPECT_THROW(server_->Close(2), std::runtime_error);
    server_->Close(1);
    ASSERT_TRUE(server_->WaitClosed(1));
    server_->Close(1);  // already closed: logged and skipped
    EXPECT_TRUE(server_->WaitUntil([](const Journal& j) { return j.Logged("#1 соединение уже закрыто"); }));
}

TEST_F(AppServerTest, ScriptTextDrivesTheServer) {
    server_->Load(ParseScript(R"(
connect
  record syst txt1 text="добро пожаловать"
  send
on syst end0
  close
)"));
    auto client = Connect();
    const auto greeting = client->Next();
    ASSERT_TRUE(greeting);
    EXPECT_EQ(greeting->data, "\xE4\xEE\xE1\xF0\xEE \xEF\xEE\xE6\xE0\xEB\xEE\xE2\xE0\xF2\xFC");
    client->Write(Bytes("syst", "end0", 1));
    EXPECT_TRUE(client->ClosedByServer());
}

TEST_F(AppServerTest, PortInUseIsRefused) {
    ServerOptions options;
    options.port = server_->Port();
    AppServer second(options);
    EXPECT_THROW(second.Start(), std::runtime_error);
}

// A "tabl"/"get2" that no rule answers (an unknown procedure, or a replicated table asked for
// as one) gets the server's error report with the request's number and the procedure's name,
// from the server it was sent to; one answered by a rule that sends nothing gets nothing.
TEST_F(AppServerTest, EveryRequestThatNoRuleAnswersGetsAnErrorReport) {
    TableModel model;
    model.Load("demo-day/model.list");
    server_->AddRule(model.Get1Rule(2));
    server_->AddRule({"tabl", "get2", 0, Reply({}), "art_sp_silent"});
    auto client = Connect();
    const auto request = [](const char* name, std::int32_t nomer, std::uint16_t n) {
        Packet p;
        p.Text("table", name).Text("wservis", "TORG_COM/MAIN").Blob("param", "p=1").Int("nomer", nomer);
        return apptest::Addressed("tabl", "get2", n, WritePacket(p), "TORG_COM/MAIN");
    };
    const struct {
        const char* name;
        std::int32_t nomer;
    } cases[] = {{"art_sp_unknown", 5}, {"tor_tab_instr", 6}};
    std::uint16_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client->Write(request("art_sp_silent", 1, ++n));
        client->Write(request(c.name, c.nomer, ++n));
        const std::optional<Record> answer = client->Next();
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->Is("tabl", "err1"));
        EXPECT_EQ(answer->ver, 3);
        EXPECT_EQ(answer->wservis, "TORG_COM/MAIN");
        EXPECT_EQ(answer->sour, "APSERV");
        Packet p;
        std::string fault;
        ASSERT_TRUE(ReadPacket(answer->data, p, fault)) << fault;
        EXPECT_EQ(p.TextOf("text"),
                  std::string("запрашиваемая таблица не принадлежит сервису: TORG_COM/MAIN/") + c.name);
        EXPECT_EQ(p.TextOf("server"), "APSERV");
        EXPECT_EQ(p.IntOf("nomer", 0), c.nomer);
        EXPECT_EQ(p.TextOf("table"), c.name);
        EXPECT_EQ(p.TextOf("wservis"), "TORG_COM/MAIN");
        // A string field declares its length; the integer, of a fixed size, declares none.
        std::vector<std::pair<std::string, int>> sizes;
        for (const PacketField& f : p.fields) sizes.emplace_back(f.name, f.size);
        EXPECT_EQ(sizes, (std::vector<std::pair<std::string, int>>{
                             {"text", 255}, {"server", 60}, {"nomer", 0}, {"wservis", 60}, {"table", 60}}));
    }
    // The silent procedure's requests were answered by nothing: one answer per case came.
    EXPECT_EQ(server_->Snapshot().Connection(1)->lastOutN, 2);
}

// Two large tables asked for in one write: every part of both answers arrives, numbered one
// after another, the first table's parts before the second's, each part as the model made it,
// while the client reads only as fast as it likes.
TEST_F(AppServerTest, TheLargeAnswersArriveWholeAndInOrder) {
    TableModel model;
    model.Load("demo-day/model.list");
    model.GrowLarge(20000);
    constexpr std::size_t kRowsPerPart = 500;
    server_->AddRule(model.Get1Rule(kRowsPerPart));
    const auto request = [](const char* name, std::uint16_t n) {
        Packet p;
        p.Text("table", name).Text("wservis", "TORG_COM/MAIN");
        return apptest::Addressed("tabl", "get1", n, WritePacket(p), "TORG_COM/MAIN");
    };
    const char* const tables[] = {"tor_tab_deals", "tor_tab_orders"};
    // The parts each table is answered with, as the model makes them.
    std::vector<std::string> expected;
    for (const char* name : tables) {
        Record get1;
        get1.clas = "tabl";
        get1.tip = "get1";
        get1.data = ReadRecord(request(name, 1)).data;
        for (const Action& a : model.Answer(get1, kRowsPerPart))
            for (const Piece& piece : std::get<Transmission>(a).pieces)
                expected.emplace_back(std::get<RecordSpec>(piece).Data());
    }
    ASSERT_GT(expected.size(), 80u);
    auto client = Connect();
    client->Write(request(tables[0], 1) + request(tables[1], 2));
    std::size_t rows = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const std::optional<Record> part = client->Next();
        ASSERT_TRUE(part);
        EXPECT_TRUE(part->Is("tabl", "sen1"));
        EXPECT_EQ(part->n, i + 1);
        ASSERT_EQ(part->data, expected[i]);
        Packet p;
        std::string fault;
        ASSERT_TRUE(ReadPacket(part->data, p, fault)) << fault;
        rows += p.rows.size();
    }
    std::size_t modelRows = 0;
    for (const char* name : tables) modelRows += model.Rows("TORG_COM/MAIN", name).rows.size();
    EXPECT_EQ(rows, modelRows);
    EXPECT_EQ(server_->Snapshot().Connection(1)->lastOutN, expected.size());
}
