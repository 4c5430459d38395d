// The order desk: orders signed with the demo user's key are matched by price, then time, against
// the book of the order-desk scenario (all of another participant), the caller is answered with
// the order's number and state, and what changed is in the model and in the messages told to
// every terminal alike; a malformed or badly signed order is refused and changes nothing. Over a
// real connection, two logged-on terminals receive what one order changed.

#include "platform/TextCodec.h"
#include "tests/appserver/AppPacket.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/OrderDesk.h"
#include "tests/appserver/Script.h"
#include "tests/appserver/TableModel.h"
#include "tests/appserver/TradingStream.h"
#include "tests/appserver/tests/LogonClient.h"
#include "tests/appserver/tests/OrderSigner.h"
#include "tests/appserver/tests/RawClient.h"
#include "tests/crypto/PgpTestKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace appserver;

namespace {

const std::string kGroup = "TORG_COM/MAIN";
constexpr char kScenario[] = "order-desk/day";
const char* const kTables[] = {"tor_tab_share", "tor_tab_cotir", "tor_tab_cotir_best",
                               "tor_tab_zav",   "tor_tab_sdel",  "tor_tab_sdel_all"};

std::vector<std::string> Words(const std::string& text, char separator = ' ') {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; std::getline(in, word, separator);) words.push_back(word);
    return words;
}

// A number of a table as one text, whatever the decimals it was written with: "100.0" -> "100".
std::string Number(const std::string& text) {
    Amount amount = 0;
    return ParseAmount(text, amount) ? AmountText(amount) : "?" + text;
}

std::map<std::string, std::string> Named(const Table& table, const std::vector<std::optional<std::string>>& row) {
    std::map<std::string, std::string> named;
    for (std::size_t i = 0; i < table.fields.size(); ++i)
        if (row[i]) named[table.fields[i].name] = *row[i];
    return named;
}

char LetterOf(const RecordSpec& record) {
    for (const StreamTable& t : StreamTables())
        if (t.typeCode == record.typeCode) return t.letter;
    return '?';
}

struct MatchCase {
    const char* name;
    std::vector<std::string> steps;   // "buy SHARE Q@P", "sell ...", "change #N buy ...", "delete #N"
    std::vector<std::string> states;  // answered, one per step
    std::vector<std::string> deals;   // "SHARE SELLER BUYER Q@P", in the order made
    std::vector<std::string> book;    // the whole book after: "SHARE ORDER SIDE Q@P"
};

// The book the day starts with; "oN" is the other participant's order 002/001/0000000N, "#N" the
// N-th order the demo user placed in the case.
const std::vector<std::string> kPsh4 = {"PSH4 o1 s 5@101", "PSH4 o2 s 10@100", "PSH4 o3 s 7@100", "PSH4 o4 b 8@99",
                                        "PSH4 o5 b 4@98"};
const std::vector<std::string> kYach = {"YACH o6 s 6@100", "YACH o7 b 3@95"};

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class OrderDeskTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        trusted_ = std::make_unique<apptest::OrderSigner>(pgptest::KeyA());
        other_ = std::make_unique<apptest::OrderSigner>(pgptest::KeyB());
    }
    static void TearDownTestSuite() {
        trusted_.reset();
        other_.reset();
    }

    // A desk on the scenario's tables as they are in the files.
    void Fresh() {
        desk_.reset();
        model_ = std::make_unique<TableModel>();
        model_->Load("order-desk/model.list");
        DeskSettings settings = LoadDeskSettings("order-desk/desk.list");
        settings.trustedKeys = pgptest::KeyA().publicKey;
        desk_ = std::make_shared<OrderDesk>(*model_, settings);
        placed_.clear();
        answered_.clear();
    }

    std::string Alias(const std::string& zav) const {
        const auto own = std::find(placed_.begin(), placed_.end(), zav);
        if (own != placed_.end()) return "#" + std::to_string(own - placed_.begin() + 1);
        if (zav.rfind("002/001/", 0) == 0) return "o" + std::to_string(std::stoi(zav.substr(8)));
        return zav;
    }

    // Plays the steps as the demo user; answers the states (or the errors) and gathers the
    // messages told.
    std::vector<std::string> Play(const std::vector<std::string>& steps, std::vector<RecordSpec>& told) {
        std::vector<std::string> states;
        for (const std::string& step : steps) {
            std::vector<std::string> w = Words(step);
            DeskAnswer answer;
            if (w[0] == "delete") {
                answer = desk_->Call(kDeleteOrderProcedure, trusted_->Sign("'" + Own(w[1]) + "'"), "demo");
            } else {
                const std::string zav = w[0] == "change" ? Own(w[1]) : kNewOrderNumber;
                if (w[0] == "change") w.erase(w.begin(), w.begin() + 2);
                const std::vector<std::string> amounts = Words(w[2], '@');
                const std::string text =
                    apptest::OrderTextOf(zav, "DEMO01", w[1], w[0] == "buy" ? "b" : "s", amounts[0], amounts[1]);
                answer = desk_->Call(kPlaceOrderProcedure, trusted_->Sign(text), "demo");
                if (zav == kNewOrderNumber && answer.error.empty()) placed_.push_back(answer.zav);
            }
            states.push_back(answer.error.empty() ? answer.state : answer.error);
            if (answer.error.empty()) answered_[Alias(answer.zav)] = answer.state;
            told.insert(told.end(), answer.broadcast.begin(), answer.broadcast.end());
        }
        return states;
    }

    std::string Own(const std::string& alias) const { return placed_.at(std::stoul(alias.substr(1)) - 1); }

    std::vector<std::string> Book() const {
        std::vector<std::string> book;
        const Table t = model_->Rows(kGroup, "tor_tab_cotir");
        for (const auto& row : t.rows) {
            auto r = Named(t, row);
            book.push_back(r["share"] + " " + Alias(r["zav"]) + " " + r["tip_op"] + " " + Number(r["kolich"]) + "@" +
                           Number(r["summ"]));
        }
        std::sort(book.begin(), book.end());
        return book;
    }

    std::vector<std::string> Deals() const {
        std::vector<std::string> deals;
        const Table t = model_->Rows(kGroup, "tor_tab_sdel_all");
        for (const auto& row : t.rows) {
            auto r = Named(t, row);
            deals.push_back(r["share"] + " " + Alias(r["zsale"]) + " " + Alias(r["zbuy"]) + " " + Number(r["kolich"]) +
                            "@" + Number(r["summ"]));
        }
        return deals;
    }

    // The quote and best-quote books a terminal keeps: the day's tables with the told messages
    // applied (C: "E;vdat;dat;session;share;side;quantity;price;zav;..." or "D;zav;time";
    // Z: "op~session~share~side~price~quantity~"), against the model's tables now.
    void ExpectTheToldAgreeWithTheModel(const std::vector<std::string>& bookBefore,
                                        std::map<std::string, std::string> bestBefore,
                                        const std::vector<RecordSpec>& told) const {
        std::map<std::string, std::string> book;  // zav alias -> the rest of its Book line
        for (const std::string& line : bookBefore) {
            const std::vector<std::string> w = Words(line);
            book[w[1]] = w[0] + " " + w[2] + " " + w[3];
        }
        std::size_t deals = 0;
        for (const RecordSpec& r : told) {
            EXPECT_EQ(r.ver, 4);
            EXPECT_EQ(r.server, "MAIN");
            const std::string body = Cp1251ToUtf8(r.data);
            if (LetterOf(r) == 'C') {
                const std::vector<std::string> f = Words(body.substr(2), ';');
                if (body[0] == 'E')
                    book[Alias(f.at(7))] = f.at(3) + " " + f.at(4) + " " + Number(f.at(5)) + "@" + Number(f.at(6));
                else
                    book.erase(Alias(f.at(0)));
            } else if (LetterOf(r) == 'Z') {
                const std::vector<std::string> f = Words(body, '~');
                const std::string key = f.at(2) + " " + f.at(3) + " " + Number(f.at(4));
                if (f.at(0) == "d")
                    bestBefore.erase(key);
                else
                    bestBefore[key] = Number(f.at(5));
            } else {
                EXPECT_EQ(LetterOf(r), 'S') << body;
                ++deals;
            }
        }
        std::vector<std::string> replayed;
        for (const auto& [zav, rest] : book) {
            const std::vector<std::string> w = Words(rest);
            replayed.push_back(w[0] + " " + zav + " " + w[1] + " " + w[2]);
        }
        std::sort(replayed.begin(), replayed.end());
        EXPECT_EQ(replayed, Book());
        EXPECT_EQ(bestBefore, Best());
        EXPECT_EQ(deals, Deals().size());
    }

    std::map<std::string, std::string> Best() const {
        std::map<std::string, std::string> best;
        const Table t = model_->Rows(kGroup, "tor_tab_cotir_best");
        for (const auto& row : t.rows) {
            auto r = Named(t, row);
            best[r["share"] + " " + r["tip_op"] + " " + Number(r["summ"])] = Number(r["kolich"]);
        }
        return best;
    }

    std::map<std::string, std::string> OwnStates() const {
        std::map<std::string, std::string> states;
        const Table t = model_->Rows(kGroup, "tor_tab_zav");
        for (const auto& row : t.rows) {
            auto r = Named(t, row);
            states[Alias(r["zav"])] = r["state"];
        }
        return states;
    }

    static inline std::unique_ptr<apptest::OrderSigner> trusted_;
    static inline std::unique_ptr<apptest::OrderSigner> other_;
    std::unique_ptr<TableModel> model_;
    std::shared_ptr<OrderDesk> desk_;
    std::vector<std::string> placed_;              // the demo user's new orders' numbers, in order
    std::map<std::string, std::string> answered_;  // the state last answered for each of them
};

TEST_F(OrderDeskTest, OrdersMatchByPriceThenTimeAndEveryChangeIsTold) {
    const std::vector<MatchCase> cases = {
        {"a buy meets the lowest sell, not the earlier dearer one",
         {"buy PSH4 5@101"},
         {"y"},
         {"PSH4 o2 #1 5@100"},
         Joined({"PSH4 o1 s 5@101", "PSH4 o2 s 5@100", "PSH4 o3 s 7@100", "PSH4 o4 b 8@99", "PSH4 o5 b 4@98"}, kYach)},
        {"a sell meets the highest buy first",
         {"sell PSH4 10@98"},
         {"y"},
         {"PSH4 #1 o4 8@99", "PSH4 #1 o5 2@98"},
         Joined({"PSH4 o1 s 5@101", "PSH4 o2 s 10@100", "PSH4 o3 s 7@100", "PSH4 o5 b 2@98"}, kYach)},
        {"at one price the earlier order fills first",
         {"buy PSH4 12@100"},
         {"y"},
         {"PSH4 o2 #1 10@100", "PSH4 o3 #1 2@100"},
         Joined({"PSH4 o1 s 5@101", "PSH4 o3 s 5@100", "PSH4 o4 b 8@99", "PSH4 o5 b 4@98"}, kYach)},
        {"a partly filled order rests with what is left",
         {"buy PSH4 20@100"},
         {"1"},
         {"PSH4 o2 #1 10@100", "PSH4 o3 #1 7@100"},
         Joined({"PSH4 o1 s 5@101", "PSH4 #1 b 3@100", "PSH4 o4 b 8@99", "PSH4 o5 b 4@98"}, kYach)},
        {"orders that do not cross rest side by side",
         {"buy PSH4 3@99.5", "sell PSH4 2@99.75"},
         {"1", "1"},
         {},
         Joined(Joined(kPsh4, {"PSH4 #1 b 3@99.5", "PSH4 #2 s 2@99.75"}), kYach)},
        {"a deletion takes out what rests",
         {"buy PSH4 20@100", "delete #1"},
         {"1", "n"},
         {"PSH4 o2 #1 10@100", "PSH4 o3 #1 7@100"},
         Joined({"PSH4 o1 s 5@101", "PSH4 o4 b 8@99", "PSH4 o5 b 4@98"}, kYach)},
        {"a change enters the order again at its new price",
         {"buy PSH4 3@99.5", "change #1 buy PSH4 3@100"},
         {"1", "y"},
         {"PSH4 o2 #1 3@100"},
         Joined({"PSH4 o1 s 5@101", "PSH4 o2 s 7@100", "PSH4 o3 s 7@100", "PSH4 o4 b 8@99", "PSH4 o5 b 4@98"}, kYach)},
        {"another instrument's book is untouched",
         {"buy YACH 6@100"},
         {"y"},
         {"YACH o6 #1 6@100"},
         Joined(kPsh4, {"YACH o7 b 3@95"})},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        const std::vector<std::string> bookBefore = Book();
        const std::map<std::string, std::string> bestBefore = Best();
        std::vector<RecordSpec> told;
        EXPECT_EQ(Play(c.steps, told), c.states);
        EXPECT_EQ(Deals(), c.deals);
        std::vector<std::string> book = c.book;
        std::sort(book.begin(), book.end());
        EXPECT_EQ(Book(), book);
        ExpectTheToldAgreeWithTheModel(bookBefore, bestBefore, told);
        // The own orders' rows say what their last answer said.
        EXPECT_EQ(OwnStates(), answered_);
    }
}

TEST_F(OrderDeskTest, AMalformedOrBadlySignedOrderIsRefusedAndChangesNothing) {
    const std::string text = apptest::OrderTextOf(kNewOrderNumber, "DEMO01", "PSH4", "b", "12", "100");
    struct Refusal {
        const char* name;
        std::function<std::string()> param;
        const char* fault;
    };
    const std::vector<Refusal> refusals = {
        {"no signature", [&] { return text; }, "текст не подписан"},
        {"another key's signature", [&] { return other_->Sign(text); }, "текст подписан не доверенным ключом"},
        {"a text changed after signing",
         [&] {
             std::string forged = trusted_->Sign(text);
             forged.replace(forged.find("12.0000"), 7, "99.0000");
             return forged;
         },
         "подпись неверна"},
        {"23 values", [&] { return trusted_->Sign(text.substr(0, text.rfind(','))); }, "значений 23 вместо 24"},
        {"a price that is no number",
         [&] {
             std::string bad = text;
             bad.replace(bad.find("100.0000"), 8, "сто");
             return trusted_->Sign(bad);
         },
         "цена (значение 7) не число: сто"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        Fresh();
        std::map<std::string, std::vector<std::vector<std::optional<std::string>>>> before;
        for (const char* table : kTables) before[table] = model_->Rows(kGroup, table).rows;
        const std::string param = r.param();
        const DeskAnswer answer = desk_->Call(kPlaceOrderProcedure, param, "demo");
        EXPECT_EQ(answer.error, std::string("Заявка не принята: ") + r.fault);
        EXPECT_TRUE(answer.zav.empty());
        EXPECT_TRUE(answer.broadcast.empty());
        for (const char* table : kTables) EXPECT_EQ(model_->Rows(kGroup, table).rows, before[table]) << table;
        // The desk keeps the text as it came, with what it answered.
        const std::vector<DeskEntry> received = desk_->Received();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].param, param);
        EXPECT_EQ(received[0].error, answer.error);
        // The book is still whole: the order, well signed, is taken.
        std::vector<RecordSpec> told;
        EXPECT_EQ(Play({"buy PSH4 12@100"}, told), std::vector<std::string>{"y"});
    }
}

// The records up to the marker (a "test"/"mark" record), each as its letter and body.
std::vector<std::string> ToldUntilMarker(apptest::LogonClient& client) {
    std::vector<std::string> told;
    for (;;) {
        const std::optional<Record> record = client.Receive();
        if (!record) {
            ADD_FAILURE() << "the connection ended before the marker";
            return told;
        }
        if (record->Is("test", "mark")) return told;
        RecordSpec shape;
        shape.typeCode = record->typeCode;
        told.push_back(std::string(1, LetterOf(shape)) + " " + Cp1251ToUtf8(record->data));
    }
}

TEST_F(OrderDeskTest, APlacedOrderIsAnsweredAndToldToEveryLoggedOnTerminal) {
    Fresh();
    const Script script = LoadScenario(kScenario);
    AppServer server;
    server.Load(script);
    server.UseDesk(desk_);
    server.Start();
    apptest::LogonClient demo(server.Port(), "demo", "demo");
    apptest::LogonClient watcher(server.Port(), "watcher", "demo");
    apptest::RawClient stranger(server.Port());  // connected, never logged on
    ASSERT_TRUE(server.WaitConnection(3));

    const std::string app = script.handshake->AppServer();
    demo.Send(apptest::ProcedureCall(
        kPlaceOrderProcedure, kGroup,
        trusted_->Sign(apptest::OrderTextOf(kNewOrderNumber, "DEMO01", "PSH4", "b", "12", "100")), app, 7));
    std::optional<Record> answer = demo.Receive();
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->Is("tabl", "sen2")) << answer->clas << answer->tip;
    Packet rows;
    std::string fault;
    ASSERT_TRUE(ReadPacket(answer->data, rows, fault)) << fault;
    EXPECT_EQ(rows.text, "3;art_sp_zavedit_broc;TORG_COM/MAIN;zap;7");
    EXPECT_EQ(rows.TextOf("zav"), desk_->Received().at(0).zav);
    EXPECT_EQ(rows.TextOf("state"), "y");
    EXPECT_FALSE(rows.Has("error"));

    // What the order changed went out before the marker that follows it.
    RecordSpec marker;
    marker.clas = "test";
    marker.tip = "mark";
    Transmission marked;
    marked.pieces.push_back(marker);
    server.Broadcast(std::move(marked));
    const std::vector<std::string> toDemo = ToldUntilMarker(demo);
    EXPECT_EQ(ToldUntilMarker(watcher), toDemo);
    std::string letters;
    for (const std::string& t : toDemo) letters += t[0];
    // Two deals, each with the resting order it met; the order entered and, executed, taken
    // out; the best offer's new quantity.
    EXPECT_EQ(letters, "SCSCCCZ");

    // A connection that has not logged on is told nothing: its keep-alive is answered first.
    stranger.Write(apptest::Bytes("tcp", "1", 1));
    const std::optional<Record> first = stranger.Next();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->Is("tcp", "2")) << first->clas;
}

// The order desk's numbers ("001/001/" and eight digits) are whole in every table of the day
// that holds them, and fit the width the table declares, which is what a terminal keeps: the
// deal's orders in the deals of the day and the own deals, the orders in the own orders and
// the book.
TEST(OrderDeskTables, ADeskDealsRowKeepsTheWholeOrderNumbers) {
    struct Day {
        const char* model;
        const char* desk;
        const char* share;
        const char* crossing;  // a buy's quantity and price that meet a resting sell whole
        const char* resting;   // a buy's that meet nothing
    };
    const Day days[] = {
        {"demo-day/model.list", "demo-day/desk.list", "KRD-FCA-PSH401-EL1-NAV", "8@15300", "1@15000"},
        {"order-desk/model.list", "order-desk/desk.list", "YACH", "6@100", "1@90"},
    };
    const apptest::OrderSigner signer(pgptest::KeyA());
    for (const Day& day : days) {
        SCOPED_TRACE(day.model);
        TableModel model;
        model.Load(day.model);
        DeskSettings settings = LoadDeskSettings(day.desk);
        settings.trustedKeys = pgptest::KeyA().publicKey;
        OrderDesk desk(model, settings);
        const auto place = [&](const char* amounts) {
            const std::vector<std::string> a = Words(amounts, '@');
            const DeskAnswer answer = desk.Call(
                kPlaceOrderProcedure,
                signer.Sign(apptest::OrderTextOf(kNewOrderNumber, "DEMO01", day.share, "b", a[0], a[1])), "demo");
            EXPECT_EQ(answer.error, "");
            return answer;
        };
        const DeskAnswer executed = place(day.crossing);
        EXPECT_EQ(executed.state, "y");
        const DeskAnswer rests = place(day.resting);
        EXPECT_EQ(rests.state, "1");
        ASSERT_EQ(executed.zav.size(), 16u) << executed.zav;

        const struct {
            const char* table;
            const char* field;
            std::string number;
        } holders[] = {{"tor_tab_sdel_all", "zbuy", executed.zav},
                       {"tor_tab_sdel", "zbuy", executed.zav},
                       {"tor_tab_zav", "zav", executed.zav},
                       {"tor_tab_zav", "zav", rests.zav},
                       {"tor_tab_cotir", "zav", rests.zav}};
        for (const auto& h : holders) {
            SCOPED_TRACE(std::string(h.table) + "." + h.field);
            const Table t = model.Rows(kGroup, h.table);
            const auto field =
                std::find_if(t.fields.begin(), t.fields.end(), [&](const TableField& f) { return f.name == h.field; });
            ASSERT_NE(field, t.fields.end());
            EXPECT_GE(field->size, h.number.size());
            EXPECT_EQ(std::count_if(t.rows.begin(), t.rows.end(),
                                    [&](const auto& row) { return Named(t, row)[h.field] == h.number; }),
                      1);
        }
    }
}

}  // namespace

namespace {

// A desk told to refuse every third order of an instrument refuses the third, sixth... order
// placed on it, whatever came between on other instruments; a refused order rests nowhere.
TEST(OrderDeskRefusals, EveryThirdOrderOfTheRefusingInstrumentIsRefused) {
    TableModel model;
    model.Load("demo-day/model.list");
    DeskSettings settings = LoadDeskSettings("order-desk/demo-refusing.list");
    settings.trustedKeys = pgptest::KeyA().publicKey;
    const std::string wheat = "KRD-FCA-PSH401-EL1-NAV", barley = "VRN-FCA-YACH02-EL1-NAV";
    const auto refusing = std::make_pair(std::string("T"), wheat);
    ASSERT_EQ(settings.refuseEvery.count(refusing), 1u);
    EXPECT_EQ(settings.refuseEvery.at(refusing), 3);
    OrderDesk desk(model, settings);
    const apptest::OrderSigner signer(pgptest::KeyA());
    const std::size_t booked = model.Rows(kGroup, "tor_tab_cotir").rows.size();
    const std::string shares[] = {wheat, wheat, barley, wheat, wheat, barley, wheat, wheat};
    std::vector<std::string> errors;
    for (const std::string& share : shares) {
        const DeskAnswer answer = desk.Call(kPlaceOrderProcedure,
                                            signer.Sign(apptest::OrderTextOf(kNewOrderNumber, "DEMO01", share, "b", "1",
                                                                             share == wheat ? "15000" : "12500")),
                                            "demo");
        errors.push_back(answer.error);
    }
    const std::string refused = "Заявка не принята: торговая система не приняла заявку по T/" + wheat;
    EXPECT_EQ(errors, (std::vector<std::string>{"", "", "", refused, "", "", "", refused}));
    EXPECT_EQ(model.Rows(kGroup, "tor_tab_cotir").rows.size(), booked + 6);
}

}  // namespace
