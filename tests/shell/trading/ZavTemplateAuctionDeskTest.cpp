// Templates of counter orders on an auction end to end: the trading system's parameters for them
// (counter orders forbidden, allowed in any period or in the auction's period 3 only) decide whether a template on the
// barley auction of section 'u' reaches the order desk, as the auction moves from no period to 2
// and 3; a refused template's write time is cleared while a placed one's is set; an order the desk
// refuses is a message and the run goes on; a link lost during a placement ends the run quietly.
// With the node's auction panels up, a group placement skips the rest of an auction after a
// refusal by those parameters when the trading system blocks it, and only then.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "orders/templates/ZavTMain.h"
#include "orders/templates/ZavTUtils.h"
#include "session/client/Tclient_full_description.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/trading/TShareData.h"
#include "shell/main/AucsForm.h"
#include "tests/appserver/TradingStream.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "tests/shell/trading/OrderDeskDemoDay.h"
#include "tests/shell/trading/ZavTemplateDesk.h"

namespace {

using namespace orderdesk;

const char* const kAuction = "RST-EXW-YACH01-EL1-MSH";  // the barley auction of section 'u'
constexpr std::uint16_t kServiceCode = 1;               // the group's number in the day's records

constexpr char kBuyOutsidePeriod[] =
    "oшибка : Заявки на покупку могут ставится только в период (3) после открытия аукциона";
constexpr char kSellOutsidePeriod[] = "oшибка : Недопустимый тип операции: s";
constexpr char kForbidden[] = "oшибка : Использование шаблонов для встречных заякок запрещено администратором торгов";

// The auction's period as the terminal's instrument descriptor reads it.
char AuctionPeriod() {
    auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
    const std::unique_ptr<TShareData> share = module ? module->GetShareData(kAuction, torg_first_char("T")) : nullptr;
    return share ? TShareData::GetAucPeriod(share.get()) : char(-1);
}

// A template on the auction of the side, as the placing reads it from the list.
TZavTData AuctionTemplate(TZavTMainForm& form, char side) {
    TWOXZav order = NewOrder(side, 5, 13400);
    order.share = kAuction;
    AddTemplate(form, order, "аукцион", 1);
    TClientDataSet& ds = form.cdsZavT();
    ds.Last();
    TZavTData data;
    EXPECT_TRUE(GetZavTData(ds, data));
    return data;
}

// What one template of a side meets in one period: the outcome and its text; an empty text
// with the outcome "placed" means the call reached the desk, whatever the desk answered.
struct Meets {
    int outcome;
    const char* error;
};
inline constexpr Meets kReachesDesk{kZavWritePlaced, ""};

struct TradingParameters {
    const char* name;
    const char* script;  // the parameters' scenario; nullptr: the demo day's, which name none
    // Buy and sell with no period yet, in period 2, in period 3.
    Meets buy[3];
    Meets sell[3];
};

void PrintTo(const TradingParameters& p, std::ostream* os) { *os << p.name; }

class AuctionTemplateDesk : public OrderDeskDemoDay, public ::testing::WithParamInterface<TradingParameters> {
protected:
    AuctionTemplateDesk() {
        if (GetParam().script) first.push_back(appserver::LoadScenario(GetParam().script));
    }
};

TEST_P(AuctionTemplateDesk, ACounterOrderTemplateGoesAsTheTradingSystemAndTheAuctionsPeriodAllow) {
    demoday::Terminal terminal;
    Start(terminal);
    TZavTMainForm form;
    ASSERT_TRUE(OpenTemplateList(form));
    const TZavTData buy = AuctionTemplate(form, 'b');
    const TZavTData sell = AuctionTemplate(form, 's');
    const struct {
        const char* stream;  // what moves the auction to the period; nullptr: as the day begins
        char period;
    } periods[] = {{nullptr, 0}, {"order-desk/auc-period-2.stream", '2'}, {"order-desk/auc-period-3.stream", '3'}};
    appserver::TradingStream stream(model, kGroup, kServiceCode);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(std::string("period ") + (periods[i].period ? periods[i].period : '-'));
        if (periods[i].stream) {
            appserver::Transmission moved;
            for (const appserver::RecordSpec& record : stream.Play(periods[i].stream)) moved.pieces.push_back(record);
            server.Broadcast(moved);
        }
        ASSERT_TRUE(pumpFor(kHungMs, [&] { return AuctionPeriod() == periods[i].period; })) << AuctionPeriod();
        for (const auto& [side, data, meets] :
             {std::tuple{'b', buy, GetParam().buy[i]}, std::tuple{'s', sell, GetParam().sell[i]}}) {
            SCOPED_TRACE(side);
            const std::size_t calls = DeskCalls();
            std::string error;
            std::int32_t code = 0;
            const int outcome = ZavWriteWait(data, error, code);
            if (meets.outcome == kZavWritePlaced && !*meets.error) {
                ASSERT_EQ(DeskCalls(), calls + 1) << error;
                EXPECT_NE(DeskText().find(kAuction), std::string::npos) << DeskText();
            } else {
                EXPECT_EQ(outcome, meets.outcome);
                EXPECT_EQ(error, meets.error);
                EXPECT_EQ(DeskCalls(), calls);
                EXPECT_EQ(code, -1);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, AuctionTemplateDesk,
    ::testing::Values(
        // No parameters named: counter orders are allowed in any period.
        TradingParameters{
            "DemoDay", nullptr, {kReachesDesk, kReachesDesk, kReachesDesk}, {kReachesDesk, kReachesDesk, kReachesDesk}},
        TradingParameters{"Forbidden",
                          "order-desk/auc-forbidden",
                          {{kZavWriteCounterForbidden, kForbidden},
                           {kZavWriteCounterForbidden, kForbidden},
                           {kZavWriteCounterForbidden, kForbidden}},
                          {{kZavWriteCounterForbidden, kForbidden},
                           {kZavWriteCounterForbidden, kForbidden},
                           {kZavWriteCounterForbidden, kForbidden}}},
        // The buy is the counter side of section 'u'; before period 3 a sell is no type at all.
        TradingParameters{
            "Period3Only",
            "order-desk/auc-period3",
            {{kZavWriteOutsidePeriod, kBuyOutsidePeriod}, {kZavWriteOutsidePeriod, kBuyOutsidePeriod}, kReachesDesk},
            {{kZavWriteFailed, kSellOutsidePeriod}, {kZavWriteFailed, kSellOutsidePeriod}, kReachesDesk}}),
    [](const ::testing::TestParamInfo<TradingParameters>& info) { return std::string(info.param.name); });

// Templates of three auctions' instruments and one without an auction, placed in one run with
// the node's auction panels up: the standard auction (barley of section 'u', feed barley of
// section 'n') as loaded in period 2 and then moved to 3, the addressed one (soya of section 'v')
// in period 3.
constexpr char kForbiddenText[] =
    "oшибка : Использование шаблонов для встречных заякок запрещено администратором торгов";
constexpr char kInactive[] = "заявка относится к неактивному списку аукционов";
constexpr char kPlacedText[] = "заявка выставлена на торги";

struct PanelTemplate {
    const char* share;
    char side;
    std::int64_t quantity;
    std::int64_t price;
};
const PanelTemplate kPanelTemplates[] = {{kAuction, 'b', 5, 13400},
                                         {"VRN-FCA-YACH02-EL1-NAV", 'b', 1, 13450},
                                         {"RST-FCA-SOYA01", 's', 1, 30100},
                                         {"RST-FCA-SOYA01", 'b', 1, 30100},
                                         {"KRD-FCA-PSH401-EL1-NAV", 'b', 1, 14000}};
constexpr std::size_t kPanelTemplateCount = std::size(kPanelTemplates);

// What one run shows: the message of each template in list order, and the instruments whose
// orders reached the desk, in the desk's order.
struct RunSeen {
    std::vector<std::string> messages;
    std::vector<std::string> desk;
    bool operator==(const RunSeen&) const = default;
};
void PrintTo(const RunSeen& r, std::ostream* os) {
    for (const std::string& m : r.messages) *os << "[" << m << "] ";
    *os << "desk:";
    for (const std::string& d : r.desk) *os << " " << d;
}

struct BlockCase {
    const char* name;
    const char* script;        // the trading parameters' scenario; nullptr: the demo day's, which name none
    RunSeen period2, period3;  // the standard auction in period 2, then in 3
};
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

// The instrument of each order the desk took from the call numbered from on.
std::vector<std::string> SharesSince(const appserver::OrderDesk& desk, std::size_t from) {
    std::vector<std::string> shares;
    const std::vector<appserver::DeskEntry> received = desk.Received();
    for (std::size_t i = from; i < received.size(); ++i) {
        // The third value of the signed text, quoted: the instrument.
        const std::string& text = received[i].text;
        const std::size_t first = text.find(',');
        const std::size_t second = first == std::string::npos ? first : text.find(',', first + 1);
        const std::size_t third = second == std::string::npos ? second : text.find(',', second + 1);
        shares.push_back(third == std::string::npos ? text : text.substr(second + 2, third - second - 3));
    }
    return shares;
}

class AuctionPanelsDesk : public OrderDeskDemoDay,
                          protected demoday::AucsArea,
                          public ::testing::WithParamInterface<BlockCase> {
protected:
    AuctionPanelsDesk() {
        overlays.push_back("order-desk/auction-panels.list");
        if (GetParam().script) first.push_back(appserver::LoadScenario(GetParam().script));
    }
    void SetUp() override {
        InstallArea();
        OrderDeskDemoDay::SetUp();
    }
    void TearDown() override {
        RemoveArea();
        OrderDeskDemoDay::TearDown();
    }

    // Every template placed in one run from a cleared messages list: what it showed.
    RunSeen PlaceAll(TZavTMainForm& form) {
        form.ClearMsgs();
        const std::size_t from = DeskCalls();
        form.GroupWriteAll(0, "");
        EXPECT_TRUE(pumpFor(kHungMs, [&] { return !form.GroupRunning(); }));
        RunSeen seen;
        for (const TZavTMsg& m : form.Messages()) seen.messages.push_back(m.text);
        seen.desk = SharesSince(*desk, from);
        return seen;
    }
};

TEST_P(AuctionPanelsDesk, AGroupPlacementSkipsTheRestOfAnAuctionAfterARefusalOnlyWhenTheTradingSystemBlocksIt) {
    demoday::Terminal terminal;
    Start(terminal);
    ASSERT_TRUE(pumpFor(kHungMs, [] { return AucsPanelList().size() == 2; })) << terminal.log.Dump();
    TAucsForm* standard = aucs_form_find("MSK/EXW/АУК001", "1");
    TAucsForm* addressed = aucs_form_find("MSK/EXW/АУК002", "6");
    ASSERT_NE(standard, nullptr);
    ASSERT_NE(addressed, nullptr);
    EXPECT_EQ(standard->z_status, '2');
    EXPECT_EQ(addressed->z_status, '3');
    TZavTMainForm form;
    ASSERT_TRUE(OpenTemplateList(form));
    for (const PanelTemplate& t : kPanelTemplates) {
        TWOXZav order = NewOrder(t.side, t.quantity, t.price);
        order.share = t.share;
        ASSERT_EQ(AddTemplate(form, order, "аукционы", 1), 1);
    }
    EXPECT_EQ(PlaceAll(form), GetParam().period2);

    appserver::TradingStream stream(model, kGroup, kServiceCode);
    appserver::Transmission moved;
    for (const appserver::RecordSpec& record : stream.Play("order-desk/auc-standard-period-3.stream"))
        moved.pieces.push_back(record);
    server.Broadcast(moved);
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return standard->z_status == '3'; })) << terminal.log.Dump();
    EXPECT_EQ(PlaceAll(form), GetParam().period3);
}

const std::vector<std::string> kEveryShare{kAuction, "VRN-FCA-YACH02-EL1-NAV", "RST-FCA-SOYA01", "RST-FCA-SOYA01",
                                           "KRD-FCA-PSH401-EL1-NAV"};
const std::vector<std::string> kAllPlaced(kPanelTemplateCount, kPlacedText);
const RunSeen kEveryOrderGoes{kAllPlaced, kEveryShare};

INSTANTIATE_TEST_SUITE_P(
    Parameters, AuctionPanelsDesk,
    ::testing::Values(
        // Nothing named: counter orders go in any period, and a refusal would block its auction.
        BlockCase{"DemoDay", nullptr, kEveryOrderGoes, kEveryOrderGoes},
        // Forbidden and blocking: the first refusal of each auction skips the rest of it.
        BlockCase{"ForbiddenBlocking",
                  "order-desk/auc-forbidden",
                  {{kForbiddenText, kInactive, kForbiddenText, kInactive, kPlacedText}, {"KRD-FCA-PSH401-EL1-NAV"}},
                  {{kForbiddenText, kInactive, kForbiddenText, kInactive, kPlacedText}, {"KRD-FCA-PSH401-EL1-NAV"}}},
        // Forbidden, not blocking: each counter-order template is refused on its own, the feed
        // barley of the same auction goes.
        BlockCase{"ForbiddenOpen",
                  "order-desk/auc-forbidden-open",
                  {{kForbiddenText, kPlacedText, kForbiddenText, kForbiddenText, kPlacedText},
                   {"VRN-FCA-YACH02-EL1-NAV", "KRD-FCA-PSH401-EL1-NAV"}},
                  {{kForbiddenText, kPlacedText, kForbiddenText, kForbiddenText, kPlacedText},
                   {"VRN-FCA-YACH02-EL1-NAV", "KRD-FCA-PSH401-EL1-NAV"}}},
        // Period 3 only, not blocking: the barley's purchase waits for period 3, nothing else
        // of its auction does.
        BlockCase{"Period3Open",
                  "order-desk/auc-period3",
                  {{kBuyOutsidePeriod, kPlacedText, kPlacedText, kPlacedText, kPlacedText},
                   {"VRN-FCA-YACH02-EL1-NAV", "RST-FCA-SOYA01", "RST-FCA-SOYA01", "KRD-FCA-PSH401-EL1-NAV"}},
                  kEveryOrderGoes},
        // Period 3 only and blocking: in period 2 the barley's refusal skips the feed barley of
        // its auction; the addressed auction, in period 3, goes on.
        BlockCase{"Period3Blocking",
                  "order-desk/auc-period3-block",
                  {{kBuyOutsidePeriod, kInactive, kPlacedText, kPlacedText, kPlacedText},
                   {"RST-FCA-SOYA01", "RST-FCA-SOYA01", "KRD-FCA-PSH401-EL1-NAV"}},
                  kEveryOrderGoes}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// The write time of the template numbered number in the list.
TDateTime WriteTime(TZavTMainForm& form, std::int32_t number) {
    TClientDataSet& ds = form.cdsZavT();
    return ds.Locate("unique_id", Variant(number)) ? ds.FieldByName("write_time").AsDateTime() : TDateTime(-1);
}

// The order desk's day whose trading system lets templates of counter orders go in period 3 only.
class Period3OnlyDesk : public OrderDeskDemoDay {
protected:
    Period3OnlyDesk() { first.push_back(appserver::LoadScenario("order-desk/auc-period3")); }
};

TEST_F(Period3OnlyDesk, AGroupPlacementClearsTheWriteTimeOfARefusedTemplateAndSetsAPlacedOnes) {
    demoday::Terminal terminal;
    Start(terminal);
    TZavTMainForm form;
    ASSERT_TRUE(OpenTemplateList(form));
    const TZavTData refused = AuctionTemplate(form, 'b');  // outside the auction's period 3
    const TWOXZav order = NewOrder('b', 1, 14000);
    AddTemplate(form, order, "шаблон", 1);
    form.cdsZavT().Last();
    const std::int32_t placed = form.cdsZavT().FieldByName("unique_id").AsInteger();
    // Both were written before; only the placed one keeps a time, a new one.
    const TDateTime before = EncodeDate(2026, 12, 1);
    ASSERT_TRUE(form.SetWriteTime(refused.unique_id, before));
    ASSERT_TRUE(form.SetWriteTime(placed, before));
    const std::size_t calls = DeskCalls();
    form.GroupWriteAll(0, "");
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return !form.GroupRunning(); }));
    EXPECT_EQ(DeskCalls(), calls + 1);
    EXPECT_EQ(WriteTime(form, refused.unique_id), 0);
    EXPECT_GT(WriteTime(form, placed), before);
    ASSERT_EQ(form.Messages().size(), 2u);
    EXPECT_EQ(form.Messages()[0].kind, 1);
    EXPECT_EQ(form.Messages()[0].number, refused.unique_id);
    EXPECT_EQ(form.Messages()[0].text, kBuyOutsidePeriod);
    EXPECT_EQ(form.Messages()[1].kind, 0);
    EXPECT_EQ(form.Messages()[1].number, placed);
}

constexpr char kPlaced[] = "заявка выставлена на торги";

// The demo day's order desk refusing every third order placed on KRD-FCA-PSH401-EL1-NAV.
class RefusingDesk : public TemplateDesk {
protected:
    RefusingDesk() { deskFile = "order-desk/demo-refusing.list"; }
};

TEST_F(RefusingDesk, AnOrderTheDeskRefusesIsAMessageWithItsTextAndTheRunGoesOn) {
    demoday::Terminal terminal;
    Start(terminal);
    TZavTMainForm form;
    const std::size_t from = StartBuys(form, 7);
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return !form.GroupRunning(); })) << terminal.log.Dump();
    EXPECT_EQ(DeskCalls(), from + 7) << "every order was tried";
    const std::string refused =
        "oшибка : Заявка не принята: торговая система не приняла заявку по T/KRD-FCA-PSH401-EL1-NAV";
    std::vector<std::string> messages;
    for (const auto& m : form.Messages()) messages.push_back(m.text);
    EXPECT_EQ(messages, (std::vector<std::string>{kPlaced, kPlaced, refused, kPlaced, kPlaced, refused, kPlaced}));
    ASSERT_EQ(form.Messages().size(), 7u);
    EXPECT_EQ(form.Messages()[2].kind, 1);
    EXPECT_EQ(form.StatusProgress().rfind(" • выставлено - 5 заявок за ", 0), 0u) << form.StatusProgress();
    // The last order was placed: the template keeps its write time.
    form.cdsZavT().First();
    EXPECT_GT(form.cdsZavT().FieldByName("write_time").AsDateTime(), 0);
    EXPECT_TRUE(boxes.Shown().empty()) << BoxTexts(0).front();
}

TEST_F(TemplateDesk, ALinkLostDuringAPlacementEndsTheRunWithNoBox) {
    demoday::Terminal terminal;
    Start(terminal);
    server.Load(appserver::LoadScenario("order-desk/link-lost"));
    TZavTMainForm form;
    const std::size_t calls = StartBuys(form, 5);
    ASSERT_TRUE(pumpFor(kHungMs, [&] { return !form.GroupRunning(); }));
    EXPECT_EQ(DeskCalls(), calls) << "the lost call never reached the desk, and none followed it";
    EXPECT_TRUE(boxes.Shown().empty()) << BoxTexts(0).front();
    EXPECT_EQ(form.StatusProgress().rfind(" • выставлено - 0 заявок за ", 0), 0u) << form.StatusProgress();
}

}  // namespace
