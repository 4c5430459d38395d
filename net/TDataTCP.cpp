#include "net/TDataTCP.h"

#include "net/sockets/svGuards.h"
#include <sys/socket.h>
#include <netinet/in.h>
#include <zlib.h>

#include <stdexcept>

#include "foundation/DebugLog.h"
#include "foundation/LogCategories.h"
#include "net/sockets/svHTTPProxy.h"
#include "net/sockets/svSockErrors.h"
#include "net/sockets/svSockProcs.h"
#include "net/sockets/svSocks5Proxy.h"
#include "platform/MessageLoop.h"

std::atomic<bool> TDataTCP::connecting{false};
std::atomic<bool> TDataTCP::authorisationFailed{false};
std::atomic<std::int32_t> TDataTCP::connectCount{0};

std::uint32_t MessageCRC32(const void* bytes, std::size_t count)
{
    if (!bytes || count == 0)
        return 0;
    return static_cast<std::uint32_t>(
        crc32(0L, static_cast<const Bytef*>(bytes), static_cast<uInt>(count)));
}

namespace {

void Log(const std::string& text, const std::string& category = {})
{
    WriteLog(1, 1, text, category);
}

// Clears the process-wide connecting flag on every way out of a connect.
struct ConnectingFlag {
    ~ConnectingFlag() { TDataTCP::connecting = false; }
};

}  // namespace

TDataTCP::TDataTCP(TLinkDelivery delivery) : delivery_(std::move(delivery))
{
    if (!delivery_)
        throw std::runtime_error("TDataTCP.Create: не верны параметры инициализации");
    socket.reset(new T_TCPClient(this));
    socket->MessageMode = false;
    socket->SetPort(1025);
}

TDataTCP::~TDataTCP()
{
    // The socket's thread runs the link's handlers, which reach the socket through this
    // pointer: free the socket (waiting for its thread) while the pointer still holds it.
    if (T_TCPClient* client = socket.get()) {
        socket.get_deleter()(client);
        (void)socket.release();
    }
}

std::string TDataTCP::get_error_text() const
{
    std::lock_guard<std::mutex> g(errorLock_);
    return errorText_;
}

std::string TDataTCP::place_text() const
{
    std::string place = "[" + socket->GetHost() + ":" + std::to_string(socket->GetPort()) + "]";
    if (socket->HTTPProxy && socket->HTTPProxy->ProxyActive)
        place += " <http-proxy> " + socket->HTTPProxy->ProxyPeer.HostName + ":" +
                 std::to_string(socket->HTTPProxy->ProxyPeer.Port);
    else if (socket->Socks5Proxy && socket->Socks5Proxy->ProxyActive)
        place += " <socks5-proxy> " + socket->Socks5Proxy->ProxyPeer.HostName + ":" +
                 std::to_string(socket->Socks5Proxy->ProxyPeer.Port);
    return place;
}

void TDataTCP::set_error(std::int32_t code, const std::string& text, bool log)
{
    {
        std::lock_guard<std::mutex> g(errorLock_);
        errorText_ = text;
        errorCode_ = code;
    }
    if (!log)
        return;
    if (code != 0)
        Log("ERROR: " + text + " (" + std::to_string(code) + ") " + place_text(), "error");
    else
        Log("ERROR: " + text + " " + place_text(), "error");
}

bool TDataTCP::connected() const
{
    return socket && socket->Ready.load() && (!socket->SSLInUse() || socket->SSLEstablished());
}

bool TDataTCP::peer_lost() const
{
    const TSocket handle = socket ? socket->Handle.load() : INVALID_SOCKET;
    if (handle == INVALID_SOCKET)
        return true;
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    return ::getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &size) != 0;
}

void TDataTCP::disconnect()
{
    socket->Close();
}

void TDataTCP::reset_session()
{
    cryptoInput = false;
    cryptoOutput = false;
    serverSlot = -1;
    received_.clear();
    dropped = true;
    connectSeen = false;
}

bool TDataTCP::open_and_wait()
{
    socket->Open();
    bool timedOut = false;
    const bool ended = pumpFor(maxConnectMs, [this] {
        return dropped.load() || connected() || errorCode_.load() != 0 ||
               (socket->IsClosed() && !socket->Connecting.load());
    });
    timedOut = !ended;
    if (dropped.load())
        Log("Соединение принудительно разорвано сервером", "error");
    else if (timedOut)
        Log("Попытка соединения прервана по тайм-ауту", "error");
    if (!connected())
        socket->Close();
    return connected();
}

bool TDataTCP::try_connect(const std::string& host, std::uint16_t port, bool tls, bool failOver)
{
    clear_error();
    dropped = false;
    if (host.empty() || port < 1025)
        return false;
    try {
        socket->ClearPeer();
        socket->SetHost(host);
        socket->SetPort(port);
        socket->SSLEnabled = tls;
        Log("Попытка соединения с " + host + ":" + std::to_string(port));
        ProcessMessages();
        if (!open_and_wait()) {
            if (errorCode_.load() != 0)
                Log("Ош. TCP соединения (" + std::to_string(errorCode_.load()) + ") " +
                        SockErrorText(errorCode_.load()),
                    "error");
            return false;
        }
    } catch (const std::exception& e) {
        Log(e.what(), "error");
        set_error(10061, "Exception: Отказ в соединении с " + host + ":" + std::to_string(port));
        return false;
    }
    Log("Установлено соединение с " + host + ":" + std::to_string(port));
    state = kConnected;
    // The authorisation handshake (TCP_autorisation) runs here and leaves the link working or
    // refused; until it exists an attempt ends with the link connected and unauthorised.
    if (failOver) {
        Log("Переопределяем сервер " + serverHost + ":" + std::to_string(serverPort) + " --> " + host + ":" +
            std::to_string(port) + (serverTLS ? ":SSL" : ""));
        serverHost = host;
        serverPort = port;
        serverTLS = tls;
    }
    return true;
}

int TDataTCP::choose_server(const std::vector<bool>& excluded)
{
    // Entries used less often weigh more, so that the load spreads over the servers.
    std::int32_t most = 0;
    for (const TLinkServer& s : servers)
        most = std::max(most, s.uses);
    std::vector<double> weights(servers.size(), 0.0);
    bool any = false;
    for (std::size_t i = 0; i < servers.size(); ++i) {
        if (excluded[i])
            continue;
        weights[i] = static_cast<double>(most - servers[i].uses + 1);
        any = true;
    }
    if (!any)
        return -1;
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    return pick(random_);
}

bool TDataTCP::TCP_connect(bool failOver)
{
    if (connected() || connecting.exchange(true))
        return false;
    ConnectingFlag clearOnExit;
    factory.Clear();
    clear_error();
    dropped = false;
    const std::string host = serverHost.empty() ? socket->LocalHostName : serverHost;
    if (!failOver) {
        const bool ok = try_connect(host, serverPort, serverTLS, false);
        if (ok)
            ++connectCount;
        return ok;
    }
    bool listed = false;
    for (const TLinkServer& s : servers)
        listed = listed || (s.host == host && s.port == serverPort);
    if (!listed)
        servers.push_back({host, serverPort, serverTLS, 0});
    std::vector<bool> excluded(servers.size(), false);
    bool ok = false;
    for (;;) {
        const int i = choose_server(excluded);
        if (i < 0)
            break;
        const TLinkServer entry = servers[static_cast<std::size_t>(i)];
        if (entry.host.empty() || entry.port < 1025) {
            excluded[static_cast<std::size_t>(i)] = true;
            continue;
        }
        ok = try_connect(entry.host, entry.port, entry.tls, true);
        if (ok) {
            ++connectCount;
            ++servers[static_cast<std::size_t>(i)].uses;
            break;
        }
        if (authorisationFailed.load())
            break;
        for (std::size_t k = 0; k < servers.size(); ++k)
            if (servers[k].host == entry.host)
                excluded[k] = true;
        pumpFor(pauseAfterFailureMs, {});
    }
    return ok;
}

bool TDataTCP::send_message(PMessageRecord record, char corruptionMode)
{
    if (!record || !connected())
        return false;
    try {
        if (cryptoOutput.load()) {
            // The link has no crypto context to encipher with, and a record meant to be
            // enciphered never goes out in plain text.
            Log("TDataTCP.send_message: при включенной криптозащите cripto_auth=nil", "error");
            return false;
        }
        T_CS_Guard guard(lock);
        const std::uint16_t n = TTCP_message::next_number(factory.last_out_N.load());
        record->set_N(n);
        factory.last_out_N = n;
        const std::uint16_t len = record->len();
        const std::uint8_t hlen = record->hlen();
        factory.out_bytes += len;
        factory.out_data_bytes += static_cast<std::uint32_t>(len - hlen);
        factory.out_count += 1;

        std::string_view bytes(reinterpret_cast<const char*>(record->Data()),
                               std::min<std::size_t>(len, record->Size()));
        std::string padded;
        if (corruptionMode == '1' && !bytes.empty()) {
            bytes.remove_suffix(1);
        } else if (corruptionMode == '2') {
            padded.assign(bytes);
            padded.append(5, '\0');
            bytes = padded;
        }
        if (LogKindWanted(LogCategoryCode("tcp_war"), 1, 1)) {
            char line[64];
            std::snprintf(line, sizeof line, "• %d:%d:%d:%.8X", record->ver(), n, static_cast<int>(bytes.size()),
                          MessageCRC32(bytes.data(), bytes.size()));
            Log(line, "tcp_war");
        }

        std::int64_t written = 0;
        if (socket->SSLEstablished()) {
            written = socket->SendBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        } else {
            // One deadline for the whole record: a peer that stops reading fails the send and
            // drops the link rather than holding the user's thread.
            TSockTransferStats stats;
            // The socket's lock keeps its handle from being closed and its number reused while
            // the record is written; a close on another thread waits for it.
            {
                SectionGuard lock(socket->Lock);
                const TSocket handle = socket->Handle.load();
                written = handle == INVALID_SOCKET ? -1 : SockSendAll(handle, bytes, maxConnectMs, stats);
            }
            if (stats.calls > 1 || stats.wouldBlockCount > 0) {
                std::string line = "SendBuffer: cycles=" + std::to_string(stats.calls);
                if (stats.wouldBlockCount > 0)
                    line += " blocks=" + std::to_string(stats.wouldBlockCount) +
                            " time=" + std::to_string(stats.waitedMicroseconds) + " usec";
                Log(line, "tcp_war");
            }
        }
        if (written < 0 || static_cast<std::size_t>(written) != bytes.size()) {
            const int code = SockLastError();
            Log("TDataTCP.send_message error: " + std::to_string(code), "tcp_war");
            if (code == WSAETIMEDOUT)
                socket->Close();
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        Log(std::string("TDataTCP.send_message --> Exception ") + e.what(), "error");
        return false;
    }
}

bool TDataTCP::send_text(const std::string& text)
{
    return send_message(factory.create_text_message(text), 0);
}

bool TDataTCP::TCP_disconnect(bool /*sayGoodbye*/)
{
    // The goodbye record ("syst"/"end0") is sent here, before the close, once the session's
    // addressed records exist.
    if (connected())
        socket->Close();
    state = kIdle;
    return true;
}

void TDataTCP::poll_read()
{
    if (skippedReads.load() > 0)
        socket->RunReadAsTimer();
}

void TDataTCP::cut_records()
{
    std::size_t offset = 0;
    const std::size_t used = received_.size();
    const auto* base = reinterpret_cast<const std::uint8_t*>(received_.data());
    // Until the length field is whole there is nothing to read it from.
    while (used - offset >= msgoff::len + 2) {
        const std::size_t len = base[offset + msgoff::len] | (base[offset + msgoff::len + 1] << 8);
        if (len < kMsgHeaderLen) {
            // No record is shorter than its header: the stream cannot be cut any more.
            Log("CSocketRead: недопустимая длина записи " + std::to_string(len) + " - закрываем соединение",
                "error");
            received_.clear();
            socket->Close();
            return;
        }
        if (used - offset < len)
            break;
        obrab_message(base + offset, len);
        offset += len;
    }
    received_.erase(0, offset);
}

bool TDataTCP::obrab_message(const std::uint8_t* bytes, std::size_t length)
{
    try {
        if (!delivery_)
            throw std::runtime_error("TDataTCP.obrab_message: не определен пользователь");
        if (!is_ready() || length == 0)
            return false;
        auto record = std::make_unique<TMessageRecord>(bytes, length);
        const bool wholeEnciphered = (record->flags() & MSG_FLAG_CRIPT_ALL) != 0;
        if (!tuz_message_is_cript_telo(record.get())) {
            if (wholeEnciphered)
                cryptoInput = true;
            if (cryptoInput.load() && !wholeEnciphered &&
                !(record->clas() == "syst" && record->tip() == "rec1")) {
                Log("obrab_message: поступило сообщение без криптозащиты при cripto_input=true    " +
                        tuz_message_header_text(record.get()),
                    "error");
                return false;
            }
            if (cryptoInput.load()) {
                // The link has no crypto context to decipher with: nothing read under
                // encipherment can be trusted.
                Log("obrab_message: при включенной криптозащите cripto_auth=nil    " +
                        tuz_message_header_text(record.get()),
                    "error");
                return false;
            }
        }
        {
            T_CS_Guard guard(lock);
            const std::uint16_t expected = TTCP_message::next_number(factory.last_in_N.load());
            const std::uint16_t n = record->N();
            if (n != expected)
                Log("Error: неверна последовательносить входящих сообщений " + std::to_string(expected) +
                        " поступило " + std::to_string(n),
                    "error");
            factory.last_in_N = n;
            factory.in_bytes += record->len();
            factory.in_data_bytes += static_cast<std::uint32_t>(record->len() - record->hlen());
            factory.in_count += 1;
            factory.last_in_time = Now();
        }
        if (record->clas() == "tcp ") {
            if (record->tip() == "2   ") {
                factory.keep_alive_sent_time = 0;
                return false;
            }
            if (record->tip() == "1   ") {
                send_message(factory.create_spetial_message("tcp", "2"), 0);
                return false;
            }
        }
        delivery_(std::move(record));
    } catch (const std::exception& e) {
        Log(std::string("TDataTCP.obrab_message --> Exception ") + e.what(), "error");
    }
    return false;
}
