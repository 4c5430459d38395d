/*
 * Pins the exact wording of the socket event, error and exception texts and of the key that names
 * a peer. Three tables each feed one parameterised test, and single tests cover formatting,
 * placeholders and optional details. Event and error texts are found by kind and code together,
 * and a pair without an entry gives a fixed fallback instead of failing. The format tests then
 * check the frame put around such a text: the number, the quoted place and the message.
 * Comparisons are exact, so spacing, letter case and the UTF-8 bytes of the Russian texts all
 * count.
 */
#include "net/sockets/svSockTexts.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>
#include <cstring>

namespace {

// U+00A0 in UTF-8. It looks like a plain space in failure output. Joining it as a separate string
// also keeps a following letter such as 'c' from being read as part of the hex escape.
const std::string kNbsp = "\xC2\xA0";
const std::string kUnknown = "неизвестное событие";

struct EventCase {
    int kind;
    int code;
    const char* text;  // filled with host "srv1", address "10.0.0.7", handle 57 and port 2030
};

// Names a failing case by its pair, for example 1002/1208, in place of a dump of the struct.
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.kind << "/" << c.code; }

class EventTexts : public testing::TestWithParam<EventCase> {};

TEST_P(EventTexts, FillTheTable) {
    const EventCase& c = GetParam();
    EXPECT_EQ(FormatSocketEvent(c.kind, c.code, "srv1", 57, 2030, "10.0.0.7"), c.text);
}

// The codes run on from kind to kind: 1201 to 1210 belong to 1001, 1211 to 1224 to 1002, 1225 to
// 1228 to 1004 and 1229 to 1235 to 1005. The last cases probe the borders: 1200 and 1236 lie just
// outside, and 1225 under 1001 is a real code with the wrong kind. Code 1205 gives the same text
// as an unlisted one, so the result cannot tell them apart. The pair 1104/1304 has an error text
// but no event text.
INSTANTIATE_TEST_SUITE_P(
    Table, EventTexts,
    testing::Values(EventCase{1001, 1201, "открыт слушающий порт (srv1:10.0.0.7):2030"},
                    EventCase{1001, 1202, "ожидание соединений"}, EventCase{1001, 1203, "поиск узла"},
                    EventCase{1001, 1204, "read from srv1 (10.0.0.7:57)"}, EventCase{1001, 1205, "неизвестное событие"},
                    EventCase{1001, 1206, "srv1 (10.0.0.7:57): readiness for writing"},
                    EventCase{1001, 1207, "запрос на соединение от srv1 (10.0.0.7:57)"},
                    EventCase{1001, 1208, "установлено соединение с srv1 (10.0.0.7:57)"},
                    EventCase{1001, 1209, "установлено SSL соединение с srv1 (10.0.0.7:57)"},
                    EventCase{1001, 1210, "разорвано соединение с srv1 (10.0.0.7:57)"},
                    EventCase{1002, 1211, "обрываем соединение с srv1"},
                    EventCase{1002, 1212, "обрываем соединение с srv1 (10.0.0.7)"},
                    EventCase{1002, 1213, "не задано имя библиотеки шифрования"}, EventCase{1002, 1214, "нет ответа"},
                    EventCase{1002, 1215, "не получено подтверждение получения сообщений"},
                    EventCase{1002, 1216, "продублированное сообщение"},
                    EventCase{1002, 1217, "превышено максимальное количество соединений"},
                    EventCase{1002, 1218, "разрешение на соединение с srv1 (10.0.0.7:57)"},
                    EventCase{1002, 1219, "отказ в соединении с srv1 (10.0.0.7:57)"},
                    EventCase{1002, 1220, "удаляем все сообщения со статусом 'd' из очереди"},
                    EventCase{1002, 1221, "удаляем все сообщения из очереди сообщений"},
                    EventCase{1002, 1222, "send queue srv1 (10.0.0.7:57)"},
                    EventCase{1002, 1223, "send queue threshold srv1 (10.0.0.7:57)"},
                    EventCase{1002, 1224, "необходим повторный вызов функции send"},
                    EventCase{1004, 1225, "SSL accepting"}, EventCase{1004, 1226, "SSL accept success"},
                    EventCase{1004, 1227, "SSL connecting"}, EventCase{1004, 1228, "SSL connect success"},
                    EventCase{1005, 1229, "SOCKS S1"}, EventCase{1005, 1230, "SOCKS S2"},
                    EventCase{1005, 1231, "SOCKS S3"}, EventCase{1005, 1232, "SOCKS S4"},
                    EventCase{1005, 1233, "SOCKS S5"}, EventCase{1005, 1234, "SOCKS S6"},
                    EventCase{1005, 1235, "SOCKS S7"},
                    // A code under another kind, and codes that no table lists.
                    EventCase{1002, 1208, "неизвестное событие"}, EventCase{1001, 1225, "неизвестное событие"},
                    EventCase{1004, 1229, "неизвестное событие"}, EventCase{1001, 1200, "неизвестное событие"},
                    EventCase{1005, 1236, "неизвестное событие"}, EventCase{1003, 0, "неизвестное событие"},
                    EventCase{1104, 1304, "неизвестное событие"}, EventCase{0, 0, "неизвестное событие"}));

TEST(EventTexts, PeerTextsAreNotFormats) {
    // Host and address must be inserted as data. Used as a format, %s and %n would read arguments
    // that were never passed, and %n would write through one. The handle -1 is printed as it is.
    EXPECT_EQ(FormatSocketEvent(1001, 1208, "%s%d%n", -1, 0, "%s"), "установлено соединение с %s%d%n (%s:-1)");
    // Empty parts leave their surroundings in place, hence the two spaces before the bracket.
    EXPECT_EQ(FormatSocketEvent(1001, 1204, "", -1, 0, ""), "read from  (:-1)");
}

TEST(EventTexts, RefusalTable) {
    // Code 1211 names only the host, so the second argument must not appear.
    EXPECT_EQ(FormatRefusal(1002, 1211, "10.0.0.9", "ignored"), "обрываем соединение с 10.0.0.9");
    EXPECT_EQ(FormatRefusal(1002, 1212, "srv1", "10.0.0.7"), "обрываем соединение с srv1 (10.0.0.7)");
    // FormatSocketEvent has a text for 1002/1213, but here the pair falls back: the two functions
    // do not accept the same codes.
    EXPECT_EQ(FormatRefusal(1002, 1213, "srv1", "10.0.0.7"), kUnknown);
    // The right code under another kind is refused as well, so the kind is really compared.
    EXPECT_EQ(FormatRefusal(1001, 1211, "srv1", "10.0.0.7"), kUnknown);
    EXPECT_EQ(FormatRefusal(1001, 1208, "srv1", "10.0.0.7"), kUnknown);
}

struct ErrorCase {
    int kind;
    int code;
    const char* text;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.kind << "/" << c.code; }

class ErrorTexts : public testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorTexts, AreTheTableTexts) { EXPECT_EQ(SocketErrorText(GetParam().kind, GetParam().code), GetParam().text); }

// Kind 1104 holds 1302 to 1318 and also 1337, which lies beyond the codes of 1106; 1105 holds 1319
// to 1324 and 1106 holds 1325 to 1336. That is why 1106/1337 is among the misses. The backtick in
// the text of 1302 is part of the expected wording. Kind 1102 takes system error numbers: strerror
// may word an unknown one like 999999 as a message of its own, yet the result must be X-Error.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorTexts,
    testing::Values(
        ErrorCase{1104, 1302, "Can`t create new socket"}, ErrorCase{1104, 1303, "Invalid client connection"},
        ErrorCase{1104, 1304, "Invalid socket"}, ErrorCase{1104, 1305, "Socket already active"},
        ErrorCase{1104, 1306, "Encryption error"}, ErrorCase{1104, 1307, "Decryption error"},
        ErrorCase{1104, 1308, "Invalid CRC32"}, ErrorCase{1104, 1309, "нарушен порядок приходящих сообщений"},
        ErrorCase{1104, 1310, "ошибка при отправлении сообщения"},
        ErrorCase{1104, 1311, "ошибка при добавлении сообщения в очередь"}, ErrorCase{1104, 1312, "не найден клиент"},
        ErrorCase{1104, 1313, "тайм-аут ожидания возможности чтения сообщения"},
        ErrorCase{1104, 1314, "тайм-аут ожидания возможности отправки сообщения"},
        ErrorCase{1104, 1315, "неподдерживаемый формат сообщения"},
        ErrorCase{1104, 1316, "ошибка чтения (длина сообщения больше предельно допустимой)"},
        ErrorCase{1104, 1317, "тайм-аут синхронизации события FD_READ"},
        ErrorCase{1104, 1318, "ошибка синхронизации события FD_READ"},
        ErrorCase{1104, 1337, "прокси-сервер отказал в соединении"}, ErrorCase{1105, 1319, "SSL accept error"},
        ErrorCase{1105, 1320, "SSL accept timeout"}, ErrorCase{1105, 1321, "SSL connect error"},
        ErrorCase{1105, 1322, "SSL connect timeout"}, ErrorCase{1105, 1323, "SSL recv error"},
        ErrorCase{1105, 1324, "SSL send error"}, ErrorCase{1106, 1325, "SOCKS wrong version"},
        ErrorCase{1106, 1326, "SOCKS wrong subnegotiation version"},
        ErrorCase{1106, 1327, "SOCKS S2: invalid response data"}, ErrorCase{1106, 1328, "SOCKS S2: response size !=2"},
        ErrorCase{1106, 1329, "SOCKS S2: no acceptable methods"},
        ErrorCase{1106, 1330, "SOCKS S4: invalid response data"}, ErrorCase{1106, 1331, "SOCKS S4: response size !=2"},
        ErrorCase{1106, 1332, "SOCKS S4: auth failure"}, ErrorCase{1106, 1333, "SOCKS S6: invalid response data"},
        ErrorCase{1106, 1334, "SOCKS S6: response size !=10"}, ErrorCase{1106, 1335, "SOCKS S6"},
        ErrorCase{1106, 1336, "SOCKS S6: unsupported type of address"}, ErrorCase{1103, 10061, "Connection refused"},
        ErrorCase{1103, 11001, "Host not found"},
        // Codes without a text, also codes of a neighbouring kind.
        ErrorCase{1104, 0, "X-Error"}, ErrorCase{1104, 1301, "X-Error"}, ErrorCase{1104, 1319, "X-Error"},
        ErrorCase{1105, 1318, "X-Error"}, ErrorCase{1105, 1325, "X-Error"}, ErrorCase{1106, 1337, "X-Error"},
        ErrorCase{1103, 0, "X-Error"}, ErrorCase{1103, 12345, "X-Error"}, ErrorCase{1102, 999999, "X-Error"},
        ErrorCase{1001, 1208, "X-Error"}, ErrorCase{0, 0, "X-Error"}));

TEST(ErrorTexts, ApiErrorsCarryTheSystemMessage) {
    const std::string message = SocketErrorText(1102, ENOENT);
    EXPECT_NE(message, "X-Error");
    // Compared with a live strerror call, as the wording depends on the C library and the locale.
    // The check before it rules out the fallback.
    EXPECT_EQ(message, std::strerror(ENOENT));
}

TEST(ErrorFormats, UseNoBreakSpacesAroundOnAndAfterTheColon) {
    // The space before the bracket is an ordinary one; only those around the quoted place are
    // no-break spaces.
    EXPECT_EQ(FormatExceptionText("std::runtime_error", "BaseSocket.SendBuffer", "сбой"),
              "Exception (std::runtime_error)" + kNbsp + "on 'BaseSocket.SendBuffer':" + kNbsp + "сбой");
    // With the place alone, the prefix changes to X-Exception and the colon goes away together
    // with the message.
    EXPECT_EQ(FormatExceptionText("CustomSocket.Open"), "X-Exception" + kNbsp + "on 'CustomSocket.Open'");
    EXPECT_EQ(FormatWinApiError(999999, "BaseSocket.CreateThread"),
              "Windows API error (999999)" + kNbsp + "on 'BaseSocket.CreateThread':" + kNbsp + "X-Error");
    // Number and message are taken from the platform, so the expectation holds wherever ENOENT has
    // another value.
    EXPECT_EQ(FormatWinApiError(ENOENT, "P"),
              "Windows API error (" + std::to_string(ENOENT) + ")" + kNbsp + "on 'P':" + kNbsp + std::strerror(ENOENT));
    EXPECT_EQ(
        FormatWinSockError(10061, "ClientSocket.Open.connect"),
        "Windows socket error (10061)" + kNbsp + "on 'ClientSocket.Open.connect':" + kNbsp + "Connection refused");
    // The number stays in the brackets even when no text is known, so the log line still
    // identifies the error.
    EXPECT_EQ(FormatWinSockError(10107, "P"), "Windows socket error (10107)" + kNbsp + "on 'P':" + kNbsp + "X-Error");
    EXPECT_EQ(FormatSocketError(1304, "CustomSocket.Open"),
              "Internal socket error (1304)" + kNbsp + "on 'CustomSocket.Open':" + kNbsp + "Invalid socket");
    // The optional error code follows the message after a plain space. -1 is a real value here and
    // is printed; leaving the argument out, as in the call above, drops the whole EC part.
    EXPECT_EQ(FormatSocketError(1311, "BaseSocket.SendBinMsg.SendBuffer", -1),
              "Internal socket error (1311)" + kNbsp + "on 'BaseSocket.SendBinMsg.SendBuffer':" + kNbsp +
                  "ошибка при добавлении сообщения в очередь EC: -1");
    EXPECT_EQ(FormatSocketError(0, "P"), "Internal socket error (0)" + kNbsp + "on 'P':" + kNbsp + "X-Error");
    // The detail text follows " :: ". Passing nullopt skips the EC part, so either addition can
    // appear without the other.
    EXPECT_EQ(FormatSocketError(1337, "HTTPProxy.UpdateConnection", std::nullopt, "HTTP/1.0 503 Busy"),
              "Internal socket error (1337)" + kNbsp + "on 'HTTPProxy.UpdateConnection':" + kNbsp +
                  "прокси-сервер отказал в соединении :: HTTP/1.0 503 Busy");
    EXPECT_EQ(FormatSSLError(1324, "BaseSocket.SendBuffer"),
              "SSL error (1324)" + kNbsp + "on 'BaseSocket.SendBuffer':" + kNbsp + "SSL send error");
    EXPECT_EQ(FormatSocksError(1329, "Socks5Proxy.Read"),
              "SOCKS error (1329)" + kNbsp + "on 'Socks5Proxy.Read':" + kNbsp + "SOCKS S2: no acceptable methods");
    // The table text for 1335 is just "SOCKS S6", so the detail is what tells one such failure
    // from another.
    EXPECT_EQ(FormatSocksError(1335, "Socks5Proxy.Read", "REP=5"),
              "SOCKS error (1335)" + kNbsp + "on 'Socks5Proxy.Read':" + kNbsp + "SOCKS S6 :: REP=5");
}

struct HostKeyCase {
    const char* host;
    const char* address;
    const char* key;
};

// Both parts are quoted so that an empty host or address stays visible in the test output.
void PrintTo(const HostKeyCase& c, std::ostream* os) { *os << '"' << c.host << "\" \"" << c.address << '"'; }

class HostKeys : public testing::TestWithParam<HostKeyCase> {};

// The key is the upper-cased host, one backslash (written as two in the literal) and the address.
TEST_P(HostKeys, NameThePeer) { EXPECT_EQ(SocketHostKey(GetParam().host, GetParam().address), GetParam().key); }

INSTANTIATE_TEST_SUITE_P(Table, HostKeys,
                         testing::Values(HostKeyCase{"srv1", "10.0.0.7", "SRV1\\10.0.0.7"},
                                         HostKeyCase{"", "10.0.0.7", "10.0.0.7"}, HostKeyCase{"srv1", "", "SRV1"},
                                         HostKeyCase{"10.0.0.7", "10.0.0.7", "10.0.0.7"},
                                         HostKeyCase{"сервер", "10.0.0.7", "СЕРВЕР\\10.0.0.7"},
                                         HostKeyCase{"", "", ""}));

}  // namespace
