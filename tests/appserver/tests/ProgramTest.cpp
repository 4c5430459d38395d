/*
 * Runs the built server program as a child process and checks it from outside: through its command
 * line, its standard input and output, its exit status and the port it opens. A test starts the
 * child, reads the first line of its output to learn the port, connects a client there and
 * compares the records that come back. The child object owns the process and both pipe ends, so a
 * test that stops early still kills and reaps its server. The port line must be read before a
 * client connects, since it shows that the server is listening. Runs that are refused print no
 * such line and are told apart by exit status.
 */
#include "tests/appserver/AppPacket.h"
#include "tests/crypto/PgpTestKeys.h"
#include "tests/appserver/tests/LogonClient.h"
#include "tests/appserver/tests/OrderSigner.h"
#include "tests/appserver/tests/RawClient.h"
#include "tests/appserver/tests/TlsClient.h"

#include "tests/net/peers/RealPeers.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// POSIX leaves this declaration to the program; it hands the test's own environment on to the
// child.
extern char** environ;

using apptest::Bytes;
using apptest::RawClient;

namespace {

// torg_appserver run as a child with its stdin and stdout on pipes.
class Program {
public:
    // Starts the child with in[0] as its stdin and out[1] as its stdout; the object keeps the
    // opposite ends for talking to it.
    explicit Program(std::vector<std::string> arguments) {
        int in[2], out[2];
        // Close-on-exec keeps the four pipe descriptors out of the child, while the copies made by
        // dup2 lose the flag and stay open as 0 and 1. Otherwise the child would hold the writing
        // end of its own stdin and could not see that input end.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        arguments.insert(arguments.begin(), testsupport::BuildPath(TORG_APPSERVER_PROGRAM));
        std::vector<char*> argv;
        // The pointers lead into the strings of `arguments`, so that vector must not change
        // between here and the spawn; the null pointer ends the list as exec requires.
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent gives up the child's ends. If it kept out[1], reading the output would not
        // report an end after the child exits, and Line() would sit out its whole time limit.
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
        if (failed != 0) throw std::runtime_error("posix_spawn");
    }
    ~Program() {
        // StopWith() sets the pid to 0 once the child is reaped. The test matters because kill()
        // with pid 0 would strike the test's own process group.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(input_);
        close(output_);
    }

    // One line of the program's stdout, without its end; empty when it ended first.
    std::string Line() {
        std::string line;
        for (;;) {
            pollfd p{output_, POLLIN, 0};
            // The limit applies to the wait for one byte, not to the line. On a time-out or an end
            // of output, whatever was read so far is returned.
            if (poll(&p, 1, apptest::kWaitMs) <= 0) return line;
            char c;
            // Reading single bytes leaves the text after the line end in the pipe for the next
            // call.
            if (read(output_, &c, 1) != 1 || c == '\n') return line;
            line += c;
        }
    }

    // The function returns void because ASSERT_EQ leaves by a plain return; a failure here ends
    // Say() but not the calling test.
    void Say(const std::string& text) {
        ASSERT_EQ(write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // The exit status after the signal.
    int StopWith(int signal) {
        // Signal 0 delivers nothing, so StopWith(0) just waits for a child that ends by itself.
        // The wait has no deadline.
        kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        // A child killed by the signal gives -1, so an expected 0 proves that the program handled
        // the signal and exited normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = 0;
    int input_ = -1;
    int output_ = -1;
};

// "port=40213" gives 40213. An empty line, from a child that ended early, fails the check and then
// makes substr throw, which ends the test.
std::uint16_t PortOf(const std::string& line) {
    EXPECT_EQ(line.rfind("port=", 0), 0u) << line;
    return static_cast<std::uint16_t>(std::stoi(line.substr(5)));
}

}  // namespace

TEST(Program, ReportsItsPortRunsItsScriptAndObeysCommands) {
    testsupport::TempDir dir;
    testsupport::WriteBytes(dir.file("script.txt"), "connect\n  record syst txt1 text=hello\n  send\n");
    Program program({"--script", dir.file("script.txt"), "--quiet"});
    RawClient client(PortOf(program.Line()));

    const auto greeting = client.Next();
    ASSERT_TRUE(greeting);
    EXPECT_EQ(greeting->data, "hello");

    client.Write(Bytes("tcp", "1", 1));
    const auto answer = client.Next();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->Is("tcp", "2"));

    // Three commands go in one write and must be taken line by line. The quotes keep the space
    // inside the value, and the client puts the record together again from single bytes.
    program.Say("record torg C text=\"a b\"\nsend split=every\nclose\n");
    const auto sent = client.Next();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->data, "a b");
    // It is the third record on this connection, after the greeting and the tcp answer.
    EXPECT_EQ(sent->n, 3);
    EXPECT_TRUE(client.ClosedByServer());

    EXPECT_EQ(program.StopWith(SIGTERM), 0);
}

TEST(Program, PlaysAScenarioNamedInsteadOfAFile) {
    Program program({"--script", "dispatch-mix", "--quiet"});
    RawClient client(PortOf(program.Line()));
    const auto first = client.Next();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->Is("tst ", "1   "));
    EXPECT_EQ(first->data.size(), 100u);
    EXPECT_EQ(program.StopWith(SIGTERM), 0);
}

TEST(Program, ListensOnTheGivenPort) {
    Program first({"--quiet"});
    const std::uint16_t port = PortOf(first.Line());
    // StopWith() returns after the first process is reaped, so its listening socket is gone before
    // the second program asks for the same port.
    EXPECT_EQ(first.StopWith(SIGINT), 0);
    Program second({"--port", std::to_string(port), "--quiet", "--no-keepalive-answer"});
    EXPECT_EQ(PortOf(second.Line()), port);
}

TEST(Program, RefusesWrongArgumentsAndScripts) {
    testsupport::TempDir dir;
    // `fly` is no script command, and the same text also serves below as a certificate, a private
    // key and a trusted key that cannot be read.
    testsupport::WriteBytes(dir.file("bad.txt"), "connect\nfly\n");
    testsupport::WriteBytes(dir.file("demo.asc"), pgptest::KeyA().publicKey);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--colour"},
          {"--port", "70000"},
          {"--script", dir.file("bad.txt")},
          {"--script", dir.file("missing.txt")},
          {"--tls-cert", dir.file("bad.txt")},
          {"--tls-key", dir.file("bad.txt")},
          {"--desk", "order-desk/desk.list"},
          {"--desk", "order-desk/desk.list", "--trusted-key", dir.file("bad.txt"), "--model", "order-desk/model.list",
           "--script", "order-desk/day"},
          // A desk whose model answers from another server than the script's application server.
          {"--desk", "order-desk/desk.list", "--trusted-key", dir.file("demo.asc"), "--model",
           "trading-stream/model.list", "--script", "order-desk/day"}}) {
        Program program(arguments);
        EXPECT_EQ(program.Line(), "");
        // The program must end unaided: no port line, then status 2.
        EXPECT_EQ(program.StopWith(0), 2) << arguments[0];
    }
}

TEST(Program, SpeaksTlsWithACertificateAndItsKey) {
    realpeers::TestCertificates certificates;
    ASSERT_TRUE(certificates.Make());
    Program program(
        {"--tls-cert", certificates.File("server.pem"), "--tls-key", certificates.File("server.key"), "--quiet"});
    apptest::TlsClient client(PortOf(program.Line()));
    client.Write(Bytes("tcp", "1", 1));
    const auto answer = client.Next();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->Is("tcp", "2"));
    EXPECT_EQ(program.StopWith(SIGTERM), 0);

    // Files that cannot serve end the program before it listens.
    Program wrong(
        {"--tls-cert", certificates.File("server.pem"), "--tls-key", certificates.File("wrongname.key"), "--quiet"});
    EXPECT_EQ(wrong.Line(), "");
    // Well-formed arguments whose files do not fit together give 1, where the refused command
    // lines above give 2.
    EXPECT_EQ(wrong.StopWith(0), 1);
}

TEST(Program, TakesSignedOrdersAtItsDesk) {
    testsupport::TempDir dir;
    // The desk gets the public half of the key whose secret half signs the order below.
    testsupport::WriteBytes(dir.file("demo.asc"), pgptest::KeyA().publicKey);
    Program program({"--script", "order-desk/day", "--model", "order-desk/model.list", "--desk", "order-desk/desk.list",
                     "--trusted-key", dir.file("demo.asc"), "--quiet"});
    const std::uint16_t port = PortOf(program.Line());
    const apptest::OrderSigner signer(pgptest::KeyA());
    apptest::LogonClient demo(port, "demo", "demo");

    // Quantity "6" is written as 6.0000 and price "100" as 100.0000.
    const std::string order = apptest::OrderTextOf("000/000/00000000", "DEMO01", "YACH", "b", "6", "100");
    demo.Send(apptest::ProcedureCall("art_sp_zavedit_broc", "TORG_COM/MAIN", signer.Sign(order), "MAIN", 1));
    const auto answer = demo.Receive();
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->Is("tabl", "sen2"));
    appserver::Packet rows;
    std::string fault;
    // The record's data is itself a packet of rows, so it is decoded a second time before the
    // order's state can be read.
    ASSERT_TRUE(appserver::ReadPacket(answer->data, rows, fault)) << fault;
    EXPECT_EQ(rows.TextOf("state"), "y") << rows.TextOf("error");
    // The deal it made follows.
    const auto deal = demo.Receive();
    ASSERT_TRUE(deal);
    EXPECT_EQ(deal->ver, 4);
    EXPECT_EQ(deal->server, "MAIN");
    EXPECT_EQ(program.StopWith(SIGTERM), 0);
}
