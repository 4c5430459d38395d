// The session object and the process-wide dispatch and connection accessors over it: a session
// needs a user, the accessors answer for no session and for an unconnected link, and the
// dispatch refuses callers off the user-interface thread.

#include "session/client/Tclient_full_description.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/session/DecoderFakes.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace decoderfakes;

TEST(SessionDispatchTest, ASessionNeedsAUser) {
    try {
        // Caught by hand because the message text is compared too. If the constructor does not
        // throw, FAIL ends the test here.
        Tclient_full_description session(nullptr, {});
        FAIL() << "created without a user";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Tclient_full_description.Create: не верны параметры инициализации");
    }
}

TEST(SessionDispatchTest, AccessorsWithoutASession) {
    // The current session is a process-wide pointer, so it is cleared here and not assumed to be
    // empty.
    SetClientSession(nullptr);
    T_ClientSocketData data;
    data.peer_host = "untouched";
    EXPECT_EQ(cl_link_socket(), nullptr);
    // With no socket the caller's structure is left as it was, which the preset host name shows.
    EXPECT_EQ(cl_get_socket_data(data), nullptr);
    EXPECT_EQ(data.peer_host, "untouched");
    EXPECT_FALSE(cl_is_connected());
    EXPECT_TRUE(cl_is_disconnected());
    EXPECT_FALSE(cl_socket_connected());
    EXPECT_FALSE(cl_connect(false));
    EXPECT_FALSE(cl_reconnect());
    EXPECT_FALSE(cl_disconnect(true));
    EXPECT_TRUE(cl_connection_lost());
    EXPECT_FALSE(cl_set_disconnected());
    EXPECT_EQ(cl_message_count(), 0);
    FakeDecoderServices services;
    // The accessors answer quietly as for a broken link, but dispatching without a session is an
    // error and throws.
    EXPECT_THROW(user_message_obrab(services), std::runtime_error);
}

TEST(SessionDispatchTest, TheCurrentUsersRecord) {
    // Before the record exists this answers false instead of failing, so callers may ask at any
    // time.
    EXPECT_FALSE(shi_user_entered());
    shi_user_create();
    T_tuz_shi_user* user = shi_user_get();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->client_kind, 32);
    shi_user_set_default(user, "ORTA55", 99);
    EXPECT_EQ(user->system_name, "ORTA55");
    EXPECT_EQ(user->client_kind, 99);
    user->port = 2030;
    user->ssl = true;
    std::string text;
    shi_user_port_text(*user, text);
    EXPECT_EQ(text, "2030");
    EXPECT_EQ(shi_user_port(*user), 2030);
    EXPECT_TRUE(shi_user_ssl(*user));
    // No computer named: this one.
    shi_user_server_host(*user, text);
    EXPECT_FALSE(text.empty());
    // A computer named in the record is returned exactly as written, in place of the local one.
    user->app_server_comp = "10.0.0.7";
    shi_user_server_host(*user, text);
    EXPECT_EQ(text, "10.0.0.7");
    user->entered = true;
    EXPECT_TRUE(shi_user_entered());
    // Drops the process-wide record, so later tests start without a user.
    shi_user_free();
    EXPECT_EQ(shi_user_get(), nullptr);
}

class SessionWithUser : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::CoreApp();
        user.user_name = "trader";
        user.app_server = "MAIN";
        user.app_server_comp = "127.0.0.1";
        user.port = 2030;
        SetClientSession(&session);
    }
    // Runs before the members are destroyed, so the global pointer never refers to a dead session.
    void TearDown() override { SetClientSession(nullptr); }

    LogLines logged;
    // Declared before `session`, which is given its address, as is the log that the callback
    // fills. Members are destroyed in reverse order, so the session goes first and both outlive
    // it.
    T_tuz_shi_user user;
    std::vector<std::string> sessionLog;
    Tclient_full_description session{&user, [this](const std::string& text) { sessionLog.push_back(text); }};
    FakeDecoderServices services;
};

TEST_F(SessionWithUser, TheLinkSeesTheUsersServer) {
    // SetUp fills the user after the session was built, so these values show that the session
    // reads the record when asked and keeps no early copy.
    const TLinkUser linkUser = session.current_user();
    EXPECT_EQ(linkUser.name, "trader");
    EXPECT_EQ(linkUser.appServerName, "MAIN");
    EXPECT_EQ(linkUser.host, "127.0.0.1");
    EXPECT_EQ(linkUser.port, 2030);
    const TLinkServer server = session.workstation_server();
    EXPECT_EQ(server.host, "127.0.0.1");
    EXPECT_EQ(server.port, 2030);
    // Without a handshake the link works unauthorised.
    session.autorisation(*session.link());
    EXPECT_EQ(session.link()->get_state(), TDataTCP::kWorking);
}

TEST_F(SessionWithUser, AnUnconnectedLink) {
    EXPECT_NE(cl_link_socket(), nullptr);
    EXPECT_FALSE(cl_is_connected());
    EXPECT_TRUE(cl_is_disconnected());
    EXPECT_FALSE(cl_socket_connected());
    // True here and false without a session: the result tells whether there was a link to mark.
    EXPECT_TRUE(cl_set_disconnected());
    // Messages are queued whatever the state of the link; readiness matters only when they are
    // dispatched.
    session.message_add(Rec(1, 0, "tst ", "1   ", 20));
    session.message_add(Rec(1, 0, "tst ", "1   ", 20));
    EXPECT_EQ(cl_message_count(), 2);
    // The link is not ready: both go at once, unread.
    EXPECT_FALSE(user_message_obrab(services));
    EXPECT_EQ(cl_message_count(), 0);
    EXPECT_TRUE(sessionLog.empty());
}

TEST_F(SessionWithUser, OnlyTheUserInterfaceThreadDispatches) {
    session.message_add(Rec(1, 0, "tst ", "1   ", 20));
    // Starts as true so that the false below can only come from the call.
    bool answer = true;
    std::thread([&] { answer = user_message_obrab(services); }).join();
    EXPECT_FALSE(answer);
    // A refused call leaves the queue alone, unlike a link that is not ready, which empties it.
    // The message can still be dispatched from the right thread.
    EXPECT_EQ(cl_message_count(), 1);
    EXPECT_EQ(logged.Containing("error|Error: user_message_obrab: вызов не из потока"), 1) << logged.Dump();
}

}  // namespace
