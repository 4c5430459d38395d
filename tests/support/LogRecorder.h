#pragma once
// The log lines written, kept for the tests that look for one: LogRecorder keeps what its
// callback gets; LogLines installs a recorder as the log's state while it lives.

#include "foundation/DebugLog.h"

#include <cstddef>
#include <memory>
#include <array>
#include <mutex>
#include <string>
#include <vector>

struct LoggedLine {
    int toFile;
    int toDisplay;
    std::string text;
    std::string category;
};

class LogRecorder {
public:
    TLogCallback Callback() {
        return [this](int f, int d, const std::string& t, const std::string& c) {
            std::lock_guard<std::mutex> g(lock_);
            lines_.push_back({f, d, t, c});
        };
    }
    std::vector<LoggedLine> Lines() const {
        std::lock_guard<std::mutex> g(lock_);
        return lines_;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const LoggedLine& l : Lines()) texts.push_back(l.text);
        return texts;
    }
    // Lines whose "category|text" equals line.
    int Count(const std::string& line) const {
        return Matching([&](const std::string& l) { return l == line; });
    }
    // Lines whose "category|text" holds fragment, of those written from line number `from` on
    // (see Size).
    int Containing(const std::string& fragment, std::size_t from = 0) const {
        return Matching([&](const std::string& l) { return l.find(fragment) != std::string::npos; }, from);
    }
    // The number of lines written so far: the mark from which a later count may start.
    std::size_t Size() const {
        std::lock_guard<std::mutex> g(lock_);
        return lines_.size();
    }
    // Every line as "category|text", one a line.
    std::string Dump() const {
        std::string all;
        for (const LoggedLine& l : Lines()) all += Joined(l) + "\n";
        return all;
    }

private:
    static std::string Joined(const LoggedLine& l) { return l.category + "|" + l.text; }

    template <class Match>
    int Matching(const Match& match, std::size_t from = 0) const {
        std::lock_guard<std::mutex> g(lock_);
        int n = 0;
        for (std::size_t i = from; i < lines_.size(); ++i) n += match(Joined(lines_[i])) ? 1 : 0;
        return n;
    }

    mutable std::mutex lock_;  // lines_, written by the writers' threads and read by the test's
    std::vector<LoggedLine> lines_;
};

// Puts every log kind's outputs back as they were when it was made: a test that installs
// workstation settings switches the kinds by their filter, which later tests would inherit.
class LogKindsKept {
public:
    LogKindsKept() {
        for (int k = 1; k < 128; ++k)
            saved_[k] = {LogKindOnDisplay(static_cast<char>(k)), LogKindInFile(static_cast<char>(k))};
    }
    ~LogKindsKept() {
        for (int k = 1; k < 128; ++k) SetLogKindOutput(static_cast<char>(k), saved_[k].first, saved_[k].second);
    }
    LogKindsKept(const LogKindsKept&) = delete;
    LogKindsKept& operator=(const LogKindsKept&) = delete;

private:
    std::array<std::pair<bool, bool>, 128> saved_{};
};

// Records the lines written from its making on. Lines that waited in the log's buffer (written
// by an earlier test while no log was ready, such as another thread's lock traces) are dropped
// first: they would be delivered to this recorder ahead of its own.
class LogLines : public LogRecorder {
public:
    LogLines() {
        DropWaitingLogLines();
        InstallLogState(std::make_unique<TTuz_global_var>(Callback()));
        SetLogReady();
    }
    ~LogLines() { InstallLogState(nullptr); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
};
