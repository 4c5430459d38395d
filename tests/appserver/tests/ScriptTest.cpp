/*
 * Checks the script language that tells the test server what to send and when. Text is parsed into
 * actions for new connections, rules that answer received records, and optional settings for a
 * handshake; the tests then look inside those structures. Some also encode the parsed records to
 * bytes, to see that odd lengths and enciphering reach the wire as written. Mistakes are checked
 * by their message, which names the line where one is known. The same reader also takes single
 * commands outside blocks, and whole scenarios are loaded by name.
 */
#include "tests/appserver/Script.h"
#include "tests/appserver/TestCipher.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

using namespace appserver;

namespace {

// Both std::get and at() throw on an action or piece of another kind or a missing index, so a
// wrong shape fails the test instead of reading a wrong record.
const RecordSpec& RecordAt(const Action& action, std::size_t piece) {
    return std::get<RecordSpec>(std::get<Transmission>(action).pieces.at(piece));
}

// An empty result means that the text was parsed. Only runtime_error is caught, so an exception of
// another kind still fails the test.
std::string ErrorOf(const std::string& text) {
    try {
        ParseScript(text);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(Script, BlocksGatherTheirActions) {
    const Script script = ParseScript(R"(# greeting on every connection
connect
  record syst txt1 ver=3 wservis=W server="Сервер 1" cl=-1,-1 sour_n=-3 sour_a=0x10 text="привет"
  raw 01 00 03:00
  send split=every pause=5

on syst conn times=1 user=trader
  record syst con1 ver=6 dtip=1 n=10 len=3 hlen=14 l=-1 sour=S thread=4,5 codes=6,7 hex=00ff
  send split=2,20
  close
on * *
  silent on
)");
    ASSERT_EQ(script.onConnect.size(), 1u);
    const auto& greeting = std::get<Transmission>(script.onConnect[0]);
    // The split and the pause belong to the whole transmission, not to one of its records.
    EXPECT_EQ(greeting.split, Split::EveryByte);
    EXPECT_EQ(greeting.pauseMs, 5);
    // A record and raw bytes gathered before one `send` become two pieces of a single action, in
    // the order written.
    ASSERT_EQ(greeting.pieces.size(), 2u);
    const RecordSpec& txt = RecordAt(script.onConnect[0], 0);
    EXPECT_EQ(txt.clas, "syst");
    EXPECT_EQ(txt.tip, "txt1");
    EXPECT_EQ(txt.ver, 3);
    EXPECT_EQ(txt.wservis, "W");
    EXPECT_EQ(txt.server, "Сервер 1");
    EXPECT_EQ(txt.clN, -1);
    EXPECT_EQ(txt.clA, -1);
    EXPECT_EQ(txt.sourN, -3);
    // The 0x prefix is understood: 0x10 is 16.
    EXPECT_EQ(txt.sourA, 16);
    EXPECT_EQ(txt.data, "\xEF\xF0\xE8\xE2\xE5\xF2");  // "привет" in code page 1251
    // Spaces and colons between the hex digits are dropped. The explicit length 4 is needed
    // because the expected bytes contain zeros.
    EXPECT_EQ(std::get<RawBytes>(greeting.pieces[1]).bytes, std::string("\x01\x00\x03\x00", 4));

    ASSERT_EQ(script.rules.size(), 2u);
    const Rule& conn = script.rules[0];
    EXPECT_EQ(conn.clas, "syst");
    EXPECT_EQ(conn.tip, "conn");
    EXPECT_EQ(conn.times, 1);
    EXPECT_EQ(conn.user, "trader");
    // The answer is produced on request from the record received; an empty one is enough here,
    // because these answers do not depend on it.
    const std::vector<Action> answer = conn.respond(Record{});
    ASSERT_EQ(answer.size(), 2u);
    const RecordSpec& con1 = RecordAt(answer[0], 0);
    EXPECT_EQ(con1.ver, 6);
    EXPECT_EQ(con1.dtip, 1);
    EXPECT_EQ(con1.n, 10);
    EXPECT_EQ(con1.len, 3);
    EXPECT_EQ(con1.hlen, 14);
    EXPECT_EQ(con1.l, -1);
    EXPECT_EQ(con1.sour, "S");
    EXPECT_EQ(con1.threadN, 4);
    EXPECT_EQ(con1.threadA, 5);
    EXPECT_EQ(con1.typeCode, 6);
    EXPECT_EQ(con1.serviceCode, 7);
    EXPECT_EQ(con1.data, std::string("\x00\xFF", 2));
    // `split=2,20` gives byte offsets at which the output is cut, in place of a cut after every
    // byte.
    EXPECT_EQ(std::get<Transmission>(answer[0]).split, Split::At);
    EXPECT_EQ(std::get<Transmission>(answer[0]).cuts, (std::vector<std::size_t>{2, 20}));
    EXPECT_TRUE(std::holds_alternative<CloseConnection>(answer[1]));

    const Rule& any = script.rules[1];
    // `*` is stored as an empty string, which stands for any kind or code.
    EXPECT_EQ(any.clas, "");
    EXPECT_EQ(any.tip, "");
    // A rule without `times` holds 0, so 0 must be read as no limit given.
    EXPECT_EQ(any.times, 0);
    const std::vector<Action> silence = any.respond(Record{});
    ASSERT_EQ(silence.size(), 1u);
    EXPECT_TRUE(std::get<Silence>(silence[0]).on);
}

TEST(Script, QuotedValuesTakeEscapes) {
    // After the C++ escapes the script sees text="a \"b\" \x41\\\n": \x41 becomes A, the doubled
    // backslash becomes one, and \n a line feed. Quoting the kind keeps its trailing space.
    const Script script = ParseScript("connect\nrecord \"tcp \" 3 text=\"a \\\"b\\\" \\x41\\\\\\n\"\nsend\n");
    const RecordSpec& rs = RecordAt(script.onConnect[0], 0);
    EXPECT_EQ(rs.clas, "tcp ");
    EXPECT_EQ(rs.data, "a \"b\" A\\\n");
}

TEST(Script, MistakesNameTheirLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"connect\nfly away", "строка 2: неизвестная команда fly"},
        {"connect\nrecord syst", "строка 2: record: нужны вид и код"},
        {"connect\nrecord syst conn colour=red", "строка 2: record: неизвестный ключ colour"},
        {"connect\nrecord syst conn ver=256", "строка 2: число вне пределов 0..255: 256"},
        {"connect\nrecord syst conn n=x1", "строка 2: не число: x1"},
        {"connect\nrecord syst conn cl=1", "строка 2: нужна пара чисел через запятую: 1"},
        {"connect\nrecord syst conn text=\"open", "строка 2: кавычка не закрыта"},
        {"connect\nraw 0", "строка 2: нечётное число шестнадцатеричных цифр"},
        {"connect\nraw zz", "строка 2: не шестнадцатеричная цифра: z"},
        {"connect\nsend", "строка 2: send: нечего отправлять"},
        {"connect\nrecord tcp 1\nsend split=x", "строка 3: не число: x"},
        {"close", "строка 1: действие вне блока connect или on"},
        {"connect\nrecord tcp 1\non syst conn", "строка 3: записи не отправлены: нет send перед on"},
        {"connect\nsilent maybe", "строка 2: silent: нужно on или off"},
        {"on syst conn count=2", "строка 1: on: неизвестный ключ count"},
        {"connect\nrecord tcp 1", "ScriptReader.Finish: записи не отправлены: нет send в конце"},
    };
    for (const auto& c : cases)
        EXPECT_NE(ErrorOf(c.text).find(c.error), std::string::npos) << c.text << " -> " << ErrorOf(c.text);
}

TEST(Script, CommandsComeOutAsTheyAreCompleted) {
    // In this mode actions stand on their own, without a `connect` or `on` block around them.
    ScriptReader reader(ScriptReader::Mode::Commands);
    reader.Line("record tcp 1");
    // A record alone is not yet a command; it waits for the `send` that completes the
    // transmission.
    EXPECT_TRUE(reader.TakeCommands().empty());
    reader.Line("send");
    reader.Line("close");
    const std::vector<Action> commands = reader.TakeCommands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(RecordAt(commands[0], 0).tip, "1");
    EXPECT_TRUE(std::holds_alternative<CloseConnection>(commands[1]));
    // Taking the commands also empties the list, so none is carried out twice.
    EXPECT_TRUE(reader.TakeCommands().empty());
    // Block headers have no place among commands and are refused.
    EXPECT_THROW(reader.Line("connect"), std::runtime_error);
}

// A length byte written in place of the true one: the reader of the other side finds it past
// its field, while the characters written and every other field stay where they belong.
TEST(Script, LengthBytesAboveTheFieldAreWrittenAsGiven) {
    const struct {
        const char* line;
        std::size_t at;  // offset of the length byte in the record
        const char* fault;
    } cases[] = {
        {"record syst txt1 ver=2 wservis=W wservis_len=30", 15, "длина wservis 30 больше 17"},
        {"record syst txt1 ver=3 server=S server_len=18", 33, "длина server 18 больше 17"},
        {"record syst txt1 ver=6 sour=Q sour_len=255", 59, "длина sour 255 больше 17"},
        {"record syst txt1 ver=4 server=S server_len=200", 15, "длина server 200 больше 17"},
    };
    for (const auto& c : cases) {
        const Script script = ParseScript(std::string("connect\n") + c.line + "\nsend\n");
        const std::string bytes = EncodeRecord(RecordAt(script.onConnect[0], 0), 1);
        // The expected value is the text after the last equals sign, for example "30" from
        // wservis_len=30.
        const std::string wanted = std::string(c.line).substr(std::string(c.line).rfind('=') + 1);
        // Without the cast, a byte of 200 or 255 would compare as negative where char is signed.
        EXPECT_EQ(static_cast<unsigned char>(bytes[c.at]), std::stoi(wanted)) << c.line;
        EXPECT_NE(ReadRecord(bytes).fault.find(c.fault), std::string::npos)
            << c.line << " -> " << ReadRecord(bytes).fault;
    }
    // 256 does not fit into the single length byte, so parsing already refuses it.
    EXPECT_NE(ErrorOf("connect\nrecord syst txt1 ver=2 server_len=256\nsend"), "");
}

// An enciphered record is the plain one with the whole-record flag added and every byte after
// the header flipped: the link's test cipher gives the plain record back.
TEST(Script, EncipheredRecordsDecipherWithTheLinksTestCipher) {
    const Script script = ParseScript(R"(connect
  record syst slis ver=3 flags=0x01 wservis=W server=S text="list"
  record syst slis ver=3 flags=0x01 wservis=W server=S text="list" enciphered=1
  send
)");
    // Both records get number 5, so that only the enciphering can make their bytes differ.
    const std::string plain = EncodeRecord(RecordAt(script.onConnect[0], 0), 5);
    std::string enciphered = EncodeRecord(RecordAt(script.onConnect[0], 1), 5);
    ASSERT_EQ(enciphered.size(), plain.size());
    // The script's flag 0x01 stays, and the whole-record flag joins it: 0x01 | 0x80 = 0x81.
    EXPECT_EQ(static_cast<unsigned char>(enciphered[1]), 0x81);
    // The rest of the header stays readable, which a receiver needs to find the record's length
    // before deciphering.
    EXPECT_EQ(enciphered.substr(2, testcipher::kHeaderBytes - 2), plain.substr(2, testcipher::kHeaderBytes - 2));
    EXPECT_EQ(enciphered.find("list"), std::string::npos);

    testcipher::FlipAfterHeader(enciphered.data(), enciphered.size());
    // The cipher works on the bytes after the header, so the flag has to be cleared separately
    // before the two records can match.
    enciphered[1] = static_cast<char>(enciphered[1] & ~testcipher::kWholeFlag);
    EXPECT_EQ(enciphered, plain);
    // The key is a switch: 2 is refused rather than taken as on.
    EXPECT_NE(ErrorOf("connect\nrecord syst slis enciphered=2\nsend"), "");
}

// Scenarios are found by name, wherever the tests run from.
TEST(Script, ScenariosLoadByName) {
    const Script mix = LoadScenario("dispatch-mix");
    ASSERT_EQ(mix.onConnect.size(), 1u);
    const Transmission& sent = std::get<Transmission>(mix.onConnect[0]);
    // A set drops repeats, so the check below asks that every version from 1 to 6 occurs, not how
    // often or in what order.
    std::set<int> versions;
    for (const Piece& piece : sent.pieces) {
        const RecordSpec& rs = std::get<RecordSpec>(piece);
        versions.insert(rs.ver);
        EXPECT_FALSE(rs.enciphered) << rs.clas << "/" << rs.tip;
    }
    EXPECT_EQ(versions, (std::set<int>{1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(mix.rules.size(), 1u);
    const std::vector<Action> answer = mix.rules[0].respond(Record{});
    // The greeting records are plain, while the answer of the single rule begins with an
    // enciphered one.
    EXPECT_TRUE(RecordAt(answer.at(0), 0).enciphered);

    // A path is refused even when it ends in an existing scenario's name, and so is an empty name.
    for (const char* name : {"no-such-scenario", "../scenarios/dispatch-mix", ""})
        EXPECT_THROW(LoadScenario(name), std::runtime_error) << name;
}

TEST(Script, HandshakeBlockDescribesTheServerSide) {
    const Script script = ParseScript(R"(handshake
  user trader password="Пароль 1" name="Иванов И.И." oper=17
  user second password=x
  authserver AUTHSERV service=SYS threads=71,72
  appserver APSERV threads=81,82
  grant APSERV OTHER
  timeouts opros=12 maxconnect=90
connect
  fault bit7
on syst con1
  play txt1
)");
    // The block is optional, so its presence is asserted before it is dereferenced.
    ASSERT_TRUE(script.handshake);
    const HandshakeSettings& h = *script.handshake;
    ASSERT_EQ(h.users.size(), 2u);
    // Quotes let a password contain a space, and Cyrillic letters stay as in the script, unlike
    // record text, which is turned into code page 1251.
    EXPECT_EQ(h.users[0].password, "Пароль 1");
    EXPECT_EQ(h.users[0].fullName, "Иванов И.И.");
    EXPECT_EQ(h.users[0].oper, 17);
    EXPECT_EQ(h.authServer, "AUTHSERV");
    EXPECT_EQ(h.AppServer(), "APSERV");
    EXPECT_EQ(h.service, "SYS");
    EXPECT_EQ(h.threadN, 71);
    ASSERT_TRUE(h.serThreads);
    // The application server's threads are kept as a pair of their own, 81 and 82, apart from the
    // authorisation server's 71 and 72.
    EXPECT_EQ(h.serThreads->second, 82);
    EXPECT_EQ(h.grants, (std::vector<std::string>{"APSERV", "OTHER"}));
    ASSERT_TRUE(h.timeouts);
    EXPECT_EQ(h.timeouts->opros, 12);
    // `wait` is not in the script: naming some timeouts leaves the others at their defaults, here
    // 15.
    EXPECT_EQ(h.timeouts->wait, 15);
    EXPECT_EQ(h.timeouts->maxconnect, 90);
    // `fault` and `play` are actions by themselves and need no `send` after them.
    EXPECT_EQ(std::get<HandshakeFault>(script.onConnect.at(0)).name, "bit7");
    EXPECT_EQ(std::get<HandshakePlay>(script.rules.at(0).respond(Record{}).at(0)).what, "txt1");
    // Without an application server the authorisation server is it.
    EXPECT_EQ(ParseScript("handshake\n  authserver ONE\n").handshake->AppServer(), "ONE");
    EXPECT_FALSE(ParseScript("connect\n").handshake);
}

TEST(Script, HandshakeMistakesNameTheirLine) {
    EXPECT_NE(ErrorOf("handshake\n  timeouts soon=1\n").find("строка 2"), std::string::npos);
    EXPECT_NE(ErrorOf("handshake\n  user\n").find("нужно имя"), std::string::npos);
    // `service` is accepted for the authorisation server but not for the application server.
    EXPECT_NE(ErrorOf("handshake\n  appserver A service=S\n").find("неизвестный ключ"), std::string::npos);
    EXPECT_NE(ErrorOf("handshake\nhandshake\n").find("второй блок"), std::string::npos);
    // Handshake lines are known only inside their block; outside it, `user` is just an unknown
    // command.
    EXPECT_NE(ErrorOf("user trader\n").find("неизвестная команда"), std::string::npos);
    // The reverse holds as well: `play` is an action and needs a `connect` or `on` block.
    EXPECT_NE(ErrorOf("handshake\n  play con1\n").find("вне блока"), std::string::npos);
}
