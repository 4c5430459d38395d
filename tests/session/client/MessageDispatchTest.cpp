// The dispatcher of received records: every row of its table in order, the link going down,
// a raising handler, the answer, a dispatch nested inside a handler and a producer thread
// filling the buffer while the user-interface thread drains it.

#include "session/client/user_message_obrab.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "session/client/ApServ_work_util.h"
#include "tests/session/DecoderFakes.h"
#include "tests/support/LogRecorder.h"

namespace {

using namespace decoderfakes;

// A version-2 "syst" record, addressed from "TORG_CB" on "APP1", with data "hello".
PMessageRecord Syst(std::string_view tip, std::uint8_t flags = 0, bool decipheredWhole = false) {
    // 60 is the data's start at 55 plus the five bytes of "hello", so the length at 51 and the
    // record's size agree and decoding succeeds.
    auto r = Rec(2, flags, "syst", tip, 60);
    Counted(*r, 15, "TORG_CB");
    Counted(*r, 33, "APP1");
    r->PutI32(51, 5);
    Bytes(*r, 55, "hello");
    // Set apart from the flags, so a test can send bit 0 without the mark that the link adds.
    r->set_deciphered_whole(decipheredWhole);
    return r;
}

// A version-3 client record of context 12/3.
PMessageRecord Client(std::string_view clas, std::uint8_t flags = 0) {
    const std::string data = "quotes";
    // The thread numbers at 51 and 55 are not filled in, as no check in these tests looks at them.
    auto r = Rec(3, flags, clas, "sen1", 89 + data.size());
    Counted(*r, 15, "TORG_CB");
    Counted(*r, 33, "APP1");
    Counted(*r, 59, "alpha");
    r->PutI32(77, 12);
    r->PutI32(81, 3);
    // Six bytes for "quotes", the same amount by which the record's size exceeds 89; a test that
    // wants a refusal overwrites this field.
    r->PutI32(85, static_cast<std::int32_t>(data.size()));
    Bytes(*r, 89, data);
    return r;
}

// Replaces every handler with one that only notes its name, so a test can tell from `called` which
// handler ran, how often and in what order. Dispatch takes one record from the buffer and sends it
// through the real dispatcher with these handlers; what no handler takes shows up in sessionLog,
// and what is refused shows up in logged.
class MessageDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The flag outlives a test and decides the category of parse failures, so it is set back
        // before each one.
        ApServ_set_torg_systems_ready(false);
        // A context is found and authorised by default; tests of a missing context change the
        // slot.
        services.slot = 2;
        services.readySlots = {2};
        // One helper for each handler signature: the bare record, the decoder, and the decoder
        // with an answer. The name is captured as a pointer, which holds because the arguments are
        // string literals.
        const auto record = [this](const char* name) {
            return [this, name](TMessageRecord&) { called.push_back(name); };
        };
        const auto decoder = [this](const char* name) {
            return [this, name](TTCP_message_obrab&) { called.push_back(name); };
        };
        const auto answer = [this](const char* name) {
            return [this, name](TTCP_message_obrab&) {
                called.push_back(name);
                // Read when the handler runs, not when it is made, so a test may change the answer
                // after SetUp.
                return handlersAnswer;
            };
        };
        handlers.soob_obrab_autorise = record("soob_obrab_autorise");
        handlers.cl_autorize_continue_message = record("cl_autorize_continue_message");
        handlers.tuz_autorize_receive_con8 = record("tuz_autorize_receive_con8");
        handlers.cl_autorize_syst_rec0 = decoder("cl_autorize_syst_rec0");
        handlers.cl_autorize_syst_rec1 = decoder("cl_autorize_syst_rec1");
        handlers.cl_autorize_receive_syst_txt1 = record("cl_autorize_receive_syst_txt1");
        handlers.d_server_input_soob = record("d_server_input_soob");
        // The context index and the enciphered state are written into the noted name, so one
        // string comparison checks the arguments too.
        handlers.d_cl_obrab_message = [this](TMessageRecord&, std::int32_t context, bool enciphered) {
            called.push_back("d_cl_obrab_message " + std::to_string(context) + (enciphered ? " enc" : " plain"));
            return handlersAnswer;
        };
        handlers.ApServ_client1_new_soob = answer("ApServ_client1_new_soob");
        handlers.ApServ_client1_tor1 = answer("ApServ_client1_tor1");
    }

    // The answer is true while records remain in the buffer and false once it is empty.
    bool Dispatch(bool linkReady = true) { return dispatch_oldest(buffer, linkReady, services, handlers, sink); }

    LogLines logged;
    FakeDecoderServices services;
    std::unique_ptr<FakeTypeRegistry> registry = std::make_unique<FakeTypeRegistry>();
    Tcl_obrab_DataModule buffer;
    std::vector<std::string> sessionLog;
    // Collects the session log's lines apart from the ordinary log, because the dispatcher writes
    // to the two for different outcomes.
    TSessionLogSink sink = [this](const std::string& text) { sessionLog.push_back(text); };
    TDispatchSlots handlers;
    std::vector<std::string> called;
    bool handlersAnswer = true;
};

// One record and the single outcome expected of it. The lines are given as beginnings, since the
// rest carries header details.
struct Row {
    const char* name;
    std::function<PMessageRecord()> make;
    bool handlersAnswer;
    std::string handler;      // empty: none
    std::string sessionLine;  // the session log's line, a prefix; empty: none
    std::string errorLine;    // a prefix of the "error" line; empty: none
};

TEST_F(MessageDispatchTest, EveryRowInItsOrder) {
    // The con1, con2 and con5 rows use version 7, which the decoder refuses, and so prove that
    // these kinds reach their handlers before any decoding. The slis and con8 rows show that bit 0
    // without the link's mark is refused just like a plain record.
    const std::vector<Row> rows = {
        {"tst: the data length alone",
         [] {
             // No data bytes are filled in: only the length is reported, 115 - 15 = 100.
             auto r = Rec(1, 0, "tst ", "1   ", 115);
             return r;
         },
         true, "", "tst: 100", ""},
        {"con1 even undecodable", [] { return Rec(7, 0, "syst", "con1", 15); }, true, "soob_obrab_autorise", "", ""},
        {"con2", [] { return Rec(7, 0, "syst", "con2", 15); }, true, "soob_obrab_autorise", "", ""},
        {"con5 even undecodable", [] { return Rec(7, 0, "syst", "con5", 15); }, true, "cl_autorize_continue_message",
         "", ""},
        {"plain slis refused", [] { return Syst("slis"); }, true, "", "",
         "user_message_obrab: сообщение не закрыто ключем: clas=syst"},
        {"slis with bit 0 the link did not decipher refused", [] { return Syst("slis", 0x01); }, true, "", "",
         "user_message_obrab: сообщение не закрыто ключем: "},
        {"plain con8 refused", [] { return Syst("con8"); }, true, "", "", "user_message_obrab: сообщение не закрыто"},
        {"slis the link deciphered", [] { return Syst("slis", 0x01, true); }, true, "d_server_input_soob", "", ""},
        {"con8 the link deciphered", [] { return Syst("con8", 0x01, true); }, true, "tuz_autorize_receive_con8", "",
         ""},
        {"con7 the link deciphered has no handler", [] { return Syst("con7", 0x01, true); }, true, "",
         " IN::clas=syst tip=con7", ""},
        {"rec0", [] { return Syst("rec0"); }, true, "cl_autorize_syst_rec0", "", ""},
        {"rec1", [] { return Syst("rec1"); }, true, "cl_autorize_syst_rec1", "", ""},
        {"txt1", [] { return Syst("txt1"); }, true, "cl_autorize_receive_syst_txt1", "", ""},
        {"another syst", [] { return Syst("abcd"); }, true, "", " IN::clas=syst tip=abcd", ""},
        {"tabl taken", [] { return Client("tabl"); }, true, "d_cl_obrab_message 2 plain", "", ""},
        {"tabl refused", [] { return Client("tabl"); }, false, "d_cl_obrab_message 2 plain", " IN::clas=tabl tip=sen1",
         ""},
        {"tabl deciphered here", [] { return EncipherData(*Client("tabl")); }, true, "d_cl_obrab_message 2 enc", "",
         ""},
        {"torg taken", [] { return Client("torg"); }, true, "ApServ_client1_new_soob", "", ""},
        {"torg refused", [] { return Client("torg"); }, false, "ApServ_client1_new_soob", " IN::clas=torg", ""},
        {"tor1 taken", [] { return Client("tor1"); }, true, "ApServ_client1_tor1", "", ""},
        {"tor1 refused", [] { return Client("tor1"); }, false, "ApServ_client1_tor1", " IN::clas=tor1", ""},
        {"a kind of no row", [] { return Client("abcd"); }, true, "", " IN::clas=abcd", ""},
        {"a body of an unknown trading system is dropped", [] { return EncipherBody(*Client("torg"), "key"); }, true,
         "", "", "TTCP_message_obrab.meso_into_param: не найдена торговая система по сервису TORG_CB"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        called.clear();
        sessionLog.clear();
        // Earlier rows leave their lines in the log, so counting starts from here.
        const std::size_t mark = logged.Size();
        handlersAnswer = row.handlersAnswer;
        buffer.message_add(row.make());
        // The buffer held just this record, so the answer is false whether it was handled, refused
        // or dropped.
        EXPECT_FALSE(Dispatch());
        EXPECT_EQ(buffer.count(), 0);
        // The whole list is compared, so a record that reached a second handler would fail as
        // well.
        EXPECT_EQ(called, row.handler.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.handler});
        if (row.sessionLine.empty()) {
            // The streamed text is evaluated only when the check fails, and then the log has a
            // first line to show.
            EXPECT_TRUE(sessionLog.empty()) << sessionLog.front();
        } else {
            ASSERT_EQ(sessionLog.size(), 1u);
            // rfind limited to position 0 is a test for a prefix.
            EXPECT_EQ(sessionLog[0].rfind(row.sessionLine, 0), 0u) << sessionLog[0];
        }
        // For a row without an error the search text is just "error|", so any error line at all
        // since the mark fails the row.
        EXPECT_EQ(logged.Containing("error|" + row.errorLine, mark), row.errorLine.empty() ? 0 : 1) << logged.Dump();
    }
}

TEST_F(MessageDispatchTest, TheLastFalseAnswerEndsWithTheMessageText) {
    // An empty slot is a supported state: the record goes on to the session log as if no handler
    // had taken it.
    handlers.soob_obrab_autorise = nullptr;
    auto r = Rec(1, 0, "syst", "con1", 15);
    buffer.message_add(std::move(r));
    Dispatch();
    ASSERT_EQ(sessionLog.size(), 1u);
    EXPECT_EQ(sessionLog[0].rfind(" IN::clas=syst tip=con1", 0), 0u);
    EXPECT_NE(sessionLog[0].find(" :: text not define"), std::string::npos) << sessionLog[0];
}

// Version 0 cannot be decoded. The same text goes to "debug" while the flag is off and to "error"
// once it is on, and the record is dropped in both cases.
TEST_F(MessageDispatchTest, AParseFailureIsDebugUntilTradingSystemsAreReady) {
    for (const bool ready : {false, true}) {
        ApServ_set_torg_systems_ready(ready);
        const std::size_t mark = logged.Size();
        buffer.message_add(Rec(0, 0, "tabl", "sen1", 20));
        EXPECT_FALSE(Dispatch());
        EXPECT_EQ(logged.Containing(std::string(ready ? "error" : "debug") +
                                        "|user_message_obrab: ошибка разбора сообщения clas=tabl",
                                    mark),
                  1)
            << logged.Dump();
    }
    EXPECT_TRUE(called.empty());
    // A length that the record does not hold is refused the same way.
    auto r = Client("tabl");
    // The stated length is 500 where only six bytes follow.
    r->PutI32(85, 500);
    buffer.message_add(std::move(r));
    Dispatch();
    // Counted from the start of the log: one error from the loop's pass with the flag on and one
    // from this record, which still finds the flag on.
    EXPECT_EQ(logged.Containing("error|user_message_obrab: ошибка разбора сообщения clas=tabl"), 2);
    EXPECT_TRUE(called.empty());
}

// A version 3 record needs a context, so without one it is dropped before any handler, and the
// session log stays silent too.
TEST_F(MessageDispatchTest, AContextNotFoundDropsTheRecord) {
    services.slot = -1;
    buffer.message_add(Client("tabl"));
    Dispatch();
    EXPECT_TRUE(called.empty());
    EXPECT_TRUE(sessionLog.empty());
}

TEST_F(MessageDispatchTest, ALinkNotReadyFreesEverythingAtOnce) {
    for (int i = 0; i < 5; ++i) buffer.message_add(Syst("txt1"));
    // With the link down a single call empties the buffer and runs no handler, unlike the usual
    // one record per call.
    EXPECT_FALSE(Dispatch(false));
    EXPECT_EQ(buffer.count(), 0);
    EXPECT_TRUE(called.empty());
    EXPECT_FALSE(Dispatch(true));
}

// An empty buffer answers false at once. With three records the answers are true, true, false, so
// a caller may loop on the answer without asking for the count.
TEST_F(MessageDispatchTest, FalseExactlyWhenTheLastWent) {
    EXPECT_FALSE(Dispatch());
    for (int i = 0; i < 3; ++i) buffer.message_add(Syst("txt1"));
    EXPECT_TRUE(Dispatch());
    EXPECT_TRUE(Dispatch());
    EXPECT_FALSE(Dispatch());
    EXPECT_EQ(called.size(), 3u);
}

TEST_F(MessageDispatchTest, ARaisingHandlerLosesOnlyItsRecord) {
    int calls = 0;
    handlers.cl_autorize_receive_syst_txt1 = [&](TMessageRecord& record) {
        // The exception stays inside the dispatcher: its text becomes the session log's line and
        // the record that caused it is gone.
        if (++calls == 1) throw std::runtime_error("Handler.Run: отказ");
        called.push_back(record.tip());
    };
    buffer.message_add(Syst("txt1"));
    buffer.message_add(Syst("txt1"));
    // True because the second record is still waiting; the failure of the first does not change
    // the answer.
    EXPECT_TRUE(Dispatch());
    EXPECT_EQ(sessionLog, std::vector<std::string>{"Handler.Run: отказ"});
    EXPECT_EQ(buffer.count(), 1);
    EXPECT_FALSE(Dispatch());
    EXPECT_EQ(called, std::vector<std::string>{"txt1"});
}

TEST_F(MessageDispatchTest, ANestedDispatchLeavesTheOuterDecoderAlone) {
    int depth = 0;
    bool nestedAnswer = true;
    handlers.cl_autorize_syst_rec0 = [&](TTCP_message_obrab& outer) {
        ++depth;
        const TMessageRecord* before = outer.record();
        const std::string server = outer.server;
        // Only the first handler nests. It takes the second record, whose own handler then runs at
        // depth 2, before the outer handler has finished.
        if (depth == 1) nestedAnswer = Dispatch();  // as a pumping handler would
        // A decoder shared between dispatches would by now hold the second record, or none.
        EXPECT_EQ(outer.record(), before);
        EXPECT_EQ(outer.server, server);
        EXPECT_EQ(outer.record()->tip(), "rec0");
        called.push_back("rec0");
    };
    buffer.message_add(Syst("rec0"));
    buffer.message_add(Syst("rec0"));
    // False although a record was waiting when this one was taken: the nested call has emptied the
    // buffer by the time the answer is formed.
    EXPECT_FALSE(Dispatch());
    EXPECT_FALSE(nestedAnswer);
    EXPECT_EQ(depth, 2);
    EXPECT_EQ(called.size(), 2u);
}

TEST_F(MessageDispatchTest, AProducerThreadAgainstTheDrain) {
    // Stays below 65536, so the 16-bit number set on each record does not wrap and can be compared
    // with its position.
    constexpr int kRecords = 5000;
    std::vector<int> seen;
    // Runs inside Dispatch on the test's own thread, so `seen` needs no lock; the buffer is what
    // the two threads share.
    handlers.cl_autorize_receive_syst_txt1 = [&](TMessageRecord& record) { seen.push_back(record.N()); };
    std::thread producer([this] {
        for (int i = 1; i <= kRecords; ++i) {
            auto r = Syst("txt1");
            r->set_N(static_cast<std::uint16_t>(i));
            buffer.message_add(std::move(r));
        }
    });
    // Ends when every record has been dispatched.
    while (static_cast<int>(seen.size()) < kRecords) {
        // False here may only mean that the producer has not caught up, so the loop gives way and
        // tries again.
        if (!Dispatch()) std::this_thread::yield();
    }
    producer.join();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kRecords));
    // Records must come out in the order they were added, with none lost or repeated.
    for (int i = 0; i < kRecords; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i + 1);
    EXPECT_FALSE(Dispatch());
}

}  // namespace
