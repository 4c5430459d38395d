// The shared data module: the list of open windows (which windows, in which order), the
// program-wide actions with and without a main window, saving every registered window's layout,
// refreshing every table window, and the icons from the program folder.
#include "ui/layout/TCBaseData.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/AppMessages.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/layout/LayoutTestForms.h"
#include "ui/controls/WindowUtils.h"
#include "ui/layout/TAction.h"
#include "ui/layout/mxBDEFormCtrl.h"

using layouttest::MessageForm;

// The main trading window's class, as the list tells it from the others.
class TTestMainForm : public MessageForm {
    Q_OBJECT
public:
    using MessageForm::MessageForm;
};

// The table window's class is found by its name, whatever its namespace.
namespace tables {
// The macro gives this class its own meta-object, whose class name is "tables::TTCBaseTableForm",
// with the namespace in front.
class TTCBaseTableForm : public MessageForm {
    Q_OBJECT
public:
    explicit TTCBaseTableForm(const std::string& caption) : MessageForm(caption) {
        // The action is a child of the form and carries the object name the refresh test relies
        // on. Each trigger adds one to the counter, so a form refreshed twice would show 2.
        auto* refresh = new QAction(this);
        refresh->setObjectName("acRefreshTable");
        connect(refresh, &QAction::triggered, this, [this] { ++refreshed; });
    }
    int refreshed = 0;
};
// Its own class name differs from its base's, so a match on the exact class alone would miss it;
// the refresh test expects it to be reached through its base class.
class TDealsTableForm : public TTCBaseTableForm {
    Q_OBJECT
public:
    using TTCBaseTableForm::TTCBaseTableForm;
};
}  // namespace tables

namespace {

class TCBaseDataTest : public uitest::WidgetTest {
protected:
    void SetUp() override {
        uitest::WidgetTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked again
        // here before anything is built.
        if (IsSkipped()) return;
        data = std::make_unique<TTCBaseData>();
    }
    // The window list's items as texts ("-" for a separator).
    std::vector<std::string> ListTexts() {
        // The menu is rebuilt on each call. ListItem does not rebuild it, so it searches the list
        // left by the latest ListTexts call.
        data->BuildWndList();
        std::vector<std::string> texts;
        for (QAction* item : data->pmWndList->actions())
            texts.push_back(item->isSeparator() ? "-" : item->text().toStdString());
        return texts;
    }
    // Gives the first item with this text, so of two windows with the same caption only the
    // earlier is found. Returns null when there is none, and callers use the result unchecked.
    QAction* ListItem(const std::string& text) {
        for (QAction* item : data->pmWndList->actions())
            if (item->text().toStdString() == text) return item;
        return nullptr;
    }

    // Declared before data, so the temporary folder is the program folder before the module is
    // made in SetUp and until after it is destroyed.
    layouttest::ProgramFolder program;
    std::unique_ptr<TTCBaseData> data;
};

TEST_F(TCBaseDataTest, IsTheOneInstanceWhileItLives) {
    EXPECT_EQ(TCBaseData(), data.get());
    EXPECT_EQ(data->acSaveDesktop->toolTip().toStdString(), "Сохранить расположение всех окон");
    EXPECT_FALSE(data->Image(TTCBaseData::imgSaveDesktop).isNull());
    EXPECT_EQ(data->acWndList->property("ImageIndex").toInt(), TTCBaseData::imgWndList);
    data.reset();
    EXPECT_EQ(TCBaseData(), nullptr);
}

// After the main window and a separator, the others are sorted without regard to case: "бета"
// comes before "Выбор", though by character code its small letter would put it after "Котировки".
// Equal captions each keep an item. The window never shown, the dialog and the docked child are
// left out.
TEST_F(TCBaseDataTest, WindowListPutsTheMainWindowFirstAndListsOnlyOwnShownWindows) {
    TTestMainForm main("Главное окно");
    data->SetMainForm(&main);
    MessageForm quotesA("Котировки"), beta("бета"), orders("Заявки"), alpha("Альфа"), quotesB("Котировки");
    // Two spaces stand on each side of the two backspaces, so the item's text keeps four spaces in
    // a row.
    MessageForm select("Выбор  \b\b  ВЫБОР");
    MessageForm hidden("Скрытое"), dialog("Диалог"), docked("Встроенное");
    // Set before show(), because changing the flags of a visible widget hides it.
    dialog.setWindowFlags(Qt::Dialog);
    for (QWidget* form :
         std::initializer_list<QWidget*>{&main, &quotesA, &beta, &orders, &alpha, &quotesB, &select, &dialog})
        form->show();
    HideFormByRegion(&orders);
    // setParent hides the widget, so it is shown again afterwards. Being declared after main, it
    // is destroyed first and leaves its parent before main deletes its children.
    docked.setParent(&main);
    docked.show();
    QApplication::setActiveWindow(&beta);

    // The selection tail's backspaces are left out of the item's text.
    const std::vector<std::string> expected{"Главное окно",   "-",      "Альфа",     "бета",
                                            "Выбор    ВЫБОР", "Заявки", "Котировки", "Котировки"};
    EXPECT_EQ(ListTexts(), expected);
    EXPECT_EQ(data->pmWndList->defaultAction(), ListItem("Главное окно"));
    EXPECT_TRUE(ListItem("бета")->isChecked());
    EXPECT_FALSE(ListItem("Альфа")->isChecked());

    // Choosing a window hidden by region brings it back.
    ListItem("Заявки")->trigger();
    EXPECT_FALSE(IsHiddenByRegion(&orders));
}

TEST_F(TCBaseDataTest, WithoutAMainWindowTheProgramActionsDoNothingButHidingHidesEveryWindow) {
    MessageForm one("Первое"), two("второе");
    one.show();
    two.show();
    // Case ignored: "в" comes before "П".
    EXPECT_EQ(ListTexts(), (std::vector<std::string>{"второе", "Первое"}));
    data->acMinimizeApp->trigger();
    data->acTerminateApp->trigger();
    // Delivers whatever the two actions might have posted; without it the check for an empty
    // message list would prove nothing.
    ProcessMessages();
    EXPECT_TRUE(one.isVisible());
    EXPECT_TRUE(one.got.empty());
    data->acHideWindows->trigger();
    EXPECT_TRUE(IsHiddenByRegion(&one));
    EXPECT_TRUE(IsHiddenByRegion(&two));
    // Hiding by region leaves the widget visible as far as Qt is concerned, so isVisible() cannot
    // tell such a window from a shown one.
    EXPECT_TRUE(one.isVisible());
}

TEST_F(TCBaseDataTest, TheMainWindowIsMinimisedByMessageAndKeptWhenOthersAreHidden) {
    TTestMainForm main("Главное окно");
    MessageForm other("Другое");
    main.show();
    other.show();
    data->SetMainForm(&main);
    data->acMinimizeApp->trigger();
    ProcessMessages();
    // The form only records the command, so this checks that it was sent exactly once, not that
    // the window's state changed.
    EXPECT_EQ(main.Got(WM_SYSCOMMAND), std::vector<WParam>{SC_MINIMIZE});
    data->acHideWindows->trigger();
    EXPECT_FALSE(IsHiddenByRegion(&main));
    EXPECT_TRUE(IsHiddenByRegion(&other));
    // Quitting brings the main window back and closes it.
    data->acTerminateApp2->trigger();
    EXPECT_FALSE(main.isVisible());
}

TEST_F(TCBaseDataTest, SavingTheDesktopReachesOnlyRegisteredWindows) {
    ASSERT_TRUE(InitFormsControl());
    MessageForm registered("Зарегистрированное"), plain("Простое");
    registered.show();
    plain.show();
    ASSERT_NE(RegActiveForm(&registered, "NORMAL"), nullptr);
    data->acSaveDesktop->trigger();
    ProcessMessages();
    // A second pass lets messages posted while the first was being handled arrive before they are
    // counted.
    ProcessMessages();
    // The registry's hook asked the window to save its settings, and let the command through.
    EXPECT_EQ(registered.Got(WM_APP_SAVE_FORM_SETTINGS).size(), 1u);
    EXPECT_EQ(registered.Got(WM_SYSCOMMAND), std::vector<WParam>{SC_SAVEFORM});
    EXPECT_TRUE(plain.got.empty());
    // Unregistered while the form is still alive and before the registry is stopped.
    EXPECT_TRUE(UnregActiveForm(&registered));
    EXPECT_TRUE(TermFormsControl());
}

TEST_F(TCBaseDataTest, RefreshingAllTablesRunsTheRefreshOfEveryTableWindow) {
    tables::TTCBaseTableForm table("Таблица");
    tables::TDealsTableForm deals("Сделки");
    MessageForm other("Другое");
    // The same object name on a form of another class: the name of the action alone must not be
    // enough to have it triggered.
    auto* notATable = new QAction(&other);
    notATable->setObjectName("acRefreshTable");
    int otherRefreshed = 0;
    QObject::connect(notATable, &QAction::triggered, [&] { ++otherRefreshed; });
    data->acRefreshAllTables->trigger();
    EXPECT_EQ(table.refreshed, 1);
    EXPECT_EQ(deals.refreshed, 1);
    EXPECT_EQ(otherRefreshed, 0);
}

TEST_F(TCBaseDataTest, IconsComeFromTheProgramFoldersDataFolder) {
    const std::filesystem::path folder = program.dir.path() / "CDATA";
    std::filesystem::create_directories(folder);
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(QString::fromStdString((folder / "BASE.ico").string()), "ICO"));
    // The module was made in SetUp, before the icon file existed, so the icons are loaded again
    // here.
    data->LoadIcons();
    ASSERT_NE(data->IconBASE, nullptr);
    EXPECT_EQ(data->BigIconHandle, data->IconBASE.get());
    // Only BASE.ico was written, so the other icon stays null, and so does the small handle. The
    // big handle points to the object IconBASE owns.
    EXPECT_EQ(data->IconDEF, nullptr);
    EXPECT_EQ(data->SmallIconHandle, nullptr);
    QWidget form;
    data->SetFormIcons(&form);
    EXPECT_FALSE(form.windowIcon().isNull());
}

}  // namespace

#include "TCBaseDataTest.moc"
