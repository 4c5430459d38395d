// The heartbeat goes on while the user-interface thread waits inside a handler: a request viewer
// waiting for a server that does not answer, and the table publication waiting for a database
// that does not answer its connect. Time moves only on the test's manual clock, so the pings
// come when the test moves it past ten seconds of silence and are seen in the server's journal.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "export/TTCSQLData.h"
#include "platform/Clock.h"
#include "session/client/Tclient_full_description.h"
#include "session/store/d_server.h"
#include "shell/monitor/Tfor_DB_zapros_view.h"
#include "tests/appserver/Script.h"
#include "tests/shell/monitor/DemoDayMonitor.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/mxVCL.h"

namespace {

using namespace std::chrono_literals;

constexpr int kHungMs = 120000;  // only ends a hung test
constexpr const char* kSilentGroup = "TORG_GRN/MAIN";
constexpr const char* kSilentProcedure = "art_sp_get_server_time";

// A port of 127.0.0.1 that takes connections into its queue and never answers them.
class MuteListener {
public:
    MuteListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 4) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~MuteListener() { Close(); }
    std::uint16_t Port() const { return port_; }
    // Waits until a client has connected; the bound only ends a hung test.
    bool WaitConnected() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, kHungMs) != 1) return false;
        accepted_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        return accepted_ >= 0;
    }
    // The client's connection ends: its connect fails.
    void Close() {
        for (int* fd : {&accepted_, &fd_})
            if (*fd >= 0) ::close(std::exchange(*fd, -1));
    }

private:
    int fd_ = -1;
    int accepted_ = -1;
    std::uint16_t port_ = 0;
};

class HeartbeatDuringWaits : public DemoDayMonitor {
protected:
    void TearDown() override {
        if (helper_.joinable()) helper_.join();
        delete viewer_.data();
        DemoDayMonitor::TearDown();
    }

    // The terminal on the demo day, with one procedure the server takes and never answers; then
    // time stands still until the test moves it.
    void StartStill() {
        server.AddRule(SilentProcedure(kSilentGroup, kSilentProcedure));
        Start({});
        // The start's last step asks the server for its list of servers; time stands still only
        // once that request has its answer, so that the request the test waits on is its own.
        ASSERT_TRUE(pumpFor(kHungMs, [this] { return terminal->log.Containing("|Список доступных серверов:") > 0; }))
            << terminal->log.Dump();
        clock.emplace();
    }

    std::size_t Pings() const { return server.Snapshot().Count("tcp ", "1   "); }

    // Moves the clock past the silence that starts a ping and waits until the server has one
    // more than `before`.
    bool PingSeen(std::size_t before) {
        clock->Advance(11s);
        return server.WaitUntil([&](const appserver::Journal& j) { return j.Count("tcp ", "1   ") > before; },
                                std::chrono::milliseconds(kHungMs));
    }

    // Runs the test's part beside the user-interface thread, which waits inside a handler.
    std::thread helper_;
    QPointer<Tfor_DB_zapros_view> viewer_;
    // Installed once the terminal is up, so that its start does not wait on it; it outlives the
    // terminal, whose threads read it.
    std::optional<ManualClock> clock;
};

TEST_F(HeartbeatDuringWaits, PingsGoOnWhileARequestWaitsForASilentServer) {
    StartStill();
    ShowDBZaprosView();
    viewer_ = FindOpenForm<Tfor_DB_zapros_view>();
    ASSERT_NE(viewer_, nullptr);
    const std::string procedure = std::string(kSilentGroup) + "/" + kSilentProcedure;
    const QList<QListWidgetItem*> found =
        viewer_->lb_Procs->findItems(QString::fromStdString(procedure), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << procedure;
    viewer_->lb_Procs->setCurrentItem(found.front());
    viewer_->ch_Sync->setChecked(true);
    viewer_->ed_Wait->setText("30");

    std::atomic<bool> pinged{false};
    helper_ = std::thread([&] {
        // The request's wait is the one that waits more than twenty seconds ahead.
        if (!clock->WaitForWaiter(std::chrono::milliseconds(kHungMs), 20s)) return;
        pinged = PingSeen(Pings());
        clock->Advance(30s);
    });
    viewer_->bt_Zapros->click();
    helper_.join();
    EXPECT_TRUE(pinged) << terminal->log.Dump();
    EXPECT_EQ(viewer_->lb_Result->text().toInt(), kZaprosTimedOut) << terminal->log.Dump();
    EXPECT_TRUE(cl_is_connected());
}

TEST_F(HeartbeatDuringWaits, PingsGoOnWhileThePublicationWaitsForItsConnect) {
    StartStill();
    MuteListener database;
    ASSERT_NE(database.Port(), 0);
    TTCSQLData* publisher = TCSQLData();
    ASSERT_NE(publisher, nullptr);
    publisher->ConnData().Provider = "{PostgreSQL Unicode}";
    publisher->ConnData().Server = "127.0.0.1";
    publisher->ConnData().Port = database.Port();
    publisher->ConnData().Database = "torg";
    publisher->SettingsChanged = true;
    const int tried = publisher->ConnectAttempts;

    std::atomic<bool> pinged{false};
    helper_ = std::thread([&] {
        if (database.WaitConnected()) pinged = PingSeen(Pings());
        database.Close();
    });
    Monitor().N_PublishClick();
    ASSERT_TRUE(pumpFor(kHungMs, [&] {
        return publisher->ConnectAttempts == tried + 1 && terminal->log.Containing("не установлено") > 0;
    })) << terminal->log.Dump();
    helper_.join();
    EXPECT_TRUE(pinged) << terminal->log.Dump();
    EXPECT_TRUE(cl_is_connected());
}

}  // namespace
