/*
 * Checks the menu helpers on real QMenu objects: adding and inserting popup items, plain captions,
 * owner-drawn items and a form's system menu. The helpers keep a control, handlers and a command
 * number with each QAction, and the tests read these back through the matching getters. The
 * command number ties the parts together, as it finds an item in a menu and travels in the message
 * that a system menu item posts. Null menus and parents give null or false.
 */
#include "ui/controls/mxMenus.h"

#include "tests/ui/UiTestSupport.h"
#include "tests/ui/controls/ControlTestObjects.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>

namespace {

class MxMenus : public uitest::WidgetTest {};

TEST_F(MxMenus, PopupItemsKeepTheirControlAndClick) {
    QMenu popup;
    QPushButton button;
    QAction* clicked = nullptr;
    // The handler is given the item itself, so one handler could serve several items; here it
    // stores it through a reference to a local.
    QAction* first = AddPopupItem(&popup, "&Копировать", &button, [&](QAction* item) { clicked = item; });
    ASSERT_NE(first, nullptr);
    // Positions count the items present at the time: 0 puts this before first, 1 then falls
    // between the two, and 99 lies past the end and so appends.
    QAction* inserted = InsertPopupItem(&popup, 0, "Вставить", {}, nullptr);
    QAction* separator = InsertPopupCaption(&popup, 1, "-");
    QAction* appended = InsertPopupItem(&popup, 99, "В конец", {}, nullptr);
    EXPECT_EQ(popup.actions(), (QList<QAction*>{inserted, separator, first, appended}));
    EXPECT_TRUE(separator->isSeparator());
    EXPECT_EQ(PopupItemControl(first), &button);
    EXPECT_EQ(PopupItemControl(inserted), nullptr);
    first->trigger();
    EXPECT_EQ(clicked, first);
    EXPECT_NE(MenuItemCommand(first), MenuItemCommand(inserted));
    EXPECT_TRUE(GetMenuItemInfoSafe(&popup, MenuItemCommand(first)));
    EXPECT_FALSE(GetMenuItemInfoSafe(&popup, 0xFFFF));
    EXPECT_FALSE(GetMenuItemInfoSafe(nullptr, MenuItemCommand(first)));
    EXPECT_EQ(AddPopupItem(nullptr, "x", nullptr, {}), nullptr);

    std::string caption;
    EXPECT_TRUE(MenuCaptionPlain(first, caption));
    EXPECT_EQ(caption, "Копировать");
    // A button is no menu item: the call fails and also clears caption, so the text from the call
    // before does not linger.
    EXPECT_FALSE(MenuCaptionPlain(&button, caption));
    EXPECT_EQ(caption, "");
}

TEST_F(MxMenus, OwnerDrawItemsGoUnderTheirParent) {
    QMenu menu;
    // This action has no submenu yet; adding the owner-drawn item has to make one.
    QAction* parent = menu.addAction(QStringLiteral("Окна"));
    int measured = 0;
    QAction* item = AddOwnerDrawMenuItem(
        parent, "Котировки", [](QAction*, QPainter&, const QRect&, bool) {},
        [&](QAction*, int& w, int& h) {
            ++measured;
            w = 10;
            h = 5;
        },
        {});
    ASSERT_NE(item, nullptr);
    ASSERT_NE(parent->menu(), nullptr);
    EXPECT_EQ(parent->menu()->actions(), QList<QAction*>{item});
    EXPECT_TRUE(GetMenuItemInfoSafe(&menu, MenuItemCommand(item)));  // found at any depth
    ASSERT_TRUE(MenuItemMeasureHandler(item));
    int w = 0, h = 0;
    // Called by hand, as no menu is shown. A count of exactly 1 also shows that adding the item
    // did not measure it.
    MenuItemMeasureHandler(item)(item, w, h);
    EXPECT_EQ(measured, 1);
    EXPECT_TRUE(MenuItemDrawHandler(item));
    EXPECT_FALSE(MenuItemDrawHandler(parent));
    EXPECT_EQ(AddOwnerDrawMenuItem(nullptr, "x", {}, {}, {}), nullptr);
}

TEST_F(MxMenus, TheSystemMenuPostsItsCommandsToTheForm) {
    TTestMessageForm form("S");
    EXPECT_FALSE(SystemMenuItemExists(&form, 65000));
    QMenu* menu = GetSystemMenu(&form);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetSystemMenu(&form), menu);  // made once
    AppendSystemMenuItem(&form, 0, "-");
    QAction* setup = AppendSystemMenuItem(&form, 65000, "Настройка формы...");
    EXPECT_TRUE(SystemMenuItemExists(&form, 65000));
    EXPECT_TRUE(SystemMenuItemExists(form.Handle(), 65000));
    setup->trigger();
    // The command is posted, not sent, so it arrives only while events run.
    pumpFor(1000, [&] { return !form.got.empty(); });
    // Keeps front() off an empty list when the wait ran out.
    ASSERT_EQ(form.got.size(), 1u);
    EXPECT_EQ(form.got.front().first, WM_SYSCOMMAND);
    EXPECT_EQ(form.got.front().second, 65000u);
    // The reset drops the added items, so menu and setup are not used after this.
    EXPECT_EQ(GetSystemMenu(&form, true), nullptr);  // back to the default
    EXPECT_FALSE(SystemMenuItemExists(&form, 65000));
}

}  // namespace
