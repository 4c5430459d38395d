// Session data of the secure socket protocol between the real client and server on 127.0.0.1:
// messages cut into parts, the collector's table of part sequences, documents handed to the
// dispatcher window, data before authorisation, sending from the user-interface thread while
// the socket thread completes messages, and the client data module.

#include "tests/net/EcmLoopback.h"

#include "net/ecm/ecmClientData.h"
#include "net/ecm/ecmSocketMessages.h"
#include "platform/AppMessages.h"
#include "platform/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ecmpeers;

namespace {

// A message image of exactly size bytes (action 11: nothing to do).
std::string MessageOfSize(std::size_t size) {
    // The envelope is measured with an empty body and the rest is filled with 'd', which is exact
    // as long as a longer body adds only its own bytes. The size must be at least that of the
    // empty image, because the unsigned subtraction would otherwise wrap to a huge length.
    std::string image = Message(11, 0, "");
    return Message(11, 0, std::string(size - image.size(), 'd'));
}

TEST(EcmData, TenThousandBytesGoInThreePartsOfOneId) {
    EcmPair pair;
    ASSERT_TRUE(pair.StartServer());
    pair.Connect(0, 0);
    ASSERT_TRUE(pair.Authorised());
    const std::string message = MessageOfSize(10000);
    std::int32_t id = -1;
    ASSERT_TRUE(pair.client->SendData(message.data(), 10000, id));
    // Two frames reach the server before the message does, so five frames are awaited and the
    // three parts are read from indexes 2 to 4.
    ASSERT_TRUE(pair.serverFrames.WaitFrames(5));
    const std::vector<sockpeers::Frame> frames = pair.serverFrames.Frames();
    // 4096 + 4096 + 1808 = 10000. Only the first part carries the total in param2; the later ones
    // carry 0, which tells the receiver that they continue a message it already knows.
    const std::int32_t lengths[] = {4096, 4096, 1808}, totals[] = {10000, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const sockpeers::Frame& f = frames[static_cast<std::size_t>(2 + i)];
        EXPECT_EQ(f.code, kEcmDataCode);
        EXPECT_EQ(f.param1, id);
        EXPECT_EQ(f.payloadLength, lengths[i]);
        EXPECT_EQ(f.param2, totals[i]);
    }
    EXPECT_TRUE(pair.Logged(":: Пришло сообщение: 10000/3"));
}

TEST(EcmData, NothingIsSentBeforeAuthorisation) {
    EcmPair pair;
    std::int32_t id = 0;
    EXPECT_FALSE(pair.client->SendData("x", 1, id));
    // The id starts at 0, so reading -1 here shows that the refused call wrote it.
    EXPECT_EQ(id, -1);
    EXPECT_FALSE(pair.client->SendResponce(0, 1, "x"));
    // Each of the two refused calls logs the status it found (0) against the one it needs (7).
    EXPECT_EQ(pair.log.Count("txt|status: 0!=7"), 2);
}

// A message in three parts under each session key, the parts cut by the client's part size.
class EcmDataUnderKeys : public ::testing::TestWithParam<int> {};

TEST_P(EcmDataUnderKeys, AMessageOfThreePartsArrivesWhole) {
    EcmPair pair;
    ASSERT_TRUE(pair.StartServer());
    // With 1024-byte parts a message needs between 2049 and 3072 bytes to be cut in three. The
    // 2500 body characters leave room for the envelope within that range.
    pair.Connect(GetParam(), GetParam(), 1024);
    ASSERT_TRUE(pair.Authorised());
    std::int32_t id = -1;
    const std::string message = Message(0, 33, std::string(2500, 'z'));
    ASSERT_TRUE(pair.client->SendData(message.data(), static_cast<std::int32_t>(message.size()), id));
    EXPECT_TRUE(pair.Logged(":: Пришло сообщение: " + std::to_string(message.size()) + "/3")) << pair.log.Dump();
    // The size line alone would not show that the text survived the key, so the start of the body
    // is checked as well.
    EXPECT_TRUE(pair.Logged("|rID:33 zzz"));
}

INSTANTIATE_TEST_SUITE_P(Keys, EcmDataUnderKeys, ::testing::Values(-1, -2),
                         [](const auto& info) { return info.param == -1 ? "Rsa" : "DssDh"; });

// ---- The collector's part sequences -----------------------------------------------------------

constexpr std::int32_t kId = 7001;

// One part as put on the wire. In a first part param2 is the total of the whole message, in a
// continuation it is 0. A length of 0 stands for the whole message, and param2 is then ignored.
struct Part {
    std::int32_t length;
    std::int32_t param2;
};

struct CollectorCase {
    const char* name;
    std::vector<Part> parts;
    // The message the parts are cut from (padded with zero bytes when the parts go beyond it).
    std::string message;
    // Given to the client as its message limit. Only the case that tests the limit lowers it, to
    // 8192, so that a declared total of 10000 is refused.
    std::int32_t limit;
    // Lines the client logs, in any order ("#" stands for the message's id).
    std::vector<std::string> clientLines;
    // The answer the server receives, if any.
    std::string answer;
};

std::string WithId(const std::string& text) {
    std::string out;
    // Each '#' becomes the id in the form the collector logs, so "ADDItem_#" turns into
    // "ADDItem_(#7001)". A line with a literal '#' can't be written in the table.
    for (const char c : text) out += c == '#' ? "(#" + std::to_string(kId) + ")" : std::string(1, c);
    return out;
}

// The sums decide the outcomes. 4096 + 4096 + 1808 reaches 10000 and completes the message, after
// which its id is unknown and a fourth part is an error. With 1809 the sum is 10001 and the
// message is dropped. A repeated first part logs an error, yet its bytes still count towards the
// same message. A refused first part leaves no entry, so the part after it is not found either.
const CollectorCase kCollectorCases[] = {
    {"ThreePartsCompleteAFourthIsUnknown",
     {{4096, 10000}, {4096, 0}, {1808, 0}, {100, 0}},
     MessageOfSize(10000),
     kEcmMaxMessageTotal,
     {":: Пришло сообщение: 10000/3", "error|TecmSocketMessages.ADDData_# :: Сообщение не найдено"},
     ""},
    {"OneByteTooMany",
     {{4096, 10000}, {4096, 0}, {1809, 0}},
     MessageOfSize(10000),
     kEcmMaxMessageTotal,
     {"error|TecmSocketMessage.ADDData_# :: Превышен размер буфера: 10001>10000"},
     ""},
    {"ASecondFirstPartAddsToTheMessage",
     {{4096, 10000}, {4096, 10000}, {1808, 0}},
     MessageOfSize(10000),
     kEcmMaxMessageTotal,
     {"error|TecmSocketMessages.ADDItem_# :: Сообщение существует", ":: Пришло сообщение: 10000/3"},
     ""},
    {"ATotalOverTheLimitIsRefused",
     {{4096, 10000}, {4096, 0}},
     MessageOfSize(10000),
     8192,
     {"error|TecmSocketMessages.ADDItem_# :: Превышен допустимый размер сообщения: 10000>8192",
      "error|TecmSocketMessages.ADDData_# :: Сообщение не найдено"},
     "TecmSocketMessages.ADDItem_# :: Превышен допустимый размер сообщения: 10000>8192"},
    {"ThreeFieldsAreAnsweredAsBad",
     {{0, 0}},
     PacketImage({{"a", "1"}, {"b", "2"}, {"c", "3"}}),
     kEcmMaxMessageTotal,
     {"error|TecmSocketMessages.OnData..T_TransportDataPacket.Load: Ошибка обработки данных"},
     "TecmSocketMessages.OnData..T_TransportDataPacket.Load: Ошибка обработки данных"},
    {"ActionTenNeedsSevenFields",
     {{0, 0}},
     Message(10, 5, "x"),
     kEcmMaxMessageTotal,
     {"error|Плохие данные: count=4 (<7)"},
     "Плохие данные: count=4 (<7)"},
    {"ANegativeTotalIsRefused",
     {{10, -1}},
     MessageOfSize(100),
     kEcmMaxMessageTotal,
     {"error|Некорректные данные: paramB=-1"},
     ""},
};

// GoogleTest finds this overload through the argument's type and prints the case name on failure
// instead of the raw bytes of the struct.
void PrintTo(const CollectorCase& c, std::ostream* os) { *os << c.name; }

class EcmCollector : public ::testing::TestWithParam<CollectorCase> {};

// The server sends the parts as they are; the client collects them.
TEST_P(EcmCollector, PartSequences) {
    const CollectorCase& c = GetParam();
    EcmPair pair;
    // The limit is set before connecting, so it is in force when the first part arrives.
    pair.client->SetMessageLimit(c.limit);
    ASSERT_TRUE(pair.StartServer());
    pair.Connect(0, 0);
    ASSERT_TRUE(pair.Authorised());
    TsvBaseSocket* connection = pair.Connection();
    // A copy, because parts that reach beyond the message make it grow.
    std::string bytes = c.message;
    std::size_t at = 0;
    for (const Part& part : c.parts) {
        // {0, 0}: the whole message in one part.
        const std::int32_t length = part.length ? part.length : static_cast<std::int32_t>(bytes.size());
        // A message sent in one part declares its own length as the total, so it completes at
        // once.
        const std::int32_t total = part.length ? part.param2 : length;
        // Keeps the read below inside the buffer. A last part of 1809 bytes starting at 8192 needs
        // 10001 bytes, so one zero byte is added.
        if (bytes.size() < at + static_cast<std::size_t>(length)) bytes.resize(at + static_cast<std::size_t>(length));
        // The parts go straight to the connection rather than through SendDataTo, so that
        // sequences with wrong lengths or totals can be sent.
        connection->SendBinMsg(kEcmDataCode, kId, length, bytes.data() + at, total);
        at += static_cast<std::size_t>(length);
    }
    for (const std::string& line : c.clientLines) EXPECT_TRUE(pair.Logged(WithId(line))) << pair.log.Dump();
    if (!c.answer.empty()) {
        EXPECT_TRUE(pair.Logged("error|rID:" + std::to_string(kId) + " " + WithId(c.answer))) << pair.log.Dump();
    }
    // Whether the message was completed, refused or dropped, nothing of it may stay in the table.
    EXPECT_EQ(pair.client->CSP->Messages->Collecting(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, EcmCollector, ::testing::ValuesIn(kCollectorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The number of messages in collection is bounded: the first part beyond it is answered as bad.
TEST(EcmCollectorBounds, TheNumberOfMessagesInCollectionIsBounded) {
    EcmPair pair;
    ASSERT_TRUE(pair.StartServer());
    pair.Connect(0, 0);
    ASSERT_TRUE(pair.Authorised());
    TsvBaseSocket* connection = pair.Connection();
    // Each id sends one byte of a declared 100, so no message completes and every accepted one
    // keeps its place.
    for (std::int32_t id = 1; id <= kEcmMaxMessagesInCollection + 1; ++id)
        connection->SendBinMsg(kEcmDataCode, id, 1, "p", 100);
    const std::string refusal = "TecmSocketMessages.ADDItem_(#" + std::to_string(kEcmMaxMessagesInCollection + 1) +
                                ") :: Слишком много сообщений: " + std::to_string(kEcmMaxMessagesInCollection);
    EXPECT_TRUE(pair.Logged("error|rID:" + std::to_string(kEcmMaxMessagesInCollection + 1) + " " + refusal))
        << pair.log.Dump();
    EXPECT_EQ(pair.client->CSP->Messages->Collecting(), kEcmMaxMessagesInCollection);
    // The bytes counted are the declared totals, 100 for each message, not the single byte
    // received. The refused message adds nothing.
    EXPECT_EQ(pair.client->CSP->Messages->CollectingBytes(), 100 * kEcmMaxMessagesInCollection);
}

// ---- Documents ------------------------------------------------------------------------------

// The dispatcher window of the tests: keeps the document images it receives.
class DocumentWindow : public MessageTarget {
public:
    // The handle is destroyed while images still exists, since members are destroyed only after
    // this body has run.
    ~DocumentWindow() override { DestroyHandle(); }
    std::vector<std::string> images;

protected:
    LResult HandleMessage(MessageId msg, WParam wParam, LParam) override {
        if (msg != WM_APP_ECM_DATA) return 0;
        // The message carries a heap string in wParam and this handler takes ownership of it. The
        // same pointer must therefore not be delivered twice or freed by the sender after
        // delivery.
        std::unique_ptr<std::string> image(reinterpret_cast<std::string*>(wParam));
        images.push_back(*image);
        return 1;
    }
};

// Sets the global dispatcher handle for one test and puts it back to 0, not to its former value,
// so scopes must not be nested.
struct DispatcherScope {
    explicit DispatcherScope(WindowHandle handle) { ecmDispatcher = handle; }
    ~DispatcherScope() { ecmDispatcher = 0; }
};

struct DocumentCase {
    const char* name;
    bool dispatcher;
    // Sent as the document's "count" field; 0 makes the document an empty one.
    std::int32_t count;
    std::string line;
};

const DocumentCase kDocumentCases[] = {
    {"GoesToTheDispatcher", true, 2, "|Получен документ #17 Накладная. Данные отправляются на обработку"},
    {"IsOnlyLoggedWithoutADispatcher", false, 2,
     "error|Получен документ #17 Накладная. Обработка невозможна (ecmDispatcher=0)"},
    {"IsEmptyWithNoItems", true, 0, "|Получен пустой документ #17 Накладная"},
};

void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.name; }

class EcmDocuments : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(EcmDocuments, ADocument) {
    const DocumentCase& c = GetParam();
    testsupport::CoreApp();
    DocumentWindow window;
    // Declaration order matters: destruction runs backwards, so the pair goes first, then the
    // global handle is cleared, and the window goes last.
    DispatcherScope scope(c.dispatcher ? window.CreateHandle() : 0);
    EcmPair pair;
    ASSERT_TRUE(pair.StartServer());
    pair.Connect(0, 0);
    ASSERT_TRUE(pair.Authorised());
    const std::string document =
        Message(12, 40, "", {{"doc", Int32(17)}, {"name", "Накладная"}, {"count", Int32(c.count)}, {"body", "строки"}});
    std::int32_t id = -1;
    ASSERT_TRUE(
        pair.server->SendDataTo(pair.Connection(), document.data(), static_cast<std::int32_t>(document.size()), id));
    ASSERT_TRUE(pair.Logged(c.line)) << pair.log.Dump();
    if (!c.dispatcher || c.count <= 0) {
        // Runs pending window messages first, so that an image posted by mistake would show up in
        // the check below. The empty document comes here with a dispatcher set, which proves that
        // it is not forwarded.
        ProcessMessages();
        EXPECT_TRUE(window.images.empty());
        return;
    }
    // The log line can appear before the window has its image, so this thread keeps pumping
    // messages until the image arrives or the time runs out.
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return !window.images.empty(); }));
    T_TransportDataPacket loaded;
    const std::string& image = window.images.front();
    ASSERT_TRUE(loaded.Load(image.data(), static_cast<std::uint32_t>(image.size()), 8));
    EXPECT_EQ(loaded.GetInteger("doc", 0), 17);
    EXPECT_EQ(loaded.GetString("name", ""), "Накладная");
    EXPECT_EQ(loaded.GetString("body", ""), "строки");
}

INSTANTIATE_TEST_SUITE_P(Cases, EcmDocuments, ::testing::ValuesIn(kDocumentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Threads --------------------------------------------------------------------------------

// The user-interface thread sends under the session key while the client's socket thread
// deciphers the server's messages with it.
TEST(EcmThreads, SendingWhileTheSocketThreadCompletesMessages) {
    constexpr int kMessages = 200;
    EcmPair pair;
    ASSERT_TRUE(pair.StartServer());
    pair.Connect(0, -1);
    ASSERT_TRUE(pair.Authorised());
    // Fetched before the sending thread starts, which then uses only this pointer.
    TsvBaseSocket* connection = pair.Connection();
    const std::string toClient = Message(0, 1, "к клиенту"), toServer = Message(0, 2, "к серверу");
    std::thread server([&] {
        for (int i = 0; i < kMessages; ++i) {
            std::int32_t id = -1;
            pair.server->SendDataTo(connection, toClient.data(), static_cast<std::int32_t>(toClient.size()), id);
        }
    });
    int sent = 0;
    for (int i = 0; i < kMessages; ++i) {
        std::int32_t id = -1;
        // Successes are counted rather than asserted in the loop: a failed ASSERT would return
        // while the thread is still joinable, and its destructor would end the process.
        sent += pair.client->SendData(toServer.data(), static_cast<std::int32_t>(toServer.size()), id) ? 1 : 0;
    }
    // The thread refers to locals of this test, so it must finish before they go out of scope.
    server.join();
    EXPECT_EQ(sent, kMessages);
    // Each direction has its own id and text, so a lost or garbled message lowers exactly one of
    // the two counts.
    EXPECT_TRUE(pair.Logged("|rID:2 к серверу", kMessages));
    EXPECT_TRUE(pair.Logged("|rID:1 к клиенту", kMessages));
    EXPECT_EQ(pair.log.Containing("error|"), 0) << pair.log.Dump();
}

// ---- The client data module -----------------------------------------------------------------

TEST(EcmClientData, ConnectsOnceAndDisconnectsOnce) {
    EcmPair pair;
    ASSERT_TRUE(pair.StartServer());
    TEcmClientBaseData module;
    // Disconnecting before any connection only logs a line. The module's lines reach pair.log
    // although it is not the pair's own client.
    module.Disconnect();
    EXPECT_EQ(pair.log.Count("|Соединение уже разорвано"), 1);
    module.SetServer("127.0.0.1", pair.server->GetLocalPort(), {});
    module.ConnectWith({}, pair.Context(0), pair.Context(0));
    ASSERT_TRUE(Eventually([&] { return module.Socket().Status() == '7'; })) << pair.log.Dump();
    module.Connect();
    module.ConnectWith({}, pair.Context(0), pair.Context(0));
    // Connect and ConnectWith each found the link established and logged the same line.
    EXPECT_EQ(pair.log.Count("|Соединение уже установлено"), 2);
    module.Disconnect();
    EXPECT_FALSE(module.Socket().Connected.load());
    EXPECT_EQ(module.Socket().Status(), '0');
    module.Disconnect();
    // The count is 2 from the calls before connecting and after disconnecting; the Disconnect that
    // really closed the link adds none.
    EXPECT_EQ(pair.log.Count("|Соединение уже разорвано"), 2);
}

TEST(EcmClientData, ReachesTheServerThroughTheHttpProxy) {
    EcmPair pair;
    realpeers::TinyProxy proxy;
    ASSERT_TRUE(proxy.Start()) << realpeers::Missing("tinyproxy", "tinyproxy");
    ASSERT_TRUE(pair.StartServer());
    TEcmClientBaseData module;
    TLinkProxy http;
    http.on = true;
    http.host = "127.0.0.1";
    // The port is read after Start, once the proxy is running.
    http.port = proxy.Port();
    module.SetServer("127.0.0.1", pair.server->GetLocalPort(), http);
    // Here the crypto settings are given first and Connect uses them, where the test above passes
    // them to ConnectWith.
    EXPECT_TRUE(module.SetCrypto({}, pair.Context(0), pair.Context(0)));
    module.Connect();
    EXPECT_TRUE(Eventually([&] { return module.Socket().Status() == '7'; })) << pair.log.Dump();
    // The server also listens on the local machine and could be reached directly, so status 7
    // alone would not prove that the proxy was used.
    EXPECT_TRUE(module.Socket().HTTPProxy->ProxyEstablished);
}

}  // namespace
