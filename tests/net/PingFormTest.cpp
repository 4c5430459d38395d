/*
 * Drives the ping window through its public widgets and actions and reads the outcome back as text
 * from its result box. Pings and connection tests are started from the test's own thread, and the
 * text is examined as soon as the call returns, so a run has to be complete by then. Connections
 * go to a local listening socket or a closed local port, while the ping test first tries the
 * system's ping program to learn whether it can work here. The fixture makes sure that a
 * QApplication exists before a window is built.
 */
#include "net/PingForm.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

class PingFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Windows need a QApplication; it is made here, on first use, and lives to the end.
        if (!QCoreApplication::instance()) {
            // QApplication keeps references to argc and argv for as long as it lives, so they are
            // static and not locals of SetUp.
            static int argc = 1;
            static char name[] = "tests";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        // A process has one application object, and widgets need the QApplication kind. If a plain
        // core application is already there, the test is skipped, since a window could not be
        // created.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "an earlier test made a core application; run this test in a process of its own";
    }

    static std::string Result(const TPingForm& form) { return form.meResult->toPlainText().toStdString(); }
};

// A listening socket on 127.0.0.1 with a port chosen by the system; closed with the object.
class Listener {
public:
    // Binds to port 0, so the system picks a free one, and getsockname reads it back. If any step
    // fails, port_ stays 0, which the test checks. Nobody calls accept: the kernel completes the
    // connections in the listen queue, and that is enough for a connect to succeed.
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && ::listen(fd_, 4) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size) == 0)
            port_ = ntohs(addr.sin_port);
    }
    ~Listener() {
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(PingFormTest, WindowShowsItsControls) {
    TPingForm form;
    form.show();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowTitle().toStdString(), " ping");
    EXPECT_EQ(form.size(), QSize(632, 453));
    EXPECT_EQ(form.lblHost->text().toStdString(), "Host");
    EXPECT_EQ(form.edHost->text().toStdString(), "127.0.0.1");
    EXPECT_EQ(form.btnPing->text().toStdString(), "ping   [F5]");
    EXPECT_EQ(form.btnExit->text().toStdString(), "Exit");
    EXPECT_EQ(form.acPing->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(form.acTelnet->text().toStdString(), "telnet   [F9]");
    EXPECT_EQ(form.acTelnet->shortcut(), QKeySequence(Qt::Key_F9));
    // The telnet action is disabled and its button hidden, which is why the telnet tests call
    // acTelnetExecute directly.
    EXPECT_FALSE(form.acTelnet->isEnabled());
    EXPECT_FALSE(form.btnTelnet->isVisible());
    EXPECT_TRUE(form.meResult->isReadOnly());
    EXPECT_EQ(form.focusWidget(), form.meResult);

    form.btnExit->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

// The ping program's status for one echo to 127.0.0.1: 0 when it may send ICMP here, 127 when
// it is missing; its complaint (for instance that it lacks the right to a raw socket) in
// `output`.
int PingOnce(std::string& output) {
    QProcess ping;
    // ping writes its complaints to standard error; merging the channels brings them into
    // `output`.
    ping.setProcessChannelMode(QProcess::MergedChannels);
    ping.start("ping", {"-c", "1", "127.0.0.1"});
    // A program that cannot be started gives no exit code, so 127 stands in, the shell's code for
    // a command not found. A crash is reported as -1 below.
    if (!ping.waitForStarted(-1)) return 127;
    ping.waitForFinished(-1);
    output = ping.readAll().toStdString();
    return ping.exitStatus() == QProcess::NormalExit ? ping.exitCode() : -1;
}

TEST_F(PingFormTest, PingOfLoopbackShowsItsOutput) {
    std::string complaint;
    const int status = PingOnce(complaint);
    // A missing ping program fails the test, while a ping without the right to send echoes only
    // skips it.
    ASSERT_NE(status, 127) << "ping is missing: it comes with the Debian package iputils-ping, which "
                              "scripts/install-deps installs";
    if (status != 0)
        GTEST_SKIP() << "ping may not send ICMP echoes here (it needs CAP_NET_RAW or a group in "
                        "net.ipv4.ping_group_range): "
                     << complaint;
    TPingForm form;
    form.show();
    form.btnPing->click();
    const std::string result = Result(form);
    // The run is headed by 79 dashes and the command line. Only the summary "4 received" proves
    // that all four echoes came back.
    EXPECT_NE(result.find(std::string(79, '-') + "\nping -c 4 127.0.0.1\n"), std::string::npos) << result;
    EXPECT_NE(result.find("127.0.0.1"), std::string::npos) << result;
    EXPECT_NE(result.find("4 received"), std::string::npos) << result;
    EXPECT_NE(result.find("\nFINISH\n"), std::string::npos) << result;
    EXPECT_TRUE(form.acPing->isEnabled());
}

TEST_F(PingFormTest, InvalidHostIsRefusedWithoutRunningPing) {
    // Covers blanks, text that ping would take for options, shell characters, a number above 255,
    // an address of three parts, and names with an empty label or a hyphen at either end.
    for (const char* host : {"", "   ", "-f", "-c 100 127.0.0.1", "127.0.0.1; reboot", "$(id)", "`id`", "a b",
                             "host|cat", "256.1.1.1", "10.0.0", "a..b", ".host", "host-", "-host", "x\ny"}) {
        SCOPED_TRACE(host);
        TPingForm form;
        form.edHost->setText(QString::fromUtf8(host));
        form.acPingExecute();
        const std::string result = Result(form);
        // rfind with position 0 finds a match only at the very start, so the refusal must be the
        // first thing in the box.
        EXPECT_EQ(result.rfind("Неверное имя или адрес узла: \"", 0), 0u) << result;
        EXPECT_EQ(result.find("ping -c"), std::string::npos) << result;
    }
}

TEST_F(PingFormTest, TelnetTestConnectsToAListeningPort) {
    Listener listener;
    ASSERT_NE(listener.port(), 0);
    TPingForm form;
    const std::string port = std::to_string(listener.port());
    for (const std::string& text :
         {"127.0.0.1 " + port, "127.0.0.1:" + port, " 127.000.000.001   " + port, "localhost:" + port}) {
        SCOPED_TRACE(text);
        // Without this, the success line of an earlier round would satisfy the checks of a later
        // one.
        form.meResult->clear();
        form.edHost->setText(QString::fromStdString(text));
        form.acTelnetExecute();
        const std::string result = Result(form);
        EXPECT_NE(result.find("\ntelnet "), std::string::npos) << result;
        EXPECT_NE(result.find("Соединение установлено: 127.0.0.1:" + port + "\nFINISH\n"), std::string::npos) << result;
    }
}

TEST_F(PingFormTest, TelnetTestReportsARefusedPort) {
    const testsupport::ClosedPort closed;
    const int port = closed.port();
    TPingForm form;
    form.edHost->setText(QString::fromStdString("127.0.0.1:" + std::to_string(port)));
    form.acTelnetExecute();
    const std::string result = Result(form);
    // The search stops at the dash, because the reason after it is not fixed by this test.
    EXPECT_NE(result.find("Нет соединения с 127.0.0.1:" + std::to_string(port) + " - "), std::string::npos) << result;

    form.meResult->clear();
    // 99999 is above 65535, the highest port, so the input is refused as invalid and no connection
    // is reported.
    form.edHost->setText("127.0.0.1:99999");
    form.acTelnetExecute();
    EXPECT_EQ(Result(form).rfind("Неверное имя или адрес узла: ", 0), 0u) << Result(form);
}

TEST_F(PingFormTest, PingFormShowOpensTheWindowWithTheHost) {
    std::string shownHost;
    bool modal = false;
    // Queued before the window opens, because PingFormShow returns only when the window is closed.
    // The timer fires inside the window's own event loop, notes what it sees and calls reject,
    // which lets PingFormShow return.
    QTimer::singleShot(0, [&] {
        if (auto* form = qobject_cast<TPingForm*>(QApplication::activeModalWidget())) {
            shownHost = form->edHost->text().toStdString();
            modal = form->isModal();
            form->reject();
        }
    });
    PingFormShow("10.1.2.3");
    EXPECT_EQ(shownHost, "10.1.2.3");
    EXPECT_TRUE(modal);
}

}  // namespace
