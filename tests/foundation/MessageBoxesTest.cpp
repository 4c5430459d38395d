/*
 * Checks that messages and questions go both to the installed message boxes and to the log, and
 * that the real Qt boxes give back the button pressed. Most tests put a recording object in place
 * of the boxes, so nothing waits for a user. In service mode the log still gets its line, but no
 * box is asked.
 */
#include "foundation/MessageBoxes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "tests/foundation/FreshLog.h"

namespace {

// The fresh log has to be set up before MakeReady installs the state whose callback fills
// recorder.
class MessageBoxesFixture : public FreshLog {
protected:
    void SetUp() override {
        FreshLog::SetUp();
        SetMessageBoxes(&boxes);
        MakeReady();
    }
    void TearDown() override {
        // The installed pointer refers to a member of this fixture, so it is taken back before the
        // member is destroyed.
        SetMessageBoxes(nullptr);
        FreshLog::TearDown();
    }
    // IDYES is the answer these boxes give to every question.
    TRecordedMessageBoxes boxes{IDYES};
};

TEST_F(MessageBoxesFixture, ShownMessagesAreAlwaysLogged) {
    ShowMessageAndLog("Нет связи", "Ошибка", MB_ICONERROR, true);
    ShowMessageAndLog("Тихо", "Ошибка", MB_OK, false);
    ShowWarningAndLog("Внимание!", "Предупреждение", true);
    const auto shown = boxes.Shown();
    // Three calls but two boxes: the flag false on the second call suppresses its box, not its log
    // line.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Нет связи");
    EXPECT_EQ(shown[0].caption, "Ошибка");
    EXPECT_EQ(shown[0].type, MB_ICONERROR);
    EXPECT_EQ(shown[1].type, 0x40030u);
    const auto lines = recorder.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].text, "Тихо");
    EXPECT_EQ(lines[1].category, "");
    EXPECT_EQ(lines[1].toFile, 1);
    EXPECT_EQ(lines[1].toDisplay, 1);
}

TEST_F(MessageBoxesFixture, AQuestionIsAskedWithItsFlagsAndLoggedWithItsAnswer) {
    EXPECT_EQ(AskAndLog("Удалить заявку?", "Вопрос", MB_YESNO | MB_ICONQUESTION), IDYES);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].type, MB_YESNO | MB_ICONQUESTION);
    // The answer is logged as its number, here 6 for IDYES.
    EXPECT_EQ(recorder.Texts(), std::vector<std::string>{"Удалить заявку? / answer=6"});
}

TEST_F(MessageBoxesFixture, ServiceModeShowsNothingAndAnswersAtOnce) {
    ServiceModeScope service;
    ASSERT_TRUE(ServiceMode());
    ShowMessageAndLog("Сообщение", "", MB_OK, true);
    // IDCANCEL, not the IDYES the recorder would give, shows that the boxes were not asked.
    EXPECT_EQ(AskAndLog("Продолжить?", "Вопрос", MB_YESNO), IDCANCEL);
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_EQ(recorder.Texts(), (std::vector<std::string>{"Сообщение", "Продолжить? / answer=2"}));
}

TEST(QtMessageBoxes, WithoutAWidgetApplicationNothingIsShown) {
    TQtMessageBoxes boxes;
    EXPECT_EQ(boxes.Show("text", "caption", MB_YESNO), IDCANCEL);
}

TEST(QtMessageBoxes, TheAnswerIsTheButtonPressed) {
    // Qt allows one application object per process, so this test cannot make its own beside
    // another.
    if (QCoreApplication::instance()) GTEST_SKIP() << "another application object exists in this process";
    // QApplication keeps references to argc and argv, which must outlive it.
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    struct Case {
        std::uint32_t type;
        QMessageBox::StandardButton press;
        int answer;
    } cases[] = {{MB_YESNO, QMessageBox::No, IDNO},
                 {MB_YESNOCANCEL | MB_DEFBUTTON2, QMessageBox::Cancel, IDCANCEL},
                 {MB_ABORTRETRYIGNORE, QMessageBox::Retry, IDRETRY},
                 {MB_OK | MB_ICONINFORMATION, QMessageBox::Ok, IDOK}};
    TQtMessageBoxes boxes;
    for (const auto& k : cases) {
        // Show blocks until the box closes, so the click is queued first and runs inside the box's
        // own event loop. Capturing k by reference works because Show returns within the same
        // iteration.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            box->button(k.press)->click();
        });
        EXPECT_EQ(boxes.Show("Вопрос", "Заголовок", k.type), k.answer) << k.type;
    }
}

}  // namespace
