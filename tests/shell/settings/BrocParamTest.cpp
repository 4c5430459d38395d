// The trader's preferences dialog before and after logon: what it shows and hides, what it takes
// into the record, the pages its opener asks for, the key store's password, "Сохранить", the
// key-store folder and the quotes button's signal.
#include "shell/settings/TBroc_Param.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "crypto/autorize_tarvo.h"
#include "foundation/FormatSettings.h"
#include "foundation/MessageBoxes.h"
#include "foundation/MessageDialogs.h"
#include "foundation/StartParams.h"
#include "session/client/TTorgClientParams.h"
#include "session/client/TTorgSessionValues.h"
#include "session/client/T_tuz_shi_user.h"
#include "tests/session/LocalStoreFixtures.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/controls/Sound.h"
#include "ui/controls/Tu_ed1.h"

namespace {

// Puts the session globals into a known state around each test and replaces message boxes, file
// dialogs and sounds with recorders. The dialog works on the global TorgClientParams, so a test
// sets the record first, builds the form second and checks the record or the recorders last.
class BrocParam : public uitest::WidgetTest {
protected:
    void SetUp() override {
        uitest::WidgetTest::SetUp();
        // A skip raised in the base SetUp just returns from that function, so without this check
        // the setup below would still run.
        if (IsSkipped()) return;
        TorgSessionValues() = TTorgSessionValues{};
        // The record is a global that outlives each test, so it is reset here and again in
        // TearDown. Otherwise a prefix or sum typed in one test would show up in the next dialog.
        TorgClientParams = TTorgClientParams{};
        shi_user_create();
        SetMessageBoxes(&boxes);
        SetMessageDialogs(&dialogs);
        // The lambda holds this fixture's address, which is why TearDown removes the recorder
        // first.
        SetSoundRecorder([this](const TSound& sound) { sounds.push_back(sound); });
    }
    void TearDown() override {
        SetSoundRecorder(nullptr);
        SetMessageDialogs(nullptr);
        SetMessageBoxes(nullptr);
        // The key store made by the password test is released here, so no test inherits another's
        // store.
        autorize_tarvo_free();
        shi_user_free();
        TorgClientParams = TTorgClientParams{};
    }
    // Sets the flag alone and contacts no server. Tests call it before they build the dialog,
    // whose enabled and hidden controls depend on it.
    static void LogOn() { shi_user_get()->entered = true; }
    // Typed key by key, letters beyond ASCII too.
    static void Type(QLineEdit* edit, const QString& text) {
        edit->clear();
        for (const QChar c : text) {
            // The character travels in the event's text and the key code stays unknown, so Latin
            // and Cyrillic letters take the same path. Unlike setText, a key press goes through
            // the edit's own input handling, such as its mask and length limit.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            // sendEvent delivers at once, so the event can live on the stack.
            QApplication::sendEvent(edit, &press);
        }
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const TRecordedMessageBoxes::Box& box : boxes.Shown()) texts.push_back(box.text);
        return texts;
    }

    testsupport::TempDir dir;
    // Declared after dir because members are built in order and this one needs the folder's path.
    // The key-store folder test relies on it: a folder inside dir is written relative to the
    // program.
    ProgramIn program{dir.path().string()};
    // Boxes are answered IDCANCEL, which to the missing-key warning means carry on, so that
    // warning does not keep the dialog open after btOK.
    TRecordedMessageBoxes boxes{IDCANCEL};
    TScriptedMessageDialogs dialogs;
    std::vector<TSound> sounds;
};

TEST_F(BrocParam, ShowsItsPagesAndControls) {
    TBroc_Param form;
    EXPECT_EQ(form.windowTitle().toStdString(), "Параметры и Установки");
    std::vector<std::string> pages;
    for (int n = 0; n < form.pcOptions->count(); ++n) pages.push_back(form.pcOptions->tabText(n).toStdString());
    EXPECT_EQ(pages, (std::vector<std::string>{"Общие", "ЭЦП", "Вид", "Экспорт", "Разное", "Интернет"}));
    EXPECT_EQ(form.acSave->text().toStdString(), "Сохранить");
    EXPECT_EQ(form.btCancel->toolTip().toStdString(), "Выйти без установки настроек");
    EXPECT_EQ(form.btOK->toolTip().toStdString(), "Установить настройки на время сеанса");
    EXPECT_FALSE(form.cbAutoFormsRestore->isEnabled());
    EXPECT_TRUE(form.cbAutoFormsRestore->isTristate());
}

// The minutes field shows the number alone: the places the number leaves free show no mask
// character ("60_" was shown for 60).
TEST_F(BrocParam, TheMinutesFieldShowsItsNumberWithoutMaskCharacters) {
    // Numbers of two, one and three digits leave a different count of free places in the field.
    for (const int minutes : {60, 5, 120}) {
        TorgClientParams.shmonperiod = minutes;
        TBroc_Param form;
        form.show();
        const QString shown = form.meShMonPeriod->displayText();
        EXPECT_FALSE(shown.contains(QLatin1Char('_'))) << shown.toStdString();
        // Trimmed because the free places may show as blanks around the number.
        EXPECT_EQ(shown.trimmed().toStdString(), std::to_string(minutes));
        form.close();
    }
}

TEST_F(BrocParam, BeforeLogonTheSumIsHiddenAndNeverTaken) {
    TorgClientParams.msummext = 12345;
    TBroc_Param form;
    form.show();
    EXPECT_TRUE(form.ed_msumm_ext->isHidden());
    EXPECT_TRUE(form.lb_msumm_ext->isHidden());
    EXPECT_TRUE(form.gbFixed->isEnabled());
    EXPECT_TRUE(form.edCryptoPath->isEnabled());
    EXPECT_FALSE(form.edEcpPass->isEnabled());
    // The value lies far beyond the limit. The call below still returns true and the record keeps
    // 12345, so the hidden field is neither checked nor taken.
    form.ed_msumm_ext->SetAsFloat(1e20);
    EXPECT_TRUE(form.TorgClientParamsFromForm());
    EXPECT_EQ(TorgClientParams.msummext, 12345);
    form.close();
}

TEST_F(BrocParam, AfterLogonTheSumIsShownInUnitsAndTheLimitRefused) {
    LogOn();
    // A denominator whose limit the edit's twelve characters can hold.
    TorgClientParams.defdenomcen = 1e6;
    // The stored sum is units × denominator × 10000: 1 × 1e6 × 10000 = 10'000'000'000.
    TorgClientParams.msummext = 10'000'000'000;  // 1 unit
    TBroc_Param form;
    form.show();
    EXPECT_FALSE(form.ed_msumm_ext->isHidden());
    EXPECT_FALSE(form.gbFixed->isEnabled());
    EXPECT_FALSE(form.edCryptoPath->isEnabled());
    EXPECT_TRUE(form.edEcpPass->isEnabled());
    EXPECT_DOUBLE_EQ(form.ed_msumm_ext->GetAsFloat(), 1.0);
    // The limit as the edit's two decimals reach it, and just below.
    const double limit = std::ceil(922337203685477.58 / TorgClientParams.denom_cen_get() * 100) / 100;
    // With the denominator 1e6 the quotient is 922337203.68547…, so rounding up to two decimals
    // gives 922337203.69, which is refused, and rounding down gives 922337203.68, which is taken.
    const double below = std::floor(922337203685477.58 / TorgClientParams.denom_cen_get() * 100) / 100;
    struct Case {
        double value;
        bool taken;
    };
    // The order matters for the checks after the loop: the three refused values leave the record
    // alone, and 2.5 comes last so that its value is the one left in it. The negative limit is
    // refused like the positive one.
    for (const Case& c :
         {Case{limit, false}, Case{limit * 2, false}, Case{-limit, false}, Case{below, true}, Case{2.5, true}}) {
        SCOPED_TRACE(c.value);
        form.ed_msumm_ext->SetAsFloat(c.value);
        SCOPED_TRACE(form.ed_msumm_ext->text().toStdString());
        EXPECT_EQ(form.TorgClientParamsFromForm(), c.taken);
    }
    // 2.5 × 1e6 × 10000, from the last case.
    EXPECT_EQ(TorgClientParams.msummext, 25'000'000'000);
    // One box for each refused value, none for the two that were taken.
    ASSERT_EQ(boxes.Shown().size(), 3u);
    // rfind with position 0 tests the beginning of the text alone, since the amount that follows
    // depends on the denominator. The next test checks a whole message.
    EXPECT_EQ(boxes.Shown()[0].text.rfind("Максимальная сумма, отображаемая с копейками\r\nне должна превышать ", 0),
              0u);
    form.close();
}

// The sum shows whole with its kopecks and grouped, and a save takes back what it showed: the
// exponent form of twelve digits showed "1.00000000000E+12" and cut a larger sum's last digits.
// The refusal names the limit whole too.
TEST_F(BrocParam, TheSumShowsWholeAndGroupedAndASaveKeepsIt) {
    LogOn();
    // The dialog writes the sum with the format settings' decimal separator, so the expected texts
    // have their point replaced by it and hold under other separators too.
    const std::string point(1, FormatDecimalSeparator());
    const struct {
        double denom;
        std::int64_t msummext;
        const char* shown;
    } cases[] = {
        {1, 10'000'000'000'000'000, "1 000 000 000 000.00"},
        {1, 12'345'678'901'234'500, "1 234 567 890 123.45"},
        {100, 1'234'560'000, "1 234.56"},
        {1, 0, "0.00"},
    };
    // The stored value is again units × denominator × 10000, so 1'234'560'000 with the denominator
    // 100 shows as 1 234.56. Each pass takes the form untouched, and the record must come back
    // equal to the last digit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        TorgClientParams.defdenomcen = c.denom;
        TorgClientParams.msummext = c.msummext;
        TBroc_Param form;
        form.show();
        QString expected = QString::fromUtf8(c.shown);
        expected.replace(QLatin1Char('.'), QString::fromStdString(point));
        EXPECT_EQ(form.ed_msumm_ext->text().trimmed(), expected);
        EXPECT_TRUE(form.TorgClientParamsFromForm());
        EXPECT_EQ(TorgClientParams.msummext, c.msummext);
        form.close();
    }
    TorgClientParams.defdenomcen = 1e6;
    TBroc_Param form;
    form.show();
    // 1e12 units fit when the denominator is 1, as the first case showed, but exceed 922 337
    // 203.68 when it is 1e6.
    form.ed_msumm_ext->SetAsFloat(1e12);
    EXPECT_FALSE(form.TorgClientParamsFromForm());
    // The fixture's recorder has run since the start of the test, so a single box also proves that
    // the passes above raised none.
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text,
              "Максимальная сумма, отображаемая с копейками\r\nне должна превышать 922 337 203" + point + "68");
    form.close();
}

// One input and its effect: type changes the shown form, and check reads the globals after the
// form has been taken, which is why it gets no argument.
struct TypedCase {
    const char* what;
    std::function<void(TBroc_Param&)> type;
    std::function<void()> check;
};

TEST_F(BrocParam, TypedTextsAreTakenByTheRecordsRules) {
    // Letters in the minutes field end as 60 and a negative export period as 0. The prefix is put
    // in upper case and cut to eight characters, not bytes: "счётabcdef" becomes "СЧЁТABCD", which
    // is twelve bytes in UTF-8. A partly checked box is stored as 2, although Qt's own value for
    // that state is 1.
    const std::vector<TypedCase> cases{
        {"period letters", [](TBroc_Param& f) { Type(f.meShMonPeriod, "abc"); },
         [] { EXPECT_EQ(TorgClientParams.shmonperiod, 60); }},
        {"period", [](TBroc_Param& f) { Type(f.meShMonPeriod, "15"); },
         [] { EXPECT_EQ(TorgClientParams.shmonperiod, 15); }},
        {"export period negative", [](TBroc_Param& f) { f.edCashWritePeriod->setText("-5"); },
         [] { EXPECT_EQ(TorgClientParams.cashwriteperiod, 0); }},
        {"prefix lower case", [](TBroc_Param& f) { Type(f.edSchetPrefix, "abc/001/"); },
         [] { EXPECT_EQ(TorgClientParams.schetprefix, "ABC/001/"); }},
        {"prefix counts characters", [](TBroc_Param& f) { Type(f.edSchetPrefix, "счётabcdef"); },
         [] { EXPECT_EQ(TorgClientParams.schetprefix, "СЧЁТABCD"); }},
        {"quotes per lot", [](TBroc_Param& f) { f.rgSummShowLot->button(1)->setChecked(true); },
         [] { EXPECT_TRUE(TorgClientParams.summshowlot); }},
        {"forms on request", [](TBroc_Param& f) { f.cbAutoFormsRestore->setCheckState(Qt::PartiallyChecked); },
         [] { EXPECT_EQ(TorgClientParams.autoformsrestore, 2); }},
        {"home page", [](TBroc_Param& f) { Type(f.edMainPage, "https://example.org/"); },
         [] { EXPECT_EQ(MainURL, "https://example.org/"); }},
    };
    // The record is not reset between passes, so each form opens with what the earlier ones left,
    // and a check looks just at the field its case changed.
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.what);
        TBroc_Param form;
        form.show();
        c.type(form);
        EXPECT_TRUE(form.TorgClientParamsFromForm());
        c.check();
        form.close();
    }
}

TEST_F(BrocParam, PageCodesOpenTheirPageAndField) {
    struct Case {
        int code;
        const char* page;
        const char* focus;
    };
    // The password field is disabled before logon, and a disabled widget cannot take the focus
    // that code -3 must give it.
    LogOn();
    // The negative codes pick a page and, for -3 and -1, a field on it. 0 and the unknown 5 both
    // open tsCommon. An empty focus means that the case does not check it.
    for (const Case& c : {Case{-3, "tsEcp", "edEcpPass"}, Case{-2, "tsView", ""},
                          Case{-1, "tsEcp", "cbZavDSignKeyIdent"}, Case{0, "tsCommon", ""}, Case{5, "tsCommon", ""}}) {
        SCOPED_TRACE(c.code);
        TBroc_Param form;
        std::string page;
        std::string focus;
        // ShowAtPage returns after the dialog has closed, so the page and the focus are read in
        // this callback while it is open. The click on btCancel then ends the call, giving
        // Rejected.
        uitest::OnShown<TBroc_Param> act([&](TBroc_Param* shown) {
            page = shown->pcOptions->currentWidget()->objectName().toStdString();
            if (QWidget* focused = shown->focusWidget()) focus = focused->objectName().toStdString();
            shown->btCancel->click();
        });
        EXPECT_EQ(form.ShowAtPage(c.code), QDialog::Rejected);
        EXPECT_EQ(page, c.page);
        if (*c.focus) {
            EXPECT_EQ(focus, c.focus);
        }
    }
}

TEST_F(BrocParam, CurrencyNotInTheListIsInsertedAndTheComboDisabled) {
    // There is no logon here, so the day's list is empty and the stored unit becomes the single
    // entry. The combo is disabled because there is nothing else to choose.
    TorgClientParams.moneyuevalut = "EUR|Евро";
    TBroc_Param form;
    form.show();
    ASSERT_EQ(form.CB_UEValut->count(), 1);
    EXPECT_EQ(form.CB_UEValut->currentText().toStdString(), "EUR|Евро");
    EXPECT_FALSE(form.CB_UEValut->isEnabled());
    form.close();
}

TEST_F(BrocParam, KeyStoreIsRecreatedOnlyForAChangedPassword) {
    struct Case {
        const char* stored;
        const char* typed;
        bool recreated;
    };
    LogOn();
    // A store made anew names its file in the log; the old one's address proves nothing, the
    // allocator may hand it to the new one.
    LogLines log;
    // The second case types the very password that an empty one stands for, so nothing has changed
    // and the store is kept. Going from "old" to an empty field is a change, and the new store
    // gets that default password.
    for (const Case& c : {Case{"", "", false}, Case{"", "46093175", false}, Case{"", "new", true},
                          Case{"old", "old", false}, Case{"old", "", true}}) {
        SCOPED_TRACE(std::string(c.stored) + "/" + c.typed);
        autorize_tarvo_free();
        autorize_tarvo_create(c.stored);
        // The mark is taken after the first store has logged its own line, so only lines written
        // by the dialog are counted below.
        const std::size_t made = log.Size();
        TBroc_Param form;
        form.show();
        form.edEcpPass->setText(c.typed);
        form.btOK->click();
        EXPECT_FALSE(form.isVisible());
        ASSERT_NE(autorize_tarvo(), nullptr);
        // The count starts at the mark, so any hit means btOK made a new store.
        EXPECT_EQ(log.Containing("|Система хранения криптоключей: ", made) > 0, c.recreated) << log.Dump();
        if (c.recreated) {
            EXPECT_EQ(autorize_tarvo()->Password(), *c.typed ? c.typed : "46093175");
        }
    }
}

TEST_F(BrocParam, SaveWritesTheFileAndNamesIt) {
    TBroc_Param form;
    form.show();
    Type(form.edSchetPrefix, "xyz/002/");
    form.acSave->trigger();
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0], "Настройки сохранены в файле\r\n" + TorgClientParams.iniFileName);
    EXPECT_TRUE(form.isVisible());
    // With the field emptied in memory, the prefix can only come back from the file. It returns in
    // upper case, as the dialog stored it.
    TorgClientParams.schetprefix.clear();
    LoadTorgClientParams();
    EXPECT_EQ(TorgClientParams.schetprefix, "XYZ/002/");
    form.close();
}

TEST_F(BrocParam, KeyStoreFolderInsideTheProgramsFolderIsWrittenRelative) {
    struct Case {
        const char* chosen;
        const char* text;
    };
    // The program's folder is matched without regard to case, while the rest keeps the case
    // chosen: "/OPT/Term/Keys/" gives ".\Keys/". An ending slash is kept and a missing one added
    // as a backslash. "/opt/terminal" shares the first letters of "/opt/term" but is not inside
    // it, so it stays absolute.
    for (const Case& c : {Case{"/opt/term/keys", ".\\keys\\"}, Case{"/OPT/Term/Keys/", ".\\Keys/"},
                          Case{"/srv/keys", "/srv/keys\\"}, Case{"/opt/terminal", "/opt/terminal\\"}}) {
        SCOPED_TRACE(c.chosen);
        EXPECT_EQ(KeyStoreFolderText(c.chosen, "/opt/term"), c.text);
    }
    TBroc_Param form;
    form.show();
    // The scripted reply stands in for the user's choice and must be queued before the click that
    // asks for a folder.
    dialogs.ScriptFolder((dir.path() / "store").string());
    form.btCryptoPath->click();
    EXPECT_EQ(form.edCryptoPath->text().toStdString(), ".\\store\\");
    ASSERT_EQ(dialogs.FoldersAsked().size(), 1u);
    EXPECT_EQ(dialogs.FoldersAsked()[0].second, "Путь к хранилищу ключей");
    form.close();
}

TEST_F(BrocParam, QuotesButtonBeepsOnlyForCtrlAltRightPress) {
    TBroc_Param form;
    form.show();
    QTest::mouseClick(form.btCotir, Qt::LeftButton);
    // Neither a left click nor a right press with Ctrl alone may sound, so the recorder must still
    // be empty before the full combination is tried.
    QTest::mousePress(form.btCotir, Qt::RightButton, Qt::ControlModifier);
    EXPECT_TRUE(sounds.empty());
    QTest::mousePress(form.btCotir, Qt::RightButton, Qt::ControlModifier | Qt::AltModifier);
    // The signal is three tones in order, high, low, high. The whole vector is compared, so an
    // extra or missing tone fails too.
    const std::vector<TSound> expected{
        {TSound::Kind::Tone, 1300, 100, 0}, {TSound::Kind::Tone, 1000, 100, 0}, {TSound::Kind::Tone, 1300, 100, 0}};
    EXPECT_EQ(sounds, expected);
    form.close();
}

}  // namespace
