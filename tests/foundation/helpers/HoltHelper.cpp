// Test helper for the agent-link tests: the program at the path of its first argument sets the
// link up (twice: the second is refused), prints "READY" and runs its event loop. The link's
// hook lines are printed as "<level> <text>", each notify message as "HOLT_TE". The loop ends
// at the first notify message or when standard input closes; then the link ends and the
// helper prints "POSTS <n>", the number of notify messages delivered in all.
#include "foundation/StartParams.h"
#include "foundation/mxHOLT.h"
#include "platform/AppMessages.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

int gPosts = 0;

void PrintLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void Hook(const std::string& text, std::uint8_t level) { PrintLine(std::to_string(level) + " " + text); }

class MainWindow : public MessageTarget {
public:
    MainWindow() { CreateHandle(); }
    ~MainWindow() override { DestroyHandle(); }

protected:
    LResult HandleMessage(MessageId msg, WParam, LParam) override {
        if (msg != WM_APP_HOLT_TE) return 0;
        ++gPosts;
        PrintLine("HOLT_TE");
        QCoreApplication::quit();
        return 0;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    QCoreApplication app(argc, argv);
    SetProgramPath(argv[1]);
    MainWindow window;
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char buffer[64];
        if (::read(0, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    HoltInit(window.Handle(), WM_APP_HOLT_TE, Hook);
    HoltInit(window.Handle(), WM_APP_HOLT_TE, Hook);
    PrintLine("READY");
    app.exec();
    HoltDone();
    ProcessMessages();  // whatever the watcher posted before it ended
    PrintLine("POSTS " + std::to_string(gPosts));
    return 0;
}
