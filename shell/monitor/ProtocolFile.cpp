/*
 * Appends text lines to a locked daily file through one path: Write opens the file on demand, Put
 * writes and flushes, Finish adds the closing lines and closes. The flags attempted_ and failed_
 * and the pointer file_ decide whether a line is written or silently dropped. SetKeep has to come
 * before the first Write, because Open uses the count at that moment.
 */
#include "shell/monitor/ProtocolFile.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "foundation/ConfigPaths.h"
#include "foundation/MessageStats.h"
#include "foundation/mxDateText.h"
#include "platform/Clock.h"
#include "session/client/T_tuz_shi_user.h"
#include "session/client/cl_log_message.h"
#include "shell/monitor/ProtocolDisplay.h"

TProtocolFile::TProtocolFile(std::int32_t keep)
    : ReportError([](const std::string& text) { cl_log_kind(text, "error"); }), keep_(keep) {}

TProtocolFile::~TProtocolFile() {
    if (file_) std::fclose(file_);
}

// Setting attempted_ before the work begins is what stops Write from trying again after a failure.
void TProtocolFile::Open() {
    attempted_ = true;
    try {
        name_ = NewDebugLogFile("CC", "", true, keep_);
        if (name_.empty()) throw std::runtime_error("все имена файла заняты");
        // O_CLOEXEC keeps programs started from here from inheriting the descriptor, and the lock
        // with it.
        const int fd = ::open(name_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error(std::strerror(errno));
        // Held to the end of the run: another copy running now then takes a numbered sibling.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // errno is copied first because close may overwrite it.
            const int error = errno;
            ::close(fd);
            throw std::runtime_error(std::strerror(error));
        }
        // From here the stream owns fd, and fclose releases both; if fdopen fails, fd must still
        // be closed by hand.
        file_ = ::fdopen(fd, "a");
        if (!file_) {
            ::close(fd);
            throw std::runtime_error("fdopen");
        }
    } catch (const std::exception& e) {
        failed_ = true;
        ReportError("Ошибка открытия файла протокола: " + name_);
        ReportError(std::string("Ошибка открытия файла протокола: ") + e.what());
        return;
    }
    const T_tuz_shi_user* user = shi_user_get();
    Put("");
    Put(std::string(64, '-'));
    Put("НАЧАЛО РАБОТЫ: " + DateTimeToText(false, ClockDateTime()) + " login=" + (user ? user->user_name : ""));
}

// Needs an open file_. Clearing the stream's error flag lets the next line start fresh, and
// failed_ stays false.
void TProtocolFile::Put(const std::string& line) {
    if (std::fputs(line.c_str(), file_) < 0 || std::fputs("\n", file_) < 0 || std::fflush(file_) != 0) {
        const int error = errno;
        std::clearerr(file_);
        ReportError(std::string("Ошибка записи в файл протокола: ") + std::strerror(error));
    }
}

void TProtocolFile::Write(const std::string& line) {
    if (!attempted_) Open();
    if (file_ && !failed_) Put(line);
}

void TProtocolFile::Finish(std::int32_t closeMessages, std::int32_t closeRuns,
                           const std::function<bool(TDateTime time, char kind, const std::string& text)>& toRemote) {
    if (!file_ || failed_) return;
    const auto write = [&](TDateTime time, char kind, const std::string& text) {
        if (toRemote && !toRemote(time, kind, text)) return;
        // A time of 0 writes the bare text without a stamp.
        Put(time > 0 ? ProtocolFileLine(time, kind, text) : text);
    };
    write(ClockDateTime(), ' ',
          "CLOSE (message/method) =" + std::to_string(closeMessages) + "/" + std::to_string(closeRuns));
    std::vector<TMessageStatsLine> stats;
    if (GetMessageStats(&stats) > 0) {
        write(ClockDateTime(), ' ', "");
        write(ClockDateTime(), ' ', "СТАТИСТИКА");
        for (const TMessageStatsLine& line : stats) write(ClockDateTime(), ' ', line.text);
        write(ClockDateTime(), ' ', "");
    }
    write(0, ' ', "ОКОНЧАНИЕ РАБОТЫ: " + DateTimeToText(false, ClockDateTime()));
    std::fclose(file_);
    // The null pointer makes later Write and Finish calls do nothing and keeps the destructor from
    // closing twice.
    file_ = nullptr;
}
