/*
 * Keeps one link to the application server: connects the socket, through proxies, TLS or a
 * fail-over list when asked, writes records and cuts arriving bytes into records. A connect runs
 * from TCP_connect through try_connect and open_and_wait to the session's authorisation, which has
 * to leave state_ at kWorking. Outgoing records are enciphered, then numbered and queued under
 * lock_, and written by the thread that holds writer_. Incoming bytes go through cutter_, hand_on
 * and obrab_message to the session. The user-interface thread and the socket's thread both run
 * this code.
 */
#include "net/TDataTCP.h"

#include <sys/socket.h>
#include <netinet/in.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "foundation/DebugLog.h"
#include "foundation/LogCategories.h"
#include "foundation/mxWordProcs.h"
#include "net/sockets/svHTTPProxy.h"
#include "net/sockets/svSockErrors.h"
#include "net/sockets/svSockProcs.h"
#include "net/sockets/svSocks5Proxy.h"
#include "platform/MessageLoop.h"
#include "platform/Ticks.h"

std::atomic<bool> restart_soft{false};
// Process-wide, not per link: while one TDataTCP connects, TCP_connect of another returns false.
std::atomic<bool> TDataTCP::connecting{false};
std::atomic<bool> TDataTCP::authorisationFailed{false};
std::atomic<std::int32_t> TDataTCP::connectCount{0};

std::uint32_t MessageCRC32(const void* bytes, std::size_t count) {
    if (!bytes || count == 0) return 0;
    return static_cast<std::uint32_t>(crc32(0L, static_cast<const Bytef*>(bytes), static_cast<uInt>(count)));
}

namespace {

void Log(const std::string& text, const std::string& category = {}) { WriteLog(1, 1, text, category); }

// Runs one of the link's routines: what it throws ends it with an error line under place, and
// the routine then answers false (or nothing).
template <class Routine>
std::invoke_result_t<Routine> LogFailure(const char* place, Routine&& routine) {
    try {
        return routine();
    } catch (const std::exception& e) {
        Log(std::string(place) + " --> Exception " + e.what(), "error");
        return std::invoke_result_t<Routine>();
    }
}

// Clears the process-wide connecting flag on every way out of a connect.
struct ConnectingFlag {
    ~ConnectingFlag() { TDataTCP::connecting = false; }
};

}  // namespace

// The session is required, the crypto object is not: methods here either test crypto_ for null or
// rely on cryptoItem_, which set_server_index leaves at -1 without it.
TDataTCP::TDataTCP(TLinkSession* session, TLinkCrypto* crypto) : session_(session), crypto_(crypto) {
    if (!session_) throw std::runtime_error("TDataTCP.Create: не верны параметры инициализации");
    socket_.reset(new T_TCPClient(this));
    socket_->MessageMode = false;
    socket_->SetPort(1025);
}

TDataTCP::~TDataTCP() {
    // The socket's thread runs the link's handlers, which reach the socket through this
    // pointer: free the socket (waiting for its thread) while the pointer still holds it.
    if (T_TCPClient* client = socket_.get()) {
        // The deleter is called by hand because reset would clear the pointer first; release then
        // keeps the smart pointer from deleting a second time.
        socket_.get_deleter()(client);
        (void)socket_.release();
    }
}

std::string TDataTCP::get_error_text() const {
    MutexLock<Mutex> g(errorLock_);
    return errorText_;
}

std::string TDataTCP::connect_error_text() const {
    // Codes of the socket library's own (a proxy's refusal, TLS) are not in the WinSock table:
    // the text the socket reported with them says more than "X-Error".
    const std::int32_t code = errorCode_.load();
    if (SockWinSockCodeKnown(code)) return SockErrorText(code);
    const std::string reported = get_error_text();
    return reported.empty() ? SockErrorText(code) : reported;
}

std::string TDataTCP::place_text() const {
    std::string place = "[" + socket_->GetHost() + ":" + std::to_string(socket_->GetPort()) + "]";
    if (socket_->HTTPProxy && socket_->HTTPProxy->ProxyActive)
        place += " <http-proxy> " + socket_->HTTPProxy->ProxyPeer.HostName + ":" +
                 std::to_string(socket_->HTTPProxy->ProxyPeer.Port);
    else if (socket_->Socks5Proxy && socket_->Socks5Proxy->ProxyActive)
        place += " <socks5-proxy> " + socket_->Socks5Proxy->ProxyPeer.HostName + ":" +
                 std::to_string(socket_->Socks5Proxy->ProxyPeer.Port);
    return place;
}

// Text and code change together under errorLock_. A reader that sees the new code and then asks
// for the text waits on the lock, so it does not get the previous text. A non-zero code also ends
// the waits of a connect or reconnect.
void TDataTCP::set_error(std::int32_t code, const std::string& text, bool log) {
    {
        MutexLock<Mutex> g(errorLock_);
        errorText_ = text;
        errorCode_ = code;
    }
    if (!log) return;
    if (code != 0)
        Log("ERROR: " + text + " (" + std::to_string(code) + ") " + place_text(), "error");
    else
        Log("ERROR: " + text + " " + place_text(), "error");
}

// With TLS in use a ready socket is not enough: the handshake must be over before records may go.
bool TDataTCP::connected() const {
    return socket_ && socket_->Ready.load() && (!socket_->SSLInUse() || socket_->SSLEstablished());
}

// Asks the system instead of the socket object's flags: getpeername fails when the handle is not
// connected. It sends nothing, so a peer that merely went silent still counts as present.
bool TDataTCP::peer_lost() const {
    const TSocket handle = socket_ ? socket_->Handle.load() : INVALID_SOCKET;
    if (handle == INVALID_SOCKET) return true;
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    return ::getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &size) != 0;
}

void TDataTCP::disconnect() { socket_->Close(); }

// Takes the link back to where it was before any authorisation: encipherment off both ways, no
// server slot, the one wait for a slot allowed again, the partial record discarded. The socket is
// not closed here.
void TDataTCP::reset_session() {
    cryptoInput_ = false;
    cryptoOutput_ = false;
    set_server_index(-1);
    slotWaited_ = false;
    session_->clear_session();
    {
        // A read that the socket's thread may still be finishing owns the buffer: take the
        // read guard, so that the partial record is discarded after it and not under it.
        while (readRunning_.exchange(true)) SleepMs(1);
        cutter_.Clear();
        readRunning_ = false;
    }
    // Ends a running wait_pumping with Dropped; the connect paths set it back to false before they
    // wait.
    dropped_ = true;
    linkConnected_ = false;
}

// A slot without a context is still stored in serverSlot_, while cryptoItem_ becomes -1. A
// non-negative serverSlot_ alone therefore does not mean that records can be deciphered, and
// obrab_message tests cryptoItem_ again after its wait.
void TDataTCP::set_server_index(std::int32_t slot) {
    const bool exists = crypto_ && slot >= 0 && crypto_->has_item(slot);
    if (exists) crypto_->set_tls(slot, socket_->SSLEstablished());
    cryptoItem_ = exists ? slot : -1;
    // The slot goes last: a read that waits for it on the socket's thread then finds its context.
    serverSlot_ = slot;
}

void TDataTCP::apply_tls_files(const TLinkUser& user) {
    socket_->SSLCAFile = user.caFile;
    socket_->SSLCAPath = user.caPath;
    socket_->SSLCertFile = user.certFile;
    socket_->SSLKeyFile = user.keyFile;
    socket_->SSLKeyPassword = user.keyPassword;
}

std::int32_t TDataTCP::max_connect_ms() const { return crypto_ ? crypto_->max_connect_ms() : 60000; }

// Both proxies are given their settings on each TCP_connect. The returned text serves the log
// lines: with both proxies on it names the HTTP one, with none it is empty.
std::string TDataTCP::apply_proxies() {
    const TLinkProxySettings settings = session_->proxy_settings();
    ApplyLinkProxy(settings.http, *socket_->HTTPProxy);
    ApplyLinkProxy(settings.socks5, *socket_->Socks5Proxy);
    if (settings.http.on) return settings.http.host + ":" + std::to_string(settings.http.port);
    if (settings.socks5.on) return settings.socks5.host + ":" + std::to_string(settings.socks5.port);
    return {};
}

// Waits in rounds until done answers true, the link is dropped, the user cancels or the limit
// passes. dropped_ is looked at before done, and done before the limit, so a condition met in the
// last round still counts as Done. Hiding the panel is left to the caller, which learns from
// panelShown_ that it was opened.
TDataTCP::WaitEnd TDataTCP::wait_pumping(const std::string& prompt, const std::function<bool()>& done) {
    const std::int32_t limit = max_connect_ms();
    Clock& clock = ProcessClock();
    const Clock::TimePoint started = clock.Now();
    for (;;) {
        if (dropped_.load()) return WaitEnd::Dropped;
        if (done()) return WaitEnd::Done;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - started).count();
        // The panel appears after 5 seconds, and only from then on is a cancel looked for. The
        // format takes a fraction of a day: 65000 ms / 86400000 is about 0.00075, that is 1 minute
        // 5 seconds.
        if (waited >= 5000) {
            panelShown_ = true;
            session_->show_connect_panel(prompt, FormatDateTime("n \"мин.\" ss \"сек.\"", waited / 86400000.0));
            if (session_->connect_cancelled()) return WaitEnd::Cancelled;
        }
        if (waited >= limit) return WaitEnd::TimedOut;
        if (ApplicationTerminated()) return WaitEnd::Cancelled;
        // One round: 88 ms of the message loop, left early when the wait is over.
        clock.PumpUntil(clock.Now() + kWaitRound, [&] { return dropped_.load() || done(); });
    }
}

bool TDataTCP::open_and_wait() {
    // A TLS record is written by the socket, whose write deadline is then the link's too.
    socket_->SendTimeout = max_connect_ms();
    socket_->Open();
    const WaitEnd end = wait_pumping("Ожидаем соединения с\r\nсервером приложений", [this] {
        return connected() || errorCode_.load() != 0 || (socket_->IsClosed() && !socket_->Connecting.load());
    });
    if (end == WaitEnd::Dropped)
        Log("Соединение принудительно разорвано сервером", "error");
    else if (end == WaitEnd::TimedOut)
        Log("Попытка соединения прервана по тайм-ауту", "error");
    // The link's state decides, not the way the wait ended: a connection made just as the limit
    // ran out is kept. A cancelled wait without a connection closes the socket here with no log
    // line of its own.
    if (!connected()) {
        socket_->Close();
        return false;
    }
    if (socket_->SSLEstablished() && socket_->SSLCAFile.empty() && socket_->SSLCAPath.empty())
        Log("Сертификат сервера приложений не проверен: не заданы файл и папка сертификатов CA " + place_text(),
            "error");
    return true;
}

// One attempt at one server, used by both the plain connect and the fail-over loop. True means
// connected and authorised; after a refused authorisation the link is disconnected again. An empty
// host or a port below 1025 is turned down before the socket is touched.
bool TDataTCP::try_connect(const std::string& host, std::uint16_t port, bool tls, bool failOver) {
    // An earlier attempt of the same fail-over may have moved state_; each one starts from the
    // value it had before TCP_connect.
    state_ = rememberedState_;
    clear_error();
    dropped_ = false;
    if (host.empty() || port < 1025) return false;
    const std::string target = host + ":" + std::to_string(port);
    bool up = false;
    try {
        socket_->ClearPeer();
        socket_->SetHost(host);
        socket_->SetPort(port);
        socket_->SSLEnabled = tls;
        Log("Попытка соединения с " + target + (proxyText_.empty() ? "" : " <proxy> " + proxyText_));
        ProcessMessages();
        up = !ApplicationTerminated() && open_and_wait();
    } catch (const std::exception& e) {
        Log(e.what(), "error");
        // Gives the attempt a non-zero code, so the error line at the end of the method is written
        // for exceptions too.
        set_error(10061, "Exception: Отказ в соединении с " + target);
    }
    if (up) {
        if (socket_->SSLEstablished() && crypto_ && cryptoItem_.load() >= 0) crypto_->set_tls(cryptoItem_.load(), true);
        Log(proxyText_.empty() ? "Установлено соединение с " + target
                               : "Установлено соединение с <proxy> " + proxyText_);
        // autorisation is expected to take state_ from here to kWorking; any other value after it
        // counts as a refusal, even with the socket still open.
        state_ = kConnected;
        session_->set_session_stopping(false);
        if (ApplicationTerminated())
            socket_->Close();
        else
            session_->autorisation(*this);
        if (state_.load() != kWorking) {
            authorisationFailed = true;
            Log("Ош. авторизации", "error");
            TCP_disconnect(true);
            if (!connected()) Log("Разорвано соединение с " + target);
            up = false;
        } else if (failOver) {
            const TLinkServer current = session_->workstation_server();
            Log("Переопределяем сервер " + current.host + ":" + std::to_string(current.port) + " --> " + target +
                (current.tls ? ":SSL" : ""));
            // Done only after the authorisation, so a server that refused the session does not
            // become the workstation's server.
            session_->set_workstation_server({host, port, tls});
        }
    }
    if (errorCode_.load() != 0)
        Log("Ош. TCP соединения (" + std::to_string(errorCode_.load()) + ") " + connect_error_text(), "error");
    return up;
}

bool TDataTCP::TCP_connect(bool failOver) {
    // The order matters. With the link up the flag is not touched; when exchange finds it set,
    // another connect owns it, and returning before ConnectingFlag exists leaves it set for that
    // one.
    if (connected() || connecting.exchange(true)) return false;
    ConnectingFlag clearOnExit;
    bool ok = false;
    ok = LogFailure("TDataTCP.TCP_connect", [&] {
        // A refusal ends the fail-over it happened in, not every later connect; a soft restart
        // asked for is the one of this connect, not of every later one.
        authorisationFailed = false;
        restart_soft = false;
        if (crypto_) crypto_->clear();
        factory_.Clear();
        clear_error();
        dropped_ = false;
        // Sets the same slot again after crypto_ was cleared: if its context is gone, cryptoItem_
        // becomes -1.
        set_server_index(serverSlot_.load());
        proxyText_ = apply_proxies();
        rememberedState_ = state_.load();
        panelShown_ = false;
        const TLinkUser user = session_->current_user();
        apply_tls_files(user);
        const std::string host = user.host.empty() ? socket_->LocalHostName : user.host;
        if (!failOver) {
            ok = !ApplicationTerminated() && try_connect(host, user.port, user.tls, false);
            if (ok) ++connectCount;
        } else {
            session_->fail_over_begin({host, user.port, user.tls});
            while (session_->fail_over_usable() > 0) {
                const std::optional<TLinkServer> entry = session_->fail_over_pick();
                if (!entry) break;
                if (entry->host.empty() || entry->port < 1025 || entry->port > 65535) {
                    // Left in the choice, an unusable entry could be picked for ever.
                    session_->fail_over_exclude_entry(*entry);
                    continue;
                }
                if (ApplicationTerminated()) break;
                ok = try_connect(entry->host, static_cast<std::uint16_t>(entry->port), entry->tls, true);
                if (ok) {
                    ++connectCount;
                    session_->fail_over_connected(*entry);
                    break;
                }
                // A refused authorisation ends the search, as opposed to a failed connection,
                // after which the next server is tried.
                if (authorisationFailed.load()) break;
                session_->fail_over_exclude_host(entry->host);
                ProcessClock().PumpUntil(ProcessClock().Now() + std::chrono::milliseconds(pauseAfterFailureMs), {});
            }
        }
        return ok;
    });
    if (panelShown_) session_->hide_connect_panel();
    panelShown_ = false;
    return ok;
}

// Empty for a transfer done in one call without blocking, so the log gets lines only for the
// others. Three calls with no blocking give "SendBuffer: cycles=3"; blocks and time are added once
// a call has blocked.
std::string TransferCyclesText(const char* what, const TSockTransferStats& stats) {
    if (stats.calls <= 1 && stats.wouldBlockCount == 0) return {};
    std::string line = std::string(what) + ": cycles=" + std::to_string(stats.calls);
    if (stats.wouldBlockCount > 0) {
        std::string micro;
        IntToGroupedText(micro, stats.waitedMicroseconds);
        line += " blocks=" + std::to_string(stats.wouldBlockCount) + " time=" + micro + " usec";
    }
    return line;
}

std::string TDataTCP::stat_text(const TMessageRecord& record) const {
    if (!statTexts_.load(std::memory_order_relaxed)) return {};
    // One row per kind of record: its class and code, never a per-record description; the
    // code of versions 4 and 5 is two numbers, which are written out.
    return record.clas() + " : " + tuz_message_tip_text(&record);
}

// True only when this record's own bytes went out. Another thread may have written them, or lost
// them, so the result is read from byte positions: with 300 bytes queued before and a record of
// 100, end is 400. A failed write then sets both writtenBytes_ and lostUpTo_ to 400, and 400 > 400
// is false.
bool TDataTCP::send_message(PMessageRecord record, char corruptionMode) {
    if (!record || !connected()) return false;
    return LogFailure("TDataTCP.send_message", [&] {
        const std::optional<std::uint64_t> end = queue_record(std::move(record), corruptionMode);
        return end && write_queued(true, max_connect_ms(), false) && writtenBytes_.load() >= *end &&
               *end > lostUpTo_.load();
    });
}

// Called while a received record is handled, so it does not wait for a busy writer: the answer
// stays queued and that writer takes it. When it writes itself, the time is limited by
// kProbeAnswerMs and a failure closes the link.
void TDataTCP::answer_probe() {
    LogFailure("TDataTCP.answer_probe", [this] {
        if (queue_record(factory_.create_spetial_message("tcp", "2"), 0)) write_queued(false, kProbeAnswerMs, true);
    });
}

// Enciphers, numbers and appends a record without writing it, and returns the position of its end
// in everything queued so far. nullopt means that nothing was queued and no number was used up.
std::optional<std::uint64_t> TDataTCP::queue_record(PMessageRecord record, char corruptionMode) {
    if (!record) return std::nullopt;
    session_->add_stat("ot", stat_text(*record), record->len() - record->hlen(), record->len());
    if (cryptoOutput_.load()) {
        const std::int32_t slot = cryptoItem_.load();
        if (slot < 0 || !crypto_) {
            // Nothing meant to be enciphered ever goes out in plain text.
            Log("TDataTCP.send_message: при включенной криптозащите cripto_auth=nil", "error");
            return std::nullopt;
        }
        record = crypto_->cript_message(slot, '1', std::move(record));
        if (!record) return std::nullopt;
    }
    session_->add_stat("on", stat_text(*record), record->len() - record->hlen(), record->len());

    // Number and bytes go in under one lock, so the numbers follow the order of the stream.
    // Enciphering is done before, outside the lock; the number is set on the finished record.
    MutexLock<T_CRITICAL_SECTION> guard(lock_);
    const std::uint16_t n = TTCP_message::next_number(factory_.last_out_N.load());
    record->set_N(n);
    factory_.last_out_N = n;
    const std::uint16_t len = record->len();
    const std::uint8_t hlen = record->hlen();
    factory_.out_bytes += len;
    factory_.out_data_bytes += static_cast<std::uint32_t>(len - hlen);
    factory_.out_count += 1;

    std::string_view bytes(reinterpret_cast<const char*>(record->Data()), std::min<std::size_t>(len, record->Size()));
    // The mode spoils the record on purpose: '1' cuts the last byte, '2' adds five zero bytes, any
    // other value changes nothing. A record of 100 bytes goes out as 99 or 105.
    if (corruptionMode == '1' && !bytes.empty()) bytes.remove_suffix(1);
    if (LogKindWanted(LogCategoryCode("tcp_war"), 1, 1)) {
        const std::size_t size = bytes.size() + (corruptionMode == '2' ? 5 : 0);
        std::string counted(bytes);
        counted.resize(size, '\0');
        char line[64];
        std::snprintf(line, sizeof line, "• %d:%d:%d:%.8X", record->ver(), n, static_cast<int>(size),
                      MessageCRC32(counted.data(), counted.size()));
        Log(line, "tcp_war");
    }
    outgoing_.append(bytes);
    if (corruptionMode == '2') outgoing_.append(5, '\0');
    // Counts what was really appended, spoiled or not; otherwise the positions in send_message
    // would drift from writtenBytes_.
    queuedBytes_ += bytes.size() + (corruptionMode == '2' ? 5 : 0);
    return queuedBytes_;
}

// Makes the caller the writer or leaves the queue to the current one. True can therefore mean only
// that another thread has the bytes, which is why send_message checks the positions. The lock
// order is writer_ first, then lock_, and lock_ is not held during a write.
bool TDataTCP::write_queued(bool waitForWriter, int waitMs, bool dropOnFailure) {
    std::unique_lock<std::mutex> writer(writer_, std::defer_lock);
    if (waitForWriter)
        writer.lock();
    else if (!writer.try_lock())
        return true;  // the thread writing takes these bytes along
    for (;;) {
        if (!write_out(waitMs, dropOnFailure)) return false;
        writer.unlock();
        // Bytes queued by a thread that found the writer busy after its last look would stay
        // behind: whoever is the writer now takes them.
        {
            MutexLock<T_CRITICAL_SECTION> guard(lock_);
            if (outgoing_.empty()) return true;
        }
        if (!writer.try_lock()) return true;
    }
}

bool TDataTCP::write_out(int waitMs, bool dropOnFailure) {
    for (;;) {
        std::string bytes;
        {
            MutexLock<T_CRITICAL_SECTION> guard(lock_);
            // Swapping empties the queue in one step, so other threads can go on queueing while
            // this batch is written. The loop ends when the queue is found empty.
            bytes.swap(outgoing_);
        }
        if (bytes.empty()) return true;
        int code = 0;
        if (!write_bytes(bytes, waitMs, code)) {
            {
                // A record cut short leaves the stream unreadable: what waits behind it is lost
                // with the connection.
                MutexLock<T_CRITICAL_SECTION> guard(lock_);
                outgoing_.clear();
                // Marks everything queued up to now as lost, including records of threads still
                // waiting for the writer; their send_message then answers false instead of taking
                // the empty queue for success.
                lostUpTo_ = queuedBytes_;
                writtenBytes_ = queuedBytes_;
            }
            Log("TDataTCP.send_message error: " + std::to_string(code), "tcp_war");
            if (dropOnFailure) Log("TDataTCP: ответ на проверку связи не отправлен - закрываем соединение", "error");
            if (dropOnFailure || code == WSAETIMEDOUT) socket_->Close();
            return false;
        }
        writtenBytes_ += bytes.size();
    }
}

bool TDataTCP::write_bytes(std::string_view bytes, int waitMs, int& code) {
    if (socket_->SSLEstablished()) {
        const bool whole = socket_->SendBufferWithin(bytes.data(), static_cast<std::int32_t>(bytes.size()), waitMs) ==
                           static_cast<std::int32_t>(bytes.size());
        code = whole ? 0 : SockLastError();
        return whole;
    }
    // One deadline for everything written: a peer that stops reading fails the write and drops
    // the link rather than holding the writing thread.
    TSockTransferStats stats;
    std::int64_t written = -1;
    {
        // The socket's lock keeps its handle from being closed and its number reused while the
        // bytes are written; a close on another thread waits for it.
        MutexLock<TAC_CriticalSection> socketLock(socket_->Lock);
        const TSocket handle = socket_->Handle.load();
        // The send calls this once for each further whole second it goes on.
        const auto stillSending = [](std::int64_t) { Log("TDataTCP.send_message: Continue", "debug"); };
        if (handle != INVALID_SOCKET) written = SockSendAll(handle, bytes, waitMs, stats, 0, stillSending);
        code = written < 0 ? SockLastError() : 0;
    }
    if (const std::string line = TransferCyclesText("SendBuffer", stats); !line.empty()) Log(line, "tcp_war");
    return written >= 0 && static_cast<std::size_t>(written) == bytes.size();
}

bool TDataTCP::send_text(const std::string& text) { return send_message(factory_.create_text_message(text), 0); }

// Opens the socket again and asks the server to go on with the existing session instead of
// authorising anew. It needs the context of the user's server; without it the session is reset.
// True only when the answer brings state_ to kWorking or the link is already there after the wait.
bool TDataTCP::TCP_reconnect() {
    if (connected()) {
        Log("TDataTCP.TCP_reconnect: соединение уже активно", "error");
        return false;
    }
    return LogFailure("TDataTCP.TCP_reconnect", [this] {
        clear_error();
        dropped_ = false;
        panelShown_ = false;
        struct PanelHider {
            TDataTCP& link;
            ~PanelHider() {
                if (link.panelShown_) link.session_->hide_connect_panel();
                link.panelShown_ = false;
            }
        } hidePanel{*this};

        open_and_wait();
        if (errorCode_.load() != 0) {
            Log("Ош. TCP соединения: (" + std::to_string(errorCode_.load()) + ") " + connect_error_text(), "error");
            return false;
        }
        state_ = kConnected;
        session_->set_session_stopping(false);
        if (!connected()) {
            Log("TDataTCP.TCP_reconnect: not CSocket.Connected", "error");
            return false;
        }
        const TLinkUser user = session_->current_user();
        const std::int32_t slot = crypto_ ? crypto_->find_server(user.appServerName) : -1;
        if (slot < 0) {
            reset_session();
            Log("не найден криптоконтекст для сервера приложений : " + user.appServerName, "error");
            return false;
        }
        TLinkReconnect fields;
        crypto_->session_threads(fields.thread_n, fields.thread_a);
        fields.nomer_input = factory_.last_in_N.load();
        fields.user = user.name;
        fields.server = user.appServerName;
        fields.dat = Now();
        fields.wservis = crypto_->service_name();
        PMessageRecord record = session_->reconnect_record(factory_, fields);
        if (!record) {
            Log("TDataTCP.TCP_reconnect: ошибка создания сообщения", "error");
            return false;
        }
        record->PutI32(msgoff::sour_n, fields.thread_n);
        record->PutI32(msgoff::sour_a, fields.thread_a);
        // Addressed to the server of the found context, for the session's service, plain body.
        const std::string destination = crypto_->server_name(slot);
        if (!destination.empty()) tuz_message_address(record.get(), destination, fields.wservis, false);
        // Waiting from before the record goes: the server's answer may be handled on another
        // thread as soon as the record is out.
        state_ = kWaitingServer;
        if (destination.empty() || !send_message(std::move(record), 0)) {
            state_ = kConnected;
            Log("TDataTCP.TCP_reconnect: ошибка отправки сообщения", "error");
            return false;
        }
        // The wait ends on a closed socket, a state moved on while the answer was handled, or an
        // error. Which of them it was is settled below by state_.
        const WaitEnd end = wait_pumping("Ожидаем восстановления соединения с\r\nсервером приложений", [this] {
            return !socket_->Connected.load() || state_.load() != kWaitingServer || errorCode_.load() != 0;
        });
        if (end == WaitEnd::Dropped) {
            Log("Соединение принудительно разорвано сервером", "error");
            return false;
        }
        if (end == WaitEnd::TimedOut) {
            Log("Попытка восстановления соединения прервана по тайм-ауту", "error");
            return false;
        }
        if (state_.load() == kWorking) return true;
        Log("Ошибка восстановления соединения - повторяем не в режиме реконнекта", "error");
        // The session could not be resumed. Closing, kIdle and the reset together leave nothing of
        // it, so that the next attempt can be a full connect.
        socket_->Close();
        state_ = kIdle;
        reset_session();
        return false;
    });
}

// The goodbye has to go before Close, and its failure is only logged: the socket is closed all the
// same. state_ becomes kIdle and the result is true even after an exception.
bool TDataTCP::TCP_disconnect(bool sayGoodbye) {
    LogFailure("TDataTCP.TCP_disconnect", [&] {
        if (connected()) {
            if (sayGoodbye && crypto_ && crypto_->current_index() >= 0) {
                const TLinkUser user = session_->current_user();
                PMessageRecord goodbye =
                    session_->goodbye_record(factory_, user.name, crypto_->service_name(), user.appServerName);
                if (!goodbye)
                    Log("cl_send_create_message_from_ClientDataSet3: не создано сообщение", "error");
                else if (!send_message(std::move(goodbye), 0))
                    Log("cl_send_create_message_from_ClientDataSet3: ошибка отправки ", "error");
            }
            socket_->Close();
        }
    });
    state_ = kIdle;
    return true;
}

void TDataTCP::poll_read() {
    if (skippedReads_.load() > 0) socket_->RunReadAsTimer();
}

// Each complete record is passed to hand_on, and an incomplete rest stays in cutter_ for the next
// call. When Cut meets a length it cannot accept it answers false, and the link is closed.
void TDataTCP::cut_records(std::string_view incoming) {
    cutStarted_ = ProcessClock().Now();
    cutSecondsLogged_ = 0;
    std::size_t badLength = 0;
    if (!cutter_.Cut(
            incoming, [this](const std::uint8_t* record, std::size_t length) { hand_on(record, length); }, badLength))
        refuse_length(badLength);
    readFill_.store(cutter_.Pending(), std::memory_order_relaxed);
    readCapacity_.store(cutter_.Capacity(), std::memory_order_relaxed);
}

void TDataTCP::refuse_length(std::size_t len) {
    // No record is shorter than its header: the stream cannot be cut any more.
    Log("CSocketRead: недопустимая длина записи " + std::to_string(len) + " - закрываем соединение", "error");
    socket_->Close();
}

// The time runs from the start of the whole cut, and a line is logged at most once per whole
// second: after one at 2 seconds the next comes at 3 or later. The result of obrab_message is not
// used.
void TDataTCP::hand_on(const std::uint8_t* bytes, std::size_t length) {
    obrab_message(bytes, length);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(ProcessClock().Now() - cutStarted_).count();
    if (seconds > cutSecondsLogged_) {
        cutSecondsLogged_ = seconds;
        Log("CSocketRead: obrab_message Continue", "debug");
    }
}

TDateTime TDataTCP::receive_time() {
    const Clock::WallPoint now = ProcessClock().WallNow();
    const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    if (ms != receiveMs_) {
        receiveMs_ = ms;
        receiveTime_ = SystemClockToDateTime(now);
    }
    return receiveTime_;
}

// cryptoItem_ is non-negative only when set_server_index found a crypto_, so the test of it in
// obrab_message also covers the pointer.
PMessageRecord TDataTCP::decipher(PMessageRecord record) {
    return crypto_->cript_message(cryptoItem_.load(), '2', std::move(record));
}

namespace {

// The statistics' kinds of a received record: as it arrived, and once it passed the checks.
const std::string kStatArrived = "it";
const std::string kStatPassed = "in";

// Whether the record holds the four-byte code at offset. The codes compared are ASCII, so the
// bytes compare as the texts would.
bool HasCode(const TMessageRecord& record, std::size_t offset, const char (&code)[5]) {
    // code has five chars because of the closing zero; only four are compared, padded with spaces
    // as in "2   ". A record too short for the field gives false, not a read past its end.
    return record.Size() >= offset + 4 && std::memcmp(record.Data() + offset, code, 4) == 0;
}

}  // namespace

// Takes one record through the check, the encipherment rules, deciphering and counting, and passes
// it to the session. The result is false on every path and says nothing; a rejected record is
// dropped while the link stays up.
bool TDataTCP::obrab_message(const std::uint8_t* bytes, std::size_t length) {
    return LogFailure("TDataTCP.obrab_message", [&] {
        if (!is_ready() || length == 0) return false;
        std::string refusal;
        if (!tuz_message_check(bytes, length, refusal)) {
            // Its sizes cannot be trusted, not even for the statistics: the link goes on.
            const TMessageRecord refused(bytes, length);
            Log("obrab_message: запись отвергнута: " + refusal + "    " + tuz_message_header_text(&refused), "error");
            return false;
        }
        auto record = std::make_unique<TMessageRecord>(bytes, length);
        // The numbers and sizes as they arrived, before any deciphering.
        const std::uint16_t n = record->N();
        const std::uint16_t len = record->len();
        const std::uint8_t hlen = record->hlen();
        std::string text = stat_text(*record);
        session_->add_stat(kStatArrived, text, len - hlen, len);
        if (!tuz_message_is_cript_telo(record.get())) {
            const bool wholeEnciphered = (record->flags() & MSG_FLAG_CRIPT_ALL) != 0;
            // The first wholly enciphered record turns the rule on; from then on plain records are
            // refused below, save "rec1" of class "syst". reset_session turns it off again.
            if (wholeEnciphered && !cryptoInput_.load()) cryptoInput_ = true;
            if (cryptoInput_.load() && !wholeEnciphered && !(record->clas() == "syst" && record->tip() == "rec1")) {
                Log("obrab_message: поступило сообщение без криптозащиты при cripto_input=true    " +
                        tuz_message_header_text(record.get()),
                    "error");
                return false;
            }
            if (cryptoItem_.load() < 0 && cryptoInput_.load()) {
                const std::string header = tuz_message_header_text(record.get());
                // Only one wait per session: a later record still without a context is refused at
                // once, so the reading thread is not held up again and again.
                if (slotWaited_.exchange(true)) {
                    Log("obrab_message: при включенной криптозащите cripto_auth=nil    " + header, "error");
                    return false;
                }
                // The server enciphers as soon as it has authorised the session, which can be
                // before the handshake on the user-interface thread has stored the context:
                // wait for it (pumping only when this is the user-interface thread).
                Log("Задержка с прохождением авторизации", "debug");
                Clock& clock = ProcessClock();
                if (!clock.PumpUntil(clock.Now() + kSlotWait, [this] { return serverSlot_.load() >= 0; })) {
                    Log("obrab_message: при включенной криптозащите cripto_auth=nil ожидание вернуло ошибку    " +
                            header,
                        "error");
                    return false;
                }
                if (cryptoItem_.load() < 0) {
                    Log("obrab_message: при включенной криптозащите cripto_auth=nil    " + header, "error");
                    return false;
                }
            }
            if (cryptoItem_.load() >= 0) {
                record = decipher(std::move(record));
                if (!record) return false;
                // What counts as enciphered is what was deciphered here, never a bit of the wire.
                if (wholeEnciphered) record->set_deciphered_whole();
                text = stat_text(*record);
            }
        }
        session_->add_stat(kStatPassed, text, len - hlen, len);
        {
            MutexLock<T_CRITICAL_SECTION> guard(lock_);
            const std::uint16_t expected = TTCP_message::next_number(factory_.last_in_N.load());
            // A gap is only logged. last_in_N then takes the number that came, so one lost record
            // gives one error line and not one for each later record. Records refused above do not
            // move it.
            if (n != expected)
                Log("Error: неверна последовательносить входящих сообщений " + std::to_string(expected) +
                        " поступило " + std::to_string(n),
                    "error");
            factory_.last_in_N = n;
            factory_.in_bytes += len;
            factory_.in_data_bytes += static_cast<std::uint32_t>(len - hlen);
            factory_.in_count += 1;
            factory_.last_in_time = receive_time();
        }
        // Link records end here: "2" answers a probe sent from this side and clears its sending
        // time, "1" is the peer's probe and gets an answer. Other codes of this class go on to the
        // session.
        if (HasCode(*record, msgoff::clas, "tcp ")) {
            if (HasCode(*record, msgoff::tip, "2   ")) {
                factory_.keep_alive_sent_time = 0;
                return false;
            }
            if (HasCode(*record, msgoff::tip, "1   ")) {
                answer_probe();
                return false;
            }
        }
        session_->message_add(std::move(record));
        return false;
    });
}
