/*
 * Runs a program as a child process and turns its output and its end into text entries. The wait
 * loop alternates a short wait, a read of the output so far and a round of window messages. Only a
 * program that ended in time gives true, and its exit code is not looked at.
 */
#include "net/ExecCmd.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <exception>

#include "platform/MessageLoop.h"

namespace {

// The wait is cut into short steps so that the user-interface thread keeps its messages moving.
constexpr int kStepMs = 100;

void KeepOutput(QProcess& process, std::string& output) {
    const QByteArray bytes = process.readAll();
    // With 1048570 bytes kept the room is 6, so 100 new bytes add 6; the read above has emptied
    // the pipe anyway.
    const std::size_t room = kExecCmdOutputLimit - std::min<std::size_t>(output.size(), kExecCmdOutputLimit);
    output.append(bytes.constData(), std::min<std::size_t>(room, static_cast<std::size_t>(bytes.size())));
}

// The output as one entry: line breaks as "\n", no break at the end.
std::string OutputEntry(std::string output) {
    output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

}  // namespace

bool ExecCmd(const std::string& program, const TStrArray& arguments, TStrArray* lines, int timeLimitMs) {
    if (!lines) return false;
    try {
        std::string command = program;
        QStringList args;
        for (const auto& argument : arguments) {
            command += ' ' + argument;
            args << QString::fromStdString(argument);
        }
        lines->push_back(std::string(79, '-') + '\n' + command);

        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QString::fromStdString(program), args);
        if (!process.waitForStarted()) {
            lines->push_back("ExecCmd: CreateProcess() " + process.errorString().toStdString());
            return false;
        }

        using Clock = std::chrono::steady_clock;
        // The limit counts from the successful start; a negative one becomes 0 and still gives one
        // look.
        const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeLimitMs, 0));
        std::string output;
        bool ended = false;
        while (!ApplicationTerminated()) {
            // Rounded up, so a remaining 0.4 ms counts as 1 and not as run out.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // waitForFinished answers false for a program that ended while messages were handled,
            // so the state is tested first.
            if (process.state() == QProcess::NotRunning ||
                process.waitForFinished(static_cast<int>(std::clamp<long long>(left, 0, kStepMs)))) {
                ended = true;
                break;
            }
            KeepOutput(process, output);
            if (left <= 0) break;
            ProcessMessages();
        }
        KeepOutput(process, output);

        // Also reached when the application is ending before the program does.
        if (!ended) {
            if (!output.empty()) lines->push_back(OutputEntry(output));
            lines->push_back("ExecCmd: WaitForSingleObject() <> WAIT_OBJECT_0");
            lines->push_back("ExecCmd: TerminateProcess()");
            process.kill();
            process.waitForFinished();
            return false;
        }
        // Output made of line breaks alone gives an empty entry, not "NO DATA".
        lines->push_back(output.empty() ? std::string("NO DATA") : OutputEntry(output));
        lines->push_back("FINISH");
        lines->push_back(std::string());
        return true;
    } catch (const std::exception& e) {
        lines->push_back(std::string("ExecCmd: EXCEPTION ") + e.what());
        return false;
    }
}
