#pragma once
// mxMenus: menu helpers over QMenu and QAction. An item's command id is its QAction's data
// (an int); items made here get a fresh id. A popup item remembers a control (the toolkit's
// Tag), an owner-drawn item its draw and measure handlers, for the owner-drawn menus.
//
// A form's system menu is a QMenu made on first use (GetSystemMenu); each of its items posts
// WM_SYSCOMMAND (platform/MessageLoop.h) with the item's command id to the form when the form
// takes messages (a MessageTarget). The window list and the layout store add their items to
// it. User-interface thread only.

#include <QPointer>

#include <functional>
#include <string>

#include "platform/MessageLoop.h"

class QAction;
class QMenu;
class QObject;
class QPainter;
class QRect;
class QWidget;

using TMenuClick = std::function<void(QAction* item)>;
using TMenuDrawItem = std::function<void(QAction* item, QPainter& canvas, const QRect& rect, bool selected)>;
using TMenuMeasureItem = std::function<void(QAction* item, int& width, int& height)>;

// The item's command id (its data); 0 for none.
int MenuItemCommand(const QAction* item);

// True when the menu is given and holds an item (at any depth) with that command id.
bool GetMenuItemInfoSafe(const QMenu* menu, int commandId);
// The form's system menu, made on first use; with revert the menu goes back to its default
// (empty) and nullptr is answered. nullptr for no form.
QMenu* GetSystemMenu(QWidget* form, bool revert = false);
// Appends an item of that command id to the form's system menu; "-" appends a separator.
QAction* AppendSystemMenuItem(QWidget* form, int commandId, const std::string& caption);
// GetMenuItemInfoSafe on the window's system menu.
bool SystemMenuItemExists(QWidget* window, int commandId);
bool SystemMenuItemExists(WindowHandle window, int commandId);

// For a menu item (or a menu): its caption with every '&' removed and true; otherwise empty
// and false.
bool MenuCaptionPlain(const QObject* object, std::string& text);

// A new item under the parent item (in its sub-menu, made when it has none); nullptr for no
// parent.
QAction* AddOwnerDrawMenuItem(QAction* parent, const std::string& caption, TMenuDrawItem draw, TMenuMeasureItem measure,
                              TMenuClick click);
// The owner-draw handlers of an item made by AddOwnerDrawMenuItem (empty otherwise).
TMenuDrawItem MenuItemDrawHandler(const QAction* item);
TMenuMeasureItem MenuItemMeasureHandler(const QAction* item);

// A new item at the end of the popup with the control as its Tag; nullptr for no popup. The
// caption "-" makes a separator.
QAction* AddPopupItem(QMenu* popup, const std::string& caption, QWidget* control, TMenuClick click);
// The same inserted at the index (appended past the end).
QAction* InsertPopupItem(QMenu* popup, int index, const std::string& caption, TMenuClick click, QWidget* control);
// An item with only a caption at the index.
QAction* InsertPopupCaption(QMenu* popup, int index, const std::string& caption);
// The control an item remembers; nullptr when none or gone.
QWidget* PopupItemControl(const QAction* item);
