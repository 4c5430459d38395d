// The share queries on the test application server's demo day, end to end: the instruments with
// structured codes reach the replica with the fields the queries read, and the answers follow
// the tradability rule, the complex lot, the commodity descriptions and the day's deals file as
// the trader would see them.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "foundation/StartParams.h"
#include "platform/TextCodec.h"
#include "session/client/TTorgClientParams.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/logon/ClientLogon.h"
#include "session/trading/CBSLotsTypes.h"
#include "session/trading/TShareData.h"
#include "shell/main/TorgMainForm.h"
#include "shell/main/TorgMainFormData.h"
#include "tests/appserver/AppServer.h"
#include "tests/appserver/TableModel.h"
#include "tests/session/AutorizeFixtures.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/CBSLotsProcs.h"
#include "ui/controls/ShareQueries.h"
#include "ui/controls/Sound.h"

namespace {

constexpr int kHungMs = 120000;  // only ends a hung test

const char* const kComplex = "KRD-FCA-PSH301-EL1-NAV";
const char* const kAuction = "RST-EXW-YACH01-EL1-MSH";
const char* const kAuctionNoMode = "VRN-FCA-KUKU01-EL1-NAV";
const char* const kObject = "MSK-EXW-OBJ001-EL1-NAV";
const char* const kEnded = "KRD-EXW-PODS01-EL1-MSH";
constexpr TTorgChar kSessionT = TTorgChar::Ascii('T');
// The instrument of the day's Cyrillic session "О".
const char* const kOats = "SMR-FCA-OVES01-EL1-NAV";

class ShareQueriesDemoDay : public demoday::Fixture {
protected:
    void SetUp() override {
        demoday::Fixture::SetUp();
        SetSoundRecorder([](const TSound&) {});
    }
    void TearDown() override {
        SetSoundRecorder(nullptr);
        demoday::Fixture::TearDown();
    }

    // The demo trader's terminal at work, its share dataset holding the day's instruments.
    void Start(demoday::Terminal& terminal) {
        StartApplication(*terminal.main);
        ASSERT_EQ(terminal.main->AppState(), "Working_Conn");
        auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(pumpFor(kHungMs, [&] {
            return module->cdsShares.Active() && module->cdsShares.RecordCount() == 18 &&
                   module->cdsOwnShareList.Active() && module->cdsOwnShareList.RecordCount() == 2;
        })) << terminal.log.Dump();
    }
};

TEST_F(ShareQueriesDemoDay, TheDaysInstrumentsAnswerTheTradabilityRule) {
    demoday::Terminal terminal;
    Start(terminal);
    struct Case {
        const char* share;
        bool tradable;
        int step;
        char klas;
        bool ended;
    };
    const std::vector<Case> cases{
        {"KRD-FCA-SOYA0", false, 0, '\0', false},  // a code too short to be structured
        {kComplex, true, 6, 't', false},
        {kAuction, true, 6, 't', false},         // an auction section with its mode
        {kAuctionNoMode, false, 6, 't', false},  // an auction section without one
        {kObject, true, 5, 'o', false},          // a trading object outlives its end date
        {kEnded, false, 5, 't', true},
        {"KRD-FCA-NETTAK-EL1-NAV", false, 3, '\0', false},  // not in the table
    };
    for (const Case& c : cases) {
        int step = -1;
        EXPECT_EQ(CheckShareTradable(kSessionT, c.share, step), c.tradable) << c.share;
        if (c.tradable) continue;
        EXPECT_EQ(step, c.step) << c.share;
        char klas = 'x';
        EXPECT_FALSE(IsShareTradableEx(kSessionT, c.share, klas)) << c.share;
        EXPECT_EQ(klas, c.klas) << c.share;
        EXPECT_EQ(ShareDatEndPassed(kSessionT, c.share), c.ended) << c.share;
    }
    EXPECT_EQ(GetShareKlas(kSessionT, kObject), 'o');
    EXPECT_EQ(GetShareRazdel(kSessionT, kAuction), 'u');
    std::string mnem;
    GetShareMnem(kSessionT, kAuction, mnem);
    EXPECT_EQ(mnem, "ЯЧМ-АУК");
    EXPECT_DOUBLE_EQ(GetShareNDS(kSessionT, kObject), 0.2);
    EXPECT_EQ(GetShareLota(kSessionT, kEnded), 20);
}

// The session letter crosses the wire as one byte of code page 1251 and reaches the look-ups as
// one whole character of UTF-8: the instrument is found by it, and by no look-alike.
TEST_F(ShareQueriesDemoDay, AnInstrumentOfACyrillicSessionIsFoundByItsLetter) {
    demoday::Terminal terminal;
    Start(terminal);
    auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
    const TTorgChar o = torg_first_char("О");
    const std::unique_ptr<TShareData> data = module->GetShareData(kOats, o);
    ASSERT_NE(data, nullptr) << terminal.log.Dump();
    EXPECT_EQ(data->session.str(), "О");
    EXPECT_EQ(data->share, kOats);
    EXPECT_EQ(data->name, "Овёс продовольственный, Самара");
    EXPECT_EQ(data->mnem, "ОВЁС-СМР");
    EXPECT_EQ(data->lot, Currency::FromInt(60));
    EXPECT_EQ(module->GetShareData(kOats, TTorgChar::Ascii('O')), nullptr) << "the Latin look-alike";
    EXPECT_EQ(module->GetShareData(kOats, kSessionT), nullptr);
    int step = -1;
    EXPECT_TRUE(CheckShareTradable(o, kOats, step)) << step;
    std::string title;
    GetShareTitle(kOats, o, title);
    // The code's part names may follow once the reference data names them.
    EXPECT_EQ(title.rfind(std::string("О/") + kOats + " @ ОВЁС-СМР,товар,зерно,лот:60", 0), 0u) << title;
    std::string letters;
    GetSessionLetters(letters);
    EXPECT_EQ(letters, "TО");
    // Its description, from the reference lists as the server sent them.
    TShareDescr d;
    ShareDescr(o, kOats, false, d);
    EXPECT_EQ(d.name, "Овёс продовольственный, Самара");
    EXPECT_EQ(d.basis, "Франко-перевозчик");
    EXPECT_EQ(d.zavod, "Элеватор № 1");
    EXPECT_EQ(d.upack, "Навалом");
    EXPECT_EQ(d.region, "") << "no region of the lists is SMR";
}

TEST_F(ShareQueriesDemoDay, TheComplexLotCrossesTheWireWhole) {
    demoday::Terminal terminal;
    Start(terminal);
    bool slot = false;
    std::string lots;
    ASSERT_TRUE(GetShareSlotLots(kSessionT, kComplex, slot, lots));
    EXPECT_TRUE(slot);
    // The no-break spaces that part the goods and their fields survive the code page.
    TCBSLotObjects complex(lots);
    ASSERT_EQ(complex.Count(), 2) << lots;
    EXPECT_EQ(complex.GetLot(0)->name, "Пшеница 3 кл.");
    EXPECT_EQ(complex.GetLot(1)->name, "Пшеница 4 кл.");
    std::string text;
    FormatLotQuantity(kSessionT, kComplex, true, 880000, text);
    EXPECT_NE(text.find("Пшеница 3 кл."), std::string::npos) << text;
    EXPECT_NE(text.find("Пшеница 4 кл."), std::string::npos) << text;
    ASSERT_TRUE(GetShareSlotLots(kSessionT, kAuction, slot, lots));
    EXPECT_FALSE(slot);
    FormatLotQuantity(kSessionT, kAuction, true, 880000, text);
    EXPECT_EQ(text, "") << "a share without a complex lot";
}

TEST_F(ShareQueriesDemoDay, TheDaysInstrumentsAreDescribedFromTheReferenceLists) {
    demoday::Terminal terminal;
    Start(terminal);
    ASSERT_TRUE(pumpFor(kHungMs, [] {
        TShareCodeNames names;
        return ShareCodeNames("KRD-FCA-PSH301", names);
    })) << "the reference lists ready";
    const TTorgChar session = kSessionT;
    TShareDescr d;
    ShareDescr(session, kComplex, true, d);
    EXPECT_EQ(d.name, "Пшеница 3 и 4 кл., комплексный лот");
    EXPECT_EQ(d.cen, "14000 — 16500 / 50.00 RUB");
    EXPECT_EQ(d.section, "Зерновые культуры");
    EXPECT_EQ(d.group, "Пшеница");
    EXPECT_EQ(d.unit, "тонна");
    EXPECT_EQ(d.region, "Краснодарский край");
    EXPECT_EQ(d.basis, "Франко-перевозчик");
    EXPECT_EQ(d.zavod, "Элеватор № 1");
    EXPECT_EQ(d.upack, "Навалом");
    EXPECT_EQ(d.descr.rfind("Пшеница 3 и 4 классов одним лотом\r\n\r\nСтруктура сложного лота\r\n", 0), 0u) << d.descr;
    EXPECT_NE(d.descr.find("Пшеница 4 кл."), std::string::npos) << d.descr;

    struct Case {
        const char* share;
        const char* region;  // ShareDescr's, then the single-part look-ups'
        const char* basis;
        const char* zavod;
        const char* upack;
        const char* spisRegion;
        const char* spisZavod;
        const char* codeParts;  // the descriptor's names of the code
    };
    const std::vector<Case> cases{
        {"KRD-FCA-SOYA0", "", "", "", "", "Краснодарский край", "", ""},  // 13 characters: no instrument
        {"RST-FCA-SOYA01", "Ростовская область", "Франко-перевозчик", "", "", "Ростовская область", "",
         "Ростовская область, Франко-перевозчик, , "},
        {"VRN-EXW-RAPS01-EL1-NA", "Воронежская область", "Франко-склад", "", "", "Воронежская область", "Элеватор № 1",
         "Воронежская область, Франко-склад, , "},
        {"KVR-001-OVES01-EL1-NAV", "Регион участника", "Базис участника", "Элеватор № 1", "Навалом", "", "Элеватор № 1",
         ""},
        {"KRD-FCA-LEN001-EL2-MSH01", "Краснодарский край", "Франко-перевозчик", "Элеватор № 2", "В мешках",
         "Краснодарский край", "Элеватор № 2", "Краснодарский край, Франко-перевозчик, Элеватор № 2, В мешках"},
        {"TRG-TRG-GOROH1-EL1-NAV01", "Регион торговой системы", "Базис торговой системы", "Элеватор № 1", "Навалом", "",
         "Элеватор № 1", "Элеватор № 1, Навалом"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.share);
        ShareDescr(session, c.share, false, d);
        EXPECT_EQ(d.region, c.region);
        EXPECT_EQ(d.basis, c.basis);
        EXPECT_EQ(d.zavod, c.zavod);
        EXPECT_EQ(d.upack, c.upack);
        EXPECT_EQ(SpisRegionName(c.share), c.spisRegion);
        EXPECT_EQ(SpisZavodName(c.share), c.spisZavod);
        TShareData data;
        data.share = c.share;
        EXPECT_EQ(data.GetCodeParts(), c.codeParts);
    }
    ShareDescr(session, "KRD-FCA-PSH4F6-EL1-NAV", false, d);
    EXPECT_TRUE(d.klas.is('f'));
    ShareDescr(session, kObject, false, d);
    EXPECT_TRUE(d.klas.is('o'));
    EXPECT_EQ(d.section, "Объекты торгов");
    EXPECT_EQ(d.unit, "") << "a unit without a name";
    EXPECT_EQ(SpisCRegName("61"), "Ростовская область");
}

TEST_F(ShareQueriesDemoDay, TheDaysDealsFileListsTheOwnSharesInCodePage1251) {
    demoday::Terminal terminal;
    Start(terminal);
    std::string error;
    ExportDaySdels(error);
    EXPECT_EQ(error, "");
    const std::string bytes = testsupport::ReadBytes((folder.path() / "DaySdels.exp").string());
    const std::string text = Cp1251ToUtf8(bytes);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "every line ends in CR LF: " << text;
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), 3u) << text;
    EXPECT_EQ(lines[0], "<TICKER>;<VOL>;<HIGH>;<LOW>;<CLOSE>");
    // The demo trader's own list holds the two goods it traded today; the order is the dataset's.
    std::vector<std::string> tickers{lines[1].substr(0, lines[1].find(';')), lines[2].substr(0, lines[2].find(';'))};
    std::sort(tickers.begin(), tickers.end());
    EXPECT_EQ(tickers, (std::vector<std::string>{"ПШ4-КРД", "ЯЧМ-ВРН"}));
    EXPECT_NE(bytes.find("\xCF\xD8\x34-\xCA\xD0\xC4;"), std::string::npos) << "the mnemonic in code page 1251";
}

}  // namespace
