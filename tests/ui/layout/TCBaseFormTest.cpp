// The base window: the order in which a subclass's hooks run while it is made, instance names
// and the selection tail, the caption rule, the undrawn window until its first showing, the
// messages of the layout editor and of saving, the actions' states, closing and the controls
// of the two intermediate bases.
#include "ui/layout/TCBaseForm.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/SDSIniFiles.h"
#include "platform/AppMessages.h"
#include "session/client/TTorgClientParams.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/layout/LayoutTestForms.h"
#include "ui/controls/CoolBar.h"
#include "ui/controls/WindowUtils.h"
#include "ui/controls/mxMenus.h"
#include "ui/layout/TAction.h"
#include "ui/layout/TCBaseCustomDlgForm.h"
#include "ui/layout/FormLayoutStore.h"
#include "ui/layout/TCBaseData.h"

// A dialog window that records its steps and keeps one setting per instance.
class TOrderTestForm : public TTCBaseCustomDlgForm {
    Q_OBJECT
public:
    // The vector belongs to the test and must outlive the form. The overrides below can only run
    // once this constructor is done, because a virtual call from a base constructor would not
    // reach them, so steps_ is set before the first hook uses it.
    explicit TOrderTestForm(std::vector<std::string>* steps) : steps_(steps) {}

    // Both pointers stay null until CreateForm runs; Qt parents own the widgets behind them.
    QScrollArea* SB_Fields = nullptr;
    QLabel* LB_Price = nullptr;
    // Holds "нет" when the section has no saved value yet and "да" once a save has reached the
    // file.
    std::string loaded;   // the setting read by acLoadCFG
    int firstShows = 0;   // WM_APP_FIRST_SHOW handled
    int formApplied = 0;  // acAppFCApplyForm ran

protected:
    // Records itself before the base part, while CreateForm and FormCreate record after theirs.
    // The recorded order is that of the hooks, not of the work inside them.
    void InitFields() override {
        steps_->push_back("InitFields");
        TTCBaseCustomDlgForm::InitFields();
    }
    void CreateForm() override {
        // The base part runs first because the code below puts widgets into P_Controls and
        // connects the base's actions.
        TTCBaseCustomDlgForm::CreateForm();
        steps_->push_back("CreateForm");
        SB_Fields = new QScrollArea(P_Controls);
        SB_Fields->setObjectName("SB_Fields");
        // Made without a parent on purpose: setWidget hands the label to the scroll area, which
        // then owns and deletes it.
        LB_Price = new QLabel("Цена");
        SB_Fields->setWidget(LB_Price);
        (new QVBoxLayout(P_Controls))->addWidget(SB_Fields);
        // Replaced later during construction: with the caption "Заявки" given to Create,
        // acSetObjectProps already sees "Заявки" and not this title.
        setWindowTitle("Заявка");
        connect(acLoadCFG, &QAction::triggered, this, [this] {
            // CfgIni is open while this action runs and null again once the window is made, so a
            // setting has to be read here and copied into a field.
            loaded = CfgIni->ReadString(Section(), "saved", "нет");
            steps_->push_back("acLoadCFG " + InstName);
        });
        connect(acSaveCFG, &QAction::triggered, this, [this] {
            CfgIni->WriteString(Section(), "saved", "да");
            // The value must reach the disk now, since SavedSetting and the next window read the
            // file through objects of their own.
            CfgIni->UpdateFile();
            steps_->push_back("acSaveCFG");
        });
        // Records the title as it stands when the action fires, which shows that the caption is
        // applied before this step.
        connect(acSetObjectProps, &QAction::triggered, this,
                [this] { steps_->push_back("acSetObjectProps " + windowTitle().toStdString()); });
        connect(acSetDefFormColors, &QAction::triggered, this, [this] {
            // Colour and name share index 0 and are set together; the first test reads both back
            // after construction.
            FormColors[0] = 0x00FF00;
            FormColorNames[0] = "Покупка";
            steps_->push_back("acSetDefFormColors");
        });
        connect(acRefreshControls, &QAction::triggered, this, [this] { steps_->push_back("acRefreshControls"); });
        // Counted rather than added to steps, so the list of construction steps stays free of it.
        connect(acAppFCApplyForm, &QAction::triggered, this, [this] { ++formApplied; });
    }
    void InitAfterCreate() override { steps_->push_back("InitAfterCreate"); }
    void FormCreate() override {
        TTCBaseCustomDlgForm::FormCreate();
        steps_->push_back("FormCreate");
    }
    LResult HandleMessage(MessageId msg, WParam wParam, LParam lParam) override {
        // Counts the message and still passes it on, because the base has its own work to do on
        // the first showing.
        if (msg == WM_APP_FIRST_SHOW) ++firstShows;
        return TTCBaseCustomDlgForm::HandleMessage(msg, wParam, lParam);
    }

private:
    // Gives each instance a section of its own in the file of the class, such as "TABLE:NORMAL"
    // for the default instance.
    std::string Section() const { return "TABLE:" + InstName; }
    std::vector<std::string>* steps_;
};

namespace {

// Gives each test a program folder, the shared base data and an empty list of steps. Forms are
// locals of the test bodies, so they are destroyed before these members.
class TCBaseFormTest : public uitest::WidgetTest {
protected:
    void SetUp() override {
        uitest::WidgetTest::SetUp();
        // A skip raised in the base SetUp returns only from that call, so it is checked here
        // before anything else is built.
        if (IsSkipped()) return;
        data = std::make_unique<TTCBaseData>();
    }
    // No Qt owner is given, so the returned pointer alone owns the window. A test whose window
    // frees itself must release the pointer first, or the window would be deleted twice. An empty
    // instance name becomes "NORMAL".
    std::unique_ptr<TOrderTestForm> Make(const std::string& caption = {}, const std::string& instance = {}) {
        return std::unique_ptr<TOrderTestForm>(TTCBaseForm::Create<TOrderTestForm>(nullptr, caption, instance, &steps));
    }
    // The file is named after the class, without the instance.
    std::string SettingsFile() const { return program.dir.file("CONFIG/FORMS/TOrderTestForm.ini"); }
    // Opens the file afresh on every call, so it sees what was written to disk and not what a form
    // still holds. A missing value reads as an empty string.
    std::string SavedSetting() const { return TSDS_MemIniFile(SettingsFile()).ReadString("TABLE:NORMAL", "saved", ""); }

    // Declared first and so destroyed last: the folder outlives the base data.
    layouttest::ProgramFolder program;
    std::unique_ptr<TTCBaseData> data;
    std::vector<std::string> steps;
};

// Compares the whole list, so an extra, missing or moved step fails. The settings are loaded after
// the subclass has built its controls and connected its actions; otherwise acLoadCFG would fire
// with nobody listening.
TEST_F(TCBaseFormTest, ASubclassSeesItsHooksInTheConstructionOrder) {
    auto form = Make("Заявки", "");
    const std::vector<std::string> expected{
        "InitFields",
        "CreateForm",
        "InitAfterCreate",
        "acLoadCFG NORMAL",
        "acSetObjectProps Заявки",
        "acSetDefFormColors",
        // registration: the registry holds no layout, so the defaults and a refresh
        "acSetDefFormColors",
        "acRefreshControls",
        "FormCreate",
    };
    EXPECT_EQ(steps, expected);
    // The load step read through CfgIni, yet it is null now: the file is held only for the length
    // of that step, while its path stays in CfgFile.
    EXPECT_EQ(form->CfgIni, nullptr);
    EXPECT_EQ(form->CfgFile, SettingsFile());
    EXPECT_EQ(form->FormColors[0], 0x00FF00);
    EXPECT_EQ(form->FormColorNames[0], "Покупка");
    EXPECT_EQ(form->property("InstanceName").toString().toStdString(), "NORMAL");
}

// One row of the table below: the name passed to Create, then the instance name, selection mode
// and title that must come out.
struct InstanceCase {
    std::string given;
    std::string name;
    bool select;
    std::string caption;
};

class InstanceNames : public TCBaseFormTest, public ::testing::WithParamInterface<InstanceCase> {};

TEST_P(InstanceNames, NameTheInstanceAndChooseTheSelectionMode) {
    const InstanceCase& c = GetParam();
    auto form = Make("Заявки", c.given);
    EXPECT_EQ(form->InstName, c.name);
    EXPECT_EQ(form->IsSelectMode(), c.select);
    EXPECT_EQ(form->windowTitle().toStdString(), c.caption);
}

// An empty name turns into "NORMAL" with the caption untouched. "select_x" keeps its name,
// switches selection on and adds a tail to the caption: two spaces, two backspace characters, two
// spaces and the word.
INSTANTIATE_TEST_SUITE_P(TCBaseForm, InstanceNames,
                         ::testing::Values(InstanceCase{"", "NORMAL", false, "Заявки"},
                                           InstanceCase{"select_x", "select_x", true, "Заявки  \b\b  ВЫБОР"},
                                           InstanceCase{"NORMAL", "NORMAL", false, "Заявки"}));

// Showing and drawing are separate steps. show() leaves the window masked, and the mask goes when
// the posted first-show message is handled, which takes a pass of the message loop. The second
// showing raises ShowCount to 2 but sends no second message.
TEST_F(TCBaseFormTest, IsNotDrawnUntilItsFirstShowingIsHandledAndAnnouncesThatOnce) {
    auto form = Make("Заявки");
    EXPECT_TRUE(IsHiddenByRegion(form.get()));
    form->show();
    EXPECT_TRUE(IsHiddenByRegion(form.get()));
    // In Qt an empty mask means no mask at all, so a window that is hidden by its region needs a
    // region that is not empty.
    EXPECT_FALSE(form->mask().isEmpty());
    ProcessMessages();
    EXPECT_EQ(form->firstShows, 1);
    EXPECT_FALSE(IsHiddenByRegion(form.get()));
    EXPECT_TRUE(form->mask().isEmpty());
    form->hide();
    form->show();
    ProcessMessages();
    EXPECT_EQ(form->ShowCount, 2);
    EXPECT_EQ(form->firstShows, 1);
}

// Follows one value through the file: the first window finds nothing, the posted message runs
// acSaveCFG, and a later window of the same instance loads "да".
TEST_F(TCBaseFormTest, TheSaveMessageWritesTheSettingsFileThatTheNextWindowReads) {
    auto form = Make("Заявки", "NORMAL");
    EXPECT_EQ(form->loaded, "нет");
    PostMessage(form->Handle(), WM_APP_SAVE_FORM_SETTINGS, 0, 0);
    ProcessMessages();
    EXPECT_EQ(steps.back(), "acSaveCFG");
    EXPECT_EQ(form->CfgIni, nullptr);
    EXPECT_EQ(SavedSetting(), "да");
    // One file for the class; the section keeps the instances apart.
    EXPECT_EQ(Make("Заявки", "NORMAL")->loaded, "да");
    // Same file but section "TABLE:Другой", which nobody has written, so the default comes back.
    EXPECT_EQ(Make("Заявки", "Другой")->loaded, "нет");
}

TEST_F(TCBaseFormTest, TheSaveActionSavesSettingsAndLayoutThroughTheRegistry) {
    // The registry is started before the window is made, so that the window can register with it
    // while it is being created.
    ASSERT_TRUE(InitFormsControl());
    auto form = Make("Заявки");
    form->show();
    ProcessMessages();
    EXPECT_TRUE(SystemMenuItemExists(form.get(), static_cast<int>(SC_SAVEFORM)));
    // The window's context menu is its system menu.
    QContextMenuEvent menuAsked(QContextMenuEvent::Mouse, QPoint(10, 10), form->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(form.get(), &menuAsked);
    EXPECT_TRUE(GetSystemMenu(form.get())->isVisible());
    GetSystemMenu(form.get())->hide();
    // Gives the window bounds that the test knows, to be compared with the stored ones below.
    MoveFormBounds(form.get(), 30, 40, 500, 300);
    form->acSaveForm->trigger();
    // The save is finished by later messages, so the test pumps for up to five seconds. CfgIni is
    // also null before the save begins, which is why the value in the file is checked as well.
    ASSERT_TRUE(pumpFor(5000, [&] { return form->CfgIni == nullptr && SavedSetting() == "да"; }));
    int left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(GetSavedFormBounds(form.get(), "NORMAL", left, top, width, height));
    EXPECT_EQ(QRect(left, top, width, height), QRect(30, 40, 500, 300));
    // The window is deleted before the registry is ended. deleteLater only queues the deletion,
    // and the next line carries it out at once.
    form.release()->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(TermFormsControl());
}

TEST_F(TCBaseFormTest, AWindowFreedAnyWaySavesItsLayoutAsItsOwnClass) {
    ASSERT_TRUE(InitFormsControl());
    // Freed with its owner, or deleted directly: then it unregisters from the base's destructor,
    // where it no longer reads as its own class.
    const std::vector<std::pair<std::string, QRect>> ways = {{"owner", QRect(60, 70, 420, 260)},
                                                             {"delete", QRect(80, 90, 440, 280)}};
    for (const auto& [way, bounds] : ways) {
        SCOPED_TRACE(way);
        auto owner = std::make_unique<QWidget>();
        // A QPointer turns null when the window dies, whichever way that happens, and takes no
        // part in owning it.
        QPointer<TOrderTestForm> form = TTCBaseForm::Create<TOrderTestForm>(owner.get(), "Заявки", "", &steps);
        form->show();
        ProcessMessages();
        MoveFormBounds(form, bounds.x(), bounds.y(), bounds.width(), bounds.height());
        if (way == "owner")
            owner.reset();
        else
            delete form.data();
        EXPECT_TRUE(form.isNull());
        // The saved bounds are looked up through a window, and the first one is gone, so a second
        // window of the same class and instance does the asking.
        auto again = Make("Заявки");
        int left = 0, top = 0, width = 0, height = 0;
        ASSERT_TRUE(GetSavedFormBounds(again.get(), "NORMAL", left, top, width, height));
        EXPECT_EQ(QRect(left, top, width, height), bounds);
        again.release()->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(TermFormsControl());
}

// The title differs from the creation caption when the message arrives; it must survive, and
// SavedCaption must take it over.
TEST_F(TCBaseFormTest, ApplyingFormSettingsKeepsTheCaptionTheEditorSet) {
    auto form = Make("Заявки");
    form->setWindowTitle("Заявки за день");
    PostMessage(form->Handle(), WM_APP_APPLY_FORM_SETTINGS, 0, 0);
    ProcessMessages();
    EXPECT_EQ(form->windowTitle().toStdString(), "Заявки за день");
    EXPECT_EQ(form->SavedCaption, "Заявки за день");
    EXPECT_EQ(form->formApplied, 1);
}

TEST_F(TCBaseFormTest, ApplyingGridSettingsRunsTheGridHookWithTheGrid) {
    auto form = Make("Заявки");
    QVariant grid;
    // The grid travels as the action's data: the 7 posted as the first message parameter is read
    // back while the action is firing.
    QObject::connect(form->acAppFCApplyGrid, &QAction::triggered, [&] { grid = form->acAppFCApplyGrid->data(); });
    PostMessage(form->Handle(), WM_APP_APPLY_GRID_SETTINGS, 7, 0);
    ProcessMessages();
    EXPECT_EQ(grid.toULongLong(), 7u);
}

struct CaptionCase {
    std::string preference;  // "formdefcaption"
    std::string current;     // the window's caption when the editor applies its settings
    std::string expected;
};

class DefaultCaption : public TCBaseFormTest, public ::testing::WithParamInterface<CaptionCase> {
protected:
    void TearDown() override { FormDefCaption = saved_; }
    // Initialised when the fixture is built, before the test body changes the global preference,
    // so TearDown can put the old value back.
    std::string saved_ = FormDefCaption;
};

// The creation caption holds a tab, and what stands before it is "Заявки". That part returns when
// the current title equals the preference.
TEST_P(DefaultCaption, GivesWayToTheCreationCaptionCutBeforeAControlCharacter) {
    const CaptionCase& c = GetParam();
    FormDefCaption = c.preference;
    auto form = Make("Заявки\tза день");
    form->setWindowTitle(QString::fromStdString(c.current));
    PostMessage(form->Handle(), WM_APP_APPLY_FORM_SETTINGS, 0, 0);
    ProcessMessages();
    EXPECT_EQ(form->windowTitle().toStdString(), c.expected);
}

// Empty against empty and "Терминал" against "Терминал" are equal, so both give "Заявки". "Своё"
// differs from the empty preference and stays.
INSTANTIATE_TEST_SUITE_P(TCBaseForm, DefaultCaption,
                         ::testing::Values(CaptionCase{"", "", "Заявки"}, CaptionCase{"Терминал", "Терминал", "Заявки"},
                                           CaptionCase{"", "Своё", "Своё"}));

TEST_F(TCBaseFormTest, SavingDefaultColoursStaysDisabledAndQuittingIsDisabledWhenModal) {
    auto plain = Make("Заявки");
    plain->show();
    ProcessMessages();
    EXPECT_FALSE(plain->acSaveDefFormColors->isEnabled());
    EXPECT_TRUE(plain->acTerminateApp->isEnabled());
    auto modal = Make("Выбор");
    // Set before show(), as Qt applies a change of modality to a visible window only after it is
    // hidden and shown again.
    modal->setWindowModality(Qt::ApplicationModal);
    modal->show();
    ProcessMessages();
    EXPECT_FALSE(modal->acTerminateApp->isEnabled());
    EXPECT_FALSE(modal->acSaveDefFormColors->isEnabled());
}

TEST_F(TCBaseFormTest, TheMinimiseCommandMinimisesTheWindow) {
    auto form = Make("Заявки");
    form->show();
    // Goes through the message queue like a system menu command, so the state changes only once
    // messages are processed.
    PostMessage(form->Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ProcessMessages();
    EXPECT_TRUE(form->isMinimized());
}

TEST_F(TCBaseFormTest, ClosingSavesTheSettingsAndFreesTheWindow) {
    // Released from its unique_ptr because closing frees the window.
    QPointer<TOrderTestForm> form = Make("Заявки").release();
    form->show();
    ProcessMessages();
    form->acCloseForm->trigger();
    // The window can still be read here: its deletion is queued and runs with the deferred deletes
    // on the next line.
    EXPECT_EQ(form->ModalResult, mrCancel);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(SavedSetting(), "да");
}

TEST_F(TCBaseFormTest, AClickOnALabelInsideAScrollAreaFocusesItAndScrollAreasGoBackToTheirCorner) {
    auto form = Make("Заявки");
    form->show();
    ProcessMessages();
    // The label is the target of the click, but the focus must land on the scroll area around it.
    QTest::mouseClick(form->LB_Price, Qt::LeftButton);
    EXPECT_EQ(form->focusWidget(), form->SB_Fields);
    // Scrolled away, and back to the top left corner.
    form->LB_Price->resize(2000, 2000);
    form->SB_Fields->verticalScrollBar()->setValue(50);
    form->SB_Fields->horizontalScrollBar()->setValue(40);
    // A scroll bar clamps values to its range, so this makes sure the enlarged label really
    // allowed the scrolling; otherwise the zeros below would prove nothing.
    ASSERT_EQ(form->SB_Fields->verticalScrollBar()->value(), 50);
    form->ResetScrollBoxes();
    EXPECT_EQ(form->SB_Fields->verticalScrollBar()->value(), 0);
    EXPECT_EQ(form->SB_Fields->horizontalScrollBar()->value(), 0);
}

TEST_F(TCBaseFormTest, EveryControlOfTheDialogBasesIsNamed) {
    auto form = Make("Заявки");
    form->show();
    ProcessMessages();
    // Looks the controls up by object name, so renaming one in the form breaks this list.
    for (const char* name : {"CB_Table", "TB_Base", "BT_SaveForm", "BT_SaveDesktop", "BT_WndList", "P_CloseForm",
                             "TB_CloseForm", "BT_CloseForm", "P_Status", "ED_Status", "P_Buttons", "P_Controls"})
        EXPECT_NE(form->findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(form->P_Buttons->width(), 120);
    EXPECT_TRUE(form->ED_Status->isReadOnly());
    // The window list menu is the one shared through the base data, while the save menu belongs to
    // the form itself.
    EXPECT_EQ(form->BT_WndList->menu(), data->pmWndList);
    EXPECT_EQ(form->BT_SaveForm->menu(), form->pmSaveForm);
    // Separators are written as "-", so one comparison covers the texts, their order and the
    // grouping.
    std::vector<std::string> closeItems;
    for (QAction* item : form->pmCloseForm->actions())
        closeItems.push_back(item->isSeparator() ? "-" : item->text().toStdString());
    EXPECT_EQ(closeItems, (std::vector<std::string>{"Закрыть форму", "-", "Свернуть программу", "Закрыть программу"}));
    EXPECT_EQ(form->pmSaveForm->defaultAction(), form->acSaveForm);
    EXPECT_EQ(form->acSaveDefFormColors->toolTip().toStdString(),
              "Установить и сохранить цветовые настройки по умолчанию");
}

}  // namespace

#include "TCBaseFormTest.moc"
