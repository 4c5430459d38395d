#pragma once
// The codes and texts of the socket library's notifications: every notification carries a kind,
// a code and a text, and subscribers filter by kind and code, so the numbers and the texts are
// part of the library's interface.

#include "net/sockets/svSockProcs.h"

#include <optional>
#include <string>
#include <string_view>

// Notification kinds.
inline constexpr int SVK_EVENT = 1001;        // socket event
inline constexpr int SVK_WARNING = 1002;      // socket warning: text " :: " detail
inline constexpr int SVK_PROXY_TRACE = 1003;  // proxy trace: free text
inline constexpr int SVK_SSL_EVENT = 1004;    // TLS progress: text " :: " detail
inline constexpr int SVK_SOCKS_EVENT = 1005;  // SOCKS stage
inline constexpr int SVK_EXCEPTION = 1101;
inline constexpr int SVK_WINAPI_ERROR = 1102;
inline constexpr int SVK_WINSOCK_ERROR = 1103;
inline constexpr int SVK_SOCKET_ERROR = 1104;  // internal socket error
inline constexpr int SVK_SSL_ERROR = 1105;
inline constexpr int SVK_SOCKS_ERROR = 1106;

// Event codes of kind SVK_EVENT.
inline constexpr int SVE_LISTENING = 1201;
inline constexpr int SVE_WAITING_CONNECTIONS = 1202;
inline constexpr int SVE_RESOLVING = 1203;
inline constexpr int SVE_READ = 1204;
inline constexpr int SVE_OOB = 1205;
inline constexpr int SVE_WRITE = 1206;
inline constexpr int SVE_ACCEPT = 1207;
inline constexpr int SVE_CONNECT = 1208;
inline constexpr int SVE_SSL_CONNECT = 1209;
inline constexpr int SVE_DISCONNECT = 1210;
// Warning codes of kind SVK_WARNING.
inline constexpr int SVE_DROP_REFUSED = 1211;
inline constexpr int SVE_DROP_HOST = 1212;
inline constexpr int SVE_NO_CRYPT_LIBRARY = 1213;
inline constexpr int SVE_NO_ANSWER = 1214;
inline constexpr int SVE_NO_RECEIPT = 1215;
inline constexpr int SVE_DUPLICATE = 1216;
inline constexpr int SVE_TOO_MANY_CONNECTIONS = 1217;
inline constexpr int SVE_CONNECT_ALLOWED = 1218;
inline constexpr int SVE_CONNECT_DENIED = 1219;
inline constexpr int SVE_QUEUE_DROP_DELETED = 1220;
inline constexpr int SVE_QUEUE_CLEAR = 1221;
inline constexpr int SVE_SEND_QUEUE = 1222;
inline constexpr int SVE_SEND_QUEUE_THRESHOLD = 1223;
inline constexpr int SVE_SEND_AGAIN = 1224;
// TLS progress codes of kind SVK_SSL_EVENT.
inline constexpr int SVE_SSL_ACCEPTING = 1225;
inline constexpr int SVE_SSL_ACCEPTED = 1226;
inline constexpr int SVE_SSL_CONNECTING = 1227;
inline constexpr int SVE_SSL_CONNECTED = 1228;
// SOCKS stage codes of kind SVK_SOCKS_EVENT: stage n (1..7) is SVE_SOCKS_S1 + n - 1.
inline constexpr int SVE_SOCKS_S1 = 1229;

// Internal socket error codes of kind SVK_SOCKET_ERROR.
inline constexpr int SVR_CANT_CREATE_SOCKET = 1302;
inline constexpr int SVR_INVALID_CLIENT = 1303;
inline constexpr int SVR_INVALID_SOCKET = 1304;
inline constexpr int SVR_SOCKET_ACTIVE = 1305;
inline constexpr int SVR_ENCRYPTION = 1306;
inline constexpr int SVR_DECRYPTION = 1307;
inline constexpr int SVR_INVALID_CRC32 = 1308;
inline constexpr int SVR_MESSAGE_ORDER = 1309;
inline constexpr int SVR_SEND_MESSAGE = 1310;
inline constexpr int SVR_QUEUE_MESSAGE = 1311;
inline constexpr int SVR_CLIENT_NOT_FOUND = 1312;
inline constexpr int SVR_READ_TIMEOUT = 1313;
inline constexpr int SVR_SEND_TIMEOUT = 1314;
inline constexpr int SVR_MESSAGE_FORMAT = 1315;
inline constexpr int SVR_MESSAGE_LENGTH = 1316;
inline constexpr int SVR_FD_READ_TIMEOUT = 1317;
inline constexpr int SVR_FD_READ_SYNC = 1318;
// A proxy refused the tunnel to the peer: its status line is the detail.
inline constexpr int SVR_PROXY_REFUSED = 1337;
// TLS error codes of kind SVK_SSL_ERROR.
inline constexpr int SVR_SSL_ACCEPT = 1319;
inline constexpr int SVR_SSL_ACCEPT_TIMEOUT = 1320;
inline constexpr int SVR_SSL_CONNECT = 1321;
inline constexpr int SVR_SSL_CONNECT_TIMEOUT = 1322;
inline constexpr int SVR_SSL_RECV = 1323;
inline constexpr int SVR_SSL_SEND = 1324;
// SOCKS error codes of kind SVK_SOCKS_ERROR.
inline constexpr int SVR_SOCKS_VERSION = 1325;
inline constexpr int SVR_SOCKS_SUBNEGOTIATION_VERSION = 1326;
inline constexpr int SVR_SOCKS_S2_INVALID_RESPONSE = 1327;
inline constexpr int SVR_SOCKS_S2_RESPONSE_SIZE = 1328;
inline constexpr int SVR_SOCKS_S2_NO_METHODS = 1329;
inline constexpr int SVR_SOCKS_S4_INVALID_RESPONSE = 1330;
inline constexpr int SVR_SOCKS_S4_RESPONSE_SIZE = 1331;
inline constexpr int SVR_SOCKS_S4_AUTH_FAILURE = 1332;
inline constexpr int SVR_SOCKS_S6_INVALID_RESPONSE = 1333;
inline constexpr int SVR_SOCKS_S6_RESPONSE_SIZE = 1334;
inline constexpr int SVR_SOCKS_S6 = 1335;
inline constexpr int SVR_SOCKS_S6_ADDRESS_TYPE = 1336;

// The text of an event (kinds 1001, 1002, 1004, 1005) filled with the subject socket's host,
// address and handle (the port for SVE_LISTENING; the caller passes LocalPort when Port is 0);
// "неизвестное событие" for any pair without a text. The raiser appends " :: " and the detail
// to kinds 1002 and 1004.
std::string FormatSocketEvent(int kind, int code, std::string_view host, TSocket handle, int port,
                              std::string_view address);
// The text of a refused or dropped caller: kind 1002 with SVE_DROP_REFUSED (host is the refused
// address) or SVE_DROP_HOST; "неизвестное событие" otherwise.
std::string FormatRefusal(int kind, int code, std::string_view host, std::string_view address);

// The message of an error code of kinds 1102 to 1106 ("X-Error" when the code has none).
std::string SocketErrorText(int kind, int code);

// Error texts; place is "Class.Operation" of the failing operation.
std::string FormatExceptionText(std::string_view className, std::string_view place, std::string_view message);
// The text of a failure that left no exception object.
std::string FormatExceptionText(std::string_view place);
std::string FormatWinApiError(int code, std::string_view place);
std::string FormatWinSockError(int code, std::string_view place);
// With errorCode the text gets " EC: " and that number; a non-empty detail is appended after
// " :: ".
std::string FormatSocketError(int code, std::string_view place, std::optional<int> errorCode = std::nullopt,
                              std::string_view detail = {});
std::string FormatSSLError(int code, std::string_view place);
// A non-empty detail is appended after " :: ".
std::string FormatSocksError(int code, std::string_view place, std::string_view detail = {});

// A peer's name for logs: the host name upper-cased, the address text when there is no host
// name, and "HOST\address" when both exist and differ.
std::string SocketHostKey(std::string_view hostName, std::string_view addressText);
