#pragma once
// Every log line written while it lives, as "category|text", for the tests that look for one.

#include "foundation/DebugLog.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class LogLines {
public:
    LogLines()
    {
        InstallLogState(std::make_unique<TTuz_global_var>(
            [this](int, int, const std::string& text, const std::string& category) {
                std::lock_guard<std::mutex> g(lock_);
                lines_.push_back(category + "|" + text);
            }));
        SetLogReady();
    }
    ~LogLines() { InstallLogState(nullptr); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // Lines equal to line.
    int Count(const std::string& line) const
    {
        return Matching([&](const std::string& l) { return l == line; });
    }
    // Lines that hold fragment, of those written from line number `from` on (see Size).
    int Containing(const std::string& fragment, std::size_t from = 0) const
    {
        return Matching([&](const std::string& l) { return l.find(fragment) != std::string::npos; }, from);
    }
    // The number of lines written so far: the mark from which a later count may start.
    std::size_t Size() const
    {
        std::lock_guard<std::mutex> g(lock_);
        return lines_.size();
    }
    std::string Dump() const
    {
        std::lock_guard<std::mutex> g(lock_);
        std::string all;
        for (const std::string& l : lines_)
            all += l + "\n";
        return all;
    }

private:
    template <class Match>
    int Matching(const Match& match, std::size_t from = 0) const
    {
        std::lock_guard<std::mutex> g(lock_);
        int n = 0;
        for (std::size_t i = from; i < lines_.size(); ++i)
            n += match(lines_[i]) ? 1 : 0;
        return n;
    }

    mutable std::mutex lock_;  // lines_, written by the socket's thread and the test's
    std::vector<std::string> lines_;
};
