/*
 * Creates menu items, finds them by command id and attaches extra data to them. NewItem is the
 * common maker for popup and owner-drawn items: it sets the caption, the id and the click handler,
 * and the callers then add a control or drawing handlers and place the item. System menu items
 * take the caller's id instead, and one connection on the menu itself posts that id to the form.
 * Whatever is attached to an item is owned by it or watched through a QPointer.
 */
#include "ui/controls/mxMenus.h"

#include <QAction>
#include <QMenu>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "ui/controls/mxVCL.h"

namespace {

constexpr const char* kSystemMenuName = "SystemMenu";
constexpr const char* kTagProperty = "Tag";

// Handlers of an owner-drawn item, kept with the item.
class OwnerDrawHandlers : public QObject {
public:
    OwnerDrawHandlers(QAction* item, TMenuDrawItem draw, TMenuMeasureItem measure)
        : QObject(item), draw_(std::move(draw)), measure_(std::move(measure)) {
        setObjectName(QStringLiteral("mxMenusOwnerDraw"));
    }
    TMenuDrawItem draw_;
    TMenuMeasureItem measure_;
};

// Command ids of the items made here: the toolkit's menus number their items themselves.
int NextCommand() {
    // Ids run from 1 to 0xEFFF and then start again at 1, so 0 stays free to mean no item. After a
    // wrap an id may repeat.
    static int next = 0;
    if (++next >= 0xF000) next = 1;  // below the system commands (SC_SIZE 0xF000 and up)
    return next;
}

QAction* NewItem(QObject* owner, const std::string& caption, TMenuClick click) {
    auto* item = new QAction(QString::fromStdString(caption), owner);
    if (caption == "-") item->setSeparator(true);
    item->setData(NextCommand());
    // The item is also the connection's context, so the handler cannot run after the item is
    // deleted.
    if (click) QObject::connect(item, &QAction::triggered, item, [item, click] { click(item); });
    return item;
}

const OwnerDrawHandlers* HandlersOf(const QAction* item) {
    return item ? item->findChild<OwnerDrawHandlers*>(QStringLiteral("mxMenusOwnerDraw"), Qt::FindDirectChildrenOnly)
                : nullptr;
}

}  // namespace

int MenuItemCommand(const QAction* item) { return item ? item->data().toInt() : 0; }

bool GetMenuItemInfoSafe(const QMenu* menu, int commandId) {
    if (!menu) return false;
    for (QAction* item : menu->actions()) {
        if (!item->isSeparator() && item->data().isValid() && item->data().toInt() == commandId) return true;
        // Sub-menus are searched depth first. The comparison stops a menu that contains itself
        // directly from recursing for ever.
        if (item->menu() && item->menu() != menu && GetMenuItemInfoSafe(item->menu(), commandId)) return true;
    }
    return false;
}

QMenu* GetSystemMenu(QWidget* form, bool revert) {
    if (!form) return nullptr;
    QMenu* menu = form->findChild<QMenu*>(QString::fromLatin1(kSystemMenuName), Qt::FindDirectChildrenOnly);
    if (revert) {
        // Deleting the menu removes its items and its connection; the next call without revert
        // builds an empty one. With no menu yet this does nothing.
        delete menu;
        return nullptr;
    }
    if (menu) return menu;
    menu = new QMenu(form);
    menu->setObjectName(QString::fromLatin1(kSystemMenuName));
    // The form is looked up again at each click, through a pointer that turns null when the form
    // is deleted.
    QPointer<QWidget> target(form);
    QObject::connect(menu, &QMenu::triggered, menu, [target](QAction* item) {
        if (!target || !item || item->isSeparator()) return;
        if (const WindowHandle handle = FormHandle(target))
            PostMessage(handle, WM_SYSCOMMAND, static_cast<WParam>(item->data().toInt()), 0);
    });
    return menu;
}

QAction* AppendSystemMenuItem(QWidget* form, int commandId, const std::string& caption) {
    QMenu* menu = GetSystemMenu(form);
    if (!menu) return nullptr;
    QAction* item = menu->addAction(QString::fromStdString(caption));
    if (caption == "-") item->setSeparator(true);
    item->setData(commandId);
    return item;
}

bool SystemMenuItemExists(QWidget* window, int commandId) {
    // Asking also creates the system menu when the form has none yet; being empty, it answers
    // false.
    return window && GetMenuItemInfoSafe(GetSystemMenu(window), commandId);
}

bool SystemMenuItemExists(WindowHandle window, int commandId) {
    return SystemMenuItemExists(FormOfHandle(window), commandId);
}

bool MenuCaptionPlain(const QObject* object, std::string& text) {
    text.clear();
    const QAction* item = qobject_cast<const QAction*>(object);
    // A menu's caption is held by the action that opens it.
    if (const auto* menu = qobject_cast<const QMenu*>(object)) item = menu->menuAction();
    if (!item) return false;
    // Doubled ampersands go too: "R&&D" becomes "RD".
    text = item->text().remove(QLatin1Char('&')).toStdString();
    return true;
}

QAction* AddOwnerDrawMenuItem(QAction* parent, const std::string& caption, TMenuDrawItem draw, TMenuMeasureItem measure,
                              TMenuClick click) {
    if (!parent) return nullptr;
    QMenu* sub = parent->menu();
    if (!sub) {
        sub = new QMenu(qobject_cast<QWidget*>(parent->parent()));
        // An action does not own its menu. When no widget can be the sub-menu's parent, the
        // sub-menu is tied to the action's life here so that it is not leaked.
        if (!sub->parent()) QObject::connect(parent, &QObject::destroyed, sub, &QObject::deleteLater);
        parent->setMenu(sub);
    }
    QAction* item = NewItem(sub, caption, std::move(click));
    // The item becomes the parent and deletes the handlers with itself, so the pointer need not be
    // kept.
    new OwnerDrawHandlers(item, std::move(draw), std::move(measure));
    sub->addAction(item);
    return item;
}

TMenuDrawItem MenuItemDrawHandler(const QAction* item) {
    const OwnerDrawHandlers* h = HandlersOf(item);
    return h ? h->draw_ : TMenuDrawItem();
}

TMenuMeasureItem MenuItemMeasureHandler(const QAction* item) {
    const OwnerDrawHandlers* h = HandlersOf(item);
    return h ? h->measure_ : TMenuMeasureItem();
}

QAction* AddPopupItem(QMenu* popup, const std::string& caption, QWidget* control, TMenuClick click) {
    // The present number of items is one past the last index, which makes the insertion an append.
    return InsertPopupItem(popup, popup ? static_cast<int>(popup->actions().size()) : 0, caption, std::move(click),
                           control);
}

QAction* InsertPopupItem(QMenu* popup, int index, const std::string& caption, TMenuClick click, QWidget* control) {
    if (!popup) return nullptr;
    QAction* item = NewItem(popup, caption, std::move(click));
    // Stored as a QPointer, so PopupItemControl answers nullptr once the control is deleted.
    item->setProperty(kTagProperty, QVariant::fromValue(QPointer<QWidget>(control)));
    // The new item is owned by the popup but not yet in its list, so the index counts the items
    // already there. A negative index appends as well.
    const QList<QAction*> actions = popup->actions();
    if (index >= 0 && index < actions.size())
        popup->insertAction(actions[index], item);
    else
        popup->addAction(item);
    return item;
}

QAction* InsertPopupCaption(QMenu* popup, int index, const std::string& caption) {
    return InsertPopupItem(popup, index, caption, {}, nullptr);
}

QWidget* PopupItemControl(const QAction* item) {
    if (!item) return nullptr;
    return item->property(kTagProperty).value<QPointer<QWidget>>().data();
}
