#pragma once
// A program run as a child process for the tests that start programs (copies of the terminal,
// the test server): its output gathered as it comes while the test pumps the event loop, and
// waited for by its text, never by time.

#include <QProcess>
#include <QStringList>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/MessageLoop.h"

namespace programtest {

constexpr int kHungMs = 240000;  // only ends a hung test

class ProgramProcess {
public:
    // Started in folder, or in the program's own folder when none is given.
    ProgramProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& folder = {}) {
        QStringList list;
        for (const std::string& a : arguments) list << QString::fromStdString(a);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                         [this] { out_ += process_.readAllStandardOutput().toStdString(); });
        QObject::connect(&process_, &QProcess::readyReadStandardError,
                         [this] { err_ += process_.readAllStandardError().toStdString(); });
        const std::filesystem::path working = folder.empty() ? std::filesystem::path(program).parent_path() : folder;
        process_.setWorkingDirectory(QString::fromStdString(working.string()));
        process_.start(QString::fromStdString(program), list);
    }
    ~ProgramProcess() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(-1);
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // Waits until the output holds the text (true) or the program ended without it.
    bool WaitFor(const std::string& text) {
        pumpFor(kHungMs, [&] { return Has(text) || process_.state() == QProcess::NotRunning; });
        ProcessMessages();
        return Has(text);
    }
    // Waits for a whole line of the output (without its end) that accept takes, the first of
    // them; none when the program ended without one.
    std::optional<std::string> WaitForLine(const std::function<bool(const std::string&)>& accept) {
        std::optional<std::string> found;
        const auto seen = [&] {
            found = FirstLine(accept);
            return found || process_.state() == QProcess::NotRunning;
        };
        pumpFor(kHungMs, seen);
        ProcessMessages();
        found = FirstLine(accept);
        return found;
    }
    // The exit status once it ended; -1 when it crashed or hung.
    int Finish() {
        pumpFor(kHungMs, [&] { return process_.state() == QProcess::NotRunning; });
        ProcessMessages();
        if (process_.state() != QProcess::NotRunning || process_.exitStatus() != QProcess::NormalExit) return -1;
        return process_.exitCode();
    }
    void Signal(int signal) const { ::kill(static_cast<pid_t>(process_.processId()), signal); }
    // Ends the program's standard input.
    void CloseInput() { process_.closeWriteChannel(); }
    bool Has(const std::string& text) const { return out_.find(text) != std::string::npos; }
    std::string Output() const { return out_ + "\n--- stderr ---\n" + err_; }

private:
    std::optional<std::string> FirstLine(const std::function<bool(const std::string&)>& accept) const {
        for (std::size_t from = 0, end = out_.find('\n'); end != std::string::npos;
             from = end + 1, end = out_.find('\n', from)) {
            std::string line = out_.substr(from, end - from);
            if (accept(line)) return line;
        }
        return std::nullopt;
    }

    QProcess process_;
    std::string out_;
    std::string err_;
};

}  // namespace programtest
