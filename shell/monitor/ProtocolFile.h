#pragma once
// The monitor's protocol file: the day's "CC_yyyy-mm-dd.WOXLOG" in the log folder, opened at the
// first line of the run and kept to the end of it. The running copy holds it locked, so that a
// second copy running at the same time writes a numbered sibling, while a later run of the same
// day appends to it. Each line is flushed at once: what was written survives a crash.
// User-interface thread only.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/DateTime.h"

class TProtocolFile {
public:
    // keep: how many protocol files stay (the settings' "logs_count"); none are deleted for 0.
    explicit TProtocolFile(std::int32_t keep = 4);
    ~TProtocolFile();
    TProtocolFile(const TProtocolFile&) = delete;
    TProtocolFile& operator=(const TProtocolFile&) = delete;

    // Writes the line (opening the file at the first call of the run). A file that cannot be
    // opened is reported once and never tried again; a failed write is reported and the next
    // line is tried again.
    void Write(const std::string& line);
    // The end-of-run lines (the close counts, the statistics, "ОКОНЧАНИЕ РАБОТЫ: "), then closes
    // the file; nothing when it was never opened or failed. toRemote sees each line first (time
    // 0 for the last, unstamped one) and answers whether it still belongs in the file.
    void Finish(std::int32_t closeMessages, std::int32_t closeRuns,
                const std::function<bool(TDateTime time, char kind, const std::string& text)>& toRemote = {});

    // Before the first line: the settings' count.
    void SetKeep(std::int32_t keep) { keep_ = keep; }

    bool Attempted() const { return attempted_; }
    bool Opened() const { return file_ != nullptr; }
    bool Failed() const { return failed_; }
    const std::string& FileName() const { return name_; }

    // Reports go to the display only; the default is the session's display sink.
    std::function<void(const std::string& text)> ReportError;

private:
    void Open();
    void Put(const std::string& line);

    std::int32_t keep_;
    bool attempted_ = false;
    bool failed_ = false;
    std::string name_;
    std::FILE* file_ = nullptr;
};
