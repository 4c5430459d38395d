// The messages window on its own: what each kind of message adds to which page, the line caps,
// the silent mode, the letter beeps and the window's one instance, with the program's folder in
// the test's temporary folder.
#include "refdata/messages/MessagesPanel.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/ConfigPaths.h"
#include "foundation/MessageBoxes.h"
#include "foundation/SDSIniFiles.h"
#include "platform/AppMessages.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"
#include "session/client/TTorgClientParams.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/Sound.h"

namespace {

// Drives the messages window through AddMessage and MessagesPanelLetter, then reads the outcome
// from its widgets. Either call makes the single instance if there is none, and its lines can be
// read at once, while showing is a request handled later by the message loop, so tests that need a
// visible window pump first. The instance, the sound and box recorders and TorgClientParams are
// shared by the whole process, so the fixture puts them back after each test.
constexpr int kHungMs = 20000;  // only ends a hung test

class MessagesPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSoundRecorder([this](const TSound& sound) { sounds.push_back(sound); });
        SetMessageBoxes(&boxes);
    }
    void TearDown() override {
        // The window goes while both recorders are still installed. They are removed next because
        // they refer to members of this fixture, which does not outlive the test.
        MessagesPanelFree();
        SetMessageBoxes(nullptr);
        SetSoundRecorder(nullptr);
        // One test turns infoautoactivate off; without this reset the windows of later tests would
        // stay hidden.
        TorgClientParams = TTorgClientParams{};
    }

    // Dereferences without a check, so a test must have made the window first.
    static Tfor_MessagesPanel& Panel() { return *MessagesPanelInstance(); }
    // Pumps until the window's show request was handled.
    static bool ShownNow() {
        // The null check allows pumping while there is no window yet; the result is then false
        // after the full wait instead of a crash.
        return pumpFor(kHungMs, [] { return MessagesPanelInstance() && MessagesPanelInstance()->isVisible(); });
    }

    bool app = uitest::WidgetApp();
    testsupport::TempDir folder;
    // Takes the path of folder, so it must be declared after it. Members are destroyed in reverse
    // order, so this one also ends before the folder does.
    ProgramIn program{folder.path().string()};
    TRecordedMessageBoxes boxes{IDOK};
    std::vector<TSound> sounds;
};

TEST_F(MessagesPanelTest, EachKindAddsItsLinesToItsPage) {
    const struct {
        char kind;
        const char* text;
        const char* page;  // the list that takes the lines; empty: none
        std::vector<std::string> lines;
    } cases[] = {
        {'i', "Заявка 7201 выставлена", "LB_Info", {"Заявка 7201 выставлена"}},
        {'I', "ST:25:30:15:000", "LB_Info", {"ST:25:30:15:000"}},
        {'I', "st:12:30:15:000", "LB_Info", {"st:12:30:15:000"}},
        {'I', "ST:12:30:15:000", "", {}},
        {'I', "$te$служебный", "", {}},
        {'I', "две\r\nстроки", "LB_Info", {"две", "строки"}},
        {'u',
         "N17~1~VB0005",
         "LB_VBSdel",
         {"+Уведомление # N17", "+Внебиржевая сделка # VB0005", "+Сделка зарегистрирована"}},
        {'u', "N23~q~VB0011", "LB_VBSdel", {"-Уведомление # N23", "-Внебиржевая сделка # VB0011", "-"}},
        // A deal of ten fields, without the parties, adds nothing.
        {'S', "600950~PSH4~T~ПШ4~15300~RUB~+~2~1~10:15:00.000~", "", {}},
        // Another kind shows its text as it stands.
        {'X', "итоги дня", "LB_Info", {"итоги дня"}},
    };
    // Each row looks at all three lists, so a line that lands on the wrong page fails as well as a
    // missing one.
    for (const auto& c : cases) {
        AddMessage(c.kind, c.text);
        ASSERT_NE(MessagesPanelInstance(), nullptr);
        Tfor_MessagesPanel& w = Panel();
        for (QListWidget* list : {w.LB_Sdel, w.LB_VBSdel, w.LB_Info}) {
            const std::vector<std::string> lines = Tfor_MessagesPanel::Lines(list);
            // The page is matched by object name. An empty name matches no list, so for a dropped
            // message every list must be empty.
            if (list->objectName().toStdString() == c.page) {
                EXPECT_EQ(lines, c.lines) << c.kind << " " << c.text;
                // The last line added is the current one, which keeps the newest message selected.
                EXPECT_EQ(list->currentRow(), list->count() - 1);
                // Each line knows its place in the message.
                for (int i = 0; i < list->count(); ++i) EXPECT_EQ(list->item(i)->data(Qt::UserRole).toInt(), i);
            } else {
                EXPECT_TRUE(lines.empty()) << list->objectName().toStdString() << ": " << c.kind << " " << c.text;
            }
            // Emptying the lists keeps rows independent and lets the row index above serve as the
            // place in the message: the two-line text gives 0 and 1.
            list->clear();
        }
    }
}

// A notification shows the time it came before its first line, however much later it is
// painted again: the first stays as it was drawn when a second one comes an hour later.
TEST_F(MessagesPanelTest, ANotificationShowsTheTimeItCame) {
    // Held in an optional so that the first shift can be ended and another begun within the test.
    std::optional<ShiftedClock> clock;
    clock.emplace(DateOf(ClockDateTime()) + EncodeTime(13, 15, 7, 0));
    AddMessage('u', "N17~1~VB0005");
    Tfor_MessagesPanel& w = Panel();
    w.show();
    w.pcMessages->setCurrentWidget(w.tsVBSdel);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Cuts the first item out of a picture of the list's viewport, which is why the page must be
    // current and the window exposed beforehand.
    const auto firstLine = [&w] {
        const QImage image = w.LB_VBSdel->viewport()->grab().toImage();
        return image.copy(w.LB_VBSdel->visualItemRect(w.LB_VBSdel->item(0)));
    };
    const QImage came = firstLine();
    // Ends the first shift before the next is worked out, so the date below is read from the
    // unshifted clock.
    clock.reset();
    clock.emplace(DateOf(ClockDateTime()) + EncodeTime(14, 20, 9, 0));
    AddMessage('u', "N18~n~VB0006");
    w.LB_VBSdel->viewport()->repaint();
    // Compares pixels: a time taken while painting, not on arrival, would now draw 14:20 and
    // differ.
    EXPECT_EQ(firstLine(), came);
    const struct {
        int line;
        const char* shown;  // the time drawn before the line; empty: none
    } cases[] = {{0, "13:15:0"}, {1, ""}, {2, ""}, {3, "14:20:0"}};
    for (const auto& c : cases) {
        // The stamp is kept in the item's data beside its place in the message. A notification has
        // three lines, so only rows 0 and 3 start one and carry a time.
        const QString stamp = w.LB_VBSdel->item(c.line)->data(Qt::UserRole + 1).toString();
        // Seven characters leave out the last digit of the seconds: 13:15:07 is compared as
        // 13:15:0.
        EXPECT_EQ(stamp.left(7).toStdString(), c.shown) << c.line << " " << stamp.toStdString();
    }
}

TEST_F(MessagesPanelTest, TheThreeHundredAndFirstLineEvictsTheFirstInAListAndInTheTalk) {
    for (int i = 1; i <= 301; ++i) AddMessage('i', "строка " + std::to_string(i));
    std::vector<std::string> lines = Tfor_MessagesPanel::Lines(Panel().LB_Info);
    ASSERT_EQ(lines.size(), 300u);
    EXPECT_EQ(lines.front(), "строка 2");
    EXPECT_EQ(lines.back(), "строка 301");
    // Every letter has two lines: the memo stays at 300 lines whatever a letter adds.
    for (int i = 1; i <= 151; ++i) AddMessage('B', "АГРО;письмо " + std::to_string(i));
    lines = Panel().TalkLines();
    ASSERT_EQ(lines.size(), 300u);
    // 151 letters of two lines make 302, two over the cap. Those two are exactly the first letter,
    // so the memo again begins with a heading, that of letter 2.
    EXPECT_EQ(lines.front().rfind("<< АГРО _ ", 0), 0u) << lines.front();
    EXPECT_EQ(lines[1], "письмо 2");
    EXPECT_EQ(lines.back(), "письмо 151");
}

TEST_F(MessagesPanelTest, ALetterBeepsThriceAndMarksTheTalkPage) {
    AddMessage('i', "первое");
    // The window must be up on the information page before the letter comes; the marker is
    // expected on a talk page that is not the current one.
    ASSERT_TRUE(ShownNow());
    Tfor_MessagesPanel& w = Panel();
    EXPECT_EQ(w.pcMessages->currentWidget(), w.tsInfo);
    AddMessage('B', "АГРО;Добрый день");
    // The whole recording is compared, so the earlier message of kind i must have made no sound,
    // and the order of the three tones matters.
    EXPECT_EQ(sounds, (std::vector<TSound>{{TSound::Kind::Tone, 1000, 50, 0},
                                           {TSound::Kind::Tone, 300, 50, 0},
                                           {TSound::Kind::Tone, 500, 50, 0}}));
    const int talk = w.pcMessages->indexOf(w.tsTalk);
    EXPECT_FALSE(w.pcMessages->tabIcon(talk).isNull());
    EXPECT_EQ(w.TalkLines().back(), "Добрый день");
    // Turning to the page takes its marker away.
    w.pcMessages->setCurrentIndex(talk);
    EXPECT_TRUE(w.pcMessages->tabIcon(talk).isNull());
}

TEST_F(MessagesPanelTest, WithoutAutoActivationMessagesArriveSilentlyButTheToggleShows) {
    // Set before the first message, since that message already asks for the window to be shown.
    TorgClientParams.infoautoactivate = false;
    AddMessage('i', "тихо");
    ASSERT_NE(MessagesPanelInstance(), nullptr);
    // A message's show request leaves the window away.
    SendMessage(Panel().Handle(), WM_APP_MESSAGES_SHOW, 'i', 0);
    // SendMessage returns after the request was handled, so visibility can be checked without
    // pumping.
    EXPECT_FALSE(Panel().isVisible());
    EXPECT_EQ(Tfor_MessagesPanel::Lines(Panel().LB_Info), std::vector<std::string>{"тихо"});
    // Kind 0 carries no message and asks for the window itself, so it shows despite the setting.
    AddMessage(0, {});
    EXPECT_TRUE(ShownNow());
}

TEST_F(MessagesPanelTest, ClosingFreesTheWindowAndTheNextMessageMakesAnEmptyOne) {
    AddMessage('i', "до закрытия");
    ASSERT_TRUE(ShownNow());
    // This action only hides the window: the instance stays, with nothing visible. Closing it
    // below is what frees it.
    Panel().ActFormCloseExecute();
    EXPECT_FALSE(MessagesPanelVisible());
    EXPECT_NE(MessagesPanelInstance(), nullptr);
    Panel().close();
    // The instance is gone as soon as close returns, so a pointer kept from before must not be
    // used.
    EXPECT_EQ(MessagesPanelInstance(), nullptr);
    AddMessage('i', "после");
    EXPECT_EQ(Tfor_MessagesPanel::Lines(Panel().LB_Info), std::vector<std::string>{"после"});
}

TEST_F(MessagesPanelTest, TheLetterSlotOpensTheTalkPageOnTheRecipientAndTheRecipientIsKept) {
    {
        TSDS_MemIniFile ini(GetMainIniName());
        // Written before the window exists, because it fills the recipient fields from the file
        // when it is made.
        ini.WriteInteger("MISC", "msgBrocer", 42);
        ini.WriteInteger("MISC", "msgTrader", 7);
        ini.UpdateFile();
    }
    AddMessage(0, {});
    EXPECT_EQ(Panel().edToBrocer2->text().toStdString(), "42");
    EXPECT_EQ(Panel().edToTrader->text().toStdString(), "7");
    Panel().edLetterToSend->setText("черновик");
    // Trader 0 means no trader and leaves the field empty, not showing 0. The call also replaces
    // the recipient read from the file and clears the draft.
    ASSERT_TRUE(MessagesPanelLetter(15, 0));
    Tfor_MessagesPanel& w = Panel();
    EXPECT_EQ(w.pcMessages->currentWidget(), w.tsTalk);
    EXPECT_EQ(w.edToBrocer2->text().toStdString(), "15");
    EXPECT_EQ(w.edToTrader->text().toStdString(), "");
    EXPECT_EQ(w.edLetterToSend->text().toStdString(), "");
    w.edToTrader->setText("3");
    w.SaveRecipient();
    // A new reader opened after SaveRecipient shows that the values reached the file.
    TSDS_MemIniFile ini(GetMainIniName());
    EXPECT_EQ(ini.ReadInteger("MISC", "msgBrocer", 0), 15);
    EXPECT_EQ(ini.ReadInteger("MISC", "msgTrader", 0), 3);
}

TEST_F(MessagesPanelTest, BadRecipientsAndEmptyLettersAreRefusedAndTheLetterStays) {
    AddMessage(0, {});
    Tfor_MessagesPanel& w = Panel();
    w.pcMessages->setCurrentWidget(w.tsTalk);
    w.edToBrocer1->setText("NODE");
    const struct {
        const char* number;
        const char* trader;
        const char* letter;
        const char* box;
    } cases[] = {
        {"4x", "1", "текст", "SendLetterExecute: плохой параметр \"Участник-номер\""},
        {"", "1", "текст", "SendLetterExecute: плохой параметр \"Участник-номер\""},
        {"42", "т1", "текст", "SendLetterExecute: плохой параметр \"Трейдер\""},
        {"42", "1", "", "SendLetterExecute: нечего отправлять\""},
        // No trading system, so no procedure to call.
        {"42", "", "текст",
         "tor_sp_SendTorgLetter ERROR: Не найдена таблица (tor_sp_SendTorgLetter)\r\n"
         "Запрос не был исполнен"},
    };
    // The first four rows each break one input and stop before the call. The last has an empty
    // trader, which is allowed, and so gets as far as the missing procedure.
    for (const auto& c : cases) {
        const std::size_t before = boxes.Shown().size();
        w.edToBrocer2->setText(c.number);
        w.edToTrader->setText(c.trader);
        w.edLetterToSend->setText(c.letter);
        w.SendLetter->trigger();
        // Exactly one box per attempt: a refusal must not be followed by a second report.
        ASSERT_EQ(boxes.Shown().size(), before + 1) << c.box;
        EXPECT_EQ(boxes.Shown().back().text, c.box);
        EXPECT_EQ(w.edLetterToSend->text().toStdString(), c.letter);
    }
    // A sent letter adds two lines, a heading and its text, so at most one line proves that none
    // was recorded as sent.
    EXPECT_TRUE(w.TalkLines().size() <= 1);
}

}  // namespace
