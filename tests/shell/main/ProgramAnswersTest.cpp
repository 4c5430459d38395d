// Who answers the program's questions: on a display a question is a window the trader answers
// (none was installed, and every question was answered Cancel unseen: Disconnect asked nothing
// and did nothing); without one nothing shows and the answers are service mode's.
#include "shell/main/ProgramAnswers.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <string>

#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/dialogs/MessageDialogForms.h"

namespace {

class ProgramAnswers : public uitest::WidgetTest {};

TEST_F(ProgramAnswers, OnADisplayAQuestionIsAWindowTheTraderAnswers) {
    const TProgramAnswers answers(true);
    std::string asked;
    const uitest::OnShown<TMessageDialogForm> trader([&asked](TMessageDialogForm* form) {
        for (const QLabel* label : form->findChildren<QLabel*>()) asked += label->text().toStdString();
        for (QPushButton* button : form->Buttons())
            if (button->text() == "Да") button->click();
    });
    EXPECT_EQ(
        MessageDlgQuiet("Разорвать соединение ?\r\nМягкий рестарт", "", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0),
        mrYes);
    EXPECT_EQ(trader.Shown(), 1);
    EXPECT_NE(asked.find("Разорвать соединение ?"), std::string::npos) << asked;
}

TEST_F(ProgramAnswers, WithoutADisplayNothingShowsAndTheAnswersAreServiceModes) {
    const TProgramAnswers answers(false);
    const uitest::OnShown<QDialog> anyDialog([](QDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(MessageDlgQuiet("Закрыть программу ?", "", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0), mrOk);
    EXPECT_EQ(MessageBoxQuiet("Сообщение", " Сообщение о событии", MB_YESNO), IDOK);
    EXPECT_EQ(anyDialog.Shown(), 0);
}

}  // namespace
