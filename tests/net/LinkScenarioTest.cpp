// The test server's scenario "dispatch-mix" played to a real link: its plain records of every
// format version all reach the session, and the server list it enciphers whole when asked for
// one arrives deciphered by the link's test cipher, marked as deciphered here.

#include "net/TDataTCP.h"

#include "tests/net/LinkFakes.h"
#include "tests/support/LogRecorder.h"

#include "platform/MessageLoop.h"
#include "tests/support/TestSupport.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/Script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace appserver;
using namespace linkfakes;

TEST(LinkScenarioTest, DispatchMixArrivesWholeAndItsEncipheredListDeciphered) {
    testsupport::CoreApp();
    LogLines log;
    const Script mix = LoadScenario("dispatch-mix");
    const std::size_t greeting = std::get<Transmission>(mix.onConnect.at(0)).pieces.size();
    AppServer server;
    server.Load(mix);
    server.Start();
    TestSession session;
    session.user.port = server.Port();
    TestCrypto crypto;
    TDataTCP link{&session, &crypto};

    ASSERT_TRUE(link.TCP_connect(false) && pumpFor(kHungMs, [&] { return link.is_ready(); })) << log.Dump();
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return session.DeliveredCount() >= greeting; })) << log.Dump();
    EXPECT_EQ(session.DecipheredWhole(), std::vector<bool>(greeting, false));

    crypto.Add(0, "APSERV");
    link.set_server_index(0);
    ASSERT_TRUE(link.send_message(link.get_factory().create_spetial_message("syst", "slis")));
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return session.DeliveredCount() > greeting; })) << log.Dump();
    const std::string list = session.Delivered().back();
    EXPECT_EQ(list.rfind("syst/slis/", 0), 0u) << list;
    EXPECT_EQ(list.substr(list.size() - 7), "servers") << list;
    EXPECT_TRUE(session.DecipheredWhole().back());
    link.TCP_disconnect(false);
}
