#pragma once
// The link: the one connection of the terminal to an application server. It connects (with
// fail-over over the list of servers), numbers and writes records, cuts the received stream
// into records, answers the server's keep-alive probes itself and hands every other record to
// the session's incoming buffer.
//
// Threads: connecting, sending and disconnecting run on the user-interface thread; the read
// event runs on the socket's event thread and also sends the keep-alive answers from there.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/TracedCriticalSection.h"
#include "net/TLinkRecordCutter.h"
#include "net/TLinkSession.h"
#include "net/TTCP_message.h"
#include "net/T_TCPClient.h"
#include "net/sockets/svBaseSocket.h"
#include "net/sockets/svSockProcs.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"

// Process-wide: the next restart within a reconnect is soft (the same server) rather than hard
// (the server list). The main window's Disconnect sets or clears it; every connect clears it.
extern std::atomic<bool> restart_soft;

// "<what>: cycles=N blocks=N time=N usec" for a transfer that took more than one call or
// would block; empty otherwise.
std::string TransferCyclesText(const char* what, const TSockTransferStats& stats);

class TDataTCP {
public:
    // Link states.
    static constexpr char kIdle = '1';
    static constexpr char kConnected = '2';
    static constexpr char kWaitingServer = '3';
    static constexpr char kWorking = '4';
    static constexpr char kRefused = '5';

    // Raises without a session. The crypto-context cache may be absent: the link then has no
    // context to encipher with and no session to resume.
    explicit TDataTCP(TLinkSession* session, TLinkCrypto* crypto = nullptr);
    ~TDataTCP();
    TDataTCP(const TDataTCP&) = delete;
    TDataTCP& operator=(const TDataTCP&) = delete;

    std::int32_t get_error_code() const { return errorCode_.load(); }
    std::string get_error_text() const;
    void clear_error() { set_error(0, {}, false); }

    // The socket is usable (and its TLS session established when TLS is in use).
    bool connected() const;
    // The socket's connect event has been seen and no reset_session has come since: the server
    // may still hold the link's session, also after the socket dropped.
    bool link_connected() const { return linkConnected_.load(); }
    // The link is connected and its socket is connected.
    bool is_ready() const { return linkConnected_.load() && connected(); }
    // The socket has no peer address any more.
    bool peer_lost() const;
    void disconnect();
    // After a drop, on the user-interface thread: forgets the session's input and state.
    void reset_session();
    // The crypto-context cache's slot the link works with (-1 none) and its context.
    void set_server_index(std::int32_t slot);

    // The user's server, or with fail-over one from the workstation's list chosen at random by
    // weight (TLinkSession's fail_over_ steps).
    bool TCP_connect(bool failOver);
    // One attempt at one server.
    bool try_connect(const std::string& host, std::uint16_t port, bool tls, bool failOver);

    // Numbers and writes the record; mode '1' writes one byte short, '2' five zero bytes more
    // (test aids of the system monitor). Takes ownership. True once the record has been written
    // (by this thread or by the socket's thread with its keep-alive answer).
    bool send_message(PMessageRecord record, char corruptionMode = 0);
    bool send_text(const std::string& text);
    // Resumes a dropped session on the same server with a reconnect record.
    bool TCP_reconnect();
    // Says goodbye to the server when asked to (and a session context exists), closes the
    // connection; state idle.
    bool TCP_disconnect(bool sayGoodbye);

    // The monitor's timer retries a read that the read guard skipped.
    void poll_read();
    // One record at the start of the receive buffer; a record that the wire check refuses is
    // logged with its header dump and dropped. Always false.
    bool obrab_message(const std::uint8_t* bytes, std::size_t length);

    // The state letter. The session's handshake sets it as the server answers, and so does its
    // handling of the server's answer to a reconnect.
    char get_state() const { return state_.load(); }
    void set_state(char state) { state_ = state; }
    // The record factory: the session builds its records with it and shows its counters.
    const TTCP_message& get_factory() const { return factory_; }
    // The link's socket, for what is shown of the connection.
    const T_TCPClient& get_socket() const { return *socket_; }
    // Set by the handshake once the server has authorised the session: from then on every
    // record sent is enciphered whole.
    void set_crypto_output(bool on) { cryptoOutput_ = on; }
    // The server has begun to encipher whole records.
    bool crypto_input() const { return cryptoInput_.load(); }
    // Records sent are enciphered whole.
    bool crypto_output() const { return cryptoOutput_.load(); }
    // The crypto-context cache's slot whose context the link enciphers with; -1 none.
    std::int32_t crypto_item() const { return cryptoItem_.load(); }
    // The bytes of an unfinished record kept after the last read, and the room kept for them.
    std::size_t read_buffer_fill() const { return readFill_.load(std::memory_order_relaxed); }
    std::size_t read_buffer_size() const { return readCapacity_.load(std::memory_order_relaxed); }
    // Whether the statistics are given each counted record's name (class and code). A session
    // whose statistics count sizes only switches it off, and add_stat then gets an empty text.
    void set_stat_texts(bool on) { statTexts_.store(on, std::memory_order_relaxed); }

    // The pause between two servers of a fail-over.
    std::int32_t pauseAfterFailureMs = 888;

    // Process-wide: a connect is running; an attempt of the running connect ended without
    // authorisation (cleared when a connect begins); successes.
    static std::atomic<bool> connecting;
    static std::atomic<bool> authorisationFailed;
    static std::atomic<std::int32_t> connectCount;

private:
    friend class T_TCPClient;

    enum class WaitEnd { Done, Dropped, Cancelled, TimedOut };

    // How long the socket's thread may write its answer to a keep-alive probe before the link
    // is dropped: the user's records wait behind that write.
    static constexpr int kProbeAnswerMs = 500;
    // One round of the connect and reconnect waits: the connect panel and the limit are
    // looked at after each.
    static constexpr std::chrono::milliseconds kWaitRound{88};
    // How long the receive path waits for the server's crypto slot before it drops an
    // enciphered record.
    static constexpr std::chrono::milliseconds kSlotWait{10000};

    void set_error(std::int32_t code, const std::string& text, bool log = true);
    std::string place_text() const;
    // The text of the last connect error, for the connect-failure lines.
    std::string connect_error_text() const;
    // Copies the workstation's proxy settings to the socket; answers the proxy's text for the
    // log (empty when no proxy is on).
    std::string apply_proxies();
    // Copies the user's CA, certificate and key files to the socket: its TLS verifies the
    // server against them.
    void apply_tls_files(const TLinkUser& user);
    std::int32_t max_connect_ms() const;
    // Pumps in rounds of the process clock until done() holds, the link drops, the user cancels
    // on the connect panel (shown with prompt after 5 s) or the connect limit passes.
    WaitEnd wait_pumping(const std::string& prompt, const std::function<bool()>& done);
    // Opens the socket and waits for it to connect, to fail or for the time-out; a TLS session
    // without a CA to verify the server against is logged.
    bool open_and_wait();
    // The record's name in the statistics: its class, " : " and its code; empty when the
    // statistics do not want names.
    std::string stat_text(const TMessageRecord& record) const;
    // Answers a keep-alive probe from the socket's thread: the answer is queued and written
    // only when no other thread is writing (that one takes it along), within kProbeAnswerMs.
    void answer_probe();
    // Counts, enciphers when the output is enciphered, numbers and queues the record (as the
    // corruption mode has it); the count of bytes ever queued up to its end, or nothing when it
    // cannot go out.
    std::optional<std::uint64_t> queue_record(PMessageRecord record, char corruptionMode);
    // Writes the queue as the writer (waiting to become it, or leaving the bytes to the thread
    // that is); false when a write failed.
    bool write_queued(bool waitForWriter, int waitMs, bool dropOnFailure);
    // As the writer: writes until the queue is empty. On a failure the queue is discarded and
    // the link closed after a time-out, or always with dropOnFailure.
    bool write_out(int waitMs, bool dropOnFailure);
    // Writes bytes within waitMs, plain or over TLS; code: the error.
    bool write_bytes(std::string_view bytes, int waitMs, int& code);
    // Step c of the encipherment rules: the record deciphered under the crypto item.
    PMessageRecord decipher(PMessageRecord record);
    // Cuts the bytes of a read into records, after the record that the last read left
    // unfinished; keeps what does not make a whole record. On an impossible length the link
    // is closed.
    void cut_records(std::string_view incoming);
    void refuse_length(std::size_t len);
    // One record to obrab_message, with the log line of a read that runs long.
    void hand_on(const std::uint8_t* bytes, std::size_t length);
    // The process clock's local date-time, worked out again only when the millisecond changes:
    // the local-time conversion costs more than the rest of a record's bookkeeping.
    TDateTime receive_time();

    TLinkSession* const session_;
    TLinkCrypto* const crypto_;
    TsvSocketPtr<T_TCPClient> socket_;
    TTCP_message factory_;
    std::atomic<std::int32_t> serverSlot_{-1};
    // The slot whose context exists (the crypto item); -1 none.
    std::atomic<std::int32_t> cryptoItem_{-1};
    std::atomic<char> state_{kIdle};
    std::atomic<bool> linkConnected_{false};
    std::atomic<bool> dropped_{false};
    std::atomic<TDateTime> disconnectTime_{0};
    std::atomic<bool> cryptoOutput_{false};
    std::atomic<bool> cryptoInput_{false};
    std::atomic<bool> statTexts_{true};
    // Read guard: one reader (socket thread or timer) at a time.
    std::atomic<bool> readRunning_{false};
    std::atomic<std::int32_t> skippedReads_{0};
    // The link's lock: sequence numbers, counters and the queue of records to write, so that
    // records go out in the order of their numbers. Never held while bytes are written.
    T_CRITICAL_SECTION lock_{"TDataTCP.lock", LockRank::Link};
    std::string proxyText_;         // the proxy's host:port for the log; empty without one
    char rememberedState_ = kIdle;  // the state when the running connect began
    bool panelShown_ = false;       // an attempt showed the connect panel (UI thread)
    // The receive path has once waited for the server's crypto slot (socket thread).
    std::atomic<bool> slotWaited_{false};
    // Only the holder of the read guard touches these (and the reset, after the drop): the
    // start of a record that the last read left unfinished; the bytes of the current read;
    // the time of the last received record, with its millisecond.
    TLinkRecordCutter cutter_;
    // The cutter's fill and room after each read, for the state dump on another thread.
    std::atomic<std::size_t> readFill_{0};
    std::atomic<std::size_t> readCapacity_{0};
    std::string incoming_;
    std::int64_t receiveMs_ = -1;
    TDateTime receiveTime_ = 0;
    // When the current read began to hand on records, and the seconds it has been logged as
    // running long.
    Clock::TimePoint cutStarted_;
    std::int64_t cutSecondsLogged_ = 0;
    // Records numbered and not yet written, in the order of their numbers, and the count of
    // bytes ever queued: under the link's lock. The count of bytes done with, written or lost
    // with a failed write, and the count up to which bytes were lost: a record that ends there
    // or before was not sent, and one queued after the failure is not held back by it.
    std::string outgoing_ GUARDED_BY(lock_);
    std::uint64_t queuedBytes_ GUARDED_BY(lock_) = 0;
    std::atomic<std::uint64_t> writtenBytes_{0};
    std::atomic<std::uint64_t> lostUpTo_{0};
    // Held by the one thread that writes the queue to the socket, outside the link's lock: the
    // user's thread waits for it, the socket's thread only tries it and holds it for at most
    // kProbeAnswerMs.
    std::mutex writer_;
    mutable Mutex errorLock_;  // the error text against readers on other threads
    std::string errorText_ GUARDED_BY(errorLock_);
    std::atomic<std::int32_t> errorCode_{0};
};

// The IEEE 802.3 CRC-32 of the bytes written, for the "tcp_war" log; 0 for no bytes.
std::uint32_t MessageCRC32(const void* bytes, std::size_t count);
