#include "net/T_TCPClient.h"

#include "foundation/DebugLog.h"
#include "foundation/mxWordProcs.h"
#include "net/TDataTCP.h"
#include "net/sockets/svSSLChannel.h"
#include "net/sockets/svSockProcs.h"
#include "net/sockets/svSockTexts.h"
#include "platform/Clock.h"

#include <algorithm>
#include <chrono>

namespace {

// Clears the read guard however the handler is left.
struct ReadGuard {
    std::atomic<bool>& running;
    ~ReadGuard() { running.store(false); }
};

// A read event ends after this many bytes even when more wait: the event thread then looks at
// its socket's other events and its stop before the read event, re-armed by the read, comes
// again. Each chunk's records are handed on before the next chunk is read.
constexpr std::size_t kReadPassBytes = 4 * kSockRecvChunkBytes;

}  // namespace

T_TCPClient::T_TCPClient(TDataTCP* link) : link_(link) {}

bool T_TCPClient::SSLInUse() const { return SSL != nullptr && SSLEnabled; }

bool T_TCPClient::SSLEstablished() const { return SSLInUse() && SSLConnected.load(); }

void T_TCPClient::RunReadAsTimer() {
    CalledByTimer = true;
    CSocketRead();
}

void T_TCPClient::OnRead(TsvBaseSocket* socket) {
    TsvClientSocket::OnRead(socket);
    CSocketRead();
}

void T_TCPClient::CSocketRead() {
    if (IsDestroying() || !Connected.load() || (SSLInUse() && !SSLEstablished())) return;
    const bool byTimer = CalledByTimer.exchange(false);
    if (link_->readRunning_.exchange(true)) {
        const std::int32_t skipped = link_->skippedReads_.fetch_add(1);
        WriteLog(1, 1,
                 byTimer ? "CSocketRead: повторный вход " + std::to_string(skipped)
                         : "CSocketRead: повторный вход (таймер)" + std::to_string(skipped),
                 "error");
        return;
    }
    ReadGuard guard{link_->readRunning_};
    link_->skippedReads_ = 0;
    try {
        // The unfinished record kept between reads is at most one record long; each chunk goes
        // to a block of its own that keeps its size from read to read, and is cut into records
        // where it lies before the next chunk is read.
        link_->cutter_.Reserve(65536);
        std::size_t passed = 0;
        for (;;) {
            std::size_t most = kSockRecvChunkBytes;
            // Bytes that the TLS session has already decrypted wait where no socket event
            // announces them (the rest of one TLS record): the pass ends with them.
            if (passed >= kReadPassBytes)
                most = SSLEstablished() ? static_cast<std::size_t>(std::max(SSL->Pending(), 0)) : 0;
            if (most == 0) break;
            const std::int64_t n = ReadChunk(link_->incoming_, most);
            if (n <= 0) break;
            passed += static_cast<std::size_t>(n);
            link_->cut_records(std::string_view(link_->incoming_.data(), static_cast<std::size_t>(n)));
            if (!Connected.load()) break;
            // A plain chunk short of its limit emptied the socket: bytes that come later raise
            // the read event again, so another read now would only find nothing.
            if (!SSLEstablished() && static_cast<std::size_t>(n) < most) break;
        }
    } catch (const std::exception& e) {
        WriteLog(1, 1, std::string("CSocketRead --> Exception ") + e.what(), "error");
    }
}

std::int64_t T_TCPClient::ReadChunk(std::string& incoming, std::size_t most) {
    TSockTransferStats stats;
    const std::int64_t n = SSLEstablished() ? ReadChunkTLS(incoming, most)
                                            : SockRecvAvailable(Handle.load(), incoming, 0, 2000, stats, most);
    // The read bypasses the socket's own read calls: without this the event thread takes
    // bytes that arrive meanwhile, in the same count as those just read, for bytes nobody
    // has read, and reports them only at the end of its next wait round. It also re-arms the
    // read event at once for the bytes that a pass leaves in the socket.
    NoteInputRead();
    if (n > 0) {
        std::string grouped;
        IntToGroupedText(grouped, n);
        WriteLog(1, 1, "CSocket.ReceiveLength = " + grouped, "tcp");
    }
    if (const std::string line = TransferCyclesText("CSocket.RecvBuffer", stats); !line.empty())
        WriteLog(1, 1, line, "tcp_war");
    return n;
}

std::int64_t T_TCPClient::ReadChunkTLS(std::string& incoming, std::size_t most) {
    incoming.clear();
    // Sized by what the socket holds (a TLS record decrypts to less than it takes on the wire)
    // or what the session holds, within most.
    const std::size_t waiting = static_cast<std::size_t>(std::max(SockBytesAvailable(Handle.load()), 0)) * 4;
    const std::size_t room = std::min(std::max(waiting, static_cast<std::size_t>(std::max(SSL->Pending(), 0))), most);
    incoming.resize(room);
    std::size_t total = 0;
    while (total < room) {
        const int n = SSL->Read(incoming.data() + total, static_cast<int>(room - total));
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    incoming.resize(total);
    return static_cast<std::int64_t>(total);
}

void T_TCPClient::OnConnect(TsvBaseSocket* socket) {
    TsvClientSocket::OnConnect(socket);
    link_->dropped_ = false;
    link_->disconnectTime_ = 0;
    link_->linkConnected_ = true;
    link_->factory_.acknowledge_time = ClockDateTime();
    if (Connected.load()) {
        WriteLog(1, 1, "Установлено соединение.", "tcp");
        link_->session_->link_connected();
    }
}

void T_TCPClient::OnDisconnect(TsvBaseSocket* socket) {
    TsvClientSocket::OnDisconnect(socket);
    WriteLog(1, 1, "Физический разрыв соединения с АпСервером (OnDisconnect)", "tcp");
    const TDateTime now = ClockDateTime();
    link_->disconnectTime_ = now;
    if (link_->crypto_) link_->crypto_->link_disconnected(now);
}

void T_TCPClient::OnEventLog(TsvBaseSocket* socket, int kind, const std::string& text, int code) {
    TsvClientSocket::OnEventLog(socket, kind, text, code);
    WriteLog(1, 1, "* " + text, kind == SVK_PROXY_TRACE ? std::string() : std::string("tcp_war"));
}

void T_TCPClient::OnErrorLog(TsvBaseSocket* socket, int kind, const std::string& text, int code) {
    TsvClientSocket::OnErrorLog(socket, kind, text, code);
    if (code == 0) return;
    if (kind == SVK_SSL_ERROR) {
        // A refused certificate, a name that does not match: the connect fails with them.
        link_->set_error(code, text);
    } else if (kind == SVK_SOCKS_ERROR) {
        link_->set_error(0, text);
    } else if (code == 10061 || code == 10049) {
        link_->set_error(code, "Отказ в соединении");
    } else if (code == 10053) {
        link_->set_error(10053, "Разрыв соединения с АпСервером (OnErr)");
        if (Connected.load()) {
            link_->session_->log_text("CSocketError: Закрываем соединение");
            Close();
        }
    } else {
        link_->set_error(code, kind == SVK_WINSOCK_ERROR ? "Ошибка WinSock: (" + std::to_string(code) + ")" : text);
    }
}

void T_TCPClient::OnSSLInfo(TsvBaseSocket* socket, const std::string& state, int where, int ret) {
    TsvClientSocket::OnSSLInfo(socket, state, where, ret);
    WriteLog(1, 1, "C<OpenSSL> " + state + " <" + std::to_string(ret) + ":" + std::to_string(where), "PriApp");
}

void T_TCPClient::OnSSLLog(TsvBaseSocket* socket, const std::string& text) {
    TsvClientSocket::OnSSLLog(socket, text);
    WriteLog(1, 1, "C<OpenSSL> " + text, "PriApp");
}

void T_TCPClient::OnSSLError(TsvBaseSocket* socket, const std::string& text, int code) {
    TsvClientSocket::OnSSLError(socket, text, code);
    WriteLog(1, 1, "C<OpenSSL error> " + text, "PriApp");
}
