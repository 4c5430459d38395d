/*
 * Drives the message, input, colour, file and wait dialogs through the free functions that callers
 * use, and checks both what was on screen and what came back. These functions go to the object
 * given to SetMessageDialogs: the real Qt dialogs in the fixture, a scripted one or none in the
 * later tests. A modal call returns only when answered, so a watcher is set up before it, reads
 * the open dialog into locals and then answers it. The wait window does not block and is worked
 * directly. The last test, on currency texts, uses no dialogs.
 */
#include "foundation/MessageDialogs.h"

#include "tests/ui/UiTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/foundation/FakeSystemctl.h"
#include "foundation/MessageBoxes.h"
#include "foundation/StartParams.h"
#include "ui/controls/mxVCL.h"
#include "ui/dialogs/MessageDialogForms.h"
#include "ui/dialogs/TforWaiting.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <optional>
#include <string>
#include <vector>

namespace {

using uitest::OnShown;

// The real dialogs are in use while the object lives.
class QtDialogs : public uitest::WidgetTest {
protected:
    void SetUp() override {
        uitest::WidgetTest::SetUp();
        SetMessageDialogs(&dialogs_);
    }
    // The global pointer is cleared while dialogs_ still exists, as the member is destroyed with
    // the fixture.
    void TearDown() override { SetMessageDialogs(nullptr); }

    TQtMessageDialogs dialogs_;
};

// What a dialog showed, read from inside its loop.
struct Seen {
    // These are copies and not widget pointers, so they can be compared after the call has
    // returned and the form is gone.
    std::string title;
    std::vector<std::string> buttons;
    // Index into buttons; it stays -1 if none of them has the focus.
    int focused = -1;
};

Seen Read(TMessageDialogForm* form) {
    Seen seen;
    seen.title = form->windowTitle().toStdString();
    for (std::size_t i = 0; i < form->Buttons().size(); ++i) {
        seen.buttons.push_back(form->Buttons()[i]->text().toStdString());
        // The form's focusWidget() is the child that was last given the focus inside it, so the
        // result does not depend on the window system having made the window active.
        if (form->focusWidget() == form->Buttons()[i]) seen.focused = static_cast<int>(i);
    }
    return seen;
}

TEST_F(QtDialogs, InputQueryOffersTheValueAndAnswersTheTextOrNothing) {
    struct Case {
        bool accept;
        bool answered;
        const char* value;  // afterwards
    } cases[] = {{true, true, "TORG_COM/SECOND"}, {false, false, "TORG_COM/MAIN"}};
    for (const Case& c : cases) {
        std::string offered;
        uitest::OnShown<QInputDialog> act([&](QInputDialog* dialog) {
            offered = dialog->textValue().toStdString();
            EXPECT_EQ(dialog->windowTitle().toStdString(), "Выберите");
            EXPECT_EQ(dialog->labelText().toStdString(), "TORG_COM/MAIN\nTORG_COM/SECOND");
            // The new text is set before either answer, so the rejected case shows that a typed
            // text is dropped and the caller's value stays "TORG_COM/MAIN".
            dialog->setTextValue("TORG_COM/SECOND");
            if (c.accept) {
                dialog->accept();
            } else {
                dialog->reject();
            }
        });
        // The value goes both ways: it is the text first offered and, after acceptance, the text
        // entered. It is therefore set anew for each case.
        std::string value = "TORG_COM/MAIN";
        EXPECT_EQ(InputQuery("Выберите", "TORG_COM/MAIN\nTORG_COM/SECOND", value), c.answered);
        EXPECT_EQ(offered, "TORG_COM/MAIN");
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(QtDialogs, CaptionsButtonsAndFocus) {
    struct Case {
        TMsgDlgType type;
        // A caption of the caller's own replaces the title that belongs to the type: the first
        // case shows "Своё", while another mtError case shows "Ошибка".
        const char* caption;
        // The flags form a set, and the buttons come in the dialog's own order, not the order
        // written: mbRetry | mbIgnore | mbAbort gives "Прервать", "Повторить", "Продолжить". 0x7FF
        // has eleven bits set and gives eleven buttons.
        TMsgDlgButtons buttons;
        // Counts the buttons actually shown, from 0: with Yes, No and Cancel, index 2 is "Отмена".
        int focusIndex;
        Seen expected;
        int press;  // button index, -1 closes the dialog
        // The value of the pressed button. Closing the window gives mrCancel even where no Cancel
        // button was offered, as the last case shows with Yes and No only.
        int answer;
    } cases[] = {
        {TMsgDlgType::mtError, "Своё", mbOK, 0, {"Своё", {"OK"}, 0}, 0, mrOk},
        {TMsgDlgType::mtWarning, "", mbOK | mbCancel, 1, {"Предупреждение", {"OK", "Отмена"}, 1}, 1, mrCancel},
        {TMsgDlgType::mtConfirmation,
         "",
         mbYes | mbNo | mbCancel,
         2,
         {"Подтверждение", {"Да", "Нет", "Отмена"}, 2},
         1,
         mrNo},
        // An index past the last button gives no button the focus explicitly.
        {TMsgDlgType::mtInformation,
         "",
         mbYes | mbNo | mbCancel,
         5,
         {"Информация", {"Да", "Нет", "Отмена"}, -1},
         0,
         mrYes},
        {TMsgDlgType::mtError,
         "",
         0x7FF,
         10,
         {"Ошибка",
          {"Да", "Нет", "OK", "Отмена", "Прервать", "Повторить", "Продолжить", "Все", "Нет для всех", "Да для всех",
           "Справка"},
          10},
         7,
         mrAll},
        {TMsgDlgType::mtConfirmation,
         "",
         mbRetry | mbIgnore | mbAbort | mbNoToAll | mbYesToAll,
         0,
         {"Подтверждение", {"Прервать", "Повторить", "Продолжить", "Нет для всех", "Да для всех"}, 0},
         4,
         mrYesToAll},
        {TMsgDlgType::mtWarning, "", mbYes | mbNo, 0, {"Предупреждение", {"Да", "Нет"}, 0}, -1, mrCancel},
    };
    for (const Case& c : cases) {
        Seen seen;
        // The form is read before the button is pressed, since the press ends the dialog.
        OnShown<TMessageDialogForm> act([&](TMessageDialogForm* form) {
            seen = Read(form);
            if (c.press < 0)
                form->close();
            else
                form->Buttons()[static_cast<std::size_t>(c.press)]->click();
        });
        // Outside service mode the quiet variant asks like the plain one, so exactly one window is
        // expected.
        EXPECT_EQ(MessageDlgQuiet("Текст вопроса", c.caption, c.type, c.buttons, c.focusIndex), c.answer)
            << c.expected.title;
        EXPECT_EQ(act.Shown(), 1);
        EXPECT_EQ(seen.title, c.expected.title);
        EXPECT_EQ(seen.buttons, c.expected.buttons) << c.expected.title;
        EXPECT_EQ(seen.focused, c.expected.focused) << c.expected.title;
    }
}

TEST_F(QtDialogs, TheDialogStaysOnTopAndShowsTheText) {
    bool onTop = false;
    std::string text;
    OnShown<TMessageDialogForm> act([&](TMessageDialogForm* form) {
        onTop = form->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        text = form->findChild<QLabel*>("Message")->text().toStdString();
        form->Buttons().front()->click();
    });
    MessageDlgDelayed("Строка 1\r\nСтрока 2", "", TMsgDlgType::mtInformation, mbOK, 0);
    EXPECT_TRUE(onTop);
    // The carriage return and line feed reach the label unchanged.
    EXPECT_EQ(text, "Строка 1\r\nСтрока 2");
}

TEST_F(QtDialogs, TheCheckBoxShowsTheStateAndGivesItBack) {
    struct Case {
        bool bold;
        bool checkedBefore;
        bool click;
        int press;
        int answer;
        bool checkedAfter;
    } cases[] = {
        {true, false, true, 0, mrOk, true},
        {false, true, false, 1, mrCancel, true},
        {false, true, true, 1, mrCancel, false},  // the state comes back whatever the answer
    };
    for (const Case& c : cases) {
        // Both start as the opposite of what is expected, so a callback that never ran, or read
        // nothing, fails the checks below.
        bool shownChecked = !c.checkedBefore;
        bool shownBold = !c.bold;
        std::string caption;
        OnShown<TMessageDialogForm> act([&](TMessageDialogForm* form) {
            ASSERT_NE(form->CheckBox(), nullptr);
            shownChecked = form->CheckBox()->isChecked();
            shownBold = form->CheckBox()->font().bold();
            caption = form->CheckBox()->text().toStdString();
            if (c.click) form->CheckBox()->click();
            form->Buttons()[static_cast<std::size_t>(c.press)]->click();
        });
        // Passed in as the box's first state and written back at the end. In the third case it
        // goes in true, the click clears the box, and it comes back false although the answer is
        // Cancel.
        bool checked = c.checkedBefore;
        EXPECT_EQ(MessageDlgCheckQuiet("Удалить?", "", TMsgDlgType::mtConfirmation, mbOK | mbCancel, 0,
                                       "Больше не спрашивать", c.bold, checked),
                  c.answer);
        EXPECT_EQ(caption, "Больше не спрашивать");
        EXPECT_EQ(shownChecked, c.checkedBefore);
        EXPECT_EQ(shownBold, c.bold);
        EXPECT_EQ(checked, c.checkedAfter);
    }
}

TEST_F(QtDialogs, AWideCheckBoxCaptionWidensTheDialog) {
    // Shows one dialog with the given check box caption and returns the dialog's width; the box's
    // own width comes back through checkWidth. Both are read while the form is open.
    auto widthWith = [](const std::string& checkCaption, int& checkWidth) {
        int width = 0;
        OnShown<TMessageDialogForm> act([&](TMessageDialogForm* form) {
            width = form->width();
            checkWidth = form->CheckBoxWidth();
            form->Buttons().front()->click();
        });
        bool checked = false;
        MessageDlgCheck("Да?", "", TMsgDlgType::mtConfirmation, mbOK, 0, checkCaption, true, checked);
        return width;
    };
    // Long enough for the check box, and not the short question or the button, to decide the
    // dialog's width.
    const std::string wide(120, 'W');
    int narrowCheck = 0, wideCheck = 0;
    const int narrow = widthWith("Ок", narrowCheck);
    const int widened = widthWith(wide, wideCheck);
    // The caption is asked for in bold, so the expected width must be measured in bold too; the
    // plain font would give another number.
    QFont bold = QApplication::font();
    bold.setBold(true);
    EXPECT_GT(narrowCheck, 20);
    // The box takes the width of its caption plus 20 for the part beside the text.
    EXPECT_EQ(wideCheck, TextWidthForFont(wide, &bold) + 20);
    EXPECT_GT(widened, narrow);
    // The dialog has to hold the box with 16 on either side.
    EXPECT_GE(widened, wideCheck + 2 * 16);
}

TEST_F(QtDialogs, SelectColorOpensOnTheColourAndGivesTheChoice) {
    struct Case {
        bool accept;
        // Red is in the low byte and blue in the third, the reverse of the usual RGB notation:
        // QColor(0x10, 0x20, 0x30) comes back as 0x00302010.
        std::uint32_t result;
        bool chosen;
    } cases[] = {{true, 0x00302010, true}, {false, 0x00FF8000, false}};
    for (const Case& c : cases) {
        QColor offered;
        OnShown<QColorDialog> act([&](QColorDialog* dialog) {
            offered = dialog->currentColor();
            // Another colour is picked before either answer, so the rejected case proves that the
            // caller's colour is left alone.
            dialog->setCurrentColor(QColor(0x10, 0x20, 0x30));
            if (c.accept)
                dialog->accept();
            else
                dialog->reject();
        });
        std::uint32_t colour = 0x00FF8000;  // blue 0xFF, green 0x80, red 0
        EXPECT_EQ(SelectColor(colour), c.chosen);
        EXPECT_EQ(offered, QColor(0x00, 0x80, 0xFF));
        EXPECT_EQ(colour, c.result);
    }
}

// The file dialog shows each filter's patterns once, whether its description names them already
// or not, in an open and a save dialog alike.
TEST_F(QtDialogs, TheFileDialogShowsEachFiltersPatternsOnce) {
    const struct {
        // Descriptions and patterns alternate, parted by "|", with ";" between the patterns of one
        // filter. Qt wants them as "description (patterns)" with spaces between. Brackets that
        // already name the same patterns, letter case and spacing aside, are replaced: "Описание
        // (*.auc)|*.AUC" gives "Описание (*.AUC)". Brackets naming others are kept and the
        // patterns added: "Список (*.AUC) (*.TXT)". A description with no patterns after it passes
        // unchanged.
        const char* filter;
        QStringList shown;
    } cases[] = {
        {"Список аукционов (*.AUC)|*.AUC", {"Список аукционов (*.AUC)"}},
        {"Список аукционов|*.AUC", {"Список аукционов (*.AUC)"}},
        {"Описание (*.auc)|*.AUC", {"Описание (*.AUC)"}},
        {"Таблицы|*.xls;*.xlsx", {"Таблицы (*.xls *.xlsx)"}},
        {"Таблицы (*.xls; *.xlsx)|*.xls;*.xlsx", {"Таблицы (*.xls *.xlsx)"}},
        {"Тексты|*.txt|Все файлы (*.*)|*.*", {"Тексты (*.txt)", "Все файлы (*.*)"}},
        {"Список (*.AUC)|*.TXT", {"Список (*.AUC) (*.TXT)"}},
        {"Все файлы (*.*)", {"Все файлы (*.*)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        // The conversion is checked by itself first, then as the dialog's own list, so a failure
        // tells which of the two steps went wrong.
        EXPECT_EQ(ToolkitFileFilters(c.filter), c.shown);
        for (const bool save : {false, true}) {
            const testsupport::TempDir folder;
            QStringList shown;
            OnShown<QFileDialog> read([&](QFileDialog* dialog) {
                shown = dialog->nameFilters();
                // Rejecting the dialog makes ChooseFileName return no name.
                dialog->reject();
            });
            EXPECT_EQ(ChooseFileName({save, "Открыть список товаров", folder.path().string(), "", c.filter}),
                      std::nullopt);
            EXPECT_EQ(read.Shown(), 1);
            EXPECT_EQ(shown, c.shown) << (save ? "save" : "open");
        }
    }
}

TEST_F(QtDialogs, TheWaitWindowSetsItsStopFlagHoweverItIsClosed) {
    struct Case {
        const char* how;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*stop)(TforWaiting&);
    } cases[] = {
        {"stop button", [](TforWaiting& w) { w.SpeedButton1->click(); }},
        {"closed", [](TforWaiting& w) { w.close(); }},
    };
    for (const Case& c : cases) {
        // The call returns at once with the window open, so no watcher is needed. The caller owns
        // the window and polls Stopped() while it works.
        std::unique_ptr<TWaitWindow> opened = OpenWaitWindow("Выполняется запрос");
        // Callers see only TWaitWindow; the cast reaches the widgets, while opened stays the
        // owner.
        auto* window = dynamic_cast<TforWaiting*>(opened.get());
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isModal());
        EXPECT_EQ(window->windowTitle().toStdString(), "Ожидание процесса");
        EXPECT_EQ(window->lbPrompt->text().toStdString(), "Выполняется запрос");
        EXPECT_EQ(window->SpeedButton1->toolTip().toStdString(), "Прервать процесс");
        EXPECT_EQ(window->size(), QSize(248, 50));
        opened->SetTicker("00:07");
        EXPECT_EQ(window->lbTicker->text().toStdString(), "00:07");
        EXPECT_FALSE(opened->Stopped());
        // Either way the window is hidden but the object lives on, so the flag can still be read.
        c.stop(*window);
        EXPECT_TRUE(opened->Stopped()) << c.how;
        EXPECT_FALSE(window->isVisible()) << c.how;
    }
}

TEST_F(QtDialogs, QuietTwinsAnswerOkAtOnceInServiceMode) {
    // The recorder would answer IDNO, so the IDOK below can only come from the quiet call itself.
    TRecordedMessageBoxes boxes(IDNO);
    SetMessageBoxes(&boxes);
    // Watches for a widget of whatever class, so a dialog shown in service mode would be counted.
    OnShown<QWidget> anyWindow([](QWidget*) {});
    {
        // Service mode lasts to the end of this block; the checks after it rely on its being off
        // again.
        ServiceModeOn service;
        ASSERT_TRUE(service.On());
        // The answer is mrOk although only Yes and No were offered, so callers of the quiet
        // variants have to expect a value that matches no button.
        EXPECT_EQ(MessageDlgQuiet("?", "", TMsgDlgType::mtConfirmation, mbYes | mbNo, 1), mrOk);
        // Both states are tried, because a single one could not tell "left as it was" from "set to
        // a fixed value".
        for (bool state : {false, true}) {
            bool checked = state;
            EXPECT_EQ(
                MessageDlgCheckQuiet("?", "", TMsgDlgType::mtConfirmation, mbYes | mbNo, 1, "Флаг", false, checked),
                mrOk);
            EXPECT_EQ(checked, state);
        }
        EXPECT_EQ(MessageBoxQuiet("?", "Заголовок", MB_YESNO), IDOK);
    }
    EXPECT_EQ(anyWindow.Shown(), 0);
    EXPECT_TRUE(boxes.Shown().empty());

    EXPECT_EQ(MessageBoxQuiet("Текст", "Заголовок", MB_YESNO), IDNO);  // out of service mode the box asks
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, "Заголовок");
    // The recorder is a local object, so the global pointer to it is cleared before it is
    // destroyed.
    SetMessageBoxes(nullptr);
}

TEST(ScriptedDialogs, RecordTheQuestionAndAnswerFromTheScript) {
    TScriptedMessageDialogs scripted;
    SetMessageDialogs(&scripted);
    // One scripted answer: the button value and the state the check box is left in. It is used by
    // the first question.
    scripted.Script({mrNo, true});
    bool checked = false;
    EXPECT_EQ(MessageDlgCheckQuiet("Текст", "", TMsgDlgType::mtWarning, mbYes | mbNo, 1, "Флаг", true, checked), mrNo);
    EXPECT_TRUE(checked);
    EXPECT_EQ(MessageDlgQuiet("Ещё", "Своё", TMsgDlgType::mtError, mbOK, 0), mrOk);  // the script is used up
    ASSERT_EQ(scripted.Asked().size(), 2u);
    const TMessageDlgRequest first = scripted.Asked()[0];
    EXPECT_EQ(first.caption, "Предупреждение");
    EXPECT_EQ(first.buttons, mbYes | mbNo);
    EXPECT_EQ(first.focusIndex, 1);
    // The check box caption is optional in the record: it is present for a question asked with a
    // box and absent for one without, as the second question shows.
    EXPECT_EQ(first.checkCaption.value_or(""), "Флаг");
    EXPECT_TRUE(first.checkBold);
    EXPECT_EQ(scripted.Asked()[1].caption, "Своё");
    EXPECT_FALSE(scripted.Asked()[1].checkCaption.has_value());

    // Stands in for a user who stops the wait: Stopped() is false after the first ticker text and
    // true after the second.
    scripted.StopWaitAfterTickers(2);
    {
        // The inner block destroys the wait window, which marks its record closed. The record
        // itself belongs to scripted and can be read afterwards.
        std::unique_ptr<TWaitWindow> wait = OpenWaitWindow("Запрос");
        ASSERT_NE(wait, nullptr);
        wait->SetTicker("00:01");
        EXPECT_FALSE(wait->Stopped());
        wait->SetTicker("00:02");
        EXPECT_TRUE(wait->Stopped());
    }
    ASSERT_EQ(scripted.WaitWindows().size(), 1u);
    EXPECT_EQ(scripted.WaitWindows()[0].prompt, "Запрос");
    EXPECT_EQ(scripted.WaitWindows()[0].tickers, (std::vector<std::string>{"00:01", "00:02"}));
    EXPECT_TRUE(scripted.WaitWindows()[0].closed);
    SetMessageDialogs(nullptr);
}

TEST(ScriptedDialogs, WithoutDialogsNothingIsShown) {
    // With no dialogs installed the calls still return: a question gives mrCancel, the check state
    // and the colour stay as passed in, and the wait window is null, which a caller must test
    // before using it.
    SetMessageDialogs(nullptr);
    bool checked = true;
    EXPECT_EQ(MessageDlgCheck("?", "", TMsgDlgType::mtWarning, mbOK, 0, "Флаг", false, checked), mrCancel);
    EXPECT_TRUE(checked);
    std::uint32_t colour = 5;
    EXPECT_FALSE(SelectColor(colour));
    EXPECT_EQ(colour, 5u);
    EXPECT_EQ(OpenWaitWindow("Запрос"), nullptr);
}

TEST(CurrencyEntry, TryStrToCurrAcceptsOnlyAWholeNumber) {
    struct Case {
        const char* text;
        bool accepted;
        // Ten-thousandths: "12" is 120000, and "1e2", which is 100, is 1000000. Spaces around the
        // number are accepted, while "1e" with no exponent digits is not.
        std::int64_t raw;
    } cases[] = {
        {"12", true, 120000}, {" -3 ", true, -30000}, {"1e2", true, 1000000}, {"0", true, 0},
        {"12a", false, 0},    {"", false, 0},         {"abc", false, 0},      {"1e", false, 0},
    };
    for (const Case& c : cases) {
        // Starts at 77, a value no case expects, to show that a refused text such as "12a" sets
        // the result to 0 and does not leave it as it was.
        Currency value = Currency::FromRaw(77);
        EXPECT_EQ(mxTryStrToCurr(c.text, value), c.accepted) << c.text;
        EXPECT_EQ(value.raw, c.raw) << c.text;
        // The second function must agree with the first on each text, both in its answer and in
        // the value it leaves.
        Currency twin = Currency::FromRaw(77);
        EXPECT_EQ(mxTryStrToCurr2(c.text, twin), c.accepted) << c.text;
        EXPECT_EQ(twin, value) << c.text;
    }
    EXPECT_EQ(mxCurrToStr(Currency::FromRaw(125000)), mxCurrToStr2(Currency::FromRaw(125000)));
}

}  // namespace
