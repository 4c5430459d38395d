// From the socket to the handler: a real link of the session, connected to a peer on
// 127.0.0.1, receives records on its socket thread, and the user-interface thread's dispatch
// hands each to the handler of its row, in order.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/MessageLoop.h"
#include "tests/session/DecoderFakes.h"
#include "session/client/Tclient_full_description.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace decoderfakes;

constexpr int kHungMs = 60000;  // only ends a hung test

// A listening socket on 127.0.0.1 with a port the system chose.
class Peer {
public:
    Peer() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(listener_, 1) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("Peer: no listening socket");
        port_ = ntohs(address.sin_port);
    }
    ~Peer() {
        // Releases an accept that no connection came to.
        shutdown(listener_, SHUT_RDWR);
        if (accepter_.joinable()) accepter_.join();
        if (connection_ >= 0) close(connection_);
        close(listener_);
    }
    std::uint16_t port() const { return port_; }
    // Accepts on a thread of its own, so that the link's connect can pump meanwhile.
    void AcceptInBackground() {
        accepter_ = std::thread([this] { connection_ = accept(listener_, nullptr, nullptr); });
    }
    void Joined() { accepter_.join(); }
    bool Write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = send(connection_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int listener_ = -1;
    int connection_ = -1;
    std::uint16_t port_ = 0;
    std::thread accepter_;
};

// A version-2 "syst" record numbered n, with data "hello".
std::string Syst(std::string_view tip, std::uint16_t n) {
    auto r = Rec(2, 0, "syst", tip, 60);
    Counted(*r, 15, "TORG_CB");
    Counted(*r, 33, "APP1");
    r->PutI32(51, 5);
    Bytes(*r, 55, "hello");
    r->set_N(n);
    return std::string(r->Bytes());
}

TEST(LinkDispatchTest, RecordsFromTheSocketReachTheirHandlersInOrder) {
    testsupport::CoreApp();
    LogLines logged;
    Peer peer;
    T_tuz_shi_user user;
    user.user_name = "trader";
    user.app_server_comp = "127.0.0.1";
    user.port = peer.port();
    std::vector<std::string> sessionLog;
    Tclient_full_description session(&user, [&](const std::string& text) { sessionLog.push_back(text); });
    SetClientSession(&session);
    struct Uninstall {
        ~Uninstall() { SetClientSession(nullptr); }
    } uninstall;
    std::vector<std::string> got;
    session.handlers.cl_autorize_receive_syst_txt1 = [&](TMessageRecord& record) { got.push_back(record.tip()); };
    session.handlers.cl_autorize_syst_rec0 = [&](TTCP_message_obrab& decoder) {
        got.push_back(decoder.record()->tip());
    };

    peer.AcceptInBackground();
    ASSERT_TRUE(cl_connect(false)) << logged.Dump();
    peer.Joined();
    ASSERT_TRUE(pumpFor(kHungMs, [] { return cl_is_connected(); })) << logged.Dump();

    ASSERT_TRUE(peer.Write(Syst("txt1", 1) + Syst("rec0", 2) + Syst("abcd", 3)));
    FakeDecoderServices services;
    // Ends when the three have been dispatched.
    ASSERT_TRUE(pumpFor(kHungMs, [&] {
        while (cl_message_count() > 0) user_message_obrab(services);
        return got.size() + sessionLog.size() >= 3;
    })) << logged.Dump();
    EXPECT_EQ(got, (std::vector<std::string>{"txt1", "rec0"}));
    ASSERT_EQ(sessionLog.size(), 1u);
    EXPECT_EQ(sessionLog[0].rfind(" IN::clas=syst tip=abcd", 0), 0u) << sessionLog[0];

    EXPECT_TRUE(cl_disconnect(false));
}

}  // namespace
