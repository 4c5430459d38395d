/*
 * Turns the kind and code pairs of notifications into readable texts. Two constant tables hold the
 * event templates and the library's own error messages; Find picks a row by kind and code, and
 * Fill puts the caller's values into the template. Event texts take this path directly. Error
 * texts first get their message from SocketErrorText, which chooses between the system, the socket
 * error texts and the table, and ErrorText then frames it with a title, the code and the place.
 * Nothing here keeps state between calls, so no call order is needed.
 */
#include "net/sockets/svSockTexts.h"

#include "platform/TextCodec.h"

#include <array>
#include <cstring>
#include <initializer_list>

namespace {

constexpr std::string_view kUnknownEvent = "неизвестное событие";
constexpr std::string_view kUnknownError = "X-Error";
// The blank before "on" and after the colon of the error texts is a no-break space.
#define SV_NBSP "\u00A0"

// Kind and code are matched together, so a code filed under another kind is not found. The text
// points to a string literal, which lives as long as the program and can be handed out as a bare
// pointer.
struct Row {
    int kind;
    int code;
    const char* text;
};

constexpr Row kEvents[] = {
    {SVK_EVENT, SVE_LISTENING, "открыт слушающий порт (%s:%s):%d"},
    {SVK_EVENT, SVE_WAITING_CONNECTIONS, "ожидание соединений"},
    {SVK_EVENT, SVE_RESOLVING, "поиск узла"},
    {SVK_EVENT, SVE_READ, "read from %s (%s:%d)"},
    {SVK_EVENT, SVE_WRITE, "%s (%s:%d): readiness for writing"},
    {SVK_EVENT, SVE_ACCEPT, "запрос на соединение от %s (%s:%d)"},
    {SVK_EVENT, SVE_CONNECT, "установлено соединение с %s (%s:%d)"},
    {SVK_EVENT, SVE_SSL_CONNECT, "установлено SSL соединение с %s (%s:%d)"},
    {SVK_EVENT, SVE_DISCONNECT, "разорвано соединение с %s (%s:%d)"},
    {SVK_WARNING, SVE_DROP_REFUSED, "обрываем соединение с %s"},
    {SVK_WARNING, SVE_DROP_HOST, "обрываем соединение с %s (%s)"},
    {SVK_WARNING, SVE_NO_CRYPT_LIBRARY, "не задано имя библиотеки шифрования"},
    {SVK_WARNING, SVE_NO_ANSWER, "нет ответа"},
    {SVK_WARNING, SVE_NO_RECEIPT, "не получено подтверждение получения сообщений"},
    {SVK_WARNING, SVE_DUPLICATE, "продублированное сообщение"},
    {SVK_WARNING, SVE_TOO_MANY_CONNECTIONS, "превышено максимальное количество соединений"},
    {SVK_WARNING, SVE_CONNECT_ALLOWED, "разрешение на соединение с %s (%s:%d)"},
    {SVK_WARNING, SVE_CONNECT_DENIED, "отказ в соединении с %s (%s:%d)"},
    {SVK_WARNING, SVE_QUEUE_DROP_DELETED, "удаляем все сообщения со статусом 'd' из очереди"},
    {SVK_WARNING, SVE_QUEUE_CLEAR, "удаляем все сообщения из очереди сообщений"},
    {SVK_WARNING, SVE_SEND_QUEUE, "send queue %s (%s:%d)"},
    {SVK_WARNING, SVE_SEND_QUEUE_THRESHOLD, "send queue threshold %s (%s:%d)"},
    {SVK_WARNING, SVE_SEND_AGAIN, "необходим повторный вызов функции send"},
    {SVK_SSL_EVENT, SVE_SSL_ACCEPTING, "SSL accepting"},
    {SVK_SSL_EVENT, SVE_SSL_ACCEPTED, "SSL accept success"},
    {SVK_SSL_EVENT, SVE_SSL_CONNECTING, "SSL connecting"},
    {SVK_SSL_EVENT, SVE_SSL_CONNECTED, "SSL connect success"},
    {SVK_SOCKS_EVENT, SVE_SOCKS_S1, "SOCKS S1"},
    {SVK_SOCKS_EVENT, SVE_SOCKS_S1 + 1, "SOCKS S2"},
    {SVK_SOCKS_EVENT, SVE_SOCKS_S1 + 2, "SOCKS S3"},
    {SVK_SOCKS_EVENT, SVE_SOCKS_S1 + 3, "SOCKS S4"},
    {SVK_SOCKS_EVENT, SVE_SOCKS_S1 + 4, "SOCKS S5"},
    {SVK_SOCKS_EVENT, SVE_SOCKS_S1 + 5, "SOCKS S6"},
    {SVK_SOCKS_EVENT, SVE_SOCKS_S1 + 6, "SOCKS S7"},
};

// These are finished messages, not templates: they enter ErrorText as an argument, so a "%s" in
// one of them would be printed as it stands.
constexpr Row kErrors[] = {
    {SVK_SOCKET_ERROR, SVR_CANT_CREATE_SOCKET, "Can`t create new socket"},
    {SVK_SOCKET_ERROR, SVR_INVALID_CLIENT, "Invalid client connection"},
    {SVK_SOCKET_ERROR, SVR_INVALID_SOCKET, "Invalid socket"},
    {SVK_SOCKET_ERROR, SVR_SOCKET_ACTIVE, "Socket already active"},
    {SVK_SOCKET_ERROR, SVR_ENCRYPTION, "Encryption error"},
    {SVK_SOCKET_ERROR, SVR_DECRYPTION, "Decryption error"},
    {SVK_SOCKET_ERROR, SVR_INVALID_CRC32, "Invalid CRC32"},
    {SVK_SOCKET_ERROR, SVR_MESSAGE_ORDER, "нарушен порядок приходящих сообщений"},
    {SVK_SOCKET_ERROR, SVR_SEND_MESSAGE, "ошибка при отправлении сообщения"},
    {SVK_SOCKET_ERROR, SVR_QUEUE_MESSAGE, "ошибка при добавлении сообщения в очередь"},
    {SVK_SOCKET_ERROR, SVR_CLIENT_NOT_FOUND, "не найден клиент"},
    {SVK_SOCKET_ERROR, SVR_READ_TIMEOUT, "тайм-аут ожидания возможности чтения сообщения"},
    {SVK_SOCKET_ERROR, SVR_SEND_TIMEOUT, "тайм-аут ожидания возможности отправки сообщения"},
    {SVK_SOCKET_ERROR, SVR_MESSAGE_FORMAT, "неподдерживаемый формат сообщения"},
    {SVK_SOCKET_ERROR, SVR_MESSAGE_LENGTH, "ошибка чтения (длина сообщения больше предельно допустимой)"},
    {SVK_SOCKET_ERROR, SVR_FD_READ_TIMEOUT, "тайм-аут синхронизации события FD_READ"},
    {SVK_SOCKET_ERROR, SVR_FD_READ_SYNC, "ошибка синхронизации события FD_READ"},
    {SVK_SOCKET_ERROR, SVR_PROXY_REFUSED, "прокси-сервер отказал в соединении"},
    {SVK_SSL_ERROR, SVR_SSL_ACCEPT, "SSL accept error"},
    {SVK_SSL_ERROR, SVR_SSL_ACCEPT_TIMEOUT, "SSL accept timeout"},
    {SVK_SSL_ERROR, SVR_SSL_CONNECT, "SSL connect error"},
    {SVK_SSL_ERROR, SVR_SSL_CONNECT_TIMEOUT, "SSL connect timeout"},
    {SVK_SSL_ERROR, SVR_SSL_RECV, "SSL recv error"},
    {SVK_SSL_ERROR, SVR_SSL_SEND, "SSL send error"},
    {SVK_SOCKS_ERROR, SVR_SOCKS_VERSION, "SOCKS wrong version"},
    {SVK_SOCKS_ERROR, SVR_SOCKS_SUBNEGOTIATION_VERSION, "SOCKS wrong subnegotiation version"},
    {SVK_SOCKS_ERROR, SVR_SOCKS_S2_INVALID_RESPONSE, "SOCKS S2: invalid response data"},
    {SVK_SOCKS_ERROR, SVR_SOCKS_S2_RESPONSE_SIZE, "SOCKS S2: response size !=2"},
    {SVK_SOCKS_ERROR, SVR_SOCKS_S2_NO_METHODS, "SOCKS S2: no acceptable methods"},
    {SVK_SOCKS_ERROR, SVR_SOCKS_S4_INVALID_RESPONSE, "SOCKS S4: invalid response data"},
    {SVK_SOCKS_ERROR, SVR_SOCKS_S4_RESPONSE_SIZE, "SOCKS S4: response size !=2"},
    {SVK_SOCKS_ERROR, SVR_SOCKS_S4_AUTH_FAILURE, "SOCKS S4: auth failure"},
    {SVK_SOCKS_ERROR, SVR_SOCKS_S6_INVALID_RESPONSE, "SOCKS S6: invalid response data"},
    {SVK_SOCKS_ERROR, SVR_SOCKS_S6_RESPONSE_SIZE, "SOCKS S6: response size !=10"},
    {SVK_SOCKS_ERROR, SVR_SOCKS_S6, "SOCKS S6"},
    {SVK_SOCKS_ERROR, SVR_SOCKS_S6_ADDRESS_TYPE, "SOCKS S6: unsupported type of address"},
};

// Scans from the top, so the first of two rows with the same pair wins. The answer is null without
// a match, and a caller must rule that out before passing it to Fill.
template <std::size_t N>
const char* Find(const Row (&rows)[N], int kind, int code) {
    for (const Row& row : rows)
        if (row.kind == kind && row.code == code) return row.text;
    return nullptr;
}

// Fills the "%s" and "%d" placeholders of a template in order; placeholders beyond the
// arguments stay as they are, arguments beyond the placeholders are ignored. The texts come
// from the peer and are never read as a format.
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    // One position runs through the arguments for both placeholder kinds; "%d" also takes a text,
    // so numbers are converted beforehand.
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // The length check comes before the look at the next character, so a '%' at the very end
        // is copied as is. There is no escape for '%': in "%%s" the first sign is copied and the
        // "%s" after it is filled.
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'd') &&
            next != args.end()) {
            // The argument goes straight to the output and is not scanned again, so a host named
            // "%s" cannot use up the next argument.
            out += *next++;
            // Steps over the placeholder's letter; the loop's own increment steps over the '%'.
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// The system's text of an errno value; empty when it has none.
std::string SystemMessage(int code) {
    std::array<char, 256> buffer{};
    // This form of strerror_r may answer a fixed string and leave the buffer untouched, so only
    // the returned pointer is used.
    const char* text = strerror_r(code, buffer.data(), buffer.size());
    // The 13 characters compared are the length of "Unknown error", which the library puts before
    // the number of a code it does not know. The empty answer lets SocketErrorText use its own
    // fallback.
    if (text == nullptr || std::strncmp(text, "Unknown error", 13) == 0) return {};
    return text;
}

// Code 1319 at "A.B" under the title "SSL error" gives "SSL error (1319) on 'A.B': SSL accept
// error". The temporary number text lives until Fill has returned, so viewing it in the argument
// list is sound.
std::string ErrorText(std::string_view title, int code, std::string_view place, std::string_view message) {
    return Fill("%s (%d)" SV_NBSP "on '%s':" SV_NBSP "%s", {title, std::to_string(code), place, message});
}

}  // namespace

std::string FormatSocketEvent(int kind, int code, std::string_view host, TSocket handle, int port,
                              std::string_view address) {
    const char* pattern = Find(kEvents, kind, code);
    if (pattern == nullptr) return std::string(kUnknownEvent);
    // Only the listening event shows the port; other templates with a "%d" show the socket handle
    // there. The number is made for each known event, and Fill drops it where the template has no
    // place for it.
    const std::string number = std::to_string(kind == SVK_EVENT && code == SVE_LISTENING ? port : handle);
    return Fill(pattern, {host, address, number});
}

std::string FormatRefusal(int kind, int code, std::string_view host, std::string_view address) {
    // Both pairs let through here have a row in kEvents, which is why the result of Find is used
    // below without a null check. Removing either row would break that.
    if (kind != SVK_WARNING || (code != SVE_DROP_REFUSED && code != SVE_DROP_HOST)) return std::string(kUnknownEvent);
    return Fill(Find(kEvents, kind, code), {host, address});
}

std::string SocketErrorText(int kind, int code) {
    // The code is read as an errno value here, not looked up in the table.
    if (kind == SVK_WINAPI_ERROR) {
        std::string text = SystemMessage(code);
        return text.empty() ? std::string(kUnknownError) : text;
    }
    if (kind == SVK_WINSOCK_ERROR) return SockErrorText(code);
    // Any kind not handled above ends up here, so one without rows, such as SVK_EXCEPTION, gets
    // the fallback text.
    const char* text = Find(kErrors, kind, code);
    return text != nullptr ? text : std::string(kUnknownError);
}

std::string FormatExceptionText(std::string_view className, std::string_view place, std::string_view message) {
    return Fill("Exception (%s)" SV_NBSP "on '%s':" SV_NBSP "%s", {className, place, message});
}

std::string FormatExceptionText(std::string_view place) { return Fill("X-Exception" SV_NBSP "on '%s'", {place}); }

std::string FormatWinApiError(int code, std::string_view place) {
    return ErrorText("Windows API error", code, place, SocketErrorText(SVK_WINAPI_ERROR, code));
}

std::string FormatWinSockError(int code, std::string_view place) {
    return ErrorText("Windows socket error", code, place, SocketErrorText(SVK_WINSOCK_ERROR, code));
}

std::string FormatSocketError(int code, std::string_view place, std::optional<int> errorCode, std::string_view detail) {
    std::string text = ErrorText("Internal socket error", code, place, SocketErrorText(SVK_SOCKET_ERROR, code));
    // Tests whether a number was given, not its value, so an error code of 0 still adds " EC: 0".
    // It comes before the detail: "... EC: 5 :: text".
    if (errorCode) text += " EC: " + std::to_string(*errorCode);
    if (!detail.empty()) text.append(" :: ").append(detail);
    return text;
}

std::string FormatSSLError(int code, std::string_view place) {
    return ErrorText("SSL error", code, place, SocketErrorText(SVK_SSL_ERROR, code));
}

std::string FormatSocksError(int code, std::string_view place, std::string_view detail) {
    std::string text = ErrorText("SOCKS error", code, place, SocketErrorText(SVK_SOCKS_ERROR, code));
    if (!detail.empty()) text.append(" :: ").append(detail);
    return text;
}

std::string SocketHostKey(std::string_view hostName, std::string_view addressText) {
    if (hostName.empty()) return std::string(addressText);
    std::string key = AnsiUpperCase(hostName);
    if (!addressText.empty() && hostName != addressText) key.append("\\").append(addressText);
    return key;
}
