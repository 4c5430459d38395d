/*
 * Exercises the forms registry through its public calls: starting and stopping it, registering
 * windows, their colours, the system menu commands and the stored layout. Most tests get a running
 * registry from StartedRegistryTest; those that prepare the folder first use RegistryTest and call
 * InitFormsControl themselves, and one runs with no registry at all. Commands travel as posted
 * messages, so a test posts or triggers one, calls Deliver and then looks at what the window
 * received and which sounds were recorded. Saved layouts are read back with GetSavedFormBounds or
 * HasFormLayout.
 */
#include "tests/ui/layout/LayoutTestSupport.h"

#include <QAction>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/AppMessages.h"
#include "ui/controls/WindowUtils.h"
#include "ui/controls/mxMenus.h"

using namespace layouttest;

namespace {

// MessageBeep(0), the registry's one sound for a command it refuses.
const std::vector<TSound> kOneBeep{TSound{TSound::Kind::Message, 0, 0, 0}};

bool Received(const TLayoutTestForm& form, MessageId msg) {
    return std::count(form.received.begin(), form.received.end(), msg) > 0;
}

// Delivers what is queued now, and what that posts in turn.
void Deliver() {
    // Handling a command can post a further message, as the save command leads to
    // WM_APP_SAVE_FORM_SETTINGS, so one pass could end before the effect a test checks. Three
    // rounds are a fixed bound; a longer chain of posts would need more.
    for (int round = 0; round < 3; ++round) ProcessMessages();
}

// Fills the array with consecutive values, so that a value tells its place: Colors(7) puts 7 in
// element 0 and 26 in element 19. GetFormColor counts from 1, so colour n of a form given
// Colors(first) is first + n - 1.
TFormColors Colors(TColor first) {
    TFormColors colors{};
    for (int i = 0; i < kFormColorCount; ++i) colors[i] = first + i;
    return colors;
}

using FormsRegistry = StartedRegistryTest;

}  // namespace

// The registry enters its own hidden window under the name Inst0001, so a fresh list already
// counts one form. Starts are not counted: after two successful InitFormsControl calls a single
// TermFormsControl removes both hook and control, and the next one answers false.
TEST_F(FormsRegistry, InitRegistersTheControlAndHooksTheApplication) {
    ASSERT_NE(FormsControl(), nullptr);
    EXPECT_TRUE(ApplicationMessageHookSet());
    const TActiveForm* own = FindActiveForm(FormsControl()->Handle());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->InstanceName, "Inst0001");
    EXPECT_FALSE(FormsControl()->isVisible());
    EXPECT_EQ(ActiveFormList()->FormCount, 1);
    EXPECT_TRUE(InitFormsControl());  // a second start keeps the registry
    EXPECT_TRUE(TermFormsControl());
    EXPECT_FALSE(ApplicationMessageHookSet());
    EXPECT_EQ(FormsControl(), nullptr);
    EXPECT_FALSE(TermFormsControl());
}

// A first registration centres the window on the virtual screen (negative places become 0) and
// writes its layout at once.
TEST_F(FormsRegistry, FirstRegistrationCentresAndSavesAFirstLayout) {
    const int width = VirtualScreenWidth();
    const int height = VirtualScreenHeight();
    struct Case {
        QSize size;
        QPoint expected;
    };
    // On a 1920 by 1080 screen the first window would land at (760, 390). The second is larger
    // than the screen by 201 and 101, which gives -100 and -50 before both places become 0.
    const Case cases[] = {{{400, 300}, {(width - 400) / 2, (height - 300) / 2}}, {{width + 201, height + 101}, {0, 0}}};
    int n = 0;
    for (const Case& c : cases) {
        // Layouts are stored per instance name, so each case needs a name of its own; with a
        // shared one the second window would find the layout saved by the first.
        const std::string instance = "CASE" + std::to_string(++n);
        TLayoutGridForm form;
        form.show();
        // The window starts away from both expected places, so a registration that left it alone
        // would fail the bounds check.
        MoveFormBounds(&form, 5, 5, c.size.width(), c.size.height());
        EXPECT_FALSE(HasFormLayout(&form, instance));
        const TActiveForm* entry = RegActiveForm(&form, instance);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(FormBounds(&form), QRect(c.expected, c.size)) << instance;
        EXPECT_TRUE(HasFormLayout(&form, instance));
        // Both flags are set although there was no stored layout to restore.
        EXPECT_TRUE(entry->FormRestored);
        EXPECT_TRUE(entry->GridsRestored);
        int left = 0, top = 0, w = 0, h = 0;
        EXPECT_TRUE(GetSavedFormBounds(&form, instance, left, top, w, h));
        EXPECT_EQ(QRect(left, top, w, h), QRect(c.expected, c.size));
        EXPECT_TRUE(UnregActiveForm(&form));
        EXPECT_FALSE(UnregActiveForm(&form));  // no longer registered: nothing saved
    }
}

// The window is the key of a registration. Naming it again under another instance neither renames
// the entry nor adds one, and no layout is written for the second name.
TEST_F(FormsRegistry, ASecondRegistrationReturnsTheFirstEntry) {
    TLayoutTestForm form;
    TActiveForm* first = RegActiveForm(&form, "NORMAL");
    ASSERT_NE(first, nullptr);
    const int count = ActiveFormList()->FormCount;
    EXPECT_EQ(RegActiveForm(&form, "OTHER"), first);
    EXPECT_EQ(first->InstanceName, "NORMAL");
    EXPECT_EQ(ActiveFormList()->FormCount, count);
    EXPECT_FALSE(HasFormLayout(&form, "OTHER"));
}

// -1 not registered, 1 a first registration with the defaults saved, 0 a layout existed (its
// saved colours are current, not the defaults).
TEST_F(FormsRegistry, RegActiveFormColorsAnswers) {
    struct Case {
        const char* name;
        bool registry;
        bool layoutBefore;
        int expected;
        TColor firstCurrent;
    };
    const TFormColors defaults = Colors(100);
    // The last column shows where colour 1 comes from: 0 without a registry, 100 from the
    // defaults, 500 from the layout that an earlier window left behind.
    for (const Case& c : {Case{"no registry", false, false, -1, 0}, Case{"first registration", true, false, 1, 100},
                          Case{"layout existed", true, true, 0, 500}}) {
        if (!c.registry) TermFormsControl();
        // Registers and unregisters a window under the same class and instance, so that its
        // colours are already stored when the window under test arrives.
        if (c.layoutBefore) {
            TLayoutTestForm before;
            ASSERT_EQ(RegActiveFormColors(&before, c.name, Colors(500)), 1);
            ASSERT_TRUE(UnregActiveForm(&before));
        }
        TLayoutTestForm form;
        EXPECT_EQ(RegActiveFormColors(&form, c.name, defaults), c.expected) << c.name;
        EXPECT_EQ(GetFormColor(&form, 1), c.firstCurrent) << c.name;
        // The entry keeps the defaults passed in even when saved colours are the current ones.
        // Without a registry there is no entry and the check is skipped.
        if (const TActiveForm* entry = FindActiveForm(form.Handle())) {
            EXPECT_EQ(entry->DefaultColors, defaults);
        }
        // The first case stopped the registry, and the following cases need it running.
        if (!c.registry) {
            ASSERT_TRUE(InitFormsControl());
        }
    }
    TLayoutTestForm named;
    TFormColorNames names;
    names[0] = "Покупка";
    EXPECT_EQ(RegActiveFormColorsEx(&named, "NAMED", defaults, names), 1);
    EXPECT_EQ(FindActiveForm(named.Handle())->ColorNames[0], "Покупка");
}

TEST_F(FormsRegistry, FormColorsOutsideOneToTwentyAreZero) {
    TLayoutTestForm form;
    ASSERT_EQ(RegActiveFormColors(&form, "NORMAL", Colors(7)), 1);
    struct Case {
        int n;
        TColor expected;
    };
    // Colour 20 is the last one, 7 + 19 = 26; the numbers just outside the range give 0 and do not
    // read past the array.
    for (const Case& c : {Case{0, 0}, Case{1, 7}, Case{20, 26}, Case{21, 0}})
        EXPECT_EQ(GetFormColor(&form, c.n), c.expected);
    TLayoutTestForm stranger;
    // A window that was never registered has no colours, so a valid number gives 0 as well.
    EXPECT_EQ(GetFormColor(&stranger, 1), 0);
    SetFormColors(&form, Colors(40));
    TFormColors back{};
    GetFormColors(&form, back);
    EXPECT_EQ(back, Colors(40));
    ClearFormColors(back);
    EXPECT_EQ(back, TFormColors{});
}

// The user commands 65002 to 65007 run the entry's hooks; without one the user hears a beep and
// the window never sees the command.
TEST_F(FormsRegistry, UserCommandsRunHooksOrBeep) {
    TLayoutTestForm form;
    TLayoutTestForm stranger;
    TActiveForm* entry = RegActiveForm(&form, "NORMAL");
    ASSERT_NE(entry, nullptr);
    std::vector<int> ran;
    // The hook is called with the window and its own number counted from 1, which is one more than
    // its index in CommandHooks.
    entry->CommandHooks[3] = [&](QWidget* window, int n) {
        EXPECT_EQ(window, &form);
        ran.push_back(n);
    };
    // An exception from a hook must not leave the message handling: the command then ends like one
    // without a hook, with a beep and no delivery.
    entry->CommandHooks[4] = [](QWidget*, int) { throw std::runtime_error("hook failed"); };
    struct Case {
        TLayoutTestForm* target;
        WParam command;
        bool beeps;
        bool delivered;
    };
    // Command 65002 + i belongs to CommandHooks[i]. 65003 finds element 1 empty, 65005 runs
    // element 3 and 65006 runs element 4, which throws. The stranger has no entry at all.
    for (const Case& c : {Case{&form, 65003, true, false}, Case{&stranger, 65003, true, false},
                          Case{&form, 65005, false, true}, Case{&form, 65006, true, false}}) {
        sounds.clear();
        c.target->received.clear();
        ASSERT_TRUE(PostMessage(c.target->Handle(), WM_SYSCOMMAND, c.command, 0));
        Deliver();
        EXPECT_EQ(sounds == kOneBeep, c.beeps) << c.command;
        EXPECT_EQ(Received(*c.target, WM_SYSCOMMAND), c.delivered) << c.command;
    }
    // One call in all four cases, from 65005, with hook number 4.
    EXPECT_EQ(ran, std::vector<int>{4});
}

// "Сохранить форму" of the system menu saves the window; while the editor is open only the
// editor's own command does, and other windows are told nothing.
TEST_F(FormsRegistry, EditingBlocksOtherWindowsSaveCommand) {
    for (const bool editing : {false, true}) {
        TLayoutTestForm form;
        RegisterSavedAt(form, {30, 20});
        // The move is not saved by itself, so the stored place stays at (30, 20) until a save
        // command gets through. That difference tells the two rounds apart.
        MoveFormBounds(&form, 70, 60, 300, 200);
        // The flag alone stands for an open editor here; no editor window is run.
        FormsControl()->Editing = editing;
        QMenu* menu = GetSystemMenu(&form);
        const auto actions = menu->actions();
        const auto save =
            std::find_if(actions.begin(), actions.end(), [](QAction* a) { return MenuItemCommand(a) == 65001; });
        ASSERT_NE(save, actions.end());
        EXPECT_EQ((*save)->text(), QString::fromUtf8("Сохранить форму"));
        (*save)->trigger();
        Deliver();
        // The window sees the menu command in both rounds. What editing suppresses is the
        // follow-up message that does the saving.
        EXPECT_TRUE(Received(form, WM_SYSCOMMAND));
        EXPECT_EQ(Received(form, WM_APP_SAVE_FORM_SETTINGS), !editing) << editing;
        int left = 0, top = 0, w = 0, h = 0;
        ASSERT_TRUE(GetSavedFormBounds(&form, "NORMAL", left, top, w, h));
        EXPECT_EQ(QPoint(left, top), editing ? QPoint(30, 20) : QPoint(70, 60)) << editing;
        if (editing) {
            EXPECT_FALSE(EditFormSettings(form.Handle()));  // no second editor
        }
        // The flag was set by hand, so it has to be cleared by hand before the window is
        // unregistered and the next round begins.
        FormsControl()->Editing = false;
        ASSERT_TRUE(UnregActiveForm(&form));
        EXPECT_FALSE(SystemMenuItemExists(&form, 65001));  // the default menu is back
    }
}

// The editor opens only for a registered window: for another the command beeps.
TEST_F(FormsRegistry, SetupCommandBeepsWhileTheEditorCannotOpen) {
    TLayoutTestForm form;
    ASSERT_NE(RegActiveForm(&form, "NORMAL"), nullptr);
    EXPECT_TRUE(SystemMenuItemExists(&form, 65000));
    ASSERT_TRUE(UnregActiveForm(&form));
    // Posted after unregistering, when the menu item is gone, so the command reaches a window
    // without an entry. It is turned into WM_APP_SETUP_FORM and is not passed on as WM_SYSCOMMAND;
    // the beep comes from the editor failing to open.
    ASSERT_TRUE(PostMessage(form.Handle(), WM_SYSCOMMAND, 65000, 0));
    Deliver();
    EXPECT_TRUE(Received(form, WM_APP_SETUP_FORM));
    EXPECT_FALSE(Received(form, WM_SYSCOMMAND));
    EXPECT_EQ(sounds, kOneBeep);
}

// Hidden windows are not named; a window hidden by region is still shown, and is.
TEST_F(FormsRegistry, ActiveFormNamesAreTheShownWindows) {
    // The registry's own entry is in the list already, but its window is hidden and so adds no
    // name.
    EXPECT_EQ(GetActiveFormNames(), "");
    TLayoutTestForm shown, hidden, byRegion;
    shown.show();
    byRegion.show();
    ASSERT_NE(RegActiveForm(&shown, "A"), nullptr);
    ASSERT_NE(RegActiveForm(&hidden, "B"), nullptr);
    ASSERT_NE(RegActiveForm(&byRegion, "C"), nullptr);
    HideFormByRegion(&byRegion);
    // Each window gives its class and its instance, both closed by a tilde, here in the order of
    // registration. B is left out because its window was never shown.
    EXPECT_EQ(GetActiveFormNames(), "layouttest::TLayoutTestForm~A~layouttest::TLayoutTestForm~C~");
}

// An error while restoring is logged and the window registers as one without a layout; a window
// destroyed without unregistering leaves the registry.
TEST_F(RegistryTest, ADamagedRowRegistersWithoutALayout) {
    std::filesystem::create_directories(WindDir());
    {
        // A form row without its caption field: the start-up check looks at InstID only.
        TClientDataSet damaged;
        DefineFormsTable(damaged);
        // The definitions are copied before the clear, because the loop below refills the table
        // from them.
        TFieldDefs defs = damaged.FieldDefs();
        damaged.FieldDefs().Clear();
        for (int i = 0; i < defs.Count(); ++i)
            if (defs[i].name != "FrCaption") damaged.FieldDefs().Add(defs[i].name, defs[i].dataType, defs[i].size);
        damaged.CreateDataSet();
        damaged.Append();
        damaged.FieldByName("FormName").SetAsString("layouttest::TLayoutTestForm");
        // A form row's InstID is the screen size followed by the instance name. The key must match
        // the current screen, or the registration would not find the row and nothing would fail.
        damaged.FieldByName("InstID").SetAsString(CurScreenSizeKey() + ":NORMAL");
        damaged.FieldByName("FrLeft").SetAsInteger(3);
        damaged.Post();
        damaged.SaveToFile(WindDir() + "/FORM.CDS");
    }
    LogLines log;
    ASSERT_TRUE(InitFormsControl());
    // Taken after the start, so it includes the registry's own entry.
    const int before = ActiveFormList()->FormCount;
    {
        TLayoutTestForm form;
        form.show();
        const TActiveForm* entry = RegActiveForm(&form, "NORMAL");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(FindActiveForm(form.Handle()), entry);
        EXPECT_EQ(log.Containing("error|mxBDEFormCtrl.RegActiveForm std::runtime_error="), 1) << log.Dump();
        const QRect bounds = FormBounds(&form);
        // The failed restore places the window like a first registration: centred, with negative
        // places raised to 0.
        EXPECT_EQ(bounds.topLeft(), QPoint(std::max((VirtualScreenWidth() - bounds.width()) / 2, 0),
                                           std::max((VirtualScreenHeight() - bounds.height()) / 2, 0)));
        EXPECT_EQ(ActiveFormList()->FormCount, before + 1);
    }
    // The window left its scope without UnregActiveForm; its destruction alone removed the entry.
    EXPECT_EQ(ActiveFormList()->FormCount, before);
    EXPECT_EQ(GetActiveFormNames().find("TLayoutTestForm"), std::string::npos);
}

// Uses no fixture, so it relies on no earlier test having left a registry running. Calls without a
// registry answer with a null entry, -1, false, an empty string or colour 0.
TEST(FormsRegistryAbsent, EveryEntryPointDoesNothing) {
    ASSERT_TRUE(uitest::WidgetApp());
    ASSERT_EQ(FormsControl(), nullptr);
    TLayoutTestForm form;
    form.show();
    EXPECT_EQ(RegActiveForm(&form, "NORMAL"), nullptr);
    EXPECT_EQ(RegActiveFormColors(&form, "NORMAL", TFormColors{}), -1);
    EXPECT_EQ(RegActiveFormColorsEx(&form, "NORMAL", TFormColors{}, TFormColorNames{}), -1);
    EXPECT_FALSE(UnregActiveForm(&form));
    EXPECT_FALSE(SaveActiveFormLayout(&form));
    EXPECT_FALSE(SaveFormSettings(form.Handle()));
    EXPECT_FALSE(EditFormSettings(form.Handle()));
    EXPECT_FALSE(HasFormLayout(&form, "NORMAL"));
    // Starting from 1 shows that the failed call writes zeros to its output arguments and does not
    // leave them as they were.
    int left = 1, top = 1, width = 1, height = 1;
    EXPECT_FALSE(GetSavedFormBounds(&form, "NORMAL", left, top, width, height));
    EXPECT_EQ(left + top + width + height, 0);
    EXPECT_EQ(GetActiveFormNames(), "");
    EXPECT_EQ(GetFormColor(&form, 1), 0);
    EXPECT_EQ(FindActiveForm(form.Handle()), nullptr);
    AddFormSysMenuItems(&form);  // the menu is the window's own business; still nothing for 65000
    EXPECT_FALSE(TermFormsControl());
    EXPECT_FALSE(ApplicationMessageHookSet());
}

// A FORM.CDS that cannot be opened (a folder in its place) stops the start with a box.
TEST_F(RegistryTest, AnUnopenableFormsTableFailsTheStart) {
    // Creating a folder inside makes FORM.CDS itself a folder that is not empty.
    std::filesystem::create_directories(dir.file("WIND/FORM.CDS/inside"));
    EXPECT_FALSE(InitFormsControl());
    EXPECT_EQ(FormsControl(), nullptr);
    const auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Ошибка - не удалось открыть FormsDB");
    EXPECT_EQ(shown[0].caption, "Управление визуальными формами");
    EXPECT_EQ(shown[0].type, MB_ICONWARNING);
    EXPECT_FALSE(ApplicationMessageHookSet());
}

// Layout tables of an older installation cannot be read here: the start moves them into the
// folder's backup and begins with tables of its own.
TEST_F(RegistryTest, TheStartBacksUpOldLayoutTables) {
    std::filesystem::create_directories(dir.file("WIND"));
    for (const char* old : {"WIND/FORM.DB", "WIND/FORM.PX", "WIND/GRID.DB"}) std::ofstream(dir.file(old)) << old;
    ASSERT_TRUE(InitFormsControl());
    for (const char* old : {"WIND/FORM.DB", "WIND/FORM.PX", "WIND/GRID.DB"})
        EXPECT_FALSE(std::filesystem::exists(dir.file(old))) << old;
    EXPECT_TRUE(std::filesystem::exists(dir.file("WIND/FORM.CDS")));
    std::vector<std::string> backedUp;
    // The search goes through all levels below CACHE, so the test does not depend on how the
    // backup folder is named. The names are sorted afterwards because directory iteration has no
    // fixed order.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.file("WIND/CACHE")))
        if (entry.is_regular_file()) backedUp.push_back(entry.path().filename().string());
    std::sort(backedUp.begin(), backedUp.end());
    EXPECT_EQ(backedUp, (std::vector<std::string>{"FORM.DB", "FORM.PX", "GRID.DB"}));
}
