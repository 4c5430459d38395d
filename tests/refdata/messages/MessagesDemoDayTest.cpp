// The messages window in the demo trader's terminal on the demo day: the server's messages reach
// their pages through the data module and the shell's forwarder, a deal also reaches the
// instrument's deal-message window, and a letter typed on the talk page reaches the server.
#include "refdata/messages/MessagesPanel.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "market/sharemsgs/ShareMsgsForm.h"
#include "market/store/SharesStore.h"
#include "session/trading/TorgChar.h"
#include "tests/appserver/TradingStream.h"
#include "tests/market/MarketDemoDay.h"
#include "tests/shell/main/DemoDayTerminal.h"

namespace {

using marketday::kHungMs;
constexpr const char* kGroup = "TORG_COM/MAIN";
constexpr std::uint16_t kServiceCode = 1;  // the group's number in the day's records (day.plan)

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The first line that begins with the text; empty when none does.
std::string LineStarting(const std::vector<std::string>& lines, const std::string& start) {
    for (const std::string& line : lines)
        if (line.rfind(start, 0) == 0) return line;
    return {};
}

class MessagesDemoDay : public demoday::Fixture {
protected:
    void SetUp() override {
        SetSoundRecorder([](const TSound&) {});
        Serve({appserver::LoadScenario("demo-day/letters")});
        // The window comes up on a new message, as the trader's default has it.
        TSDS_MemIniFile ini(GetMainIniName());
        ini.WriteBool("COMMON", "infoautoactivate", true);
        ini.UpdateFile();
    }
    void TearDown() override {
        MessagesPanelFree();
        SetSoundRecorder(nullptr);
        demoday::Fixture::TearDown();
    }

    // The day's records of a stream file sent to the terminal.
    void Broadcast(const char* file) {
        appserver::TradingStream stream(model, kGroup, kServiceCode);
        appserver::Transmission all;
        for (const appserver::RecordSpec& record : stream.Play(file)) all.pieces.push_back(record);
        server.Broadcast(all);
    }

    // The parameter texts of the letters the server received.
    std::vector<std::string> LetterCalls() const {
        std::vector<std::string> calls;
        for (const appserver::RequestFields& r : server.Snapshot().requests)
            if (r.table == "tor_sp_SendTorgLetter") calls.push_back(r.param);
        return calls;
    }
};

TEST_F(MessagesDemoDay, TheServersMessagesShowOnTheirPagesInTheirColours) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(marketday::Start(terminal));
    Broadcast("demo-day/messages.stream");
    const auto landed = [] {
        Tfor_MessagesPanel* w = MessagesPanelInstance();
        return w && w->LB_Sdel->count() >= 2 && !w->TalkLines().empty() &&
               HasLine(Tfor_MessagesPanel::Lines(w->LB_Info), "st:12:30:15:000");
    };
    ASSERT_TRUE(pumpFor(kHungMs, landed)) << terminal.log.Dump();
    Tfor_MessagesPanel& w = *MessagesPanelInstance();
    ASSERT_TRUE(pumpFor(kHungMs, [&w] { return w.isVisible(); }));

    const std::vector<std::string> info = Tfor_MessagesPanel::Lines(w.LB_Info);
    for (const char* shown : {"Заявка 7201 выставлена", "ST:25:30:15:000", "st:12:30:15:000"})
        EXPECT_TRUE(HasLine(info, shown)) << shown;
    for (const char* dropped : {"ST:12:30:15:000", "$te$служебный текст"}) EXPECT_FALSE(HasLine(info, dropped));

    const std::vector<std::string> deals = Tfor_MessagesPanel::Lines(w.LB_Sdel);
    const std::string rise = LineStarting(deals, "+10:15 : T, ПШ4-КРД, ");
    const std::string fall = LineStarting(deals, "-10:16 : T, ЯЧМ-ВРН, ");
    EXPECT_FALSE(rise.empty()) << deals.front();
    EXPECT_FALSE(fall.empty()) << deals.back();
    // The price written with a comma is read as written with a point.
    EXPECT_NE(fall.find("13"), std::string::npos) << fall;

    const std::vector<std::string> talk = w.TalkLines();
    ASSERT_EQ(talk.size(), 2u);
    EXPECT_EQ(talk[0].rfind("<< АГРО _ ", 0), 0u) << talk[0];
    EXPECT_EQ(talk[1], "Добрый день, предлагаем партию ячменя");

    // The deals page: its rising line on colour 1, its falling one on colour 2.
    w.pcMessages->setCurrentWidget(w.tsSdel);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QImage image = w.LB_Sdel->viewport()->grab().toImage();
    const auto fillOf = [&](const std::string& line) {
        const auto at = std::find(deals.begin(), deals.end(), line) - deals.begin();
        const QRect rect = w.LB_Sdel->visualItemRect(w.LB_Sdel->item(static_cast<int>(at)));
        return image.pixelColor(rect.left() + 1, rect.center().y()).rgb() & 0xFFFFFF;
    };
    EXPECT_EQ(fillOf(rise), 0x00FF00u);
    EXPECT_EQ(fillOf(fall), 0xFF0000u);

    // Order messages only for instruments of the own list.
    AddMessage('Z', "7201~KRD-FCA-PSH401-EL1-NAV~T~Продажа~2~15300");
    AddMessage('Z', "7202~RST-FCA-PSH301-EL1-NAV~T~Продажа~1~16000");
    const std::vector<std::string> orders = Tfor_MessagesPanel::Lines(w.LB_Info);
    EXPECT_EQ(LineStarting(orders, "ЗАЯВКА 7201~T~"), orders.back());
    EXPECT_NE(orders.back().find("~Продажа~2~15300"), std::string::npos) << orders.back();
    EXPECT_EQ(LineStarting(orders, "ЗАЯВКА 7202"), "");
}

TEST_F(MessagesDemoDay, ADealOfAShownDealMessagesWindowGoesToBothAndDoesNotBringThisWindowUp) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(marketday::Start(terminal));
    auto* sharemsgs = qobject_cast<TShareMsgsForm*>(ShowShareMsgs(torg_first_char("T"), "RST-EXW-YACH01-EL1-MSH"));
    ASSERT_NE(sharemsgs, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sharemsgs));
    AddMessage('i', "до сделки");
    Broadcast("demo-day/deal-message.stream");
    const std::string start = "+10:20 : T, ЯЧМ-АУК";
    const auto both = [&] {
        return !LineStarting(Tfor_MessagesPanel::Lines(MessagesPanelInstance()->LB_Sdel), start).empty() &&
               !LineStarting(sharemsgs->Lines(), start).empty();
    };
    ASSERT_TRUE(pumpFor(kHungMs, both)) << terminal.log.Dump();
    EXPECT_EQ(LineStarting(Tfor_MessagesPanel::Lines(MessagesPanelInstance()->LB_Sdel), start),
              LineStarting(sharemsgs->Lines(), start));
    // A deal the shown window took asks nothing of this window; one of another instrument asks
    // to bring it up.
    EXPECT_FALSE(MessagesPanelInstance()->AddToPage(
        'S', "600961~RST-EXW-YACH01-EL1-MSH~T~ЯЧМ-АУК~13500~RUB~+~1~1~10:21:00.000~0~Z7~AGRO~Z8~ZERNO~"));
    EXPECT_TRUE(MessagesPanelInstance()->AddToPage(
        'S', "600962~VRN-FCA-YACH02-EL1-NAV~T~ЯЧМ-ВРН~13450~RUB~-~1~1~10:22:00.000~0~Z9~AGRO~Z10~ZERNO~"));
    sharemsgs->close();
}

TEST_F(MessagesDemoDay, ALetterTypedOnTheTalkPageReachesTheServer) {
    demoday::Terminal terminal;
    ASSERT_NO_FATAL_FAILURE(marketday::Start(terminal));
    ASSERT_TRUE(MessagesPanelLetter(42, 0));
    Tfor_MessagesPanel& w = *MessagesPanelInstance();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.edToBrocer1->setText("NODE");
    w.edLetterToSend->setFocus();
    w.edLetterToSend->setText("Партия ");
    w.edLetterToSend->end(false);
    QTest::keyClicks(w.edLetterToSend, "\"A-1\" 'B'");
    EXPECT_EQ(w.edLetterToSend->text().toStdString(), "Партия `A-1` `B`");
    QTest::mouseClick(w.btnSendLetter, Qt::LeftButton);
    ASSERT_EQ(LetterCalls(), std::vector<std::string>{"'NODE00000042',0,'Партия `A-1` `B`'"});
    const std::vector<std::string> talk = w.TalkLines();
    ASSERT_EQ(talk.size(), 2u);
    EXPECT_EQ(talk[0].rfind("<< ОТПРАВЛЕНО _ ", 0), 0u) << talk[0];
    EXPECT_EQ(talk[1], "Партия `A-1` `B`");
    EXPECT_TRUE(w.edLetterToSend->text().isEmpty());

    // The server's refusal with its "error" text; the letter stays.
    const struct {
        const char* number;
        const char* box;
    } refusals[] = {
        {"666", "tor_sp_SendTorgLetter ERROR: Участник не найден\r\nЗапрос не был исполнен"},
        // The server's error report ends the wait as a failed call.
        {"777", "tor_sp_SendTorgLetter ERROR: iRes=-1\r\nЗапрос не был исполнен"},
    };
    for (const auto& r : refusals) {
        const std::size_t before = boxes.Shown().size();
        w.edToBrocer2->setText(r.number);
        w.edLetterToSend->setText("ещё письмо");
        w.SendLetter->trigger();
        ASSERT_EQ(boxes.Shown().size(), before + 1) << r.number;
        EXPECT_EQ(boxes.Shown().back().text.rfind(r.box, 0), 0u) << boxes.Shown().back().text;
        EXPECT_EQ(boxes.Shown().back().caption,
                  std::string("Запрос SendLetterExecute 'NODE00000") + r.number + "',0,'ещё письмо'");
        EXPECT_EQ(w.edLetterToSend->text().toStdString(), "ещё письмо");
    }
    EXPECT_EQ(LetterCalls().size(), 1 + std::size(refusals));
    EXPECT_EQ(w.TalkLines().size(), 2u);
}

}  // namespace
