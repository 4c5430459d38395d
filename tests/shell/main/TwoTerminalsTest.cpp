// Two terminals logged on at once to the test server's program on the demo day with its order
// desk: copies of the replica watcher (the terminal whose run, once its replica is whole, tells
// what arrives in it), each in a folder of its own with its store's folders there, one the demo
// trader's and one the best-quotes trader's. Each trader places an order signed with a key of his
// own over a raw logged-on link of his; the desk matches them, and both replicas get the deal and
// the quotes' change.

#include <gtest/gtest.h>

#include <charconv>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/TextCodec.h"
#include "tests/appserver/AppPacket.h"
#include "tests/appserver/OrderDesk.h"
#include "tests/appserver/TradingStream.h"
#include "tests/appserver/tests/LogonClient.h"
#include "tests/appserver/tests/OrderSigner.h"
#include "tests/crypto/PgpTestKeys.h"
#include "tests/shell/main/ProgramProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using programtest::ProgramProcess;

constexpr char kGroup[] = "TORG_COM/MAIN";
constexpr char kServer[] = "MAIN";

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    return parts;
}

// A watcher's line about a row of its replica: the table, what happened ('+' added, '*' changed,
// '-' gone) and the row's fields.
struct RowChange {
    std::string table;
    char op = 0;
    std::map<std::string, std::string> fields;
};

std::optional<RowChange> ReadChange(const std::string& line) {
    const std::vector<std::string> cells = Split(line, '\t');
    if (cells.size() < 3 || cells[0] != "Изменение" || cells[2].size() != 1) return std::nullopt;
    RowChange change{cells[1], cells[2][0], {}};
    for (std::size_t i = 3; i < cells.size(); ++i) {
        const std::size_t equals = cells[i].find('=');
        if (equals != std::string::npos) change.fields[cells[i].substr(0, equals)] = cells[i].substr(equals + 1);
    }
    return change;
}

// Whether a field's text is the number, whatever decimals it was written with.
bool Reads(const std::string& text, double number) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value == number;
}

// A change the terminal tells of: a row of the table with the fields' values (texts, or numbers
// written as texts), and what happened to it, one of ops.
struct Awaited {
    std::string table;
    std::string ops;
    std::map<std::string, std::string> texts;
    std::map<std::string, double> numbers;

    bool operator()(const std::string& line) const {
        const std::optional<RowChange> change = ReadChange(line);
        if (!change || change->table != table || ops.find(change->op) == std::string::npos) return false;
        for (const auto& [field, text] : texts) {
            const auto it = change->fields.find(field);
            if (it == change->fields.end() || it->second != text) return false;
        }
        for (const auto& [field, number] : numbers) {
            const auto it = change->fields.find(field);
            if (it == change->fields.end() || !Reads(it->second, number)) return false;
        }
        return true;
    }
};

// What the trader's link was told of his order: the call's answer and the deal it made, if any.
struct Told {
    std::string zav;
    std::string state;
    std::string deal;
};

// Reads the link until the answer of the order call and, when one is awaited, the desk's deal
// have come, in whichever order; the service list and the other records are passed over.
Told ReadAnswer(apptest::LogonClient& link, bool dealAwaited) {
    const std::uint16_t dealType = appserver::FindStreamTable("tor_tab_sdel_all")->typeCode;
    Told told;
    while (told.state.empty() || (dealAwaited && told.deal.empty())) {
        const std::optional<appserver::Record> record = link.Receive();
        if (!record) {
            ADD_FAILURE() << "the link ended before the answer";
            return told;
        }
        if (record->Is("tabl", "sen2")) {
            appserver::Packet rows;
            std::string fault;
            EXPECT_TRUE(appserver::ReadPacket(record->data, rows, fault)) << fault;
            EXPECT_FALSE(rows.Has("error")) << rows.TextOf("error");
            told.zav = rows.TextOf("zav");
            told.state = rows.TextOf("state");
        } else if (record->clas == "torg" && record->typeCode == dealType && told.deal.empty()) {
            told.deal = Split(Cp1251ToUtf8(record->data), '~').at(0);
        }
    }
    return told;
}

// One trader of the day: his terminal, in a folder of its own, and his link, which signs with
// his key.
struct Trader {
    const char* user;
    const pgptest::TestKey& key;
    bool bySignal;  // his terminal is ended by SIGTERM, else by the end of its input
    testsupport::TempDir folder{};
    std::unique_ptr<ProgramProcess> terminal{};
};

// Places a new order of one KRD-FCA-PSH401-EL1-NAV at 15250 (side "b" or "s") as the trader, over a raw link of
// his that signs with his key; answers what the link was told.
Told PlaceOrder(const Trader& trader, const std::string& port, const char* side, bool dealAwaited) {
    apptest::LogonClient link(static_cast<std::uint16_t>(std::stoi(port)), trader.user, "demo");
    const apptest::OrderSigner key(trader.key);
    const std::string text =
        apptest::OrderTextOf(appserver::kNewOrderNumber, "K1", "KRD-FCA-PSH401-EL1-NAV", side, "1", "15250");
    link.Send(apptest::ProcedureCall(appserver::kPlaceOrderProcedure, kGroup, key.Sign(text), kServer, 1));
    return ReadAnswer(link, dealAwaited);
}

TEST(TwoTerminals, BothReplicasGetTheDeskDealAndTheQuoteChange) {
    ASSERT_TRUE(uitest::WidgetApp());
    testsupport::TempDir serverFolder;
    testsupport::WriteBytes(serverFolder.file("trusted.asc"), pgptest::PublicKeysAB());
    ProgramProcess server(testsupport::BuildPath(TORG_APPSERVER_PROGRAM),
                          {"--port", "0", "--script", "demo-day/logon", "--model", "demo-day/model.list", "--desk",
                           "demo-day/desk.list", "--trusted-key", serverFolder.file("trusted.asc"), "--quiet"},
                          serverFolder.path());
    const std::optional<std::string> listening =
        server.WaitForLine([](const std::string& line) { return line.rfind("port=", 0) == 0; });
    ASSERT_TRUE(listening) << server.Output();
    const std::string port = listening->substr(5);

    Trader traders[] = {{"demo", pgptest::KeyA(), true}, {"bestonly", pgptest::KeyB(), false}};
    for (Trader& t : traders) {
        const std::string program = t.folder.file("torgclient");
        std::filesystem::copy_file(testsupport::BuildPath(TORG_REPLICA_WATCH_PROGRAM), program);
        t.terminal = std::make_unique<ProgramProcess>(
            program, std::vector<std::string>{"srvhost=127.0.0.1", "srvport=" + port, std::string("srvname=") + kServer,
                                              std::string("username=") + t.user, "userpass=demo",
                                              std::string("torgsystem=") + kGroup});
    }
    for (Trader& t : traders) {
        const std::optional<std::string> watching =
            t.terminal->WaitForLine([](const std::string& line) { return line.rfind("Наблюдение реплики: ", 0) == 0; });
        ASSERT_TRUE(watching) << t.user << "\n" << t.terminal->Output();
        EXPECT_EQ(*watching, "Наблюдение реплики: tor_tab_sdel_all, tor_tab_cotir, tor_tab_cotir_best");
        // The copy's store lives in its own folder.
        EXPECT_TRUE(std::filesystem::exists(t.folder.path() / "DATA")) << t.user;
    }
    Trader& seller = traders[0];
    Trader& buyer = traders[1];

    // The demo trader offers below the day's best offer of KRD-FCA-PSH401-EL1-NAV (8 at 15300): his order rests
    // and is the new best offer.
    const Told offer = PlaceOrder(seller, port, "s", false);
    ASSERT_EQ(offer.state, "1");
    for (Trader& t : traders) {
        SCOPED_TRACE(t.user);
        const Awaited bestOffer{
            "tor_tab_cotir_best", "+*", {{"share", "KRD-FCA-PSH401-EL1-NAV"}}, {{"summ", 15250}, {"kolich", 1}}};
        EXPECT_TRUE(t.terminal->WaitForLine(bestOffer)) << t.terminal->Output();
        EXPECT_TRUE(t.terminal->WaitForLine(Awaited{"tor_tab_cotir", "+", {{"zav", offer.zav}}, {{"summ", 15250}}}))
            << t.terminal->Output();
    }

    // The best-quotes trader buys at that price: the deal takes the whole offer, which leaves
    // the quotes.
    const Told bought = PlaceOrder(buyer, port, "b", true);
    ASSERT_EQ(bought.state, "y");
    ASSERT_FALSE(bought.deal.empty());
    for (Trader& t : traders) {
        SCOPED_TRACE(t.user);
        const Awaited deal{"tor_tab_sdel_all",
                           "+*",
                           {{"sdel", bought.deal}, {"share", "KRD-FCA-PSH401-EL1-NAV"}},
                           {{"summ", 15250}, {"kolich", 1}}};
        EXPECT_TRUE(t.terminal->WaitForLine(deal)) << t.terminal->Output();
        const Awaited offerGone{"tor_tab_cotir_best", "-", {{"share", "KRD-FCA-PSH401-EL1-NAV"}}, {{"summ", 15250}}};
        EXPECT_TRUE(t.terminal->WaitForLine(offerGone)) << t.terminal->Output();
        EXPECT_TRUE(t.terminal->WaitForLine(Awaited{"tor_tab_cotir", "-", {{"zav", offer.zav}}, {}}))
            << t.terminal->Output();
    }

    for (Trader& t : traders) {
        SCOPED_TRACE(t.user);
        if (t.bySignal)
            t.terminal->Signal(SIGTERM);
        else
            t.terminal->CloseInput();
        EXPECT_EQ(t.terminal->Finish(), 0) << t.terminal->Output();
        EXPECT_TRUE(t.terminal->Has("Наблюдение окончено")) << t.terminal->Output();
        EXPECT_FALSE(t.terminal->Has("Ошибка")) << t.terminal->Output();
    }
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Finish(), 0) << server.Output();
}

}  // namespace
