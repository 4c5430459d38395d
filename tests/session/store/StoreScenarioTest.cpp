// The store and the test application server end to end: the server's service list reaches the
// store through the real link and dispatcher only when the link deciphered it; and the server's
// own dataset packets read back in the terminal's packet reader.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/net/LinkFakes.h"
#include "platform/MessageLoop.h"
#include "tests/session/DecoderFakes.h"
#include "tests/session/LocalStoreFixtures.h"
#include "session/client/Tclient_full_description.h"
#include "session/store/d_server.h"
#include "session/wire/uds_packet.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/DatasetPacket.h"
#include "tests/appserver/Script.h"

namespace {

using namespace decoderfakes;

// Checks the path from the test application server to the terminal in two ways. The first test
// connects a real client session: the link queues what arrives, user_message_obrab takes it from
// the queue, and the session's handler passes it to the store. The second needs no connection and
// feeds a packet built by the server's writer straight to uds_packet_read. Waiting is done by
// pumping the message loop, since the link makes progress there.
constexpr int kHungMs = 60000;  // only ends a hung test

// The same kind of message is delivered twice, first plain and then enciphered. The store must
// stay untouched after the first, so that its state, list and single event at the end can come
// only from the second.
TEST(StoreScenarioTest, OnlyADecipheredServiceListReachesTheStore) {
    testsupport::CoreApp();
    LogLines logged;
    appserver::AppServer server;
    server.Load(appserver::LoadScenario("slis-basic"));
    server.Start();

    T_tuz_shi_user user;
    user.user_name = "trader";
    user.app_server_comp = "127.0.0.1";
    user.port = server.Port();
    linkfakes::TestCrypto crypto;
    Tclient_full_description session(
        &user, [](const std::string&) {}, &crypto);
    SetClientSession(&session);
    // Withdraws the global session pointer even when an assertion leaves the test early. Being
    // declared after session, it runs before session is destroyed.
    struct Uninstall {
        ~Uninstall() { SetClientSession(nullptr); }
    } uninstall;

    RecordedEvents events;
    Ttuz_database_xran store;
    store.set_callbacks(events.Callback(), nullptr);
    // The handler refers to the local store, so messages may be dispatched only while that store
    // exists.
    session.handlers.d_server_input_soob = [&](TMessageRecord& r) { d_server_input_soob(&store, &r); };

    ASSERT_TRUE(cl_connect(false)) << logged.Dump();
    ASSERT_TRUE(pumpFor(kHungMs, [] { return cl_is_connected(); })) << logged.Dump();
    FakeDecoderServices services;
    services.readySlots = {1};
    services.slot = 1;

    // The plain list of the connection is refused before it reaches the store.
    ASSERT_TRUE(pumpFor(kHungMs, [] { return cl_message_count() > 0; })) << logged.Dump();
    // Takes the refused message off the queue as well; otherwise the later wait for a message
    // would end at once on the old one.
    user_message_obrab(services);
    EXPECT_EQ(logged.Containing("error|user_message_obrab: сообщение не закрыто ключем: clas=syst tip=slis"), 1)
        << logged.Dump();
    EXPECT_TRUE(store.Services()->wservis.empty());
    EXPECT_TRUE(events.events.empty());

    // Asked for, the list comes enciphered whole; the link deciphers it and the store takes it.
    crypto.Add(0, "APSERV");
    // The index matches the 0 under which the key was just added.
    session.link()->set_server_index(0);
    ASSERT_TRUE(session.link()->send_message(session.link()->get_factory().create_spetial_message("syst", "slis")));
    ASSERT_TRUE(pumpFor(kHungMs, [] { return cl_message_count() > 0; })) << logged.Dump();
    user_message_obrab(services);
    // The shared pointer keeps this list alive while the loops and checks below read it.
    const std::shared_ptr<const TServiceList> list = store.Services();
    std::vector<std::string> groups, servis;
    for (const Td_wservis_desc& g : list->wservis) groups.push_back(g.wservis + ">" + g.tip);
    for (const Td_servis_desc& s : list->servis) servis.push_back(s.servis + ">" + s.wservis + ">" + s.tip);
    EXPECT_EQ(groups, (std::vector<std::string>{"TORG_COM/MAIN>APSERV", "TORG_CB>APSERV2"})) << logged.Dump();
    EXPECT_EQ(servis, (std::vector<std::string>{"TO_PUBLI>TORG_COM/MAIN>publi", "TOR_REPL>TORG_COM/MAIN>replic",
                                                "SYS_TABL>SYS_W>replic"}));
    // Stops the test here, because the next lines read the first item.
    ASSERT_EQ(list->depo.items.size(), 1u);
    EXPECT_EQ(list->depo.items[0].depo, "MAINDEPO");
    EXPECT_EQ(list->depo.items[0].depoTip, 'N');
    // This is the group in the SYS_TABL row above, although no group row names it.
    EXPECT_EQ(store.systemWservis, "SYS_W");
    // The list alone brings the store to this state; timer_chag has not been called.
    EXPECT_EQ(store.get_state(), TStoreState::ServiceList);
    // A single event also shows that the refused list raised none.
    EXPECT_EQ(events.events, std::vector<std::string>{"syst slis ||"});
    EXPECT_EQ(cl_message_count(), 0);
    EXPECT_TRUE(cl_disconnect(false));
}

// Every type the server's tables carry, nulls and Cyrillic, from the server's writer to the
// terminal's reader.
TEST(StoreScenarioTest, TheServersTablePacketsReadBackInTheTerminal) {
    const appserver::Table table = appserver::LoadTable("packet-types");
    const std::string packet = appserver::DatasetPacket("сопровождение", &table);
    std::unique_ptr<TClientDataSet> ds;
    std::string text;
    // The length is passed separately because the packet is binary and may contain zero bytes. A
    // failed read stops the test before ds is used.
    ASSERT_EQ(uds_packet_read(2, packet.data(), packet.size(), ds, text), UDS_OK);
    EXPECT_EQ(text, "сопровождение");
    ASSERT_EQ(ds->RecordCount(), 3);
    const TFieldType types[] = {ftString, ftSmallint, ftInteger,  ftWord,     ftBoolean, ftFloat, ftCurrency,
                                ftDate,   ftTime,     ftDateTime, ftLargeint, ftMemo,    ftBlob};
    // The count has to match the types array before the loop indexes both.
    ASSERT_EQ(ds->FieldCount(), 13);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(ds->Fields(i).DataType(), types[i]) << i;
    EXPECT_EQ(ds->Fields(0).Size(), 12);

    ds->First();
    EXPECT_EQ(ds->FieldByName("name").AsString(), "Сбербанк");
    EXPECT_EQ(ds->FieldByName("small").AsInteger(), -12);
    EXPECT_EQ(ds->FieldByName("int").AsInteger(), 123456);
    // The largest unsigned 16-bit value; read as signed it would come back as -1.
    EXPECT_EQ(ds->FieldByName("w").AsInteger(), 65535);
    EXPECT_TRUE(ds->FieldByName("flag").AsBoolean());
    // 2.5, like -0.125 in the last row, is exact in binary, so plain equality works.
    EXPECT_EQ(ds->FieldByName("real").AsFloat(), 2.5);
    // Currency is held in ten-thousandths, so raw 12345678 stands for 1234.5678.
    EXPECT_EQ(ds->FieldByName("money").AsCurrency().raw, 12345678);
    EXPECT_EQ(ds->FieldByName("day").AsDateTime(), EncodeDate(2024, 2, 29));
    EXPECT_EQ(ds->FieldByName("clock").AsDateTime(), EncodeTime(23, 59, 59, 999));
    EXPECT_EQ(ds->FieldByName("stamp").AsDateTime(), EncodeDate(2024, 2, 29) + EncodeTime(10, 11, 12, 345));
    // Needs more than 32 bits, so a reader that cut it to an integer would fail here.
    EXPECT_EQ(ds->FieldByName("big").AsLargeInt(), -9000000000LL);
    EXPECT_EQ(ds->FieldByName("text").AsString(), "строка\nвторая");
    // The explicit length 3 keeps the leading zero byte, at which a plain literal would end as an
    // empty string.
    EXPECT_EQ(ds->FieldByName("bytes").AsString(), std::string("\x00\xff\x10", 3));

    ds->Next();
    // The second row is null throughout, including the types whose null would otherwise read like
    // a zero.
    for (int i = 0; i < 13; ++i) EXPECT_TRUE(ds->Fields(i).IsNull()) << i;

    ds->Next();
    EXPECT_EQ(ds->FieldByName("name").AsString(), "");
    // Written as a subtraction because 2147483648 does not fit an int; the value is the lowest
    // 32-bit integer.
    EXPECT_EQ(ds->FieldByName("int").AsInteger(), -2147483647 - 1);
    EXPECT_FALSE(ds->FieldByName("flag").AsBoolean());
    EXPECT_EQ(ds->FieldByName("real").AsFloat(), -0.125);
    EXPECT_EQ(ds->FieldByName("day").AsDateTime(), EncodeDate(1900, 1, 1));
    // Midnight is the zero of the day's fraction, a real value here rather than a null.
    EXPECT_EQ(ds->FieldByName("clock").AsDateTime(), 0);
    EXPECT_EQ(ds->FieldByName("stamp").AsDateTime(), 0);
}

}  // namespace
