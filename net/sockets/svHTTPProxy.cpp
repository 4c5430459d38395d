/*
 * Gets a client through an HTTP proxy. Prepare builds the CONNECT text from the socket's peer,
 * SendConnectRequest sends it, and RecvConnectResponse is called again for each arrival until
 * ParseResponse can judge the collected answer. UpdateConnection then either lets the client
 * finish its connect or raises the refusal and closes it. ProxyResponse carries the answer from
 * one call to the next.
 */
#include "net/sockets/svHTTPProxy.h"

#include "foundation/mxBase64.h"
#include "foundation/mxStrings.h"
#include "net/sockets/svClientSocket.h"
#include "net/sockets/svSockTexts.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";

bool IsWordBreak(unsigned char c) { return c <= 0x20 || c == 0xA0; }

// The status of a status line or header: its second word as a decimal number (0 when none).
int StatusOf(std::string_view head) {
    // "HTTP/1.1 200 OK" yields the words "HTTP/1.1" and "200", so the status is 200.
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < head.size() && words.size() < 2) {
        while (i < head.size() && IsWordBreak(static_cast<unsigned char>(head[i]))) ++i;
        const std::size_t start = i;
        while (i < head.size() && !IsWordBreak(static_cast<unsigned char>(head[i]))) ++i;
        if (i > start) words.push_back(head.substr(start, i - start));
    }
    if (words.size() < 2) return 0;
    int status = 0;
    for (const char c : words[1]) {
        // Checked before the multiplication: at most 99999 goes in, so the value stays at or below
        // 999999 and a long run of digits cannot overflow. One character that is no digit makes
        // the whole word 0.
        if (c < '0' || c > '9' || status > 99999) return 0;
        status = status * 10 + (c - '0');
    }
    return status;
}

}  // namespace

TsvHTTPProxy* NewHTTPProxy(TsvBaseSocket* socket) { return new TsvHTTPProxy(socket); }

// The delete stands here, where TsvHTTPProxy is a complete type.
void TsvProxyDeleter::operator()(TsvHTTPProxy* proxy) const { delete proxy; }

TsvHTTPProxy::TsvHTTPProxy(TsvBaseSocket* socket) : TsvBaseProxy(socket, SV_PROXY_HTTP) {}

std::string TsvHTTPProxy::BuildRequest(const std::string& address, std::uint16_t port, bool authReady,
                                       const std::string& user, const std::string& password) {
    const std::string target = address + ":" + std::to_string(port);
    if (authReady)
        return "CONNECT " + target + " HTTP/1.1\r\nUser-Agent: vODO\r\nProxy-Authorization: Basic " +
               Base64Encode(user + ":" + password) + "\r\n\r\n";
    return "CONNECT " + target + " HTTP/1.0\r\nUser-Agent: vODO\r\n\r\n";
}

bool TsvHTTPProxy::Prepare() {
    const bool prepared = TsvBaseProxy::Prepare();
    // Cleared before the outcome is looked at, so a failed preparation leaves no request for an
    // earlier peer behind.
    ConnectRequest.clear();
    DisplayTarget.clear();
    if (prepared && Socket()) {
        const TsvPeerAddress peer = Socket()->PeerAddress();
        ConnectRequest = BuildRequest(peer.AddressText, peer.Port, AuthReady, ProxyUser, ProxyPassword);
        DisplayTarget = peer.AddressText + ":" + std::to_string(peer.Port);
    }
    return prepared;
}

bool TsvHTTPProxy::SendConnectRequest(TsvClientSocket* client) {
    if (!client) return false;
    ProxyStage = 1;
    if (client->SendText(ConnectRequest) == -1) {
        client->RaiseWinSockError("HTTPProxy.SendConnectRequest");
        client->Close();
        return false;
    }
    return true;
}

bool TsvHTTPProxy::RecvConnectResponse(TsvClientSocket* client, const std::string& text, std::int32_t& result) {
    if (!client) return false;
    ProxyStage = 2;
    ++RecvCountS6;
    // Up to the blank line and not one byte further: the bytes behind it are the peer's.
    const std::string waiting = client->PeekInput();
    // The blank line may be split between bytes already taken and bytes still waiting, so the
    // search runs over both joined.
    const std::string seen = ProxyResponse + waiting;
    const std::size_t end = seen.find(kHeaderEnd);
    std::size_t wanted = waiting.size();
    // With 30 bytes held, a header ending at 45 and 100 waiting, 15 are wanted. The inner minimum
    // keeps the unsigned subtraction from wrapping when the header already lies wholly in
    // ProxyResponse.
    if (end != std::string::npos)
        wanted = std::min(wanted, end + kHeaderEnd.size() - std::min(end + kHeaderEnd.size(), ProxyResponse.size()));
    ReadAnswer(client, wanted);
    int status = 0;
    std::string head, rest;
    if (!ParseResponse(status, head, rest)) {
        // True asks for another call when more bytes arrive. At the size limit the answer is
        // judged with status 0 instead, which refuses.
        if (ProxyResponse.size() < kMaxHeaderBytes) return true;
        status = 0;
    }
    return UpdateConnection(client, status, result, text);
}

bool TsvHTTPProxy::ParseResponse(int& status, std::string& head, std::string& rest) {
    status = 0;
    head.clear();
    rest.clear();
    const std::size_t end = ProxyResponse.find(kHeaderEnd);
    if (end != std::string::npos) {
        // A whole header is judged, even an empty one (which has no status and refuses).
        head = ProxyResponse.substr(0, end);
        rest = ProxyResponse.substr(end + kHeaderEnd.size());
        status = StatusOf(head);
        return true;
    }
    head = ProxyResponse;
    if (head.empty()) return false;
    status = StatusOf(head);
    // Before the blank line only a refusal is final: a tunnel opens after the whole header.
    return head.find("\r\n") != std::string::npos && status != 200;
}

bool TsvHTTPProxy::UpdateConnection(TsvClientSocket* client, int status, std::int32_t& result,
                                    const std::string& text) {
    if (!client) return false;
    ProxyStage = 3;
    client->RaiseProxyTrace("Proxy response C:" + std::to_string(RecvCountS6) + " " + TrimEx(ProxyResponse));
    if (status == 200) {
        ProxyEstablished = true;
        // The return value says only that the proxy agreed; how the client's own connect went
        // comes back in result.
        result = client->FinishConnect(text);
        return true;
    }
    // A refusal is the connect's failure, with a code the application acts on and the proxy's
    // own words for the user.
    client->RaiseSocketError(SVR_PROXY_REFUSED, "HTTPProxy.UpdateConnection", std::nullopt,
                             "ответ прокси-сервера: \"" + StatusLine() + "\"");
    client->Close();
    return false;
}

std::string TsvHTTPProxy::StatusLine() const {
    std::string_view line(ProxyResponse);
    // A line end that is not found gives npos, the largest size, so the minimum falls back to the
    // byte limit.
    line = line.substr(0, std::min({line.find("\r\n"), line.find('\n'), kMaxStatusLineBytes}));
    std::string text;
    // Works on bytes, so a two-byte UTF-8 letter becomes two question marks.
    for (const char c : line)
        text += static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F ? '?' : c;
    return TrimEx(text);
}
