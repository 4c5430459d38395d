// torg_appserver: the test application server as a program of its own.
//
//   torg_appserver [--port N] [--script FILE|NAME] [--no-keepalive-answer] [--receive-buffer BYTES]
//                  [--tls-cert FILE --tls-key FILE] [--model FILE [--rows N]]
//                  [--desk FILE --trusted-key FILE] [--day PLAN [--seed N] [--rate N] [--speed N]] [--quiet]
//
// --model answers every "tabl"/"get1" from the table model of the scenarios' file FILE
// (TableModel.h, e.g. demo-day/model.list); --rows adds N generated rows to each of its large
// tables, the same rows on every run.
// --desk opens the order desk (OrderDesk.h) with the desk file FILE of the scenarios (e.g.
// order-desk/desk.list): the orders of its trading system, signed by a key of the ASCII-armoured
// public keys of --trusted-key (the demo user's), are matched against the book of the --model's
// tables and told to every logged-on terminal. It needs a script with a handshake, whose
// application server sends the desk's messages.
// --day plays the exchange day of the scenarios' plan file PLAN (DayEngine.h, e.g.
// demo-day/day.plan) on the server's clock from its start, on the model's tables, and sends its
// records to every logged-on connection. The day is dated the day it is played (the tables of a
// model file that names its day are moved to it) and every time the server sends, in the records,
// the tables' rows and the desk's orders and deals, is read from the day's one clock, the
// machine's local time: a terminal on the machine finds it its own, in any zone. Its market
// is seeded by --seed (else the environment's DEMO_SEED, else a fixed seed: a run repeats) and
// sends --rate records a second (else DEMO_RATE, else a few; up to 10000 for load). --speed (else
// DEMO_SPEED, else 1) runs the day's clock that many times faster than the machine's, so that a
// test plays the day's hour to its close in minutes; the times the server sends then run ahead of
// the machine's clock.
// --script reads a script file, or, when no such file exists, the scenario of that name
// (tests/appserver/scenarios/NAME.script); {server_port} in it stands for the port the server
// listens on. With a certificate chain and its private key (PEM files) every connection
// speaks TLS. Prints "port=N" on stdout once it listens, logs to stderr (unless --quiet), reads commands (script
// actions, run on the newest connection) from stdin and ends on SIGINT or SIGTERM.

#include "crypto/acPGPCore.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/OrderDesk.h"
#include "tests/appserver/DayClock.h"
#include "tests/appserver/DayEngine.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/TableModel.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Arguments {
    appserver::ServerOptions options;
    std::string scriptFile;
    std::string modelFile;
    std::size_t rows = 0;
    std::string deskFile;
    std::string trustedKeyFile;
    std::string dayPlan;
    appserver::DayMarket market;
    int speed = 1;
};

// The steady clock run `speed` times faster from the program's start.
class FastDayClock final : public appserver::DayClock {
public:
    explicit FastDayClock(int speed) : speed_(speed) {}
    void SetSpeed(int speed) { speed_ = speed; }
    TimePoint now() const override { return start_ + (std::chrono::steady_clock::now() - start_) * speed_; }

private:
    const TimePoint start_ = std::chrono::steady_clock::now();
    int speed_;
};

constexpr int kMaxSpeed = 1000;

// Rows of a table per "sen1" part: well inside a record.
constexpr std::size_t kRowsPerPart = 500;

void Usage() {
    std::fprintf(stderr,
                 "torg_appserver [--port N] [--script FILE|NAME] [--no-keepalive-answer] "
                 "[--receive-buffer BYTES] [--tls-cert FILE --tls-key FILE] [--model FILE [--rows N]] "
                 "[--desk FILE --trusted-key FILE] [--day PLAN [--seed N] [--rate N] [--speed N]] [--quiet]\n");
}

int NumberArgument(const char* text, int low, int high) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high)
        throw std::runtime_error(std::string("неверное число: ") + text);
    return static_cast<int>(value);
}

std::uint64_t SeedArgument(const char* text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || text[0] == '-')
        throw std::runtime_error(std::string("неверное зерно: ") + text);
    return value;
}

Arguments Parse(int argc, char** argv) {
    Arguments a;
    a.options.echo = true;
    // The environment's seed and rate, which the options override.
    if (const char* seed = std::getenv("DEMO_SEED"); seed && *seed) a.market.seed = SeedArgument(seed);
    if (const char* rate = std::getenv("DEMO_RATE"); rate && *rate)
        a.market.rate = NumberArgument(rate, 1, appserver::DayMarket::kMaxRate);
    if (const char* speed = std::getenv("DEMO_SPEED"); speed && *speed) a.speed = NumberArgument(speed, 1, kMaxSpeed);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue)
            a.options.port = static_cast<std::uint16_t>(NumberArgument(argv[++i], 0, 65535));
        else if (arg == "--script" && hasValue)
            a.scriptFile = argv[++i];
        else if (arg == "--receive-buffer" && hasValue)
            a.options.receiveBuffer = NumberArgument(argv[++i], 1, 1 << 30);
        else if (arg == "--tls-cert" && hasValue)
            a.options.tlsCertificate = argv[++i];
        else if (arg == "--tls-key" && hasValue)
            a.options.tlsKey = argv[++i];
        else if (arg == "--model" && hasValue)
            a.modelFile = argv[++i];
        else if (arg == "--rows" && hasValue)
            a.rows = static_cast<std::size_t>(NumberArgument(argv[++i], 0, 100000000));
        else if (arg == "--desk" && hasValue)
            a.deskFile = argv[++i];
        else if (arg == "--trusted-key" && hasValue)
            a.trustedKeyFile = argv[++i];
        else if (arg == "--day" && hasValue)
            a.dayPlan = argv[++i];
        else if (arg == "--seed" && hasValue)
            a.market.seed = SeedArgument(argv[++i]);
        else if (arg == "--rate" && hasValue)
            a.market.rate = NumberArgument(argv[++i], 1, appserver::DayMarket::kMaxRate);
        else if (arg == "--speed" && hasValue)
            a.speed = NumberArgument(argv[++i], 1, kMaxSpeed);
        else if (arg == "--no-keepalive-answer")
            a.options.answerKeepAlive = false;
        else if (arg == "--quiet")
            a.options.echo = false;
        else
            throw std::runtime_error("неизвестный параметр: " + arg);
    }
    if (a.options.tlsCertificate.empty() != a.options.tlsKey.empty())
        throw std::runtime_error("--tls-cert и --tls-key задаются вместе");
    if (a.deskFile.empty() != a.trustedKeyFile.empty())
        throw std::runtime_error("--desk и --trusted-key задаются вместе");
    if (!a.deskFile.empty() && a.modelFile.empty()) throw std::runtime_error("--desk требует --model");
    if (!a.dayPlan.empty() && a.modelFile.empty()) throw std::runtime_error("--day играет день на таблицах --model");
    return a;
}

appserver::Script ReadScript(const std::string& file, std::vector<std::pair<std::string, std::string>> substitutions) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return appserver::LoadScenario(file, std::move(substitutions));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return appserver::ParseScript(text, std::move(substitutions));
}

std::string FileText(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("не открыт файл " + file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The order desk of the arguments over the model; its messages come from the model's server,
// which must be the script's application server, whose crypto context the terminals have.
std::shared_ptr<appserver::OrderDesk> MakeDesk(const Arguments& a, const appserver::Script& script,
                                               appserver::TableModel& model, const appserver::DayCalendar& calendar) {
    if (!script.handshake) throw std::runtime_error("--desk требует сценария с рукопожатием");
    if (model.ServerName() != script.handshake->AppServer())
        throw std::runtime_error("--desk: таблицы --model отвечают от сервера " + model.ServerName() +
                                 ", а сервер приложений сценария " + script.handshake->AppServer() +
                                 " (строка server файла модели)");
    appserver::DeskSettings settings = appserver::LoadDeskSettings(a.deskFile);
    settings.trustedKeys = FileText(a.trustedKeyFile);
    if (!a.dayPlan.empty()) settings.calendar = calendar;
    return std::make_shared<appserver::OrderDesk>(model, std::move(settings));
}

// Commands of one stdin line; a mistake is reported and the program goes on.
void Command(appserver::AppServer& server, appserver::ScriptReader& reader, const std::string& line) {
    try {
        reader.Line(line);
        std::vector<appserver::Action> actions = reader.TakeCommands();
        if (!actions.empty()) server.Run(0, std::move(actions));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "appserver: %s\n", e.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    appserver::Script script;
    appserver::TableModel model;
    std::shared_ptr<appserver::OrderDesk> desk;
    // Set to its speed once the arguments are read; the day starts only after.
    FastDayClock clock(1);
    // The day's one clock: the machine's calendar at the start, moved on by the steady clock.
    const appserver::DayCalendar calendar{&clock, clock.now(), appserver::ServerWallNow()};
    std::unique_ptr<appserver::DayEngine> day;
    std::optional<appserver::DayPlan> plan;
    try {
        arguments = Parse(argc, argv);
        clock.SetSpeed(arguments.speed);
        if (!arguments.modelFile.empty()) {
            model.Load(arguments.modelFile);
            // A day played is dated the day it is played, its tables' times read from its clock.
            if (!arguments.dayPlan.empty())
                model.MoveToDay(calendar.startWall / appserver::kMsPerDay * appserver::kMsPerDay);
            model.GrowLarge(arguments.rows);
            if (!arguments.dayPlan.empty()) model.UseCalendar(calendar);
        }
        if (!arguments.dayPlan.empty()) plan = appserver::ReadDayPlan(arguments.dayPlan);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "torg_appserver: %s\n", e.what());
        Usage();
        return 2;
    }

    // The signals are taken through a descriptor, so the main thread waits on them and on stdin
    // together; blocked before the server's thread starts, which inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signalFd < 0) {
        std::perror("torg_appserver: signalfd");
        return 1;
    }

    appserver::AppServer server(arguments.options);
    try {
        // Bound first: a script may name the server's own port ({server_port}).
        server.Bind();
        if (!arguments.scriptFile.empty()) {
            try {
                script = ReadScript(arguments.scriptFile, {{"{server_port}", std::to_string(server.Port())}});
            } catch (const std::exception& e) {
                std::fprintf(stderr, "torg_appserver: %s\n", e.what());
                Usage();
                return 2;
            }
        }
        // The handshake's security package enciphers through the OpenPGP engine's binding.
        if (script.handshake) PGPLoadAndInit();
        server.Load(script);
        if (!arguments.modelFile.empty()) server.AddRule(model.Get1Rule(kRowsPerPart));
        if (!arguments.deskFile.empty()) {
            try {
                desk = MakeDesk(arguments, script, model, calendar);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "torg_appserver: %s\n", e.what());
                Usage();
                return 2;
            }
            server.UseDesk(desk);
        }
        if (plan) {
            // The day's market quotes in the desk's book, where the traders' orders meet them.
            try {
                day = std::make_unique<appserver::DayEngine>(model, *plan, arguments.market, calendar.start,
                                                             calendar.startWall, desk.get());
            } catch (const std::exception& e) {
                std::fprintf(stderr, "torg_appserver: %s\n", e.what());
                Usage();
                return 2;
            }
            server.PlayDay(*day, clock);
        }
        server.Start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "torg_appserver: %s\n", e.what());
        return 1;
    }
    std::printf("port=%u\n", static_cast<unsigned>(server.Port()));
    std::fflush(stdout);

    appserver::ScriptReader reader(appserver::ScriptReader::Mode::Commands);
    std::string line;
    bool stdinOpen = true;
    for (;;) {
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {stdinOpen ? STDIN_FILENO : -1, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents & POLLIN) break;
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[4096];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) {
                stdinOpen = false;  // the server goes on until it is signalled
                continue;
            }
            for (ssize_t i = 0; i < got; ++i) {
                if (buffer[i] != '\n') {
                    line += buffer[i];
                    continue;
                }
                Command(server, reader, line);
                line.clear();
            }
        }
    }
    server.Stop();
    return 0;
}
